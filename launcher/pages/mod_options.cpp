#include "launcher/pages/mod_options.h"

#include <imgui.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "launcher/core/launcher.h"
#include "launcher/core/state.h"
#include "launcher/core/widgets.h"
#include "launcher/pages/mods_page.h"
#include "launcher/pages/page_kit.h"
#include "launcher/pages/play_commit.h"
#include "mods/provider.h"

namespace {

constexpr float kEditorX = 260.0f;
constexpr float kEditorWidth = 230.0f;

struct IntegerEdit {
    int64_t value;
    std::string text;
};

std::map<ImGuiID, IntegerEdit>& integer_edits() {
    static std::map<ImGuiID, IntegerEdit> edits;
    return edits;
}

char g_text_buffer[128];
ImGuiID g_text_editing = 0;

void editor_label(const ProviderOptionRecord* o) {
    ImGui::AlignTextToFramePadding();
    page_text(o->label);
    ImGui::SameLine(kEditorX);
    ImGui::SetNextItemWidth(kEditorWidth);
}

int64_t clamp64(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

bool edit_choice(const ProviderOptionRecord* o, const ModChoiceFetch& choices, std::string* value) {
    editor_label(o);
    std::string preview = o->value;
    std::vector<ProviderChoiceRecord> list;
    for (int i = 0; choices && i < o->choice_count; ++i) {
        ProviderChoiceRecord c{};
        if (choices(i, &c)) list.push_back(c);
    }
    for (const ProviderChoiceRecord& c : list)
        if (std::strcmp(c.value, o->value) == 0) {
            preview = c.label[0] ? c.label : c.value;
            break;
        }
    bool changed = false;
    if (ImGui::BeginCombo("##choice", lkt_ui_text(preview.c_str()))) {
        for (size_t i = 0; i < list.size(); ++i) {
            const ProviderChoiceRecord& c = list[i];
            const bool selected = std::strcmp(c.value, o->value) == 0;
            ImGui::PushID((int)i);
            char label[160];
            std::snprintf(label, sizeof label, "%s##choice_row", lkt_ui_text(c.label));
            if (ImGui::Selectable(label, selected)) {
                *value = c.value;
                changed = true;
            }
            if (selected) ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    return changed;
}

}  // namespace

int64_t page_mods_parse_integer(const char* text, int64_t minimum) {
    if (!text || !*text) return minimum;
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text, &end, 10);
    if (errno == ERANGE || end == text || *end != '\0') return minimum;
    return (int64_t)v;
}

int64_t page_mods_snap_integer(int64_t value, int64_t minimum, int64_t maximum, int64_t step) {
    if (step < 1) step = 1;
    if (maximum < minimum) maximum = minimum;
    value = clamp64(value, minimum, maximum);
    // value - minimum may not fit int64 on wide ranges; it always fits uint64.
    const uint64_t d = (uint64_t)value - (uint64_t)minimum;
    const uint64_t snapped = d - d % (uint64_t)step;
    return (int64_t)((uint64_t)minimum + snapped);
}

bool page_mods_edit_integer(const ProviderOptionRecord* o, char* out, size_t capacity) {
    if (!o) return false;
    editor_label(o);
    const ImGuiID id = ImGui::GetID("##integer");
    const int64_t lo = o->min, hi = o->max < o->min ? o->min : o->max;
    IntegerEdit& e = integer_edits()[id];
    if (e.text != o->value) {
        e.value = clamp64(page_mods_parse_integer(o->value, lo), lo, hi);
        e.text = o->value;
    }
    int64_t step = o->step < 1 ? 1 : o->step;
    const int64_t before = e.value;
    bool changed = ImGui::InputScalar("##integer", ImGuiDataType_S64, &e.value, &step, nullptr, "%" PRId64);
    bool commit = ImGui::IsItemDeactivatedAfterEdit() || (changed && !ImGui::IsItemActive() && e.value != before);
    if (!commit) return false;
    e.value = page_mods_snap_integer(e.value, lo, hi, o->step);
    char text[32];
    std::snprintf(text, sizeof text, "%lld", (long long)e.value);
    if (out && capacity) lkt_copy(out, capacity, text);
    e.text = text;
    return true;
}

bool page_mods_edit_text(const ProviderOptionRecord* o, char* out, size_t capacity) {
    if (!o) return false;
    editor_label(o);
    const ImGuiID id = ImGui::GetID("##text");
    if (g_text_editing != id) lkt_copy(g_text_buffer, o->value);
    ImGui::InputText("##text", g_text_buffer, sizeof g_text_buffer);
    if (ImGui::IsItemActivated()) g_text_editing = id;
    bool committed = false;
    if (ImGui::IsItemDeactivatedAfterEdit()) {
        if (out && capacity) lkt_copy(out, capacity, g_text_buffer);
        committed = true;
    }
    if (ImGui::IsItemDeactivated() && g_text_editing == id) g_text_editing = 0;
    return committed;
}

bool page_mods_option_editor(const ProviderOptionRecord* o, const ModChoiceFetch& choices, std::string* value) {
    if (!o || !value) return false;
    switch (o->type) {
    case kProviderOptionBoolean: {
        bool on = std::strcmp(o->value, "true") == 0;
        if (!ImGui::Checkbox(lkt_ui_text(o->label), &on)) return false;
        *value = on ? "true" : "false";
        return true;
    }
    case kProviderOptionChoice:
        return edit_choice(o, choices, value);
    case kProviderOptionText: {
        char out[128];
        if (!page_mods_edit_text(o, out, sizeof out)) return false;
        *value = out;
        return true;
    }
    default: {
        char out[32];
        if (!page_mods_edit_integer(o, out, sizeof out)) return false;
        *value = out;
        return true;
    }
    }
}

void page_mods_draw_option(LauncherState* s, const ProviderFeatureRecord* f, const ProviderOptionRecord* o) {
    if (!s || !f || !o) return;
    const LauncherProviderTable* t = s->mods;
    ImGui::PushID(o->option_id);
    const bool read_only = o->read_only != 0;
    if (read_only) ImGui::BeginDisabled();
    ModChoiceFetch choices = [t, f, o](int index, ProviderChoiceRecord* out) {
        return t && t->feature_choice_get &&
               t->feature_choice_get(t->context, f->package_id, f->feature_id, o->option_id, index, out) != 0;
    };
    std::string value = o->value;
    bool produced = page_mods_option_editor(o, choices, &value);
    if (read_only) ImGui::EndDisabled();
    if (o->description[0] && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        page_tooltip(o->description, 420.0f);
    if (produced && !read_only && t && t->feature_set_option) {
        if (!t->feature_set_option(t->context, f->package_id, f->feature_id, o->option_id, value.c_str()))
            page_mods_show_error(s);
        page_mods_recheck_bios(s);
    }
    ImGui::PopID();
}

void page_mods_draw_feature_options(LauncherState* s, const LauncherTheme* theme, const ProviderFeatureRecord* f) {
    if (!s || !f || !s->mods || !s->mods->feature_option_get) return;
    const LauncherTheme& th = theme ? *theme : theme_current();
    const LauncherProviderTable* t = s->mods;
    if (f->option_count <= 0) return;
    ImGui::Spacing();
    ImGui::Separator();
    std::string group;
    for (int i = 0; i < f->option_count; ++i) {
        ProviderOptionRecord o{};
        if (!t->feature_option_get(t->context, f->package_id, f->feature_id, i, &o)) continue;
        if (group != o.group) {
            group = o.group;
            ImGui::Spacing();
            page_text_colored(th.accent, group.empty() ? "Configuration" : group.c_str());
            ImGui::Separator();
        }
        page_mods_draw_option(s, f, &o);
    }
}

void page_mods_draw_validation(LauncherState* s, const LauncherTheme* theme, const ProviderFeatureRecord* f) {
    if (!s || !f) return;
    const LauncherTheme& th = theme ? *theme : theme_current();
    if (f->status[0]) {
        ImGui::Spacing();
        page_text_wrapped_colored(f->needs_attention ? th.warn : th.text_dim, f->status);
    }
    const LauncherProviderTable* t = s->mods;
    if (!t || !t->diagnostic_count || !t->diagnostic_get) return;
    int count = t->diagnostic_count(t->context, f->package_id, f->feature_id);
    if (count < 1) return;
    ImGui::Spacing();
    page_text_colored(th.accent, "Validation");
    ImGui::Separator();
    for (int i = 0; i < count; ++i) {
        ProviderDiagnosticRecord d{};
        if (!t->diagnostic_get(t->context, f->package_id, f->feature_id, i, &d)) continue;
        ImGui::PushID(i);
        page_text_wrapped_colored(d.severity == 2 ? th.warn : th.text_dim, d.message);
        char line[400];
        if (d.resource[0]) {
            std::snprintf(line, sizeof line, "Resource: %s", d.resource);
            page_text_wrapped_colored(th.text_dim, line);
        }
        if (d.feature_id[0]) {
            std::snprintf(line, sizeof line, "Also involved: %s%s%s", d.package_id, d.package_id[0] ? " / " : "",
                          d.feature_id);
            page_text_wrapped_colored(th.text_dim, line);
        }
        ImGui::PopID();
    }
}
