// A mod feature's files and folders: the "Files" block of the detail pane,
// the pickers that store a chosen path through the provider, and the chain
// of pickers for required files a feature still lacks when it is switched on.
#pragma once

#include <functional>

struct LauncherState;
struct LauncherTheme;
struct ProviderFeatureRecord;
struct ProviderResourceRecord;

using ModResourceDone = std::function<void(const char* path, bool accepted)>;

void page_mods_draw_resources(LauncherState* state, const LauncherTheme* theme, const ProviderFeatureRecord* feature);
void page_mods_pick_resource(LauncherState* state, const char* package_id, const char* feature_id,
                             const ProviderResourceRecord* resource, ModResourceDone done);
void page_mods_pick_missing_resources(LauncherState* state, const char* package_id, const char* feature_id,
                                      int start);
bool page_mods_resource_is_folder(const ProviderResourceRecord* resource);
