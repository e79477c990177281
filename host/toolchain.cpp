/*
 * Settles which cmake, Python and C compiler child processes use, and installs a portable pack
 * that supplies them. One mutex-guarded state holds the settings, the settled paths and the child
 * environment. Activation searches for a pack and rebuilds that environment; a check activates
 * again and then resolves the tools through it. An install runs from a check through download,
 * digest test, unpacking beside the destination and renaming to a second check. Settings changed
 * later take effect at the next activation. Helpers ending in _locked need the mutex held by the
 * caller, and the public functions that lock it must not be called while it is held.
 */
#include "host/toolchain.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <span>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "host/digest.h"
#include "mods/archive.h"
#include "platform/process.h"

#ifndef SKARROW_TOOLCHAIN_URL
// The build may define these three settings. With an empty address toolchain_install refuses to
// download.
#define SKARROW_TOOLCHAIN_URL ""
#endif
#ifndef SKARROW_TOOLCHAIN_SHA256
// Must be 64 hex digits in either case; with another length the download is refused before it
// starts.
#define SKARROW_TOOLCHAIN_SHA256 ""
#endif
#ifndef SKARROW_TOOLCHAIN_RELEASE_QUERY
// When empty, the update check still reports the installed version but asks for no release.
#define SKARROW_TOOLCHAIN_RELEASE_QUERY ""
#endif

// The process environment as POSIX provides it, a null-terminated array of "NAME=value" texts that
// rebuild_env copies.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// Exclusive bound for Python paths and for tools found on PATH or named by CMAKE or PYTHON; a
// longer path counts as not found.
constexpr size_t kToolPathMax = 512;
// Exclusive bound for folder paths, and also the size of the local path buffers, so an accepted
// path fits with its terminator.
constexpr size_t kFolderPathMax = 1400;
constexpr const char* kCacheTail = "mossgate/toolchains/toolchain-v1";
constexpr const char* kManifestName = "mossgate-toolchain.json";
constexpr const char* kDownloadName = "toolchain-v1.zip";
// Tried in this order inside a pack; the first regular file wins.
const char* const kPythonCandidates[] = {"python/bin/python3", "python/bin/python", "python/python3",
                                         "python/python"};

// Shared by the launcher's worker and other threads. The path getters and the child environment
// hand out pointers into these members, so replacing a member can end the life of pointers given
// out earlier.
struct ToolchainState {
    // Not recursive: a function that holds it must use the _locked helpers instead of the public
    // calls.
    std::mutex mutex;
    std::string url = SKARROW_TOOLCHAIN_URL;
    std::string sha256 = SKARROW_TOOLCHAIN_SHA256;
    std::string release_query = SKARROW_TOOLCHAIN_RELEASE_QUERY;
    std::string project_root;
    std::string pack;
    std::string cmake;
    std::string python;
    std::string compiler;
    // Reason for the last failed check, emptied when a check succeeds.
    std::string hint;
    // Set by the first activation and not reset, so the lazy activation in the environment getters
    // happens at most once.
    bool activated = false;
    // Owns the "NAME=value" texts; env_pointers refers into them, so the two are rebuilt together.
    std::vector<std::string> env;
    std::vector<char*> env_pointers;
};

// A function-local static is built on first use, and C++ makes that first construction
// thread-safe.
ToolchainState& state() {
    static ToolchainState s;
    return s;
}

// Long messages are cut to fit and still terminated. A null buffer or size 0 is accepted, which
// toolchain_ready_hook relies on.
void set_error(char* error, size_t size, const char* format, ...) {
    if (error == nullptr || size == 0) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(error, size, format, args);
    va_end(args);
}

void progress_to(LauncherProgressFn progress, void* job, float fraction, const char* text) {
    if (progress) progress(job, fraction, text);
}

