/*
 * Keeps, for each console's input set, which SDL controller source drives each input, per device
 * GUID, and mirrors that in an INI file. A call on a store goes through load(), which finds the
 * one in-memory store for its spec, reads and repairs the file on first use or when the path
 * changes, and otherwise answers from memory. The setters then alter a device entry and rewrite
 * the file at once, carrying over sections that this code does not generate. The bridge half at
 * the end ties these stores to launcher players: it matches connected pads to player slots and
 * moves names and deadzones between settings and file. Stores sit in static arrays shared by all
 * calls, with no locking here.
 */
#include "launcher/bindings/pad_store.h"

#include <SDL2/SDL_gamecontroller.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/bindings/bridge.h"
#include "launcher/bindings/consoles.h"
#include "launcher/core/file_write.h"
#include "launcher/core/model.h"
#include "launcher/core/pads.h"
#include "launcher/core/state.h"

namespace {

// These names are the keys in the file, and a position in this list is the input number callers
// pass in. Parsing lower-cases a key and cuts it to 31 characters before comparing, so a name here
// must be lower case and no longer than that.
const char* const kPsxInputs[] = {"up",     "down",   "left",   "right",   "triangle", "circle",  "cross",  "square",
                                  "l1",     "l2",     "r1",     "r2",      "l3",       "r3",      "start",  "select",
                                  "ls_up",  "ls_down", "ls_left", "ls_right", "rs_up",  "rs_down", "rs_left", "rs_right"};
// Runs parallel to kPsxInputs: index 0 pairs "up" with "dpup", index 16 pairs "ls_up" with
// "lefty-". Adding or moving an entry in one list needs the same change in the other and in the
// count in kPadSpecPsx.
const char* const kPsxSources[] = {"dpup",    "dpdown",  "dpleft",        "dpright",      "y",          "b",
                                   "a",       "x",       "leftshoulder",  "lefttrigger",  "rightshoulder", "righttrigger",
                                   "leftstick", "rightstick", "start",    "back",         "lefty-",     "lefty+",
                                   "leftx-",  "leftx+",  "righty-",       "righty+",      "rightx-",    "rightx+"};
// A file in which no line starts with one of these prefixes has no stick entries yet. load() then
// rewrites it, which adds lines such as "ls_up = lefty-", so the next load finds a marker and
// leaves the file alone.
const char* const kPsxMarkers[] = {"ls_", "rs_"};
// Written just when there is no other text to keep. [controller] is not a generated section, so
// once in the file it is carried over by later writes, while parse() takes nothing from it.
const char kPsxHeader[] =
    "; Tamsel input mapping. PSX buttons are active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>].\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n"
    "[controller]\n"
    "enabled = true\n"
    "device = 0\n"
    "deadzone = 3277\n"
    "\n";

// The d-pad directions sit at indexes 4 to 7, which is the repair window kPadSpecN64 names. Moving
// them means changing that spec too.
const char* const kN64Inputs[] = {"a",        "b",          "z",         "start",      "dpad_up",  "dpad_down",
                                  "dpad_left", "dpad_right", "l",        "r",          "c_up",     "c_down",
                                  "c_left",   "c_right",    "stick_up",  "stick_down", "stick_left", "stick_right"};
// Parallel to kN64Inputs by index, so "z" at index 2 defaults to "lefttrigger+" and "c_up" at
// index 10 to "righty-".
const char* const kN64Sources[] = {"a",      "b",       "lefttrigger+", "start",   "dpup",    "dpdown",
                                   "dpleft", "dpright", "leftshoulder", "rightshoulder", "righty-", "righty+",
                                   "rightx-", "rightx+", "lefty-",      "lefty+",  "leftx-",  "leftx+"};
// The dash is spelled as UTF-8 bytes. A hex escape swallows every hex digit after it, so the
// character following the last one has to be something else, here a blank.
const char kN64Header[] =
    "; Pellorin input mapping. An N64 input is active when its listed source is\n"
    "; pressed. Per-device overrides live in [mapping.<guid>], keyed by SDL\n"
    "; joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "; Keyboard binds are NOT here \xE2\x80\x94 they stay in the runners' own input.cfg.\n"
    "\n";

// Slots are handed out by slot_for() and stay at a fixed address, so a returned store pointer
// remains usable. Its contents change when the same spec is opened with another path.
PadBindingStore g_stores[LKT_PAD_MAX_STORES];
bool g_used[LKT_PAD_MAX_STORES];

// Copies text into a fixed buffer and cuts it to fit, with a terminator in every case where size
// is not 0. Null text gives an empty string. With size 4, "dpup" becomes "dpu".
void copy_cut(char* out, size_t size, const char* text) {
    if (!out || size == 0) return;
    size_t n = text ? std::strlen(text) : 0;
    if (n > size - 1) n = size - 1;
    if (n) std::memcpy(out, text, n);
    out[n] = '\0';
}

// Bounds the spec's count to the size of the per-input arrays, so loops over inputs stay inside
// them even for a bad spec. A negative count acts as 0.
int input_count(const PadBindingSpec* spec) {
    int n = spec->input_count;
    return n < 0 ? 0 : n > kPadStoreInputs ? kPadStoreInputs : n;
}

// Compares as long before narrowing, so a huge number from strtol ends at 100 rather than wrapping
// in the cast. Text without digits arrives as 0.
int clamp_pct(long v) { return v < 0 ? 0 : v > 100 ? 100 : (int)v; }

// The cast to unsigned char matters: tolower is undefined for negative values, which bytes above
// 0x7F would be where char is signed.
std::string lower(std::string s) {
    for (char& c : s) c = (char)std::tolower((unsigned char)c);
    return s;
}

// A string of blanks leaves a equal to b and gives an empty result.
std::string trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace((unsigned char)s[a])) ++a;
    while (b > a && std::isspace((unsigned char)s[b - 1])) --b;
    return s.substr(a, b - a);
}

