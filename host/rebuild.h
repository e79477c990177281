// Regenerate and rebuild from the launcher: the framework's code generator
// (a Python program in the project tree) regenerates the game's sources from
// the ROM, then the program exits and a helper program (rebuild_helper,
// built beside the executable) waits for it to end, configures and builds
// the program's target with cmake, and starts the new executable. Every line
// these print to standard error begins with "skarrow-codegen: ".
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/core/host_desc.h"

// What the workflow works on; null or empty texts mean the default.
struct RebuildDescription {
    const char* display_name;          // "Game"
    const char* project_root_var;      // "SKARROW_PROJECT_ROOT"
    const char* build_dir_var;         // "SKARROW_BUILD_DIR"
    const char* force_setup_var;       // "SKARROW_FORCE_SETUP"
    const char* generator_script;      // "skarrow/skarrow_cli.py", under the root
    const char* bank_config;           // "recomp/project.cfg", under the root
    const char* config_folder;         // "recomp" (--cfg-dir)
    const char* output_folder;         // "src/gen" (--out-dir)
    const char* functions_header;      // null: "recomp/funcs.h"; "": no --funcs-h
    const char* dispatch_source;       // "src/gen/dispatch.c": missing means setup is needed
    const char* build_folder_name;     // "build"
    const char* target;                // required: the CMake target
    const char* executable_name;       // required: the built executable's base name
    const char* expected_crc32;        // --expected-crc32 when given
    const char* expected_sha256;       // --expected-sha256 when given
    int32_t config_roots;              // nonzero adds --cfg-roots
    const char* rebuild_help;
    const char* generate_only_help;
};

// Fills the rebuild workflow's hooks and texts into the launcher's host
// description. Nothing is filled without a target and executable name, a
// project root, or the generator script.
void rebuild_attach(LauncherHostDesc* desc, const RebuildDescription* description);
// The default description: target and executable name are this program's
// own file name.
void rebuild_attach_default(LauncherHostDesc* desc, const char* display_name);

// A folder holding the generator script and the bank configuration: the
// project-root variable's folder, else the working folder, the executable's
// folder, and up to seven parents of each.
bool project_root_find(char* out, size_t size);

// Launcher jobs.
int codegen_generate_hook(const char* rom_path, char* out, int out_size, char* error, int error_size,
                          LauncherProgressFn progress, void* job);
int codegen_rebuild_hook(const char* unused, char* out, int out_size, char* error, int error_size,
                         LauncherProgressFn progress, void* job);

// Runs the generator on the ROM, reading its JSON progress lines.
bool codegen_run(const char* rom_path, LauncherProgressFn progress, void* job, char* error, size_t error_size);
// One line of the generator's standard output.
void codegen_progress_line(const char* line, LauncherProgressFn progress, void* job);
void codegen_log_line(const char* text);
void codegen_failure_text(char* out, size_t size, const char* tool, int exit_code);

// Settles the helper program and what it is given; false with the reason.
bool rebuild_write_helper(char* error, size_t size);
// The argument vector the exit step starts the helper with (valid until the
// next attach), and the helper's path.
const char* const* rebuild_helper_argv();
const char* rebuild_helper_path();

// Called when the launcher ended with the relaunch action; never returns.
[[noreturn]] void rebuild_exit_step(const char* rom_path);
// The hand-over itself, with the relaunch path given; never returns.
[[noreturn]] void rebuild_hand_over(const char* relaunch_path, const char* rom_path);

// State for tests.
bool rebuild_attached();
bool rebuild_scheduled();
const char* rebuild_project_root();
const char* rebuild_build_folder();
const char* rebuild_log_path();
// Forgets the error ring, the hint and the open log.
void rebuild_reset_for_tests();
