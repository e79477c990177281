// File and folder requests: the desktop's dialog program first (zenity, else
// kdialog, run from an argument vector), the launcher's own browser drawn in
// ImGui when no dialog program, display or video driver can show one, or
// when the program fails. Every request ends with one call of its
// completion: the chosen path, or null for a cancel.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct LauncherState;
struct LauncherTheme;

enum PickerKind { kPickerOpen = 0, kPickerSave = 1, kPickerFolder = 2 };

// Paths handed to a completion are shorter than this; a longer choice is a
// cancel (with a "[picker]" line).
constexpr size_t kPickerPathLimit = 512;

using PickerDone = std::function<void(const char* path)>;

struct FileRequest {
    int kind = kPickerOpen;
    std::string title;                  // empty: the kind's default
    std::vector<std::string> patterns;  // "*.sfc", ...
    std::string description;            // "SNES ROM (.sfc .smc .fig .swc)"
    std::string default_path;           // folder or file to start from
    bool nested = false;                // drawn inside the caller's modal
    PickerDone on_done;
};

// The one built-in browser of the process.
struct BuiltinPicker {
    bool open;
    bool nested;
    bool focus_file_field;
    int kind;
    char title[96];
    char folder[1024];
    char file[1024];
    char message[256];
    int overwrite_armed;
    std::vector<std::string> patterns;
    std::string description;
    PickerDone on_done;
};

void picker_open_file(LauncherState* state, const char* title, const std::vector<std::string>& patterns,
                      const char* description, PickerDone done);
void picker_save_file(LauncherState* state, const char* title, const std::vector<std::string>& patterns,
                      const char* description, PickerDone done);
void picker_select_folder(LauncherState* state, const char* title, PickerDone done);
void picker_run_request(LauncherState* state, FileRequest request);

// Opens the built-in browser for the request. A browser already open is
// replaced: its completion gets null first.
void picker_open_builtin(LauncherState* state, FileRequest request);

// The browser's body. The page frame draws it each pass inside the modal
// "##builtin_picker_modal" (720 wide, centred, sized to its content) with
// in_popup true while picker_builtin_is_open() && !picker_builtin_is_nested();
// a page that asked for a nested browser draws it in its own modal with
// in_popup false.
void picker_builtin_draw(LauncherState* state, const LauncherTheme& theme, bool in_popup);
bool picker_builtin_is_open();
bool picker_builtin_is_nested();
const BuiltinPicker& picker_builtin();

// Closes the browser and calls its completion with the path (or null).
void picker_builtin_finish(const char* path);

// The start-up self-test (LANTERNKIT_PICKER_SELFTEST): true when it ran.
bool picker_selftest();

// A dialog program, a display and a real video driver are all there.
bool picker_native_available();
// A dialog program ran and failed (the game section shows a hint).
bool picker_native_failed();

// Case-blind suffix match of the file name against the patterns; true when
// there are none.
bool picker_pattern_match(const std::vector<std::string>& patterns, const char* path);
// The check after a native open: case-blind extension match ("*.sfc"; "*"
// and "*.*" take anything). True when accepted.
bool picker_native_extension_ok(const std::vector<std::string>& patterns, const char* path);
// Where the browser starts for a request's default path.
std::string picker_start_folder(const LauncherState* state, const char* default_path);

// The dialog program's argument vector for a request (argv[0] is `program`).
std::vector<std::string> picker_dialog_argv(const std::string& program, const FileRequest& request);