// A GUID as it may stand in a section header and as a key: no control
// bytes, blanks or the characters the file's syntax gives a meaning.
void clean_guid(const char* guid, char out[40]) {
    // At most 39 characters are kept, to leave room for the terminator. Lower-casing makes lookups
    // independent of how the caller or the file spelled the GUID. A null or fully filtered GUID
    // ends up empty, which callers treat as no device.
    size_t n = 0;
    for (const unsigned char* c = (const unsigned char*)(guid ? guid : ""); *c && n < 39; ++c) {
        if (*c <= 0x20 || *c == 0x7F || std::strchr("[]=;#,", *c)) continue;
        out[n++] = (char)std::tolower(*c);
    }
    out[n] = '\0';
}

// Gives the column width used to line up the equals signs. The fallback starts at 11, the length
// of "name_custom", and grows to the longest input name. It affects looks alone, since parse()
// trims keys.
int name_width(const PadBindingSpec* spec) {
    if (spec->name_width >= 1) return spec->name_width;
    int w = 11;
    for (int i = 0; i < input_count(spec); ++i) w = std::max(w, (int)std::strlen(spec->input_names[i]));
    return w;
}

// Compares exactly, so the key has to be lower-cased beforehand. Returns -1 for a name the spec
// does not have, which parse() uses to skip unknown keys.
int input_index(const PadBindingSpec* spec, const std::string& key) {
    for (int i = 0; i < input_count(spec); ++i)
        if (key == spec->input_names[i]) return i;
    return -1;
}

// A mapping value: the first of several comma-separated sources, trimmed and
// lower-cased; "none" and "disabled" unbind.
std::string source_value(const std::string& value) {
    // The cut to 47 characters comes first and matches the 48-byte mapping fields. " LeftShoulder
    // , x" is cut at the comma, trimmed and lower-cased to "leftshoulder". An empty result means
    // unbound and is written back as "none".
    std::string v = value.substr(0, 47);
    size_t comma = v.find(',');
    if (comma != std::string::npos) v.resize(comma);
    v = lower(trim(v));
    if (v == "none" || v == "disabled") return "";
    // Blanks and control bytes inside the name go too, so "left shoulder" becomes "leftshoulder".
    std::string clean;
    for (char c : v)
        if ((unsigned char)c > 0x20 && c != 0x7F) clean += c;
    return clean;
}

// Expects a GUID already passed through clean_guid(), as stored GUIDs are in that form and the
// comparison is exact.
PadDevice* find_device(PadBindingStore* st, const char* guid) {
    for (PadDevice& d : st->devices)
        if (d.in_use && std::strcmp(d.guid, guid) == 0) return &d;
    return nullptr;
}

// Returns the entry for a GUID or sets up a free slot for it. The result is null when the GUID is
// empty after cleaning or when every slot is in use, so callers must check. It changes memory
// only; the caller has to write the file.
PadDevice* find_or_create(PadBindingStore* st, const char* raw_guid) {
    char guid[40];
    clean_guid(raw_guid, guid);
    if (!guid[0]) return nullptr;
    if (PadDevice* d = find_device(st, guid)) return d;
    for (PadDevice& d : st->devices) {
        if (d.in_use) continue;
        // Wipes what an earlier device left in the slot before the new values go in.
        d = PadDevice();
        d.in_use = 1;
        d.deadzone = st->spec->default_deadzone;
        copy_cut(d.guid, sizeof d.guid, guid);
        for (int i = 0; i < input_count(st->spec); ++i) {
            // The spec's source goes in first and the store's [mapping] value replaces it if there
            // is one. An unbound store default therefore leaves the spec's source in place for a
            // new device.
            copy_cut(d.mapping[i], sizeof d.mapping[i], st->spec->default_sources[i]);
            if (st->defaults[i][0]) copy_cut(d.mapping[i], sizeof d.mapping[i], st->defaults[i]);
        }
        return &d;
    }
    return nullptr;
}

// A source taken by another input of the repair window (a duplicated d-pad
// direction) goes back to the input's own default.
bool repair_window(const PadBindingSpec* spec, char mapping[][48]) {
    // Example for the PSX window: up and down both hold "dpup". Up holds its own default and is
    // skipped; down holds up's default while up holds it as well, so down goes back to "dpdown". A
    // plain swap, up on "dpdown" and down on "dpup", is left alone because neither source is used
    // twice.
    bool changed = false;
    int start = spec->repair_start, end = spec->repair_start + spec->repair_length;
    // Clips the window to the inputs that exist, so the indexes below stay within the mapping
    // arrays and the default list.
    if (start < 0) start = 0;
    if (end > input_count(spec)) end = input_count(spec);
    for (int i = start; i < end; ++i) {
        const char* own = spec->default_sources[i];
        // An unbound input or one on its own default needs no repair.
        if (!mapping[i][0] || std::strcmp(mapping[i], own) == 0) continue;
        for (int j = start; j < end; ++j) {
            if (j == i) continue;
            const char* other = spec->default_sources[j];
            if (std::strcmp(mapping[i], other) == 0 && std::strcmp(mapping[j], other) == 0) {
                copy_cut(mapping[i], 48, own);
                changed = true;
                break;
            }
        }
    }
    return changed;
}

// Splits at line feeds and leaves a carriage return at the end of the line for the caller to deal
// with. Text ending in a line feed gives no extra empty line: "a\n\nb\n" yields "a", "" and "b".
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t lf = text.find('\n', pos);
        size_t end = lf == std::string::npos ? text.size() : lf;
        lines.push_back(text.substr(pos, end - pos));
        pos = lf == std::string::npos ? text.size() : lf + 1;
    }
    return lines;
}

// The lower-cased name of a "[name]" line (after leading blanks), or false.
bool header_of(const std::string& line, std::string* name) {
    // Blanks before the bracket are allowed, as parse() trims the line before its own test. A
    // missing closing bracket takes the rest of the line as the name.
    size_t i = 0;
    while (i < line.size() && std::isspace((unsigned char)line[i])) ++i;
    if (i >= line.size() || line[i] != '[') return false;
    size_t close = line.find(']', i + 1);
    *name = lower(line.substr(i + 1, (close == std::string::npos ? line.size() : close) - i - 1));
    return true;
}