// stat follows links, so a link to a regular file counts as a file.
bool is_file(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_folder(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Adds a slash only when one is missing: "/a" and "/a/" with "b" both give "/a/b". An empty folder
// gives the name alone, a relative path.
std::string join(const std::string& folder, const char* name) {
    if (folder.empty()) return name;
    char last = folder.back();
    if (last == '/' || last == '\\') return folder + name;
    return folder + "/" + name;
}

// A variable that is set but empty counts as unset, so it adds no empty path to a search.
const char* env_value(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

// The file bin/cmake is the one mark by which a folder is taken for a pack.
bool holds_cmake(const std::string& folder) {
    return folder.size() < kFolderPathMax && is_file(join(folder, "bin/cmake"));
}

// Copies the terminator too, and refuses a value that does not fit instead of cutting it, since a
// cut path would name another place. On refusal the buffer is untouched.
bool copy_out(const std::string& value, size_t limit, char* out, size_t size) {
    if (value.size() >= limit || out == nullptr || value.size() >= size) return false;
    std::memcpy(out, value.c_str(), value.size() + 1);
    return true;
}

std::string exe_folder() {
    char exe[4096];
    if (!platform_exe_path(exe, sizeof exe)) return {};
    std::string path = exe;
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The order matters twice: the search goes through the whole list, while toolchain_cache_folder
// installs into the first entry. MOSSGATE_TOOLCHAIN_CACHE is taken as it stands; the others get a
// subfolder appended.
std::vector<std::string> cache_candidates() {
    std::vector<std::string> out;
    if (const char* v = env_value("MOSSGATE_TOOLCHAIN_CACHE")) out.push_back(v);
    if (const char* v = env_value("MOSSGATE_DATA_HOME")) out.push_back(join(v, "toolchains/toolchain-v1"));
    if (const char* v = env_value("LOCALAPPDATA")) out.push_back(join(v, kCacheTail));
    if (const char* v = env_value("XDG_DATA_HOME")) out.push_back(join(v, kCacheTail));
    if (const char* v = env_value("HOME")) out.push_back(join(v, ".local/share/mossgate/toolchains/toolchain-v1"));
    if (out.size() > 6) out.resize(6);
    return out;
}

// An explicitly named folder comes first, then the one beside the program, the project's and the
// caches. The first hit ends the search; pack versions are not compared.
bool find_pack(const std::string& root, char* out, size_t size) {
    std::vector<std::string> places;
    if (const char* v = env_value("MOSSGATE_TOOLCHAIN_DIR")) places.push_back(v);
    std::string exe = exe_folder();
    if (!exe.empty()) places.push_back(join(exe, "toolchain"));
    if (!root.empty()) places.push_back(join(root, "toolchain"));
    for (const std::string& c : cache_candidates()) places.push_back(c);
    for (const std::string& p : places) {
        if (toolchain_find_pack_in(p.c_str(), out, size)) return true;
    }
    return false;
}

// Builds the child environment from this process's, with the changes given.
void rebuild_env(ToolchainState& s, const std::vector<std::pair<std::string, std::string>>& changes) {
    // From here until the pointers are rebuilt below, env_pointers refers to freed texts, which is
    // why the whole rebuild happens under the caller's lock.
    s.env.clear();
    for (char** e = environ; e && *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (eq == nullptr) continue;
        std::string name(*e, (size_t)(eq - *e));
        bool replaced = false;
        for (const auto& c : changes) replaced = replaced || c.first == name;
        // Variables about to be changed are left out here and appended below, so a changed name
        // does not appear twice with different values.
        if (!replaced) s.env.emplace_back(*e);
    }
    for (const auto& c : changes) s.env.push_back(c.first + "=" + c.second);
    s.env_pointers.clear();
    // Pointers are taken after the last push_back, because growth of the vector moves the strings
    // and short strings keep their text inside the object.
    for (std::string& e : s.env) s.env_pointers.push_back(e.data());
    // The array is passed to a child as its environment, which must end with a null pointer.
    s.env_pointers.push_back(nullptr);
}

// The result points into s.env and lasts until the next rebuild.
const char* env_lookup(const ToolchainState& s, const char* name) {
    size_t n = std::strlen(name);
    for (const std::string& e : s.env) {
        // The equals sign must follow the name directly, so "PATH" does not match "PATHEXT=...".
        // The length test comes first so that e[n] exists.
        if (e.size() > n && e.compare(0, n, name) == 0 && e[n] == '=') return e.c_str() + n + 1;
    }
    return nullptr;
}

// Clearing the pack first means a failed search leaves none from an earlier activation. With no
// pack the change list stays empty and the child environment is a plain copy.
void activate_locked(ToolchainState& s) {
    char found[kFolderPathMax];
    std::vector<std::pair<std::string, std::string>> changes;
    s.pack.clear();
    bool have = find_pack(s.project_root, found, sizeof found);
    if (have) {
        s.pack = found;
        // Starts from this process's PATH and not from the last child environment, so repeated
        // activations do not pile up folders from earlier packs.
        const char* old_path = std::getenv("PATH");
        std::string path = old_path ? old_path : "";
        // Each call puts its folder in front, so the last one added is searched first. For a pack
        // /p with python/bin and a PATH of /usr/bin the result is
        // /p/python:/p/python/bin:/p/bin:/usr/bin.
        path_prepend(&path, join(s.pack, "bin").c_str());
        if (is_folder(join(s.pack, "python/bin"))) path_prepend(&path, join(s.pack, "python/bin").c_str());
        if (is_folder(join(s.pack, "python"))) path_prepend(&path, join(s.pack, "python").c_str());
        changes.emplace_back("PATH", path);
        changes.emplace_back("MOSSGATE_TOOLCHAIN_DIR", s.pack);
        // CC and CXX are replaced only when the pack has that compiler; otherwise a value
        // inherited from this process stays in force.
        if (is_file(join(s.pack, "bin/clang"))) changes.emplace_back("CC", join(s.pack, "bin/clang"));
        if (is_file(join(s.pack, "bin/clang++"))) changes.emplace_back("CXX", join(s.pack, "bin/clang++"));
        if (is_folder(join(s.pack, "deps/lib/cmake/SDL2")))
            changes.emplace_back("SDL2_DIR", join(s.pack, "deps/lib/cmake/SDL2"));
        if (is_file(join(s.pack, "deps/include/zlib.h"))) changes.emplace_back("ZLIB_ROOT", join(s.pack, "deps"));
        // Keeps Python from loading packages out of the user's own site folder, which could differ
        // from machine to machine.
        changes.emplace_back("PYTHONNOUSERSITE", "1");
    }
    rebuild_env(s, changes);
    s.activated = true;
}

// Searches the child's PATH, not this process's, so the pack's folders count. The output is
// written only on success.
bool find_on_child_path(const ToolchainState& s, const char* name, std::string* out) {
    std::string found;
    if (!platform_find_in_path(name, env_lookup(s, "PATH"), &found) || found.size() >= kToolPathMax) return false;
    *out = found;
    return true;
}

// Activates every time, so a pack installed or removed since the last call is noticed. Tools are
// settled in the order cmake, Python, compiler, and the first one missing ends the check with the
// later paths empty.
bool check_locked(ToolchainState& s, char* error, size_t size) {
    activate_locked(s);
    s.cmake.clear();
    s.python.clear();
    s.compiler.clear();
    if (!s.pack.empty()) {
        // Needs no file test, since find_pack accepts only folders that hold bin/cmake.
        s.cmake = join(s.pack, "bin/cmake");
        for (const char* c : kPythonCandidates) {
            std::string p = join(s.pack, c);
            if (is_file(p) && p.size() < kToolPathMax) {
                s.python = p;
                break;
            }
        }
    } else {
        // The CMAKE variable is read only when there is no pack; a pack's own cmake takes
        // precedence over it.
        const char* named = env_value("CMAKE");
        if (named && is_file(named) && std::strlen(named) < kToolPathMax) {
            s.cmake = named;
        } else if (!find_on_child_path(s, "cmake", &s.cmake)) {
            s.hint = "cmake was not found (no toolchain pack, none on PATH).";
            set_error(error, size, "%s", s.hint.c_str());
            return false;
        }
    }
    // Also reached with a pack that brings no Python, in which case PYTHON or the child PATH
    // supplies it.
    if (s.python.empty()) {
        const char* named = env_value("PYTHON");
        if (named && is_file(named) && std::strlen(named) < kToolPathMax) {
            s.python = named;
        } else if (!find_on_child_path(s, "python3", &s.python) && !find_on_child_path(s, "python", &s.python)) {
            s.hint = "python3 was not found (no toolchain pack, none on PATH).";
            set_error(error, size, "%s", s.hint.c_str());
            return false;
        }
    }
    // A pack without clang falls back to the child PATH, tried as cc, clang, then gcc.
    if (!s.pack.empty() && is_file(join(s.pack, "bin/clang"))) {
        s.compiler = join(s.pack, "bin/clang");
    } else if (!find_on_child_path(s, "cc", &s.compiler) && !find_on_child_path(s, "clang", &s.compiler) &&
               !find_on_child_path(s, "gcc", &s.compiler)) {
        s.hint = "No C compiler found (toolchain pack incomplete?).";
        set_error(error, size, "%s", s.hint.c_str());
        return false;
    }
    // Reached only when all three tools are settled, so an empty hint after a check means it
    // succeeded.
    s.hint.clear();
    return true;
}

// O_NONBLOCK keeps open from waiting for a writer when the path is a FIFO. The type is then tested
// on the open descriptor, so the test and the reads concern the same file.
bool read_small_file(const std::string& path, size_t limit, std::string* out) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return false;
    }
    // The full limit is allocated up front and shrunk afterwards, so callers must pass a bounded
    // limit. No more than that many bytes are read from a longer file.
    out->assign(limit, '\0');
    size_t got = 0;
    while (got < limit) {
        ssize_t n = read(fd, out->data() + got, limit - got);
        // A signal can interrupt read before any data arrives; that is not an end of file, so the
        // read is repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += (size_t)n;
    }
    close(fd);
    out->resize(got);
    return true;
}

// Staging and replaced folders live beside the destination under these
// prefixes; only such folders are ever removed whole.
bool removable_scratch(const fs::path& path, const fs::path& parent) {
    // rfind with position 0 tests for a prefix. With parent "/c", "/c/.old-ab12cd" passes, while
    // "/c/latest" and "/c/x/.old-ab12cd" do not.
    std::string name = path.filename().string();
    return path.parent_path() == parent && (name.rfind(".unpack-", 0) == 0 || name.rfind(".old-", 0) == 0);
}

void remove_scratch(const fs::path& path, const fs::path& parent) {
    if (!removable_scratch(path, parent)) return;
    // With an error code remove_all does not throw for file system errors; a leftover folder is
    // tolerated, and its leading dot hides it from the pack search.
    std::error_code ec;
    fs::remove_all(path, ec);
}

// Keeps entries inside the staging folder: no empty or absolute name, no ".." component, no
// symbolic link. Whole components are compared, so "a/../b" is refused and "a/..b" is accepted.
bool entry_name_acceptable(const ArchiveEntry& e) {
    if (e.name.empty() || e.name[0] == '/') return false;
    size_t start = 0;
    while (start <= e.name.size()) {
        size_t end = e.name.find('/', start);
        if (end == std::string::npos) end = e.name.size();
        if (e.name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
        start = end + 1;
    }
    // The file type sits in the S_IFMT bits; an entry with no Unix mode has zero there and passes.
    if ((e.unix_mode & S_IFMT) == S_IFLNK) return false;
    return true;
}

}  // namespace

// The texts are copied, so the caller's buffers may go afterwards. Installs and update checks read
// the values when they start.
void toolchain_set_source(const char* url, const char* sha256_hex, const char* release_query) {
    ToolchainState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (url) s.url = url;
    if (sha256_hex) s.sha256 = sha256_hex;
    if (release_query) s.release_query = release_query;
}

// Does not activate by itself: the pack and child environment in use stay until the next
// activation.
void toolchain_set_project_root(const char* root) {
    ToolchainState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.project_root = root ? root : "";
}

bool toolchain_find_pack_in(const char* folder, char* out, size_t size) {
    if (folder == nullptr || *folder == '\0' || std::strlen(folder) >= kFolderPathMax || !is_folder(folder))
        return false;
    std::string base = folder;
    if (holds_cmake(base)) return copy_out(base, kFolderPathMax, out, size);
    // toolchain_install puts downloads in "latest" and picked zips in "offline"; both are tried
    // before other subfolders.
    for (const char* sub : {"latest", "offline"}) {
        std::string p = join(base, sub);
        if (holds_cmake(p)) return copy_out(p, kFolderPathMax, out, size);
    }
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        // Skipping dot names also keeps leftover ".unpack-" and ".old-" folders from being taken
        // for packs.
        if (name.empty() || name[0] == '.') continue;
        if (it->is_directory(ec)) names.push_back(name);
    }
    // Directory order is unspecified, so sorting makes the choice repeatable. The order is by
    // characters, not by version.
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
        std::string p = join(base, n.c_str());
        if (holds_cmake(p)) return copy_out(p, kFolderPathMax, out, size);
    }
    return false;
}

