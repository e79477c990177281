#include "launcher/pages/install.h"

#include <cstring>

#include "launcher/bindings/bridge.h"
#include "launcher/bindings/consoles.h"
#include "launcher/bindings/pad_store.h"
#include "launcher/core/hooks.h"
#include "launcher/pages/bios_discs.h"
#include "launcher/pages/gallery.h"
#include "launcher/pages/game_section.h"
#include "launcher/pages/shortcuts.h"
#include "launcher/core/picker.h"
#include "launcher/core/state.h"
#include "launcher/pages/mod_files.h"
#include "launcher/pages/mod_options.h"
#include "launcher/pages/mods_page.h"
#include "mods/provider.h"
#include "launcher/pages/play_commit.h"
#include "launcher/pages/sections.h"
#include "launcher/pages/settings_display.h"
#include "launcher/pages/setup_wizard.h"

void launcher_pages_install(LauncherHooks* hooks) {
    if (!hooks) return;
    // The pages and binding stores register their slots here as they are
    // added; until then every page body stays empty.
    hooks->page_draw_mods = page_draw_mods;
    hooks->page_mods_is_feature_visible = [](LauncherState* s, const ProviderFeatureRecord* f) {
        return page_mods_is_feature_visible(s ? s->mods : nullptr, f);
    };
    hooks->page_mods_is_package_visible = [](LauncherState* s, const char* package) {
        return page_mods_is_package_visible(s ? s->mods : nullptr, package);
    };
    hooks->page_mods_pick_missing_resources = [](LauncherState* s, const char* package, const char* feature) {
        page_mods_pick_missing_resources(s, package, feature, 0);
    };
    hooks->page_mods_pick_resource = [](LauncherState* s, const char* package, const char* feature,
                                        const char* resource_id) {
        const LauncherProviderTable* t = s ? s->mods : nullptr;
        if (!t || !t->feature_resource_count || !t->feature_resource_get || !resource_id) return;
        const int count = t->feature_resource_count(t->context, package, feature);
        for (int i = 0; i < count; ++i) {
            ProviderResourceRecord r{};
            if (t->feature_resource_get(t->context, package, feature, i, &r) &&
                std::strcmp(r.resource_id, resource_id) == 0) {
                page_mods_pick_resource(s, package, feature, &r, nullptr);
                return;
            }
        }
    };
    hooks->page_draw_feature_options = page_mods_draw_feature_options;
    hooks->file_browser_is_open = [](LauncherState*) { return picker_builtin_is_open(); };
    hooks->page_open_game_file_picker = page_pick_game_file;
    hooks->page_draw_setup_wizard = page_draw_setup_wizard;
    hooks->page_launch_commit = page_launch_commit;
    hooks->page_launch_commit_now = page_launch_commit_now;
    hooks->page_launch_prepare_early = page_launch_prepare_early;
    hooks->bind_load_all = bind_load_all;
    hooks->bind_set_key = bind_set_key;
    hooks->bind_set_pad_binding = bind_set_pad_binding;
    hooks->bind_sync_pads_snes = bind_sync_pads_snes;
    hooks->bind_set_key_slot = bind_set_key_slot;
    hooks->bind_set_n64_input = bind_set_n64_input;
    hooks->bind_set_camera_key = bind_set_camera_key;
    hooks->bind_sync_pads_psx = bind_sync_pads_psx;
    hooks->bind_save_pads_psx = bind_save_pads_psx;
    hooks->page_draw_assist_tools = page_draw_assist_tools;
    hooks->page_draw_setup_bios_step = page_draw_setup_bios_step;
    hooks->page_draw_setup_discs = page_draw_setup_discs;
    hooks->page_draw_setup_disc_note = page_draw_setup_disc_note;
    hooks->page_draw_switch_bios_dialog = page_draw_switch_bios_dialog;
    hooks->page_draw_bios_not_ready_dialog = page_draw_bios_not_ready_dialog;
    hooks->page_gallery_clear = [](LauncherState* state) { page_gallery_clear(state); };
    hooks->bind_set_hotkey = [](LauncherState* state, int hotkey, int32_t keycode, uint16_t modifiers) {
        bind_set_hotkey(state, hotkey, keycode, modifiers);
    };
    hooks->sections = page_sections();
    hooks->page_display_has_extended_options = page_display_has_extended_options;
}