// These are the sections pad_store_write() drops from the old text and builds anew from memory. A
// section name outside this set belongs to the kept part, so writing a new kind of section means
// adding it here as well.
bool generated_section(const std::string& name) {
    return name == "gamepads" || name == "mapping" || name.compare(0, 8, "mapping.") == 0;
}

// 4 MiB (4 << 20 = 4194304 bytes). Loading and rewriting use the same limit, so both treat a given
// file alike.
constexpr uint64_t kFileLimit = 4u << 20;

// Fills the store from file text in a single pass and expects clear_store() to have run. Order
// counts: a new device copies the [mapping] values known at that moment, and later lines for the
// same key replace earlier ones, except "name".
void parse(PadBindingStore* st, const std::string& text) {
    std::string section;
    PadDevice* device = nullptr;
    for (std::string line : split_lines(text)) {
        if (line.size() > 255) line.resize(255);
        line = trim(line);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            size_t close = line.find(']');
            section = lower(line.substr(1, (close == std::string::npos ? line.size() : close) - 1)).substr(0, 95);
            device = nullptr;
            // The bare header "mapping." carries no GUID and is skipped. A header alone is enough
            // to create the device. If that fails, device stays null and the keys below it are
            // ignored.
            if (section.compare(0, 8, "mapping.") == 0 && section.size() > 8)
                device = find_or_create(st, section.c_str() + 8);
            continue;
        }
        // Splits at the first equals sign, so a value may hold further ones.
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
        if (section == "mapping") {
            int i = input_index(st->spec, lower(key).substr(0, 31));
            if (i >= 0) copy_cut(st->defaults[i], sizeof st->defaults[i], source_value(value).c_str());
        } else if (section.compare(0, 8, "mapping.") == 0 && section.size() > 8) {
            if (!device) continue;
            std::string k = lower(key);
            if (k == "deadzone") {
                device->deadzone = clamp_pct(std::strtol(value.c_str(), nullptr, 10));
            } else if (k == "name_custom") {
                device->custom_name = std::strtol(value.c_str(), nullptr, 10) != 0;
            } else if (k == "name") {
                // Fills a gap only: a name already set, for example from [gamepads], wins. The
                // writer puts names under [gamepads] and not here, so such a name moves there with
                // the next write.
                if (!device->name[0]) bind_clean_pad_name(value.c_str(), device->name, sizeof device->name);
            } else {
                int i = input_index(st->spec, k.substr(0, 31));
                if (i >= 0) copy_cut(device->mapping[i], sizeof device->mapping[i], source_value(value).c_str());
            }
        } else if (section == "gamepads") {
            // A GUID listed here gets an entry even if it has no mapping section, and starts with
            // default sources.
            PadDevice* d = find_or_create(st, lower(key).substr(0, 39).c_str());
            if (d) bind_clean_pad_name(value.c_str(), d->name, sizeof d->name);
        }
    }
}

// Returns the store to the spec's defaults with no devices but keeps spec and path. Fields beyond
// the spec's inputs are emptied so nothing from an earlier load lingers.
void clear_store(PadBindingStore* st) {
    for (int i = 0; i < kPadStoreInputs; ++i)
        copy_cut(st->defaults[i], sizeof st->defaults[i], i < input_count(st->spec) ? st->spec->default_sources[i] : "");
    for (PadDevice& d : st->devices) d = PadDevice();
}

// Stores are told apart by the address of the spec, not by its contents, so callers have to pass
// the same spec object each time. The first loop must finish before a free slot is taken, or one
// spec could end up with two stores.
PadBindingStore* slot_for(const PadBindingSpec* spec) {
    for (int i = 0; i < LKT_PAD_MAX_STORES; ++i)
        if (g_used[i] && g_stores[i].spec == spec) return &g_stores[i];
    for (int i = 0; i < LKT_PAD_MAX_STORES; ++i) {
        if (g_used[i]) continue;
        g_used[i] = true;
        g_stores[i] = PadBindingStore();
        g_stores[i].spec = spec;
        return &g_stores[i];
    }
    std::fprintf(stderr, "[pad_binds] no free store for spec %p \xE2\x80\x94 raise LKT_PAD_MAX_STORES\n", (const void*)spec);
    return nullptr;
}

// The common entry to a store. Without force, a store already loaded from the same path is
// returned as it is, so edits made to the file by others show up only after a reload. As a spec
// has one store, going back and forth between two paths reads the file again at each switch.
PadBindingStore* load(const PadBindingSpec* spec, const char* path, bool force) {
    if (!spec) return nullptr;
    if (!path || !*path) path = "input.ini";
    PadBindingStore* st = slot_for(spec);
    if (!st) return nullptr;
    if (!force && st->loaded && std::strcmp(st->path, path) == 0) return st;
    copy_cut(st->path, sizeof st->path, path);
    // Defaults go in before the read, so a missing or unreadable file still leaves a usable store.
    clear_store(st);
    std::string text;
    LauncherFileRead got = lkt_file_read(path, &text, kFileLimit);
    if (got == kFileReadOk) parse(st, text);
    bool changed = repair_window(spec, st->defaults);
    // repair_window() stands on the left of the || so that it runs for each device. The other way
    // round, the first change would stop the remaining devices from being repaired.
    for (PadDevice& d : st->devices)
        if (d.in_use) changed = repair_window(spec, d.mapping) || changed;
    // A spec without markers counts as current, so its file is not rewritten on this ground.
    bool current = true;
    if (got == kFileReadOk && spec->markers && spec->marker_count > 0) {
        current = false;
        for (const std::string& line : split_lines(text)) {
            size_t p = 0;
            while (p < line.size() && std::isspace((unsigned char)line[p])) ++p;
            for (int m = 0; m < spec->marker_count && !current; ++m)
                if (line.compare(p, std::strlen(spec->markers[m]), spec->markers[m]) == 0) current = true;
            if (current) break;
        }
    }
    // Set even when reading failed, so later calls do not retry the file each time;
    // pad_store_reload() does.
    st->loaded = 1;
    // A file that exists but could not be read keeps what it holds.
    if (got == kFileReadMissing || (got == kFileReadOk && (changed || !current))) pad_store_write(st);
    return st;
}

void rewrite(PadBindingStore* st) { pad_store_write(st); }

}  // namespace