// Holds the lock just long enough to copy the root, then searches without it. The stored pack and
// the child environment are not changed.
bool toolchain_find(char* folder, size_t size) {
    std::string root;
    {
        ToolchainState& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        root = s.project_root;
    }
    return find_pack(root, folder, size);
}

void toolchain_activate() {
    ToolchainState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    activate_locked(s);
}

bool toolchain_check(char* error, size_t size) {
    ToolchainState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return check_locked(s, error, size);
}

// These four return pointers into the shared strings without activating or checking anything. Copy
// a value that must outlast the next check or activation.
const char* toolchain_pack_folder() { return state().pack.c_str(); }
const char* toolchain_cmake_path() { return state().cmake.c_str(); }
const char* toolchain_python_path() { return state().python.c_str(); }
const char* toolchain_compiler_path() { return state().compiler.c_str(); }

// The array belongs to the state; callers must not free it, and the next activation replaces it.
char* const* toolchain_child_env() {
    ToolchainState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.activated) activate_locked(s);
    return s.env_pointers.data();
}

const char* toolchain_child_getenv(const char* name) {
    ToolchainState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.activated) activate_locked(s);
    return env_lookup(s, name);
}

const char* toolchain_hint_hook() { return state().hint.c_str(); }

// Entries are compared whole: adding "/bin" to "/usr/bin:/bin" changes nothing, while "/b" gives
// "/b:/usr/bin:/bin". An empty PATH becomes the folder alone, without a trailing colon, because
// POSIX reads an empty entry as the current directory.
bool path_prepend(std::string* path_value, const char* folder) {
    if (path_value == nullptr || folder == nullptr || *folder == '\0') return false;
    size_t start = 0;
    // Refers to the same string that is assigned below; this works because the new text is built
    // completely before the assignment.
    const std::string& p = *path_value;
    while (start <= p.size()) {
        size_t end = p.find(':', start);
        if (end == std::string::npos) end = p.size();
        if (p.compare(start, end - start, folder) == 0 && end - start == std::strlen(folder)) return false;
        start = end + 1;
    }
    *path_value = p.empty() ? std::string(folder) : std::string(folder) + ":" + p;
    return true;
}

