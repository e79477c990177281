#include "launcher/core/hooks.h"

#include <cstring>

namespace {
LauncherHooks g_hooks{};
}

LauncherHooks* lkt_hooks() { return &g_hooks; }

void lkt_hooks_reset() { g_hooks = LauncherHooks{}; }

const SettingsSection* settings_section_find(const char* const* ids, const char* id, LauncherState* state) {
    if (!ids || !id) return nullptr;
    bool listed = false;
    for (const char* const* p = ids; *p; ++p) {
        if (std::strcmp(*p, id) == 0) {
            listed = true;
            break;
        }
    }
    if (!listed) return nullptr;
    const SettingsSection* rows = g_hooks.sections;
    if (!rows) return nullptr;
    for (const SettingsSection* row = rows; row->id && row->id[0]; ++row) {
        if (std::strcmp(row->id, id) != 0) continue;
        if (row->visible && !row->visible(state)) return nullptr;
        return row;
    }
    return nullptr;
}