// The 0, 4 after the input count is the repair window: inputs 0 to 3, the four d-pad directions.
// The last number has to match the length of kPsxMarkers.
const PadBindingSpec kPadSpecPsx = {kPsxInputs, kPsxSources, 24, 0, 4, 10, 9, kPsxHeader, kPsxMarkers, 2};
// The repair window 4, 4 covers dpad_up to dpad_right. With no markers, an existing file is
// rewritten on load just for a repaired mapping.
const PadBindingSpec kPadSpecN64 = {kN64Inputs, kN64Sources, 18, 4, 4, 15, 0, kN64Header, nullptr, 0};

// Puts name into the directory of base: "cfg/keybinds.ini" and "input.ini" give "cfg/input.ini".
// Without a separator in base, the name stands alone.
void bind_file_beside(const char* base, const char* name, char* out, size_t size) {
    if (!out || size == 0) return;
    std::string result = name ? name : "";
    if (base && *base) {
        const char* slash = std::strrchr(base, '/');
        const char* back = std::strrchr(base, '\\');
        // Either kind of slash may occur, also mixed. Both pointers refer to the same string, so
        // the greater one is the last separator.
        const char* sep = !slash ? back : !back ? slash : (back > slash ? back : slash);
        if (sep) result = std::string(base, (size_t)(sep - base + 1)) + result;
    }
    copy_cut(out, size, result.c_str());
}

// Rebuilds the file from two sources: the old text minus generated sections, then the store's
// state. Returns false if the old file exists but cannot be read, since writing then would lose
// the sections that should be kept.
bool pad_store_write(PadBindingStore* st) {
    if (!st || !st->spec) return false;
    const PadBindingSpec* spec = st->spec;
    std::string old;
    LauncherFileRead got = lkt_file_read(st->path, &old, kFileLimit);
    if (got != kFileReadOk && got != kFileReadMissing) {
        std::fprintf(stderr, "[pad_binds] %s exists but cannot be read; not rewriting it\n", st->path);
        return false;
    }
    std::string out;
    // Stays set from a generated header until the next header of another kind. Lines before the
    // first header count as kept text; comments inside generated sections are dropped with them.
    bool inside = false;
    for (const std::string& line : split_lines(old)) {
        std::string name;
        if (header_of(line, &name)) inside = generated_section(name);
        if (inside) continue;
        std::string t = line;
        // Lines are written with a bare line feed, so a trailing carriage return is removed. Blank
        // lines are dropped as well; without that, the separators added below would pile up with
        // each write.
        if (!t.empty() && t.back() == '\r') t.pop_back();
        if (trim(t).empty()) continue;
        out += t;
        out += '\n';
    }
    // Covers a new file and one that held nothing but generated sections.
    if (out.empty()) out = spec->header ? spec->header : "";
    if (!out.empty() && out.back() != '\n') out += '\n';

    const int w = name_width(spec);
    const int n = input_count(spec);
    char line[256];
    // The [gamepads] header appears only if there is a name to list. Devices without a name are
    // still saved through their own mapping section.
    bool named = false;
    for (const PadDevice& d : st->devices)
        if (d.in_use && d.name[0]) named = true;
    if (named) {
        out += "[gamepads]\n";
        for (const PadDevice& d : st->devices) {
            if (!d.in_use || !d.name[0]) continue;
            std::snprintf(line, sizeof line, "%s = %s\n", d.guid, d.name);
            out += line;
        }
        out += '\n';
    }
    out += "[mapping]\n";
    for (int i = 0; i < n; ++i) {
        // Unbound is spelled out as "none". If the line were left out, the next load would bring
        // back the built-in default for that input.
        std::snprintf(line, sizeof line, "%-*s = %s\n", w, spec->input_names[i], st->defaults[i][0] ? st->defaults[i] : "none");
        out += line;
    }
    out += '\n';
    // Each device gets its full list of inputs, not just the differences. A device created early
    // by [gamepads], before [mapping] was read, therefore still ends up with its own sources.
    for (const PadDevice& d : st->devices) {
        if (!d.in_use) continue;
        std::snprintf(line, sizeof line, "[mapping.%s]\n", d.guid);
        out += line;
        std::snprintf(line, sizeof line, "%-*s = %d\n", w, "deadzone", clamp_pct(d.deadzone));
        out += line;
        std::snprintf(line, sizeof line, "%-*s = %d\n", w, "name_custom", d.custom_name ? 1 : 0);
        out += line;
        for (int i = 0; i < n; ++i) {
            std::snprintf(line, sizeof line, "%-*s = %s\n", w, spec->input_names[i], d.mapping[i][0] ? d.mapping[i] : "none");
            out += line;
        }
        out += '\n';
    }
    return lkt_file_write(st->path, out);
}

PadBindingStore* pad_store_open(const PadBindingSpec* spec, const char* path) { return load(spec, path, false); }

// Reads the file again even if the store is loaded, replacing what is in memory. Device pointers
// taken earlier may then refer to another device or an empty slot.
PadBindingStore* pad_store_reload(const PadBindingSpec* spec, const char* path) { return load(spec, path, true); }

// Gives a percentage from 0 to 100. An unknown device, or no free store, yields the spec's
// default, and a null spec yields 0. Looking up a deadzone does not create an entry.
int pad_store_deadzone_of(const PadBindingSpec* spec, const char* path, const char* guid) {
    PadBindingStore* st = load(spec, path, false);
    if (!st) return spec ? spec->default_deadzone : 0;
    char g[40];
    clean_guid(guid, g);
    PadDevice* d = g[0] ? find_device(st, g) : nullptr;
    return d ? clamp_pct(d->deadzone) : spec->default_deadzone;
}

// Clears the slot and rewrites the file, which removes both the mapping section and the name. The
// gap is reused by the next new device, so slot order is not order of arrival.
void pad_store_forget(const PadBindingSpec* spec, const char* path, const char* guid) {
    PadBindingStore* st = load(spec, path, false);
    if (!st) return;
    char g[40];
    clean_guid(guid, g);
    PadDevice* d = g[0] ? find_device(st, g) : nullptr;
    if (!d) return;
    *d = PadDevice();
    rewrite(st);
}