// The error code form keeps file system errors from throwing. Callers that depend on the folder
// find out through a later test or a failing operation.
void make_dirs(const char* path) {
    if (path == nullptr) return;
    size_t n = std::strlen(path);
    if (n == 0 || n >= kFolderPathMax) return;
    std::error_code ec;
    fs::create_directories(path, ec);
}

// argv must end with null. True means the tool ran and was waited for, whatever its exit code, so
// callers must test both. When the tool is not found or not started, exit_code is left untouched.
bool run_hidden(const char* const argv[], int* exit_code) {
    if (argv == nullptr || argv[0] == nullptr) return false;
    // Fetched before the block below because this call takes the same mutex itself.
    char* const* env = toolchain_child_env();
    std::string program;
    {
        ToolchainState& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!platform_find_in_path(argv[0], env_lookup(s, "PATH"), &program)) return false;
    }
    // The first argument is replaced by the full path found on the child's PATH; the rest are
    // appended unchanged.
    std::vector<const char*> args(argv, argv + 1);
    args[0] = program.c_str();
    for (const char* const* a = argv + 1; *a; ++a) args.push_back(*a);
    args.push_back(nullptr);
    // Standard output is discarded. O_CLOEXEC keeps this extra descriptor from staying open in
    // programs started by this process.
    int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    PlatformSpawnOptions options;
    options.envp = env;
    options.stdout_fd = null_fd;
    pid_t pid = 0;
    bool started = platform_spawn_process(args.data(), options, &pid);
    if (null_fd >= 0) close(null_fd);
    if (!started) return false;
    int code = -1;
    bool waited = platform_wait_process(pid, &code);
    if (exit_code) *exit_code = code;
    return waited;
}

