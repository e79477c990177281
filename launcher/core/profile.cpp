/*
 * Holds the fixed table of console profiles and finds the one that suits a host.
 * platform_profile_for_host turns the host's console name into an id through kNames, and
 * platform_profile_by_id turns that id into a row of kProfiles; without a known name, the features
 * the host offers decide between psx and snes. The rows point into the constant button, page and
 * file pattern arrays above them, several of which are shared between consoles. Everything is
 * constant static data, so returned pointers stay valid for the whole run and must not be freed.
 */
#include "launcher/core/profile.h"

#include "launcher/core/host_desc.h"
#include "launcher/core/settings.h"

namespace {

// In each button table the number equals the entry's index, counting from 0 without gaps. Numbers
// are local to a table: "Start" is 10 here, 14 in kPsxButtons and 7 in kN64Buttons, so a number
// means nothing without its profile. Keep number and position in step when adding an entry.
const ProfileButton kSnesButtons[] = {{"Up", 0}, {"Down", 1}, {"Left", 2},  {"Right", 3},  {"A", 4},       {"B", 5},
                                      {"X", 6},  {"Y", 7},    {"L", 8},     {"R", 9},      {"Start", 10}, {"Select", 11}};
// The eight stick directions come last, at 16 to 23, after the sixteen buttons; kPsxModes relies
// on that split.
const ProfileButton kPsxButtons[] = {
    {"Up", 0},           {"Down", 1},            {"Left", 2},           {"Right", 3},           {"Triangle", 4},
    {"Circle", 5},       {"Cross", 6},           {"Square", 7},         {"L1", 8},              {"L2", 9},
    {"R1", 10},          {"R2", 11},             {"L3", 12},            {"R3", 13},             {"Start", 14},
    {"Select", 15},      {"L-Stick Up", 16},     {"L-Stick Down", 17},  {"L-Stick Left", 18},   {"L-Stick Right", 19},
    {"R-Stick Up", 20},  {"R-Stick Down", 21},   {"R-Stick Left", 22},  {"R-Stick Right", 23}};
const ProfileButton kN64Buttons[] = {
    {"Up", 0},       {"Down", 1},        {"Left", 2},        {"Right", 3},        {"A", 4},          {"B", 5},
    {"Z", 6},        {"Start", 7},       {"L", 8},           {"R", 9},            {"C-Up", 10},      {"C-Down", 11},
    {"C-Left", 12},  {"C-Right", 13},    {"Stick Up", 14},   {"Stick Down", 15},  {"Stick Left", 16}, {"Stick Right", 17}};
const ProfileButton kGenesisButtons[] = {{"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4},      {"B", 5},
                                         {"C", 6},  {"X", 7},    {"Y", 8},    {"Z", 9},     {"Start", 10}, {"Mode", 11}};
const ProfileButton kGbaButtons[] = {{"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3},  {"A", 4},
                                     {"B", 5},  {"L", 6},    {"R", 7},    {"Start", 8},  {"Select", 9}};
// Shared by the nes, gbc and gb rows, so a change here reaches all three.
const ProfileButton kEightButtons[] = {{"Up", 0}, {"Down", 1}, {"Left", 2},  {"Right", 3},
                                       {"A", 4},  {"B", 5},    {"Start", 6}, {"Select", 7}};
// Has the same entries as kSnesButtons but is a separate array, so the nds row can change without
// touching snes.
const ProfileButton kNdsButtons[] = {{"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4},      {"B", 5},
                                     {"X", 6},  {"Y", 7},    {"L", 8},    {"R", 9},     {"Start", 10}, {"Select", 11}};
const ProfileButton kSmsButtons[] = {{"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"1", 4},      {"2", 5},
                                     {"A", 6},  {"B", 7},    {"C", 8},    {"X", 9},     {"Start", 10}, {"Pause", 11}};
const ProfileButton kVbButtons[] = {{"L-Pad Up", 0},    {"L-Pad Down", 1},   {"L-Pad Left", 2},   {"L-Pad Right", 3},
                                    {"R-Pad Up", 4},    {"R-Pad Down", 5},   {"R-Pad Left", 6},   {"R-Pad Right", 7},
                                    {"A", 8},           {"B", 9},            {"L", 10},           {"R", 11},
                                    {"Start", 12},      {"Select", 13}};

// 24 is the full length of kPsxButtons and 16 is the number of entries before "L-Stick Up". Adding
// or moving buttons there means checking both figures here.
const ProfilePadMode kPsxModes[] = {{1, "Analog", 24}, {2, "D-Pad", 16}};

// Lists each of the twelve kSnesButtons numbers once, in table order. The 3 and 4 that follow it
// in the snes row multiply to its length, so the three must change together.
const int32_t kSnesGrid[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

// The page lists from here to kController carry no count: the closing nullptr is the sole end
// mark, and a list without it would be read past its end. Many are shared, this one by eight
// profiles, so a page added for one console may need a list of its own.
const char* const kDashGameController[] = {"game", "controller", nullptr};
const char* const kDashPsx[] = {"game", "controller", "save", nullptr};
const char* const kDashN64[] = {"game", "controller", "tpak", nullptr};
const char* const kDashNds[] = {"game", "controller", "identity", nullptr};
const char* const kSetVideoAudioHotkeys[] = {"video", "audio", "hotkeys", nullptr};
const char* const kSetPsx[] = {"video", "audio", "input", "system", "hotkeys", nullptr};
const char* const kSetVideoAudio[] = {"video", "audio", nullptr};
const char* const kSetGba[] = {"video", "audio", "system", "solar", "hotkeys", nullptr};
const char* const kSetVideoAudioSystem[] = {"video", "audio", "system", nullptr};
const char* const kSetNds[] = {"video", "audio", "input", nullptr};
const char* const kController[] = {"controller_config", nullptr};

// Unlike the page lists, the pattern arrays have no closing nullptr; FILES passes their length
// instead. A pattern does not identify a console, as "*.bin" appears for psx, genesis, gba and vb.
const char* const kSnesFiles[] = {"*.sfc", "*.smc", "*.fig", "*.swc"};
const char* const kPsxFiles[] = {"*.cue", "*.bin", "*.car", "*.sbi", "*.chd"};
const char* const kN64Files[] = {"*.z64", "*.n64", "*.v64"};
const char* const kGenesisFiles[] = {"*.bin", "*.md", "*.gen", "*.smd"};
const char* const kGbaFiles[] = {"*.gba", "*.agb", "*.bin"};
const char* const kNesFiles[] = {"*.nes"};
const char* const kGbFiles[] = {"*.gb", "*.gbc", "*.sgb"};
const char* const kNdsFiles[] = {"*.nds", "*.srl"};
const char* const kVbFiles[] = {"*.vb", "*.vboy", "*.bin"};

// Expands to two initialisers, the array and its element count, so one use fills two neighbouring
// fields: BUTTONS(kGbaButtons) gives kGbaButtons, 10. The argument must be a real array; with a
// pointer, sizeof would yield a wrong count.
#define BUTTONS(t) t, static_cast<int32_t>(sizeof(t) / sizeof(t[0]))
#define FILES(t) t, static_cast<int32_t>(sizeof(t) / sizeof(t[0]))

// Rows are initialised by position, so a field added to or moved within PlatformProfile must be
// matched in every row, or later values land in the wrong fields. The snes row must stay first,
// because platform_profile_for_host takes index 0 as its default. Descriptions are separate text,
// not built from the patterns, so update the two together. The smsgg row has a null pattern list
// with count 0 and a null description, which readers must accept.
const PlatformProfile kProfiles[] = {
    {"snes", "SUPER NINTENDO", nullptr, "ROM", BUTTONS(kSnesButtons), "pad.tga", nullptr, nullptr, 2, nullptr, 0,
     kSnesGrid, 3, 4, 0, 1, 1, nullptr, 0, 0, nullptr, 0xC7FF, kDashGameController, kSetVideoAudioHotkeys, kController,
     nullptr, 0, FILES(kSnesFiles), "SNES ROM (.sfc .smc .fig .swc)", nullptr, 0, nullptr, nullptr, 1, 1},
    {"psx", "PLAYSTATION", "psx", "Disc", BUTTONS(kPsxButtons), "pad.tga", "pad_analog.tga", "pad_digital.tga", 8,
     kPsxModes, 2, nullptr, 0, 0, 0, 2, 2, nullptr, 0, 1, nullptr, 0x7FF, kDashPsx, kSetPsx, kController, nullptr, 0,
     FILES(kPsxFiles), "PlayStation disc / SBI (.cue/.bin/.car/.sbi/.chd)", nullptr, 0, "brand_psx.tga", nullptr, 0, 0},
    {"n64", "NINTENDO 64", "n64", "ROM", BUTTONS(kN64Buttons), "pad_n64.tga", nullptr, nullptr, 4, nullptr, 0, nullptr,
     0, 0, 1, 0, 1, nullptr, 0, 0, nullptr, 0x7FF, kDashN64, kSetVideoAudio, kController, nullptr, 0, FILES(kN64Files),
     "N64 ROM (.z64 .n64 .v64)", nullptr, 0, "", "wordmark_n64.tga", 0, 0},
    {"genesis", "SEGA GENESIS", "genesis", "ROM", BUTTONS(kGenesisButtons), "pad_genesis.tga", nullptr, nullptr, 4,
     nullptr, 0, nullptr, 0, 0, 0, 1, 1, nullptr, 1, 0, nullptr, 0x7FF, kDashGameController, kSetVideoAudio,
     kController, nullptr, 0, FILES(kGenesisFiles), "Sega Genesis ROM (.bin/.md/.gen/.smd)", nullptr, 0,
     "brand_genesis.tga", nullptr, 0, 0},
    {"gba", "GAME BOY ADVANCE", "gba", "ROM", BUTTONS(kGbaButtons), "pad_gba.tga", nullptr, nullptr, 1, nullptr, 0,
     nullptr, 0, 0, 0, 1, 1, nullptr, 0, 0, nullptr, 0x7FF, kDashGameController, kSetGba, kController, nullptr, 0,
     FILES(kGbaFiles), "Game Boy Advance ROM (.gba)", nullptr, 0, nullptr, nullptr, 0, 0},
    {"nes", "NINTENDO ENTERTAINMENT SYSTEM", "nes", "ROM", BUTTONS(kEightButtons), "pad_nes.tga", nullptr, nullptr, 4,
     nullptr, 0, nullptr, 0, 0, 0, 1, 1, nullptr, 0, 0, nullptr, 0x7FF, kDashGameController, kSetVideoAudioSystem,
     kController, nullptr, 0, FILES(kNesFiles), "NES ROM (.nes)", nullptr, 0, "brand_nes.tga", nullptr, 0, 0},
    {"gbc", "GAME BOY COLOR", "gbc", "ROM", BUTTONS(kEightButtons), "pad_gbc.tga", nullptr, nullptr, 1, nullptr, 0,
     nullptr, 0, 0, 0, 1, 1, nullptr, 0, 0, nullptr, 0x7FF, kDashGameController, kSetVideoAudioSystem, kController,
     nullptr, 0, FILES(kGbFiles), "Game Boy Color ROM (.gbc/.gb)", nullptr, 0, "brand_gbc.tga", nullptr, 0, 0},
    {"gb", "GAME BOY", "gb", "ROM", BUTTONS(kEightButtons), "pad_gb.tga", nullptr, nullptr, 1, nullptr, 0, nullptr, 0,
     0, 0, 1, 1, nullptr, 0, 0, nullptr, 0x7FF, kDashGameController, kSetVideoAudioSystem, kController, nullptr, 0,
     FILES(kGbFiles), "Game Boy ROM (.gb/.gbc)", nullptr, 0, "brand_gb.tga", nullptr, 0, 0},
    {"nds", "NINTENDO DS", "nds", "ROM", BUTTONS(kNdsButtons), "pad_nds.tga", nullptr, nullptr, 1, nullptr, 0, nullptr,
     0, 0, 0, 1, 1, nullptr, 0, 0, nullptr, 0x7FF, kDashNds, kSetNds, kController, nullptr, 0, FILES(kNdsFiles),
     "Nintendo DS ROM (.nds .srl)", nullptr, 0, "brand_nds.tga", nullptr, 0, 0},
    {"smsgg", "MASTER SYSTEM", nullptr, "ROM", BUTTONS(kSmsButtons), "pad.tga", nullptr, nullptr, 2, nullptr, 0,
     nullptr, 0, 0, 0, 1, 1, nullptr, 0, 0, nullptr, 0x7FF, kDashGameController, kSetVideoAudioHotkeys, kController,
     nullptr, 0, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, 0, 0},
    {"vb", "VIRTUAL BOY", nullptr, "ROM", BUTTONS(kVbButtons), "pad.tga", nullptr, nullptr, 4, nullptr, 0, nullptr, 0,
     0, 0, 1, 1, nullptr, 0, 0, nullptr, 0x7FF, kDashGameController, kSetVideoAudioHotkeys, kController, nullptr, 0,
     FILES(kVbFiles), "Virtual Boy ROM (.vb .vboy .bin)", nullptr, 0, nullptr, nullptr, 0, 0},
};

// Maps a console name as a host may give it to a profile id. Several names can share an id, as the
// four that lead to "nes" do.
struct NameRow {
    const char* name;
    const char* id;
};
// Each id here must exist in kProfiles; otherwise the lookup for that name returns null instead of
// a profile.
const NameRow kNames[] = {
    {"PLAYSTATION", "psx"},
    {"SUPER NINTENDO", "snes"},
    {"NINTENDO 64", "n64"},
    {"SEGA GENESIS", "genesis"},
    {"GENESIS", "genesis"},
    {"GAME BOY ADVANCE", "gba"},
    {"NINTENDO ENTERTAINMENT SYSTEM", "nes"},
    {"NINTENDO", "nes"},
    {"FAMICOM", "nes"},
    {"FAMICOM DISK SYSTEM", "nes"},
    {"GAME BOY COLOR", "gbc"},
    {"GAME BOY", "gb"},
    {"NINTENDO DS", "nds"},
    {"MASTER SYSTEM", "smsgg"},
    {"VIRTUAL BOY", "vb"},
};

}  // namespace

const PlatformProfile* platform_profiles(int* count) {
    // count may be null. The figure comes from the array itself, so a new row is counted without
    // further edits.
    if (count) *count = static_cast<int>(sizeof kProfiles / sizeof kProfiles[0]);
    return kProfiles;
}

const PlatformProfile* platform_profile_by_id(const char* id) {
    // A linear search that returns the first match, so ids must stay unique; a second row with the
    // same id could not be reached.
    for (const PlatformProfile& p : kProfiles) {
        if (lkt_equal_nocase(p.id, id)) return &p;
    }
    // Unlike platform_profile_for_host, this has no default: callers passing an id from elsewhere
    // must handle null.
    return nullptr;
}

const PlatformProfile* platform_profile_for_host(const LauncherHostDesc* host) {
    const PlatformProfile* snes = &kProfiles[0];
    // A missing host is not an error and gets the snes profile.
    if (!host) return snes;
    // A null or empty name skips the table. A recognised name wins over the feature flags:
    // "FAMICOM" gives the nes profile even when bios_supported is set. An unrecognised name is not
    // refused but falls through to the flags.
    if (host->console_name && *host->console_name) {
        for (const NameRow& row : kNames) {
            if (lkt_equal_nocase(host->console_name, row.name)) return platform_profile_by_id(row.id);
        }
    }
    // One of these flags being set is enough for psx. They are consulted just when the name gave
    // no answer, so a host for another console that offers such a feature needs a name listed in
    // kNames.
    if (host->pad_modes_offered || host->window_size_offered || host->renderer_offered || host->bios_supported ||
        host->internal_res_offered)
        return platform_profile_by_id("psx");
    return snes;
}