// Lists the devices in use; n counts from 0 and callers can loop until the result is 0. The
// outputs are emptied first, so they are valid strings on failure too.
int pad_store_nth_device(const PadBindingSpec* spec, const char* path, int n, char guid_out[40], char name_out[64]) {
    if (guid_out) guid_out[0] = '\0';
    if (name_out) name_out[0] = '\0';
    PadBindingStore* st = load(spec, path, false);
    if (!st || n < 0) return 0;
    for (const PadDevice& d : st->devices) {
        // The short circuit makes n drop for used slots only. With slots used, free, used and n =
        // 1, the first slot lowers n to 0, the free one is passed over and the third matches.
        if (!d.in_use || n-- != 0) continue;
        if (guid_out) copy_cut(guid_out, 40, d.guid);
        if (name_out) {
            // An empty name or the placeholder "Gamepad" would not tell two devices apart, so a
            // label made from the GUID takes its place.
            if (d.name[0] && std::strcmp(d.name, "Gamepad") != 0) copy_cut(name_out, 64, d.name);
            else pad_store_controller_name(d.guid, name_out, 64);
        }
        return 1;
    }
    return 0;
}

int pad_store_device_count(const PadBindingSpec* spec, const char* path) {
    PadBindingStore* st = load(spec, path, false);
    int n = 0;
    if (st)
        for (const PadDevice& d : st->devices) n += d.in_use ? 1 : 0;
    return n;
}

void pad_store_source_label(const PadBindingSpec* spec, const char* path, const char* guid, int input, char* out,
                            size_t size) {
    PadBindingStore* st = load(spec, path, false);
    if (!st || input < 0 || input >= input_count(spec)) {
        copy_cut(out, size, "(unbound)");
        return;
    }
    char g[40];
    clean_guid(guid, g);
    PadDevice* d = g[0] ? find_device(st, g) : nullptr;
    // Looks from the specific to the general: the device's own source, the store's default, the
    // spec's default. "(unbound)" appears when all three are empty or the call is not valid.
    const char* src = d && d->mapping[input][0] ? d->mapping[input]
                      : st->defaults[input][0]   ? st->defaults[input]
                      : spec->default_sources[input][0] ? spec->default_sources[input]
                                                         : "(unbound)";
    copy_cut(out, size, src);
}

void pad_store_stored_name(const PadBindingSpec* spec, const char* path, const char* guid, char out[64]) {
    out[0] = '\0';
    PadBindingStore* st = load(spec, path, false);
    if (!st) return;
    char g[40];
    clean_guid(guid, g);
    PadDevice* d = g[0] ? find_device(st, g) : nullptr;
    if (d) copy_cut(out, 64, d->name);
}

int pad_store_has_custom_name(const PadBindingSpec* spec, const char* path, const char* guid) {
    PadBindingStore* st = load(spec, path, false);
    if (!st) return 0;
    char g[40];
    clean_guid(guid, g);
    PadDevice* d = g[0] ? find_device(st, g) : nullptr;
    return d && d->custom_name ? 1 : 0;
}

// Records a name reported for a device, creating the entry if needed. It does not mark the name as
// custom, so a later report can replace it.
void pad_store_remember(const PadBindingSpec* spec, const char* path, const char* guid, const char* name, int deadzone) {
    PadBindingStore* st = load(spec, path, false);
    if (!st) return;
    PadDevice* d = find_or_create(st, guid);
    if (!d) return;
    char clean[64];
    bind_clean_pad_name(name, clean, sizeof clean);
    // A name the user chose is kept. An empty or placeholder name does not overwrite a better one.
    if (clean[0] && std::strcmp(clean, "Gamepad") != 0 && (!d->custom_name || !d->name[0]))
        copy_cut(d->name, sizeof d->name, clean);
    // A negative deadzone means leave the stored one alone, which lets callers update the name by
    // itself.
    if (deadzone >= 0) d->deadzone = deadzone > 100 ? 100 : deadzone;
    rewrite(st);
}

void pad_store_rename(const PadBindingSpec* spec, const char* path, const char* guid, const char* name) {
    char clean[64];
    bind_clean_pad_name(name, clean, sizeof clean);
    // Tested before load(), so a call with nothing to store does not create or touch the file.
    if (!guid || !*guid || !clean[0]) return;
    PadBindingStore* st = load(spec, path, false);
    if (!st) return;
    PadDevice* d = find_or_create(st, guid);
    if (!d) return;
    copy_cut(d->name, sizeof d->name, clean);
    // From here on pad_store_remember() leaves the name alone.
    d->custom_name = 1;
    rewrite(st);
}

void pad_store_reset_mapping(const PadBindingSpec* spec, const char* path, const char* guid) {
    PadBindingStore* st = load(spec, path, false);
    if (!st) return;
    PadDevice* d = find_or_create(st, guid);
    if (!d) return;
    // Goes back to the spec's built-in sources, not to the [mapping] values in the file. Name and
    // deadzone stay.
    for (int i = 0; i < input_count(spec); ++i) copy_cut(d->mapping[i], sizeof d->mapping[i], spec->default_sources[i]);
    rewrite(st);
}

// Overwrites name, custom flag and deadzone together and leaves the mapping as it is. An empty
// name keeps the stored one; a negative deadzone selects the spec's default.
void pad_store_store_profile(const PadBindingSpec* spec, const char* path, const char* guid, const char* name,
                             int custom, int deadzone) {
    PadBindingStore* st = load(spec, path, false);
    if (!st) return;
    PadDevice* d = find_or_create(st, guid);
    if (!d) return;
    char clean[64];
    bind_clean_pad_name(name, clean, sizeof clean);
    if (clean[0]) copy_cut(d->name, sizeof d->name, clean);
    d->custom_name = custom ? 1 : 0;
    d->deadzone = clamp_pct(deadzone < 0 ? spec->default_deadzone : deadzone);
    rewrite(st);
}

