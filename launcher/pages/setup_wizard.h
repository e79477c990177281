// The first-run setup wizard of the rebuild workflow: the portable build
// toolchain step and the content step (the game file, and for consoles that
// need them a BIOS and disc images), then the progress modal of the prepare
// jobs it starts.
#pragma once

#include <cstddef>
#include <string>

struct LauncherState;
struct LauncherTheme;

void page_draw_setup_wizard(LauncherState* state, const LauncherTheme* theme);
void page_draw_setup_progress(LauncherState* state, const LauncherTheme* theme);

// Where the portable toolchain is published (its web page; releases below it).
extern const char* const kToolchainRepository;

// The job line of the progress modal: the longest prefix of `text`, cut at a
// UTF-8 character start, for which `fits(prefix + "…")` holds; the whole
// text when it fits as it is.
std::string page_setup_fit_job_text(const char* text, bool (*fits)(const std::string& candidate, void* user),
                                    void* user);