// A text search rather than a full parser: the first match counts, at whatever depth it stands.
// The output is emptied before the search, so a missing key leaves "".
bool json_string_field(const char* text, const char* key, char* out, size_t size) {
    if (text == nullptr || key == nullptr || out == nullptr || size == 0) return false;
    out[0] = '\0';
    std::string needle = std::string("\"") + key + "\":\"";
    const char* at = std::strstr(text, needle.c_str());
    if (at == nullptr) return false;
    const char* p = at + needle.size();
    size_t n = 0;
    // Leaves room for the terminator; a longer value is cut to size - 1 characters.
    while (*p && *p != '"' && n + 1 < size) {
        char c = *p++;
        if (c == '\\' && *p) {
            char e = *p++;
            switch (e) {
            case 'b': c = '\b'; break;
            case 'f': c = '\f'; break;
            case 'n': c = '\n'; break;
            case 'r': c = '\r'; break;
            case 't': c = '\t'; break;
            case 'u': {
                unsigned value = 0;
                int digits = 0;
                while (digits < 4 && std::isxdigit((unsigned char)p[digits])) {
                    char h = p[digits];
                    // Setting bit 0x20 turns an upper-case letter into lower case: C becomes c,
                    // and c - a + 10 is 12.
                    value = value * 16 + (unsigned)(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
                    ++digits;
                }
                if (digits == 4) {
                    p += 4;
                    c = value >= 0x20 && value <= 0x7E ? (char)value : '?';
                } else {
                    c = 'u';
                }
                break;
            }
            // Covers the escapes that stand for themselves: quote, backslash and slash.
            default: c = e; break;
            }
        }
        out[n++] = c;
    }
    out[n] = '\0';
    return n > 0;
}

// Compares number by number, not as text. For "v1.2" and "1.10" the v is dropped, 1 equals 1, and
// 2 < 10 gives true. Equal versions and null arguments give false.
bool toolchain_version_older(const char* installed, const char* latest) {
    if (installed == nullptr || latest == nullptr) return false;
    const char* a = installed;
    const char* b = latest;
    if (*a == 'v' || *a == 'V') ++a;
    if (*b == 'v' || *b == 'V') ++b;
    for (;;) {
        // When all parts so far are equal, the shorter version is the older: "1.2" against "1.2.0"
        // gives true, the reverse false.
        if (*a == '\0' || *b == '\0') return *a == '\0' && *b != '\0';
        char* ea = nullptr;
        char* eb = nullptr;
        long na = std::strtol(a, &ea, 10);
        long nb = std::strtol(b, &eb, 10);
        // With no number on either side neither pointer would move, so this also ends the loop. If
        // just one side has a number, the other counts as 0.
        if (ea == a && eb == b) return false;
        if (na < nb) return true;
        if (na > nb) return false;
        a = ea;
        b = eb;
        if (*a == '.') ++a;
        if (*b == '.') ++b;
    }
}

// Works through a 64 KiB buffer so that a large zip need not be in memory. hex is empty on
// failure.
bool toolchain_file_sha256(const char* path, char hex[65]) {
    hex[0] = '\0';
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // The standard starting state of SHA-256; every block hashed below updates it.
    uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    uint64_t total = 0;
    std::vector<uint8_t> buffer(1 << 16);
    size_t fill = 0;
    bool ok = true;
    for (;;) {
        ssize_t n = read(fd, buffer.data() + fill, buffer.size() - fill);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        fill += (size_t)n;
        total += (uint64_t)n;
        // Hashes whole 64-byte blocks and carries the rest over: with 100 bytes, 64 are hashed and
        // 36 move to the front. Fewer than 64 bytes remain after each pass, so the next read never
        // asks for zero bytes, which would look like the end of the file.
        size_t whole = fill / 64 * 64;
        for (size_t i = 0; i < whole; i += 64) hash_sha256_block(h, buffer.data() + i);
        // memmove also allows whole == 0, where source and target are the same address.
        std::memmove(buffer.data(), buffer.data() + whole, fill - whole);
        fill -= whole;
    }
    close(fd);
    if (!ok) return false;
    // Padding: 0x80, zeros, the length in bits as a big-endian 64-bit word.
    uint8_t tail[128] = {};
    std::memcpy(tail, buffer.data(), fill);
    tail[fill] = 0x80;
    // The 0x80 byte and the length need 9 bytes after the data: a rest of 55 fills one block
    // exactly, 56 needs a second.
    size_t blocks = fill + 9 > 64 ? 2 : 1;
    uint64_t bits = total * 8;
    for (int i = 0; i < 8; ++i) tail[blocks * 64 - 1 - i] = (uint8_t)(bits >> (8 * i));
    for (size_t b = 0; b < blocks; ++b) hash_sha256_block(h, tail + 64 * b);
    // Each call writes 8 digits and a terminator that the next call overwrites; the last
    // terminator lands in hex[64].
    for (int i = 0; i < 8; ++i) std::snprintf(hex + 8 * i, 9, "%08x", h[i]);
    return true;
}

// Uses the first candidate alone, creating it when absent; if that fails, the later ones are not
// tried.
bool toolchain_cache_folder(char* out, size_t size) {
    std::vector<std::string> candidates = cache_candidates();
    if (candidates.empty() || candidates[0].size() >= kFolderPathMax) return false;
    make_dirs(candidates[0].c_str());
    if (!is_folder(candidates[0])) return false;
    return copy_out(candidates[0], kFolderPathMax, out, size);
}

bool toolchain_download(const char* url, const char* destination, char* error, size_t size) {
    std::string dest = destination ? destination : "";
    std::string folder = fs::path(dest).parent_path().string();
    if (dest.empty() || folder.size() >= kFolderPathMax) {
        set_error(error, size, "Bad download destination.");
        return false;
    }
    // The address is a build setting; it is still never allowed to read as
    // one of curl's options.
    std::string u = url ? url : "";
    if (!(u.rfind("https://", 0) == 0 || u.rfind("http://", 0) == 0 || u.rfind("file://", 0) == 0)) {
        set_error(error, size, "Toolchain download failed (bad address). Pick a toolchain-v1 zip you downloaded.");
        return false;
    }
    make_dirs(folder.c_str());
    // Removes an earlier file so that the test after the run cannot be met by a stale download.
    std::remove(dest.c_str());
    // With -f curl turns an HTTP error into a nonzero exit instead of saving the error page, and
    // -L follows redirects.
    const char* argv[] = {"curl", "-fsSL", "--retry", "3", "--retry-delay", "2", "-o", dest.c_str(), u.c_str(),
                          nullptr};
    // Stays -1 when curl could not be found or started, and the message then shows that number.
    int code = -1;
    if (!run_hidden(argv, &code) || code != 0) {
        set_error(error, size,
                  "Toolchain download failed (curl exit %d). Check your network, or pick a toolchain-v1 zip you "
                  "downloaded.",
                  code);
        return false;
    }
    if (!is_file(dest)) {
        set_error(error, size, "Toolchain download failed (no file). Pick a toolchain-v1 zip you downloaded.");
        return false;
    }
    return true;
}

// All entries are vetted before anything is written, and the pack is unpacked and tested in a
// staging folder, so a bad zip leaves the installed pack as it was.
bool toolchain_unpack(const char* zip, const char* destination, char* error, size_t size) {
    if (zip == nullptr || !is_file(zip)) {
        set_error(error, size, "Toolchain zip not found: %s", zip ? zip : "");
        return false;
    }
    if (destination == nullptr || *destination == '\0' || std::strlen(destination) >= kFolderPathMax) {
        set_error(error, size, "Bad toolchain destination.");
        return false;
    }
    std::string data;
    struct stat st;
    // The size is bounded first because read_small_file allocates its whole limit at once.
    if (stat(zip, &st) != 0 || (uint64_t)st.st_size > kArchiveMaxBytes ||
        !read_small_file(zip, (size_t)st.st_size, &data)) {
        set_error(error, size, "Failed to extract the toolchain zip (unreadable or too large).");
        return false;
    }
    // A view into data, which must therefore stay alive and unchanged until extraction is done.
    std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    std::vector<ArchiveEntry> entries;
    std::string why;
    if (!read_archive_directory(bytes, entries, &why)) {
        set_error(error, size, "Failed to extract the toolchain zip (%s).", why.c_str());
        return false;
    }
    // One refused entry rejects the whole archive, not just that entry.
    for (const ArchiveEntry& e : entries) {
        if (!entry_name_acceptable(e)) {
            set_error(error, size, "Failed to extract the toolchain zip (refused entry %s).", e.name.c_str());
            return false;
        }
    }

    fs::path dest = fs::path(destination).lexically_normal();
    // A trailing slash leaves an empty file name: "/c/latest/" becomes "/c/latest". Otherwise the
    // parent would be the destination itself and staging would land inside it.
    if (dest.filename().empty()) dest = dest.parent_path();
    fs::path parent = dest.parent_path();
    make_dirs(parent.c_str());
    // Staging sits beside the destination so that the later rename stays within one file system.
    // mkdtemp replaces the X characters in this string with the name it created.
    std::string staging_template = (parent / ".unpack-XXXXXX").string();
    if (mkdtemp(staging_template.data()) == nullptr) {
        set_error(error, size, "Failed to extract the toolchain zip (no staging folder: %s).", std::strerror(errno));
        return false;
    }
    fs::path staging = staging_template;
    if (!extract_archive(bytes, entries, staging, &why)) {
        remove_scratch(staging, parent);
        set_error(error, size, "Failed to extract the toolchain zip (%s).", why.c_str());
        return false;
    }
    for (const ArchiveEntry& e : entries) {
        if (e.is_folder || (e.unix_mode & 0111) == 0) continue;
        std::string normalized;
        if (!archive_normalize_entry_path(e.name, normalized)) continue;
        // Gives the owner full access and drops group and other write and the set-id bits: 0775
        // becomes 0755. Files with no execute bit are skipped above.
        chmod((staging / normalized).c_str(), (mode_t)((e.unix_mode & 0755) | 0700));
    }
    char found[kFolderPathMax];
    // The pack may be the staging folder itself or a subfolder: a zip holding pack/bin/cmake
    // yields staging/pack, and that inner folder is what gets renamed.
    if (!toolchain_find_pack_in(staging.c_str(), found, sizeof found)) {
        remove_scratch(staging, parent);
        set_error(error, size, "The zip did not contain a toolchain-v1 pack (no bin/cmake).");
        return false;
    }
    // The old pack is moved aside, the new one renamed into place, and only
    // then is the old one removed: a failure on the way keeps it.
    fs::path old;
    std::error_code ec;
    if (fs::exists(dest, ec)) {
        std::string old_template = (parent / ".old-XXXXXX").string();
        // mkdtemp reserves a unique name by creating an empty folder, and rename may replace an
        // empty folder with another folder.
        if (mkdtemp(old_template.data()) == nullptr || std::rename(dest.c_str(), old_template.c_str()) != 0) {
            if (!old_template.empty()) rmdir(old_template.c_str());
            remove_scratch(staging, parent);
            set_error(error, size, "Failed to replace the toolchain in %s (%s).", dest.c_str(), std::strerror(errno));
            return false;
        }
        old = old_template;
    }
    if (std::rename(found, dest.c_str()) != 0) {
        // Saved at once, because the rename back and the cleanup can overwrite errno before the
        // message is built.
        int e = errno;
        if (!old.empty()) std::rename(old.c_str(), dest.c_str());
        remove_scratch(staging, parent);
        set_error(error, size, "Failed to replace the toolchain in %s (%s).", dest.c_str(), std::strerror(e));
        return false;
    }
    if (!old.empty()) remove_scratch(old, parent);
    // Removes what surrounded a pack found in a subfolder; when staging itself was renamed,
    // nothing is left to remove.
    remove_scratch(staging, parent);
    return true;
}

int toolchain_install(int mode, const char* zip_path, char* error, int error_size, LauncherProgressFn progress,
                      void* job) {
    // A negative size becomes 0, which set_error ignores; cast directly it would turn into a huge
    // size.
    size_t esize = error_size > 0 ? (size_t)error_size : 0;
    char check_error[256] = "";
    // Tools found on PATH satisfy this check just as a pack does. Mode 2 skips it, so an update
    // goes ahead despite a working toolchain.
    if (mode != 2 && toolchain_check(check_error, sizeof check_error)) return 1;
    char cache[kFolderPathMax];
    if (!toolchain_cache_folder(cache, sizeof cache)) {
        set_error(error, esize, "No writable toolchain cache (set MOSSGATE_TOOLCHAIN_CACHE).");
        return 0;
    }
    if (zip_path && *zip_path) {
        progress_to(progress, job, 0.05f, "Installing toolchain from zip…");
        // A zip the player picked is not checked against anything; its digest
        // is shown so that it can be compared with a published one.
        char hex[65];
        // A failed digest is not an error here; the unpacking below reports an unreadable zip.
        if (toolchain_file_sha256(zip_path, hex)) {
            std::fprintf(stderr, "[toolchain] %s SHA-256 %s\n", zip_path, hex);
            char text[128];
            std::snprintf(text, sizeof text, "Zip SHA-256: %s", hex);
            progress_to(progress, job, 0.1f, text);
        }
        if (!toolchain_unpack(zip_path, join(cache, "offline").c_str(), error, esize)) return 0;
    } else if (mode == 0) {
        set_error(error, esize,
                  "No portable toolchain found. Enable download, pick a toolchain-v1 zip, or set "
                  "MOSSGATE_TOOLCHAIN_DIR. (%s)",
                  check_error);
        return 0;
    } else {
        std::string url, sha;
        {
            // Copied so that the lock is free during the download, which runs curl through
            // run_hidden and takes the same mutex.
            ToolchainState& s = state();
            std::lock_guard<std::mutex> lock(s.mutex);
            url = s.url;
            sha = s.sha256;
        }
        if (url.empty()) {
            set_error(error, esize, "no toolchain download is configured in this build");
            return 0;
        }
        if (sha.size() != 64) {
            set_error(error, esize, "The toolchain download could not be verified: no SHA-256 is configured in this build.");
            return 0;
        }
        std::string zip = join(cache, "dl/") + kDownloadName;
        progress_to(progress, job, 0.05f,
                    mode == 2 ? "Downloading toolchain update…"
                              : "Downloading portable cmake/clang (this is large; one time per machine)…");
        if (!toolchain_download(url.c_str(), zip.c_str(), error, esize)) return 0;
        char hex[65];
        bool hashed = toolchain_file_sha256(zip.c_str(), hex);
        // The computed digest is in lower case, so a configured one in upper case must be folded
        // before comparing.
        for (char& c : sha) c = (char)std::tolower((unsigned char)c);
        // The comparison stands before unpacking, so a file with another digest is deleted without
        // being opened as an archive.
        if (!hashed || sha != hex) {
            std::remove(zip.c_str());
            set_error(error, esize, "The toolchain download could not be verified (SHA-256 %s, expected %s); it was deleted.",
                      hashed ? hex : "unreadable", sha.c_str());
            return 0;
        }
        progress_to(progress, job, 0.7f, "Unpacking toolchain…");
        bool unpacked = toolchain_unpack(zip.c_str(), join(cache, "latest").c_str(), error, esize);
        // The zip is deleted whether or not unpacking worked; a new attempt downloads it again.
        std::remove(zip.c_str());
        if (!unpacked) return 0;
    }
    progress_to(progress, job, 0.95f, "Checking toolchain…");
    // Checking again also activates, which points the child environment at the new pack. It can
    // still fail, for example when no compiler is found.
    if (!toolchain_check(check_error, sizeof check_error)) {
        set_error(error, esize, "Toolchain installed but unusable: %s", check_error);
        return 0;
    }
    progress_to(progress, job, 1.0f, "Toolchain ready");
    return 1;
}

// Returns 0 both when the pack is up to date and when something is unknown. Both outputs are
// emptied first, and the installed version is written before the query, so it is available even if
// the network is not.
int toolchain_update_available(char* installed, int installed_size, char* latest, int latest_size) {
    if (installed && installed_size > 0) installed[0] = '\0';
    if (latest && latest_size > 0) latest[0] = '\0';
    std::string pack, query;
    {
        ToolchainState& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        // Activates to find the pack as it is now, then copies what is needed, since run_hidden
        // below takes the mutex itself.
        activate_locked(s);
        pack = s.pack;
        query = s.release_query;
    }
    if (pack.empty()) return 0;
    std::string manifest;
    char version[64];
    if (!read_small_file(join(pack, kManifestName), 4095, &manifest) ||
        !json_string_field(manifest.c_str(), "version", version, sizeof version))
        return 0;
    if (installed && installed_size > 0) std::snprintf(installed, (size_t)installed_size, "%s", version);
    if (query.empty()) return 0;
    char cache[kFolderPathMax];
    if (!toolchain_cache_folder(cache, sizeof cache)) return 0;
    std::string dl = join(cache, "dl");
    make_dirs(dl.c_str());
    std::string record = join(dl, "latest.json");
    if (!(query.rfind("https://", 0) == 0 || query.rfind("http://", 0) == 0 || query.rfind("file://", 0) == 0))
        return 0;
    // Limited to 5 seconds for connecting and 15 in all, without retries, so a machine without
    // network gets its answer soon.
    const char* argv[] = {"curl", "-fsSL", "--connect-timeout", "5", "--max-time", "15", "-o", record.c_str(),
                          query.c_str(), nullptr};
    int code = -1;
    if (!run_hidden(argv, &code) || code != 0) return 0;
    std::string body;
    bool read = read_small_file(record, 8191, &body);
    // The record is deleted after every read, successful or not, so it does not stay in the cache.
    std::remove(record.c_str());
    char tag[64];
    if (!read || !json_string_field(body.c_str(), "tag_name", tag, sizeof tag)) return 0;
    if (latest && latest_size > 0) std::snprintf(latest, (size_t)latest_size, "%s", tag);
    return toolchain_version_older(version, tag) ? 1 : 0;
}

// A full check, not a cheap query: it activates again and updates the settled paths and the hint.
int toolchain_ready_hook() { return toolchain_check(nullptr, 0) ? 1 : 0; }