void pad_store_set_source(const PadBindingSpec* spec, const char* path, const char* guid, int input, int kind,
                          int index, int sign) {
    PadBindingStore* st = load(spec, path, false);
    if (!st || input < 0 || input >= input_count(spec)) return;
    PadDevice* d = find_or_create(st, guid);
    if (!d) return;
    // A kind other than 1 or 2 leaves this empty, which unbinds the input. So does a button index
    // outside SDL's range.
    char src[48] = "";
    if (kind == 1) {
        const char* s = index >= 0 && index < SDL_CONTROLLER_BUTTON_MAX
                            ? SDL_GameControllerGetStringForButton((SDL_GameControllerButton)index)
                            : nullptr;
        copy_cut(src, sizeof src, s ? s : "");
    } else if (kind == 2) {
        // SDL's axis name gets the direction appended: SDL_CONTROLLER_AXIS_LEFTY with sign -1
        // becomes "lefty-". A sign of 0 counts as plus.
        const char* s = index >= 0 && index < SDL_CONTROLLER_AXIS_MAX
                            ? SDL_GameControllerGetStringForAxis((SDL_GameControllerAxis)index)
                            : nullptr;
        std::snprintf(src, sizeof src, "%s%c", s && *s ? s : "axis", sign < 0 ? '-' : '+');
    }
    copy_cut(d->mapping[input], sizeof d->mapping[input], src);
    rewrite(st);
}

// Makes the next open read its file again. Store pointers handed out earlier must not be used
// after this.
void pad_store_reset_for_test() {
    for (int i = 0; i < LKT_PAD_MAX_STORES; ++i) {
        g_used[i] = false;
        g_stores[i] = PadBindingStore();
    }
}

// Makes a label from the last eight characters of the GUID after an ellipsis, or from the whole
// GUID if it is shorter. For "0123456789ab" the label ends in "456789ab".
void pad_store_controller_name(const char* guid, char* out, size_t size) {
    const char* g = guid ? guid : "";
    size_t n = std::strlen(g);
    char text[64];
    if (n < 8) std::snprintf(text, sizeof text, "Controller %s", g);
    else std::snprintf(text, sizeof text, "Controller \xE2\x80\xA6%s", g + n - 8);
    copy_cut(out, size, text);
}

// ---------------------------------------------------------------------------
// Bridge operations.

namespace {

// The path functions below rebuild these buffers on each call and return a pointer to them, so the
// caller does not own the string.
char g_psx_store_file[1024];
char g_n64_store_file[1024];
// A copy of the list from the last bind_sync_pads_psx() call. bind_save_pads_psx() gets no list of
// its own and works from this one, so it is empty until the first sync.
std::vector<PadInfo> g_last_pads;

bool no_name(const char* name) { return !name || !*name || std::strcmp(name, "Gamepad") == 0; }

bool has_guid(const LauncherState* s, int index) {
    const char* g = s->settings.pad_guid[index];
    // A GUID field without a terminator counts as no GUID, so string functions called after this
    // test stay inside the array.
    return std::memchr(g, '\0', sizeof s->settings.pad_guid[0]) != nullptr && g[0] != '\0';
}

bool on_pad_with_guid(const LauncherState* s, int index) {
    // Input source 2 is a gamepad. The index is 0-based here, whereas parameters named player run
    // from 1 to 8.
    return s->settings.input_source[index] == 2 && has_guid(s, index);
}

void refresh(LauncherState* s, int player) {
    bind_refresh_player_labels(s, player);
}

// The instance id + 1 another gamepad player (not `skip`) holds.
bool instance_taken(const LauncherState* s, int skip, uint32_t instance_id) {
    // Settings hold the instance id plus 1, which leaves 0 for no instance: a pad with id 0 is
    // stored as 1. All eight slots are checked, including players who are not active.
    for (int p = 0; p < 8; ++p)
        if (p != skip && s->settings.input_source[p] == 2 && s->settings.pad_instance[p] == (int32_t)instance_id + 1)
            return true;
    return false;
}

}  // namespace

const char* bind_pad_store_file_psx() {
    bind_file_beside(bind_keybinds_file("keybinds.ini"), "input.ini", g_psx_store_file, sizeof g_psx_store_file);
    return g_psx_store_file;
}

const char* bind_pad_store_file_n64() {
    bind_file_beside(bind_keybinds_file("input.cfg"), "input.ini", g_n64_store_file, sizeof g_n64_store_file);
    return g_n64_store_file;
}

// Pass an index outside 0 to 7 as skip_index to check every player.
bool bind_player_uses_pad(const LauncherState* s, int skip_index, const char* guid) {
    if (!s || !guid || !*guid) return false;
    for (int p = 0; p < 8; ++p)
        if (p != skip_index && on_pad_with_guid(s, p) && std::strcmp(s->settings.pad_guid[p], guid) == 0) return true;
    return false;
}

// Brings a player's stored name and deadzone into the launcher state, then updates the labels. The
// index is 0-based and clamped to 0..7, while refresh() takes a 1-based player, hence the + 1.
void bind_resolve_pad_name_psx(LauncherState* s, int index) {
    if (bind_branch(s) != kBindBranchPsx) return;
    index = index < 0 ? 0 : index > 7 ? 7 : index;
    if (!on_pad_with_guid(s, index)) return;
    const char* file = bind_pad_store_file_psx();
    char name[64];
    pad_store_stored_name(&kPadSpecPsx, file, s->settings.pad_guid[index], name);
    // The name shown so far stays if the store has nothing better than the placeholder.
    if (!no_name(name)) copy_cut(s->player_pad_name[index], sizeof s->player_pad_name[0], name);
    s->settings.deadzone[index] = pad_store_deadzone_of(&kPadSpecPsx, file, s->settings.pad_guid[index]);
    refresh(s, index + 1);
}

