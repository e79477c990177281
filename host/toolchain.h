// The build tools the regenerate-and-rebuild workflow needs (cmake, a C
// compiler, a Python interpreter): a portable toolchain pack when one is
// found, else the tools on PATH. Packs are looked for beside the program,
// in the project tree and in a per-user cache; the launcher can install one
// from a zip the player picked or download the release this build names.
//
// Pack layout: bin/cmake (required), bin/clang, bin/clang++, python/bin/python3
// (or python/python3), deps/lib/cmake/SDL2, deps/include/zlib.h, and
// "mossgate-toolchain.json" whose string field "version" names the pack.
//
// Nothing here calls setenv: the tools run with a child environment built
// from this process's one, because the launcher's job worker runs these
// while SDL reads the environment on the main thread.
#pragma once

#include <cstddef>
#include <string>

#include "launcher/core/host_desc.h"

// Where packs are downloaded from. The build's settings (empty by default)
// unless a test replaces them; null keeps the current value.
void toolchain_set_source(const char* url, const char* sha256_hex, const char* release_query);

// The project tree's root (pack candidate root/toolchain); null or "" for none.
void toolchain_set_project_root(const char* root);

// The first pack: MOSSGATE_TOOLCHAIN_DIR, the executable's folder +
// "/toolchain", the project root + "/toolchain", then each cache candidate.
bool toolchain_find(char* folder, size_t size);
// `folder` itself when it holds bin/cmake, else its "latest" or "offline"
// subfolder, else its first subfolder by name (not beginning with '.').
bool toolchain_find_pack_in(const char* folder, char* out, size_t size);

// Finds the pack and prepares the child environment: the pack's bin (and
// python) folders in front of PATH, MOSSGATE_TOOLCHAIN_DIR, CC/CXX,
// SDL2_DIR, ZLIB_ROOT, PYTHONNOUSERSITE. Without a pack the child
// environment is this process's own.
void toolchain_activate();

// Activates and settles cmake, Python and the C compiler. False with the
// reason in `error` when one is missing.
bool toolchain_check(char* error, size_t size);

// The settled tools (empty before a successful check) and the pack (empty
// without one).
const char* toolchain_pack_folder();
const char* toolchain_cmake_path();
const char* toolchain_python_path();
const char* toolchain_compiler_path();
// The environment child processes get (null-terminated; valid until the
// next activation). Activates first when nothing was activated yet.
char* const* toolchain_child_env();
// The value of NAME in the child environment, or null.
const char* toolchain_child_getenv(const char* name);

// Launcher hooks. Mode 0 installs from `zip_path` only, 1 installs when no
// usable toolchain exists, 2 downloads an update even when one does.
int toolchain_install(int mode, const char* zip_path, char* error, int error_size, LauncherProgressFn progress,
                      void* job);
// Nonzero when the installed pack's version is older than the latest
// release's tag; both versions are written when known.
int toolchain_update_available(char* installed, int installed_size, char* latest, int latest_size);
int toolchain_ready_hook();
// Why the last check failed ("" after a good one).
const char* toolchain_hint_hook();

// The pieces, for the hooks above and for tests.
bool toolchain_download(const char* url, const char* destination, char* error, size_t size);
bool toolchain_unpack(const char* zip, const char* destination, char* error, size_t size);
bool toolchain_cache_folder(char* out, size_t size);
// Hex SHA-256 of a file, read in pieces; false when it cannot be read.
bool toolchain_file_sha256(const char* path, char hex[65]);
// Runs a tool with the child environment and waits; its exit code.
bool run_hidden(const char* const argv[], int* exit_code);
// True when `installed` is older than `latest` ("v1.2" < "1.10", "1.2" < "1.2.0").
bool toolchain_version_older(const char* installed, const char* latest);
// The string value of "key": in a JSON text, escapes decoded; true when at
// least one character was copied.
bool json_string_field(const char* text, const char* key, char* out, size_t size);
// Creates every folder along the path; failures are ignored.
void make_dirs(const char* path);
// Puts `folder` in front of the PATH text unless it is one of its entries
// already (whole entries compared); true when it changed.
bool path_prepend(std::string* path_value, const char* folder);
