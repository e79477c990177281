// The lobby's mods: the "Lobby Mods" dialog (host editor, guest view of the
// host's plan with downloads behind a confirmation), the "Mod files needed"
// dialog, and the lists of file resources a player still has to choose.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "launcher/core/state.h"
#include "launcher/core/theme.h"
#include "mods/provider.h"

struct MissingResource {
    std::string package;
    std::string feature;
    std::string mod_name;
    ProviderResourceRecord resource;
};

// The local player's missing file resources for the host's plan: installed
// entries, their features, their required resources that are not ok; one
// per label, in plan, feature and resource order.
std::vector<MissingResource> netplay_collect_plan_missing_files(LauncherState* s);
void netplay_collect_missing_resources(LauncherState* s, const LobbyModPlanEntry& entry, const char* feature,
                                       std::vector<MissingResource>* out);
// A member's needed files ("package/feature;...") as labels joined by ", ".
void netplay_needed_files_text(LauncherState* s, const char* needed_files, char* out, size_t size);
// The labels of one package/feature item's required resources (the feature
// id when it has none), each once.
void netplay_collect_resource_names(LauncherState* s, const char* package, const char* feature,
                                    std::vector<std::string>* labels);
// The key of a missing list: package/feature/resource id per item.
std::vector<std::string> netplay_missing_keys(const std::vector<MissingResource>& list);

void netplay_draw_lobby_mods_modal(LauncherState* s, const LauncherTheme& theme, bool is_host);
void netplay_draw_mod_files_modal(LauncherState* s, const LauncherTheme& theme, bool is_host);
bool netplay_download_icon_button(const char* id, float size, bool enabled, const LauncherTheme& theme,
                                  const char* tooltip);

// Downloads from the host run the host's code: each plan is confirmed once
// before the first download. The signature names the plan (package and
// version of every entry); a changed plan asks again.
std::string netplay_plan_signature(LauncherState* s);
bool netplay_downloads_confirmed(LauncherState* s);
void netplay_confirm_downloads(LauncherState* s);
// The guest's download actions; they ask for confirmation first and return
// false while it is pending. entry < 0 means "Download All".
bool netplay_request_download(LauncherState* s, int entry);

void netplay_lobby_mods_reset();
