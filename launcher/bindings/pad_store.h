// input.ini, the per-controller gamepad bindings of consoles whose pads are
// bound one controller at a time ("psx", "n64"): a default mapping of every
// console input to an SDL gamepad source, one override section per
// controller GUID and the names of pads used before. The store code is the
// same for every console; a static spec describes the console's inputs.
//
// Every change rewrites the whole file at once through the launcher's file
// writer. Lines outside the generated sections ([gamepads], [mapping],
// [mapping.<guid>]) are read back first and kept, in order; a file that
// exists but cannot be read is never rewritten.
#pragma once

#include <cstddef>

struct LauncherState;
struct PadInfo;

constexpr int kPadStoreInputs = 24;
constexpr int kPadStoreDevices = 16;
constexpr int LKT_PAD_MAX_STORES = 4;

struct PadBindingSpec {
    const char* const* input_names;
    const char* const* default_sources;
    int input_count;        // used clamped to 0..24
    int repair_start;
    int repair_length;
    int default_deadzone;   // percent
    int name_width;         // below 1: the longest input name, at least 11
    const char* header;     // text of a new file, before the generated sections
    const char* const* markers;  // line prefixes a current file holds; null: none
    int marker_count;
};

struct PadDevice {
    char guid[40];
    char name[64];
    int custom_name;
    int deadzone;
    char mapping[kPadStoreInputs][48];
    int in_use;
};

struct PadBindingStore {
    const PadBindingSpec* spec;
    char defaults[kPadStoreInputs][48];
    PadDevice devices[kPadStoreDevices];
    int loaded;
    char path[1024];
};

extern const PadBindingSpec kPadSpecPsx;
extern const PadBindingSpec kPadSpecN64;

// The folder of `base` (up to its last "/" or "\") followed by `name`, or
// `name` alone when base is absent or has no separator; cut to size - 1.
void bind_file_beside(const char* base, const char* name, char* out, size_t size);

// Every operation loads the store from `path` first (once per path; null:
// "input.ini"). Texts are cut to their fields.
PadBindingStore* pad_store_open(const PadBindingSpec* spec, const char* path);
PadBindingStore* pad_store_reload(const PadBindingSpec* spec, const char* path);
int pad_store_deadzone_of(const PadBindingSpec* spec, const char* path, const char* guid);
void pad_store_forget(const PadBindingSpec* spec, const char* path, const char* guid);
int pad_store_nth_device(const PadBindingSpec* spec, const char* path, int n, char guid_out[40], char name_out[64]);
int pad_store_device_count(const PadBindingSpec* spec, const char* path);
void pad_store_source_label(const PadBindingSpec* spec, const char* path, const char* guid, int input, char* out,
                            size_t size);
void pad_store_stored_name(const PadBindingSpec* spec, const char* path, const char* guid, char out[64]);
int pad_store_has_custom_name(const PadBindingSpec* spec, const char* path, const char* guid);
void pad_store_remember(const PadBindingSpec* spec, const char* path, const char* guid, const char* name, int deadzone);
void pad_store_rename(const PadBindingSpec* spec, const char* path, const char* guid, const char* name);
void pad_store_reset_mapping(const PadBindingSpec* spec, const char* path, const char* guid);
void pad_store_store_profile(const PadBindingSpec* spec, const char* path, const char* guid, const char* name,
                             int custom, int deadzone);
// Kind 1: SDL's button string of index; kind 2: its axis string ("axis"
// when none) and "-" for a negative sign, else "+"; anything else unbinds.
void pad_store_set_source(const PadBindingSpec* spec, const char* path, const char* guid, int input, int kind,
                          int index, int sign);
// Rewrites the file from the store; false when nothing was written.
bool pad_store_write(PadBindingStore* store);
// Drops every store (tests only).
void pad_store_reset_for_test();

// The controller-name rule: "Controller %s" with the whole GUID when it is
// shorter than 8 characters, else "Controller …%s" with its last 8.
void pad_store_controller_name(const char* guid, char* out, size_t size);

// Bridge operations of the "psx" (and where named "n64") console on the
// store; players are 1-based.
const char* bind_pad_store_file_psx();
const char* bind_pad_store_file_n64();
void bind_resolve_pad_name_psx(LauncherState* state, int player_index);
void bind_forget_pad_psx(LauncherState* state, int player);
void bind_forget_pad_n64(LauncherState* state, int player);
void bind_fill_pad_names_psx(LauncherState* state);
int bind_pad_store_entry_psx(int n, char guid_out[40], char name_out[64]);
int bind_pad_store_count_psx();
int bind_pad_store_has_custom_name_psx(const char* guid);
void bind_rename_pad_psx(LauncherState* state, int player, const char* name);
void bind_rename_pad_n64(LauncherState* state, int player, const char* name);
void bind_save_pad_profile_psx(LauncherState* state, int player);
void bind_save_pad_profile_n64(LauncherState* state, int player);
// Every launcher frame with the connected pads. Players are told apart by
// the pad's instance id, so two identical pads (one GUID) reach two players.
void bind_sync_pads_psx(LauncherState* state, const PadInfo* pads, int count);
// At launcher exit (play or relaunch), with the pads the last sync saw.
void bind_save_pads_psx(LauncherState* state);
bool bind_player_uses_pad(const LauncherState* state, int skip_index, const char* guid);