namespace {

void forget_pad(LauncherState* s, const PadBindingSpec* spec, const char* file, int player) {
    if (player < 1 || player > 8 || !has_guid(s, player - 1)) return;
    char guid[40];
    // Works on a copy because the loop below changes the input source of this same player, and the
    // comparisons must not depend on a settings field that may change meanwhile.
    copy_cut(guid, sizeof guid, s->settings.pad_guid[player - 1]);
    pad_store_forget(spec, file, guid);
    // The pad may serve several players; each of them is switched to source 1, not just the one
    // asked for.
    for (int p = 0; p < 8; ++p)
        if (s->settings.input_source[p] == 2 && std::strcmp(s->settings.pad_guid[p], guid) == 0)
            model_set_input_source(s, p, 1, 0, nullptr, nullptr);
    for (int p = 1; p <= 8; ++p) refresh(s, p);
}

void fill_name(const LauncherState* s, int index, const char* stored, char* out, size_t size) {
    if (!no_name(stored)) copy_cut(out, size, stored);
    else pad_store_controller_name(s->settings.pad_guid[index], out, size);
}

void rename_pad(LauncherState* s, const PadBindingSpec* spec, const char* file, int player, const char* name) {
    if (player < 1 || player > 8 || !has_guid(s, player - 1)) return;
    char clean[64];
    bind_clean_pad_name(name, clean, sizeof clean);
    if (!clean[0]) return;
    // The player's source need not be a gamepad at this moment; a GUID in the settings is enough.
    // Store and shown name get the same cleaned text.
    pad_store_rename(spec, file, s->settings.pad_guid[player - 1], clean);
    copy_cut(s->player_pad_name[player - 1], sizeof s->player_pad_name[0], clean);
}

void save_profile(LauncherState* s, const PadBindingSpec* spec, const char* file, int player) {
    if (player < 1 || player > 8 || !on_pad_with_guid(s, player - 1)) return;
    int i = player - 1;
    char name[64];
    // Uses the shown name, or a label made from the GUID if there is none, so the saved profile
    // has a name in either case.
    fill_name(s, i, s->player_pad_name[i], name, sizeof name);
    int dz = s->settings.deadzone[i];
    const char* guid = s->settings.pad_guid[i];
    // The custom flag is read back and passed on, because storing a profile overwrites it. A fixed
    // 0 here would open a name chosen by the user to replacement at the next sync.
    pad_store_store_profile(spec, file, guid, name, pad_store_has_custom_name(spec, file, guid), clamp_pct(dz));
    copy_cut(s->player_pad_name[i], sizeof s->player_pad_name[0], name);
}

}  // namespace

void bind_forget_pad_psx(LauncherState* s, int player) {
    if (bind_branch(s) == kBindBranchPsx) forget_pad(s, &kPadSpecPsx, bind_pad_store_file_psx(), player);
}

void bind_forget_pad_n64(LauncherState* s, int player) {
    if (bind_branch(s) == kBindBranchN64) forget_pad(s, &kPadSpecN64, bind_pad_store_file_n64(), player);
}

void bind_fill_pad_names_psx(LauncherState* s) {
    if (bind_branch(s) != kBindBranchPsx) return;
    const char* file = bind_pad_store_file_psx();
    for (int p = 0; p < 8; ++p) {
        // Fills gaps only; a player who already has a usable name is left alone.
        if (!on_pad_with_guid(s, p) || !no_name(s->player_pad_name[p])) continue;
        char stored[64];
        pad_store_stored_name(&kPadSpecPsx, file, s->settings.pad_guid[p], stored);
        fill_name(s, p, stored, s->player_pad_name[p], sizeof s->player_pad_name[p]);
    }
}

int bind_pad_store_entry_psx(int n, char guid_out[40], char name_out[64]) {
    return pad_store_nth_device(&kPadSpecPsx, bind_pad_store_file_psx(), n, guid_out, name_out);
}

int bind_pad_store_count_psx() { return pad_store_device_count(&kPadSpecPsx, bind_pad_store_file_psx()); }

int bind_pad_store_has_custom_name_psx(const char* guid) {
    return pad_store_has_custom_name(&kPadSpecPsx, bind_pad_store_file_psx(), guid);
}

void bind_rename_pad_psx(LauncherState* s, int player, const char* name) {
    if (bind_branch(s) == kBindBranchPsx) rename_pad(s, &kPadSpecPsx, bind_pad_store_file_psx(), player, name);
}

void bind_rename_pad_n64(LauncherState* s, int player, const char* name) {
    if (bind_branch(s) == kBindBranchN64) rename_pad(s, &kPadSpecN64, bind_pad_store_file_n64(), player, name);
}

void bind_save_pad_profile_psx(LauncherState* s, int player) {
    if (bind_branch(s) != kBindBranchPsx) return;
    save_profile(s, &kPadSpecPsx, bind_pad_store_file_psx(), player);
    refresh(s, player);
}

void bind_save_pad_profile_n64(LauncherState* s, int player) {
    if (bind_branch(s) != kBindBranchN64) return;
    save_profile(s, &kPadSpecN64, bind_pad_store_file_n64(), player);
    bind_refresh_all_labels(s);
}

