// The Mods screen's "Installed packages" view: install, remove, roll back to
// another installed version, and (when the provider has no feature
// operations) each package's own switch and options.
#pragma once

struct LauncherState;
struct LauncherTheme;
struct ProviderPackageRecord;

void page_mods_draw_packages(LauncherState* state, const LauncherTheme* theme);
bool page_mods_package_matches(const char* search, const ProviderPackageRecord* package);
