#include "launcher/core/picker.h"

#include <SDL.h>
#include <imgui.h>
#include <strings.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "launcher/core/launcher.h"
#include "launcher/core/state.h"
#include "launcher/core/theme.h"
#include "platform/process.h"

namespace fs = std::filesystem;

namespace {

BuiltinPicker g_picker;
bool g_picker_ready = false;
// Counts resets, so a draw pass notices that a completion it ran opened
// another request.
unsigned g_picker_generation = 0;
bool g_native_failed = false;

const char kNotAllowedText[] =
    "That file type is not allowed for this picker.\nPlease choose a file matching the filter (for PlayStation "
    "discs, select the .cue sheet).";

bool utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Copies at most size - 1 bytes, never ending inside a character.
void copy_cut(char* out, size_t size, const std::string& text) {
    if (size == 0) return;
    size_t n = std::min(text.size(), size - 1);
    if (n < text.size())
        while (n > 0 && utf8_continuation(text[n])) --n;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

void picker_reset() {
    g_picker.open = false;
    g_picker.nested = false;
    g_picker.focus_file_field = false;
    g_picker.kind = kPickerOpen;
    std::snprintf(g_picker.title, sizeof g_picker.title, "%s", "Select file");
    g_picker.folder[0] = '\0';
    g_picker.file[0] = '\0';
    g_picker.message[0] = '\0';
    g_picker.overwrite_armed = 0;
    g_picker.patterns.clear();
    g_picker.description.clear();
    g_picker.on_done = nullptr;
    g_picker_ready = true;
    ++g_picker_generation;
}

BuiltinPicker& picker() {
    if (!g_picker_ready) picker_reset();
    return g_picker;
}

std::string lower(std::string s) {
    for (char& c : s) c = (char)std::tolower((unsigned char)c);
    return s;
}

std::string file_name_of(const char* path) {
    std::string p = path ? path : "";
    size_t cut = p.find_last_of("/\\");
    return cut == std::string::npos ? p : p.substr(cut + 1);
}

bool is_dir(const std::string& p) {
    struct stat st;
    return !p.empty() && stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_file(const std::string& p) {
    struct stat st;
    return !p.empty() && stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool exists(const std::string& p) {
    struct stat st;
    return !p.empty() && stat(p.c_str(), &st) == 0;
}

std::string current_dir() {
    std::error_code ec;
    fs::path p = fs::current_path(ec);
    return ec ? std::string() : p.string();
}

// Removes trailing slashes, keeping a lone root.
std::string trim_slashes(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

// A typed name is taken in the folder shown unless it is absolute.
std::string join_shown(const std::string& folder, const std::string& typed) {
    if (typed.empty() || typed[0] == '/') return typed;
    std::string base = trim_slashes(folder);
    if (base.empty()) base = current_dir();
    if (base.empty() || base.back() != '/') base += '/';
    return base + typed;
}

// Hands the path to a completion; a path that would not fit the launcher's
// path fields becomes a cancel instead of arriving cut.
void deliver(const PickerDone& done, const char* path) {
    if (path && std::strlen(path) >= kPickerPathLimit) {
        std::fprintf(stderr, "[picker] chosen path is %zu bytes (at most %zu fit); taken as a cancel\n",
                     std::strlen(path), kPickerPathLimit - 1);
        path = nullptr;
    }
    if (done) done(path);
}

// --- the dialog program -----------------------------------------------------

bool env_set(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

bool headless_driver(const char* name) {
    return name && (strcasecmp(name, "dummy") == 0 || strcasecmp(name, "offscreen") == 0 ||
                    strcasecmp(name, "evdev") == 0);
}

bool find_dialog_program(std::string* path) {
    return platform_find_program("zenity", path) || platform_find_program("kdialog", path);
}

bool is_kdialog(const std::string& program) { return file_name_of(program.c_str()) == "kdialog"; }

// "*.sfc" -> "*.[sS][fF][cC]": the dialogs match globs case-sensitively.
std::string case_blind_glob(const std::string& pattern) {
    std::string out;
    for (char c : pattern) {
        if (std::isalpha((unsigned char)c)) {
            out += '[';
            out += (char)std::tolower((unsigned char)c);
            out += (char)std::toupper((unsigned char)c);
            out += ']';
        } else {
            out += c;
        }
    }
    return out;
}

std::string default_title(int kind) {
    return kind == kPickerFolder ? "Select folder" : kind == kPickerSave ? "Save file" : "Select file";
}

// Runs the program: 1 with the path, 0 for a cancel, -1 when it could not
// run or ended in any other way.
int run_dialog(const std::vector<std::string>& args, std::string* path) {
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    std::string out;
    int code = -1;
    if (!platform_run_capture(argv.data(), &out, &code)) return -1;
    if (code == 1) return 0;
    if (code != 0) return -1;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    *path = out;
    return out.empty() ? 0 : 1;
}

void warning_box(const std::string& title, const char* text) {
    std::fprintf(stderr, "[picker] %s\n", text);
    std::string program;
    if (!picker_native_available() || !find_dialog_program(&program)) return;
    std::vector<std::string> args;
    if (is_kdialog(program))
        args = {program, "--title=" + title, "--sorry", text};
    else
        args = {program, "--warning", "--no-markup", "--title=" + title, std::string("--text=") + text};
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    int code = 0;
    platform_spawn(argv.data(), true, &code);
}

// 1 path, 0 cancel, -1 failed (the built-in browser takes over).
int run_native(const FileRequest& request, std::string* path) {
    std::string program;
    if (!find_dialog_program(&program)) return -1;
    int r = run_dialog(picker_dialog_argv(program, request), path);
    if (r == 1 && request.kind == kPickerOpen && !picker_native_extension_ok(request.patterns, path->c_str())) {
        warning_box(request.title.empty() ? "Select file" : request.title, kNotAllowedText);
        path->clear();
        return 0;
    }
    return r;
}

// --- the built-in browser ---------------------------------------------------

ImVec4 im(const ThemeColor& c) { return ImVec4(c.r, c.g, c.b, c.a); }

void message_set(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(picker().message, sizeof picker().message, fmt, ap);
    va_end(ap);
}

void shown_text(const char* text) { ImGui::TextUnformatted(lkt_ui_text(text)); }

void shown_colored(const ThemeColor& c, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, im(c));
    ImGui::TextUnformatted(lkt_ui_text(text));
    ImGui::PopStyleColor();
}

struct Entry {
    std::string name;
    std::string key;  // lower-cased name
    bool folder;
};

bool entry_less(const Entry& a, const Entry& b) {
    if (a.folder != b.folder) return a.folder;
    return a.key < b.key;
}

// Lower-cased patterns and the match of picker_pattern_match, for the
// listing's many names.
struct PatternSet {
    std::vector<std::string> lowered;
    bool any = false;  // no patterns, or one that takes everything
    explicit PatternSet(const std::vector<std::string>& patterns) {
        any = patterns.empty();
        for (const std::string& p : patterns) {
            std::string l = lower(p);
            if (l.empty() || l == "*" || l == "*.*") any = true;
            lowered.push_back(std::move(l));
        }
    }
    // `name` is already lower-cased.
    bool match(const std::string& name) const {
        if (any) return true;
        for (const std::string& p : lowered) {
            if (p.size() >= 2 && p[0] == '*') {
                const size_t tail = p.size() - 1;
                if (name.size() >= tail && name.compare(name.size() - tail, tail, p, 1, tail) == 0) return true;
            } else if (p == name) {
                return true;
            }
        }
        return false;
    }
};

// One listing of the folder: false when it cannot be opened. The type comes
// from the directory entry where the system gives it, so only links (and
// file systems without types) cost a status call.
bool list_folder(const BuiltinPicker& p, std::vector<Entry>* out) {
    out->clear();
    DIR* dir = opendir(p.folder);
    if (!dir) return false;
    const PatternSet patterns(p.patterns);
    while (const dirent* d = readdir(dir)) {
        const char* name = d->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        bool folder;
        if (d->d_type == DT_DIR) {
            folder = true;
        } else if (d->d_type == DT_REG) {
            folder = false;
        } else {
            struct stat st;
            if (fstatat(dirfd(dir), name, &st, 0) != 0) continue;  // a broken link, or no status
            folder = S_ISDIR(st.st_mode);
        }
        if (!folder && p.kind == kPickerFolder) continue;
        Entry e;
        e.name = name;
        e.key = lower(e.name);
        if (!folder && !patterns.match(e.key)) continue;
        e.folder = folder;
        out->push_back(std::move(e));
    }
    closedir(dir);
    std::sort(out->begin(), out->end(), entry_less);
    return true;
}

void finish_from_draw(bool in_popup, const std::string& path) {
    if (in_popup) ImGui::CloseCurrentPopup();
    picker_builtin_finish(path.c_str());
}

void confirm(bool in_popup) {
    BuiltinPicker& p = picker();
    if (p.kind == kPickerFolder) {
        if (is_dir(p.folder))
            finish_from_draw(in_popup, trim_slashes(p.folder));
        else
            message_set("%s", lkt_ui_text("Open an existing folder first."));
        return;
    }
    if (p.kind == kPickerSave) {
        std::string typed = p.file;
        if (typed.empty() || typed.back() == '/' || file_name_of(typed.c_str()).empty()) {
            message_set("%s", lkt_ui_text("Type a file name to save as."));
            return;
        }
        std::string target = join_shown(p.folder, typed);
        size_t cut = target.find_last_of('/');
        std::string parent = cut == std::string::npos ? std::string(p.folder) : target.substr(0, cut == 0 ? 1 : cut);
        if (!is_dir(parent)) {
            message_set("%s", lkt_ui_text("That folder does not exist."));
            return;
        }
        if (!exists(target) || p.overwrite_armed) {
            finish_from_draw(in_popup, target);
            return;
        }
        p.overwrite_armed = 1;
        message_set("%s", lkt_ui_text("That file already exists. Press Overwrite to replace it."));
        return;
    }
    std::string target = join_shown(p.folder, p.file);
    if (is_file(target) && picker_pattern_match(p.patterns, target.c_str())) {
        finish_from_draw(in_popup, target);
        return;
    }
    if (!p.description.empty())
        message_set(lkt_ui_text("Select an existing file matching: %s"), p.description.c_str());
    else
        message_set("%s", lkt_ui_text("Select an existing file of the right type."));
}

}  // namespace

// --- requests ---------------------------------------------------------------

void picker_open_file(LauncherState* state, const char* title, const std::vector<std::string>& patterns,
                      const char* description, PickerDone done) {
    FileRequest r;
    r.kind = kPickerOpen;
    r.title = title ? title : "";
    r.patterns = patterns;
    r.description = description ? description : "";
    r.on_done = std::move(done);
    picker_run_request(state, std::move(r));
}

void picker_save_file(LauncherState* state, const char* title, const std::vector<std::string>& patterns,
                      const char* description, PickerDone done) {
    FileRequest r;
    r.kind = kPickerSave;
    r.title = title ? title : "";
    r.patterns = patterns;
    r.description = description ? description : "";
    r.on_done = std::move(done);
    picker_run_request(state, std::move(r));
}

void picker_select_folder(LauncherState* state, const char* title, PickerDone done) {
    FileRequest r;
    r.kind = kPickerFolder;
    r.title = title ? title : "";
    r.on_done = std::move(done);
    picker_run_request(state, std::move(r));
}

void picker_run_request(LauncherState* state, FileRequest request) {
    if (picker_native_available()) {
        std::string path;
        int r = run_native(request, &path);
        if (r == 1) {
            deliver(request.on_done, path.c_str());
            return;
        }
        if (r == 0) {
            deliver(request.on_done, nullptr);
            return;
        }
        g_native_failed = true;
        std::fprintf(stderr, "[picker] the desktop file dialog did not run; using the built-in browser\n");
    }
    picker_open_builtin(state, std::move(request));
}

bool picker_native_available() {
    if (headless_driver(std::getenv("SDL_VIDEODRIVER"))) return false;
    if (SDL_WasInit(SDL_INIT_VIDEO) && headless_driver(SDL_GetCurrentVideoDriver())) return false;
    if (!env_set("DISPLAY") && !env_set("WAYLAND_DISPLAY")) return false;
    std::string program;
    return find_dialog_program(&program);
}

bool picker_native_failed() { return g_native_failed; }

std::vector<std::string> picker_dialog_argv(const std::string& program, const FileRequest& request) {
    const std::string title = request.title.empty() ? default_title(request.kind) : request.title;
    std::vector<std::string> globs;
    for (const std::string& p : request.patterns)
        if (!p.empty()) globs.push_back(case_blind_glob(p));
    std::string glob_list;
    for (const std::string& g : globs) glob_list += (glob_list.empty() ? "" : " ") + g;
    std::string label = request.description.empty() ? glob_list : request.description;
    // The filter's name ends at the first '|' for both programs.
    std::replace(label.begin(), label.end(), '|', '/');

    std::vector<std::string> a{program};
    if (is_kdialog(program)) {
        a.push_back("--title=" + title);
        if (request.kind == kPickerFolder) {
            a.push_back("--getexistingdirectory");
            a.push_back("--");
            a.push_back(request.default_path.empty() ? "." : request.default_path);
        } else {
            a.push_back(request.kind == kPickerSave ? "--getsavefilename" : "--getopenfilename");
            a.push_back("--");
            a.push_back(".");
            if (!glob_list.empty()) a.push_back(glob_list + "|" + label);
        }
        return a;
    }
    a.push_back("--file-selection");
    if (request.kind == kPickerSave) {
        a.push_back("--save");
        a.push_back("--confirm-overwrite");
    }
    if (request.kind == kPickerFolder) a.push_back("--directory");
    a.push_back("--title=" + title);
    if (request.kind == kPickerFolder && !request.default_path.empty()) {
        std::string start = request.default_path;
        if (is_dir(start) && start.back() != '/') start += '/';
        a.push_back("--filename=" + start);
    }
    if (request.kind != kPickerFolder && !glob_list.empty()) a.push_back("--file-filter=" + label + " | " + glob_list);
    return a;
}

bool picker_native_extension_ok(const std::vector<std::string>& patterns, const char* path) {
    if (patterns.empty() || !path || !*path) return true;
    std::string name = file_name_of(path);
    size_t dot = name.rfind('.');
    std::string ext = dot == std::string::npos ? std::string() : lower(name.substr(dot));
    for (const std::string& p : patterns) {
        if (p.empty()) continue;
        if (p == "*" || p == "*.*") return true;
        if (p.size() > 2 && p[0] == '*' && p[1] == '.' && !ext.empty() && lower(p.substr(1)) == ext) return true;
    }
    return false;
}

bool picker_pattern_match(const std::vector<std::string>& patterns, const char* path) {
    if (patterns.empty()) return true;
    const std::string name = lower(file_name_of(path));
    for (const std::string& raw : patterns) {
        const std::string p = lower(raw);
        if (p.empty() || p == "*" || p == "*.*") return true;
        if (p.size() >= 2 && p[0] == '*') {
            const std::string tail = p.substr(1);
            if (name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0)
                return true;
        } else if (p == name) {
            return true;
        }
    }
    return false;
}

std::string picker_start_folder(const LauncherState* state, const char* default_path) {
    if (default_path && *default_path && (is_file(default_path) || is_dir(default_path))) return default_path;
    if (state && state->game_path[0] && is_file(state->game_path)) return state->game_path;
    if (const char* app = std::getenv("RECOMP_APPIMAGE_PATH")) {
        std::string parent = fs::path(app).parent_path().string();
        if (is_dir(parent)) return parent;
    }
    if (const char* home = std::getenv("HOME")) return home;
    return current_dir();
}

// --- built-in browser -------------------------------------------------------

void picker_open_builtin(LauncherState* state, FileRequest request) {
    if (picker().open) {
        // The request shown so far is over: its caller hears a cancel.
        PickerDone old = std::move(picker().on_done);
        picker_reset();
        if (old) old(nullptr);
    }
    picker_reset();
    BuiltinPicker& p = picker();
    p.open = true;
    p.kind = request.kind;
    p.nested = request.nested;
    p.patterns = request.patterns;
    p.description = std::move(request.description);
    p.on_done = std::move(request.on_done);
    copy_cut(p.title, sizeof p.title, request.title.empty() ? default_title(request.kind) : request.title);
    std::string start = picker_start_folder(state, request.default_path.c_str());
    if (is_file(start)) {
        if (p.kind != kPickerFolder) copy_cut(p.file, sizeof p.file, start);
        start = fs::path(start).parent_path().string();
    }
    if (start.empty() || !is_dir(start)) start = current_dir();
    copy_cut(p.folder, sizeof p.folder, start);
    p.focus_file_field = true;
}

bool picker_builtin_is_open() { return picker().open; }
bool picker_builtin_is_nested() { return picker().nested; }
const BuiltinPicker& picker_builtin() { return picker(); }

void picker_builtin_finish(const char* path) {
    PickerDone done = std::move(picker().on_done);
    std::string keep = path ? path : "";
    picker_reset();
    deliver(done, path ? keep.c_str() : nullptr);
}

void picker_builtin_draw(LauncherState* state, const LauncherTheme& theme, bool in_popup) {
    (void)state;
    BuiltinPicker& p = picker();
    if (!p.open) return;
    const unsigned generation = g_picker_generation;

    shown_colored(theme.accent, p.title);
    shown_colored(theme.text_dim, "Built-in browser (no desktop file-picker service required)");
    if (!p.description.empty()) {
        char line[512];
        std::snprintf(line, sizeof line, lkt_ui_text("Showing: %s"), p.description.c_str());
        shown_colored(theme.text_dim, line);
    }
    ImGui::Dummy(ImVec2(0, 6));

    ImGui::AlignTextToFramePadding();
    shown_text("Folder");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(500);
    if (ImGui::InputText("##builtin_picker_directory", p.folder, sizeof p.folder,
                         ImGuiInputTextFlags_EnterReturnsTrue)) {
        if (is_dir(p.folder))
            p.message[0] = '\0';
        else
            message_set("%s", lkt_ui_text("That folder does not exist or cannot be opened."));
    }

    if (ImGui::Button(lkt_ui_text("Up"), ImVec2(82, 30))) {
        std::string here = trim_slashes(p.folder);
        std::string parent = fs::path(here).parent_path().string();
        if (!parent.empty() && parent != here) {
            copy_cut(p.folder, sizeof p.folder, parent);
            p.file[0] = '\0';
            p.message[0] = '\0';
        }
    }
    ImGui::SameLine();
    if (ImGui::Button(lkt_ui_text("Home"), ImVec2(82, 30))) {
        if (const char* home = std::getenv("HOME")) {
            copy_cut(p.folder, sizeof p.folder, home);
            p.file[0] = '\0';
            p.message[0] = '\0';
        }
    }

    // Rebuilt every pass so the list follows the disk; the buffer is kept to
    // spare the allocations.
    static std::vector<Entry> entries;
    if (!list_folder(p, &entries) && !p.message[0]) message_set("%s", lkt_ui_text("Unable to open this folder."));

    // 300 px of entries, less in a window too short to hold the whole
    // browser with them (the launcher's smallest window is 600 high).
    const float list_h = std::clamp(ImGui::GetMainViewport()->Size.y - 380.0f, 120.0f, 300.0f);
    std::string clicked_folder;
    if (ImGui::BeginChild("##builtin_picker_entries", ImVec2(0, list_h), true)) {
        // Only the rows in view are drawn; full paths are made for those.
        std::string base = p.folder;
        if (base.empty() || base.back() != '/') base += '/';
        ImGuiListClipper clipper;
        clipper.Begin((int)entries.size());
        std::string label, path;
        while (clipper.Step()) {
            for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
                const Entry& e = entries[(size_t)i];
                path = base + e.name;
                label = e.folder ? "[Folder] " + e.name : e.name;
                const char* text = lkt_ui_text(label.c_str());
                label = std::string(text) + "##" + path;
                const bool selected = !e.folder && path == p.file;
                if (ImGui::Selectable(label.c_str(), selected, ImGuiSelectableFlags_AllowDoubleClick)) {
                    if (e.folder) {
                        clicked_folder = path;
                    } else {
                        copy_cut(p.file, sizeof p.file, path);
                        p.overwrite_armed = 0;
                    }
                    p.message[0] = '\0';
                }
            }
        }
    }
    ImGui::EndChild();
    if (!clicked_folder.empty()) {
        copy_cut(p.folder, sizeof p.folder, clicked_folder);
        p.file[0] = '\0';
        p.overwrite_armed = 0;
    }

    if (p.kind != kPickerFolder) {
        ImGui::AlignTextToFramePadding();
        shown_text(p.kind == kPickerSave ? "Save as" : "File");
        ImGui::SameLine();
        ImGui::SetNextItemWidth(-FLT_MIN);
        if (p.focus_file_field) {
            ImGui::SetKeyboardFocusHere();
            p.focus_file_field = false;
        }
        if (ImGui::InputText("##builtin_picker_selected", p.file, sizeof p.file)) p.overwrite_armed = 0;
    }

    if (p.message[0]) shown_colored(theme.warn, p.message);
    ImGui::Dummy(ImVec2(0, 6));

    const char* confirm_label = p.kind == kPickerFolder                       ? "Use this folder"
                                : p.kind == kPickerSave && p.overwrite_armed ? "Overwrite"
                                : p.kind == kPickerSave                       ? "Save here"
                                                                               : "Use selected file";
    if (ImGui::Button(lkt_ui_text(confirm_label), ImVec2(180, 34))) {
        confirm(in_popup);
        if (generation != g_picker_generation) return;
    }
    ImGui::SameLine();
    if (ImGui::Button(lkt_ui_text("Cancel"), ImVec2(110, 34))) {
        if (in_popup) ImGui::CloseCurrentPopup();
        picker_builtin_finish(nullptr);
    }
}

bool picker_selftest() {
    const char* v = std::getenv("LANTERNKIT_PICKER_SELFTEST");
    if (!v || !*v || std::strcmp(v, "0") == 0 || std::strcmp(v, "false") == 0) return false;
    const bool available = picker_native_available();
    std::printf("[picker-selftest] native_available=%d\n", available ? 1 : 0);
    std::string path;
    int r = -1;
    if (available) {
        FileRequest request;
        request.title = "Select game file";
        r = run_native(request, &path);
        if (r == 1 && path.size() >= kPickerPathLimit) {
            std::fprintf(stderr, "[picker] chosen path is %zu bytes (at most %zu fit); taken as a cancel\n",
                         path.size(), kPickerPathLimit - 1);
            r = 0;
        }
    }
    const bool got = r == 1 && !path.empty();
    std::printf("[picker-selftest] result=%d path=[%s]\n", got ? 1 : 0, got ? path.c_str() : "");
    std::printf("[picker-selftest] builtin_fallback=%s\n", r < 0 ? "yes" : "no");
    std::fflush(stdout);
    return true;
}