// Matches the connected pads to the active players whose source is a gamepad. A player without a
// GUID gets a free pad, or a remembered one if none is connected. A player with a GUID is looked
// up by it, and name and instance follow. Players are handled in order, so earlier ones choose
// first.
void bind_sync_pads_psx(LauncherState* s, const PadInfo* pads, int count) {
    if (bind_branch(s) != kBindBranchPsx || count < 0 || (count > 0 && !pads)) return;
    // Done before the matching, so a later save sees this list even if no player uses a pad. An
    // empty list clears the old one.
    g_last_pads.assign(pads, pads + count);
    const char* file = bind_pad_store_file_psx();
    LauncherSettings& st = s->settings;
    int n = model_active_player_count(s);
    for (int i = 0; i < n; ++i) {
        if (st.input_source[i] != 2) continue;
        if (!has_guid(s, i)) {
            const PadInfo* pick = nullptr;
            // Takes the first pad with a GUID that no other player holds. If there is none, the
            // first pad is shared rather than leaving the player without one.
            for (int k = 0; k < count && !pick; ++k)
                if (pads[k].guid[0] && !instance_taken(s, i, pads[k].instance_id)) pick = &pads[k];
            if (!pick && count > 0) pick = &pads[0];
            if (pick) {
                char name[64], guid[40];
                bind_clean_pad_name(pick->name, name, sizeof name);
                copy_cut(guid, sizeof guid, pick->guid);
                model_set_input_source(s, i, 2, (int)pick->instance_id, name[0] ? name : nullptr, guid);
            } else {
                char guid[40], name[64];
                // Walks the remembered devices until one is not assigned to another player. If all
                // are, the player stays without a GUID.
                for (int d = 0; pad_store_nth_device(&kPadSpecPsx, file, d, guid, name); ++d) {
                    if (bind_player_uses_pad(s, i, guid)) continue;
                    model_set_input_source(s, i, 2, 0, name, guid);
                    // No pad is connected: the remembered one has no instance yet.
                    st.pad_instance[i] = 0;
                    break;
                }
            }
            continue;
        }
        const PadInfo* found = nullptr;
        // Two passes, exact match first. Identical pads can share a GUID, so the instance decides
        // which one is meant; and since SDL numbers instances anew in each run, the instance alone
        // would not do either.
        for (int k = 0; k < count && !found; ++k)
            if ((int32_t)pads[k].instance_id + 1 == st.pad_instance[i] && std::strcmp(pads[k].guid, st.pad_guid[i]) == 0)
                found = &pads[k];
        // A pad plugged in again has the same GUID but a new instance id. Skipping ids held by
        // others keeps two players with identical pads from ending up on one.
        for (int k = 0; k < count && !found; ++k)
            if (std::strcmp(pads[k].guid, st.pad_guid[i]) == 0 && !instance_taken(s, i, pads[k].instance_id))
                found = &pads[k];
        if (found) {
            // The state holds the raw id, the settings the id plus 1. Both have to be updated
            // together, as instance_taken() relies on the settings value for the players that
            // follow.
            s->player_pad_id[i] = (int32_t)found->instance_id;
            st.pad_instance[i] = (int32_t)found->instance_id + 1;
            char name[64];
            if (pad_store_has_custom_name(&kPadSpecPsx, file, st.pad_guid[i])) {
                pad_store_stored_name(&kPadSpecPsx, file, st.pad_guid[i], name);
                if (name[0]) copy_cut(s->player_pad_name[i], sizeof s->player_pad_name[i], name);
            } else {
                bind_clean_pad_name(found->name, name, sizeof name);
                // The store is rewritten just when the reported name differs from the shown one,
                // so repeated syncs do not write the file each time. The -1 leaves the deadzone as
                // stored.
                if (!no_name(name) && std::strcmp(name, s->player_pad_name[i]) != 0) {
                    copy_cut(s->player_pad_name[i], sizeof s->player_pad_name[i], name);
                    pad_store_remember(&kPadSpecPsx, file, st.pad_guid[i], name, -1);
                } else if (!no_name(name)) {
                    copy_cut(s->player_pad_name[i], sizeof s->player_pad_name[i], name);
                }
            }
        } else {
            // The pad is not connected. The stored name is preferred, then the one already shown,
            // then a label from the GUID. pad_instance is left as it was.
            char stored[64];
            pad_store_stored_name(&kPadSpecPsx, file, st.pad_guid[i], stored);
            if (!no_name(stored)) copy_cut(s->player_pad_name[i], sizeof s->player_pad_name[i], stored);
            else if (no_name(s->player_pad_name[i]))
                pad_store_controller_name(st.pad_guid[i], s->player_pad_name[i], sizeof s->player_pad_name[i]);
            s->player_pad_id[i] = 0;
        }
    }
}

void bind_save_pads_psx(LauncherState* s) {
    if (bind_branch(s) != kBindBranchPsx) return;
    const char* file = bind_pad_store_file_psx();
    LauncherSettings& st = s->settings;
    const std::vector<PadInfo>& pads = g_last_pads;
    // Covers all eight players, unlike the sync, which stops at the active ones. Each profile
    // stored rewrites the file.
    for (int i = 0; i < 8; ++i) {
        if (st.input_source[i] != 2) continue;
        // Assigns a pad by the same rule as the sync, so a player just switched to a gamepad has a
        // GUID to save under. With no pads known, such a player is skipped.
        if (!has_guid(s, i) && !pads.empty()) {
            const PadInfo* pick = nullptr;
            for (const PadInfo& p : pads)
                if (!pick && p.guid[0] && !instance_taken(s, i, p.instance_id)) pick = &p;
            if (!pick) pick = &pads[0];
            char name[64], guid[40];
            bind_clean_pad_name(pick->name, name, sizeof name);
            copy_cut(guid, sizeof guid, pick->guid);
            model_set_input_source(s, i, 2, (int)pick->instance_id, name[0] ? name : nullptr, guid);
        }
        if (!has_guid(s, i)) continue;
        const char* guid = st.pad_guid[i];
        // Read before the profile is stored, for it decides where the name comes from and is then
        // written back unchanged.
        int custom = pad_store_has_custom_name(&kPadSpecPsx, file, guid);
        char name[64];
        if (custom) {
            char stored[64];
            pad_store_stored_name(&kPadSpecPsx, file, guid, stored);
            // A custom name is taken from the store, not from the name on display, so the display
            // cannot overwrite it.
            fill_name(s, i, stored, name, sizeof name);
        } else {
            fill_name(s, i, s->player_pad_name[i], name, sizeof name);
            const PadInfo* found = nullptr;
            for (const PadInfo& p : pads)
                if (!found && (int32_t)p.instance_id + 1 == st.pad_instance[i] && std::strcmp(p.guid, guid) == 0) found = &p;
            for (const PadInfo& p : pads)
                if (!found && std::strcmp(p.guid, guid) == 0 && !instance_taken(s, i, p.instance_id)) found = &p;
            // For a connected pad its own reported name replaces the shown one, both in the
            // profile and on display. Otherwise the name chosen above stands.
            if (found) {
                char own[64];
                bind_clean_pad_name(found->name, own, sizeof own);
                if (own[0]) {
                    copy_cut(name, sizeof name, own);
                    copy_cut(s->player_pad_name[i], sizeof s->player_pad_name[i], own);
                }
                s->player_pad_id[i] = (int32_t)found->instance_id;
            }
        }
        pad_store_store_profile(&kPadSpecPsx, file, guid, name, custom, clamp_pct(st.deadzone[i]));
    }
}
