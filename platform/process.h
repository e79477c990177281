// Operating-system services the upper layers share: the executable's own
// path and running external programs from an argument vector (never a
// shell command line).
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

// Full path of the running executable; false when it cannot be read or does
// not fit.
bool platform_exe_path(char* buffer, size_t size);

// Finds `name` on PATH (or takes it as it is when it holds a '/'); false
// when no executable file of that name exists.
bool platform_find_program(const char* name, std::string* full_path);

// Runs argv[0] with the arguments argv[1..] (null-terminated). With `wait`
// the call returns after the program ended and stores its exit code (-1
// when it died on a signal); without, it returns once the program started.
// False when the program could not be started.
bool platform_spawn(const char* const argv[], bool wait, int* exit_code);

// Runs the program, collects its standard output, and waits for it.
bool platform_run_capture(const char* const argv[], std::string* output, int* exit_code);

// How platform_spawn_process starts a program.
struct PlatformSpawnOptions {
    const char* const* envp = nullptr;  // the child's environment; null: this process's
    const char* cwd = nullptr;          // the child's working folder; null: this one
    int stdout_fd = -1;                 // the child's standard output; -1: inherited
    int stderr_fd = -1;                 // the child's standard error; -1: inherited
    bool new_session = false;           // setsid: outlives this process's session and terminal
};

// Starts argv[0] (found with posix_spawnp; a name with a '/' is taken as it
// is) with the arguments argv[1..] and stores its process id. False, with a
// "[platform]" line, when it could not be started.
bool platform_spawn_process(const char* const argv[], const PlatformSpawnOptions& options, pid_t* pid);

// Waits for a child started above; its exit code, -1 when a signal ended it.
bool platform_wait_process(pid_t pid, int* exit_code);

// Looks for an executable file `name` in the folders of a PATH text (whole
// ':'-separated entries; empty entries skipped). A name with a '/' is taken
// as it is.
bool platform_find_in_path(const char* name, const char* path_value, std::string* full_path);
