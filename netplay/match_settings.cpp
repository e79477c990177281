/*
 * Draws the match settings section of a netplay lobby and starts the match for the host. The page
 * state in s->netplay holds the values being edited, while the provider behind netplay_ops holds
 * the ones it was last given; read_provider copies from provider to page, and the widgets push
 * edits back at once. Guests get the same widgets disabled and refreshed on each draw. When the
 * host presses play, delays left on automatic are computed from the highest peer latency and sent
 * before the match start request.
 */
#include "netplay/match_settings.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>

#include "launcher/core/accessories.h"
#include "launcher/core/launcher.h"
#include "launcher/core/model.h"
#include "netplay/page_kit.h"
#include "netplay/room.h"

namespace {

bool g_host_read = false;  // the host's section read the provider's values since the dialog opened

int clamp(int v, int lo, int hi) { return std::min(hi, std::max(lo, v)); }

// Needs a non-null ops table, which the caller's netplay_ready check comes before. A getter the
// provider lacks leaves the page value as it was, and delay and prediction are forced into the
// ranges the input fields use.
void read_provider(LauncherState* s) {
    NetplayPageState& p = s->netplay;
    const NetplayOps* ops = s->netplay_ops;
    if (ops->input_delay_get) p.input_delay = clamp(ops->input_delay_get(ops->user), 2, 20);
    if (ops->prediction_frames_get) p.prediction = clamp(ops->prediction_frames_get(ops->user), 2, 16);
    if (ops->rollback_get) p.rollback = ops->rollback_get(ops->user) != 0;
    // A LAN room clears both flags without asking the provider, so values from an earlier online
    // room cannot stay behind.
    if (p.room_is_lan) {
        p.host_flag_a = p.host_flag_b = false;
    } else {
        if (ops->host_flag_a) p.host_flag_a = ops->host_flag_a(ops->user) != 0;
        if (ops->host_flag_b) p.host_flag_b = ops->host_flag_b(ops->user) != 0;
    }
}

// The button exists only to be hovered: its click result is dropped. Text after ## in the id is
// not shown but keeps the two "?" buttons distinct for ImGui.
void help_button(const char* id, const char* tip) {
    ImGui::SameLine();
    ImGui::Button(id, ImVec2(ImGui::GetFrameHeight(), ImGui::GetFrameHeight()));
    netplay_item_tooltip(tip, 360);
}

}  // namespace

// Takes the latency r in milliseconds and returns frames. Rollback uses fixed steps from 4 to 10;
// without it the delay grows with latency, from 4 to 20.
int netplay_auto_input_delay(int r, bool rollback) {
    if (r < 0) r = 0;
    if (rollback) {
        if (r < 50) return 4;
        if (r < 80) return 5;
        if (r < 120) return 7;
        if (r < 160) return 8;
        if (r < 200) return 9;
        return 10;
    }
    // Integer division rounded up: r = 100 gives 132 / 33 = 4, so 7 frames. r = 0 gives q = 0 and
    // needs the floor of 4; from q = 18 on, q + 3 would pass 20.
    const int q = (r + 32) / 33;
    if (q < 1) return 4;
    if (q >= 18) return 20;
    return q + 3;
}

// D = 4 gives 8 and D = 10 gives 14, so automatic rollback delays stay inside the limits; a manual
// D of 13 or more is capped at 16.
int netplay_auto_prediction(int d) { return d < 2 ? 6 : clamp(d + 4, 6, 16); }

// Returns 0 when members can't be listed or no remote member is found, which
// netplay_auto_input_delay turns into its lowest delay, 4. Members that fail to read are skipped.
int netplay_max_peer_latency(LauncherState* s) {
    const NetplayOps* ops = s->netplay_ops;
    if (!ops || !ops->member_count || !ops->member_get) return 0;
    int r = 0;
    const int count = ops->member_count(ops->user);
    for (int i = 0; i < count; ++i) {
        LobbyMember m;
        if (!netplay_member_get(ops, i, &m) || m.is_local) continue;
        r = std::max(r, static_cast<int>(m.latency_ms));
    }
    return r;
}

// Call this when the dialog opens, or the host keeps seeing the page's earlier values instead of
// the provider's.
void netplay_match_settings_reread() { g_host_read = false; }

void netplay_draw_match_settings(LauncherState* s, const LauncherTheme& t, bool is_host) {
    if (!netplay_ready(s)) return;
    NetplayPageState& p = s->netplay;
    const NetplayOps* ops = s->netplay_ops;
    netplay_text(t.heading, "MATCH SETTINGS");
    if (!is_host) {
        ImGui::SameLine(0, 0);
        netplay_text(t.text_dim, " (set by the host)");
    }
    // Guests reread on each draw to follow the host's changes. The host reads once, since
    // rereading would overwrite the page values being edited. A guest's draw sets the flag too, so
    // going from guest to host also needs netplay_match_settings_reread.
    if (!is_host || !g_host_read) {
        read_provider(s);
        g_host_read = true;
    }
    if (!is_host) ImGui::BeginDisabled();

    if (ops->connection_type_count && ops->connection_type_name && ops->connection_type_get) {
        const int count = ops->connection_type_count(ops->user);
        if (count > 0) {
            const int current = ops->connection_type_get(ops->user);
            const char* shown = nullptr;
            // The current type is matched by id, not by list index; an id with no named entry
            // falls back to the "Unsupported" label.
            for (int i = 0; i < count && !shown; ++i) {
                int id = -1;
                const char* name = ops->connection_type_name(ops->user, i, &id);
                if (name && id == current) shown = name;
            }
            char label[160];
            netplay_format(label, sizeof label, "%s", shown ? shown : lkt_ui_text("Unsupported connection type"));
            char combo_id[64];
            netplay_format(combo_id, sizeof combo_id, "%s", lkt_ui_text("Connection type"));
            if (ImGui::BeginCombo(combo_id, label)) {
                for (int i = 0; i < count; ++i) {
                    int id = -1;
                    const char* name = ops->connection_type_name(ops->user, i, &id);
                    if (!name) continue;
                    char item[160];
                    netplay_format(item, sizeof item, "%s", name);
                    ImGui::PushID(i);
                    // The choice isn't kept in the page state; the next draw shows whatever
                    // connection_type_get returns.
                    if (ImGui::Selectable(item, id == current)) netplay_notify<&NetplayOps::connection_type_set>(ops, id);
                    ImGui::PopID();
                }
                ImGui::EndCombo();
            }
        }
    }

    netplay_text(t.text, "Manual Input Delay");
    ImGui::SameLine();
    netplay_text(t.text_dim, "(frames)");
    ImGui::Checkbox("##manual_input_delay", &p.manual_delay);
    netplay_item_tooltip(
        "Off (default): at match start the host sets input delay from the highest peer latency in the lobby.\n\n"
        "On: use the frame value to the right for every player.",
        360);
    ImGui::SameLine();
    // The checkbox above has already run, so manual_delay cannot change before the matching
    // EndDisabled.
    if (!p.manual_delay) ImGui::BeginDisabled();
    int delay = p.input_delay;
    ImGui::SetNextItemWidth(140);
    const bool delay_changed = ImGui::InputInt("##lobby_input_delay", &delay, 1);
    // The edit goes through a local copy, so only a clamped value reaches the page and the
    // provider: 45 becomes 20.
    if (delay_changed || ImGui::IsItemDeactivatedAfterEdit()) {
        p.input_delay = clamp(delay, 2, 20);
        netplay_notify<&NetplayOps::input_delay_set>(ops, static_cast<int>(p.input_delay));
    }
    if (!p.manual_delay) ImGui::EndDisabled();
    // These numbers are written out by hand from netplay_auto_input_delay; change both together.
    help_button("?##input_delay_help",
                "Committed input delay D (frames each input is sent ahead).\n\n"
                "With rollback, auto D from the highest peer latency:\n"
                "  under 50 ms -> 4, 50-79 -> 5, 80-119 -> 7,\n"
                "  120-159 -> 8, 160-199 -> 9, 200 or more -> 10.\n\n"
                "Without rollback (delay-sync), auto D = ceil(latency_ms / 33) + 3, kept within 4..20.\n\n"
                "Too low stalls when packets arrive late. Too high adds input lag for everyone.");

    // Prediction has no use in delay-sync, so the whole row locks, whatever the manual checkbox
    // says.
    if (!p.rollback) ImGui::BeginDisabled();
    netplay_text(t.text, "Manual Input Prediction");
    ImGui::SameLine();
    netplay_text(t.text_dim, "(frames)");
    ImGui::Checkbox("##manual_input_prediction", &p.manual_prediction);
    netplay_item_tooltip(
        "How far a peer may run ahead on invented inputs. Off (default): the host sets P at match start. On: use "
        "the frame value to the right.\n\nLocked while rollback is off (delay-sync).",
        360);
    ImGui::SameLine();
    if (!p.manual_prediction) ImGui::BeginDisabled();
    int prediction = p.prediction;
    ImGui::SetNextItemWidth(140);
    if (ImGui::InputInt("##lobby_input_prediction", &prediction, 1) || ImGui::IsItemDeactivatedAfterEdit()) {
        p.prediction = clamp(prediction, 2, 16);
        netplay_notify<&NetplayOps::prediction_frames_set>(ops, static_cast<int>(p.prediction));
    }
    if (!p.manual_prediction) ImGui::EndDisabled();
    help_button("?##input_prediction_help",
                "How far ahead of the remote inputs a peer may invent held inputs before stalling.\n\n"
                "Auto (checkbox off): P = D + 4, kept within 6..16.\n"
                "Manual: keep the same relationship unless you are deliberately tuning.\n\n"
                "Outside this window the fast peer freezes until the buffer refills.");
    if (!p.rollback) ImGui::EndDisabled();

    if (netplay_console_is_psx(s) && model_psx_multitap_active(s)) {
        // The provider's value wins when it has a getter; otherwise the local setting is shown. A
        // change is written to both.
        bool analog = ops && ops->multitap_analog_cap_get ? ops->multitap_analog_cap_get(ops->user) != 0
                                                          : s->settings.psx_multitap_analog != 0;
        if (ImGui::Checkbox(lkt_ui_text("Multitap analog (hack)"), &analog)) {
            s->settings.psx_multitap_analog = analog ? 1 : 0;
            netplay_notify<&NetplayOps::multitap_analog_cap_set>(ops, analog ? 1 : 0);
        }
        netplay_item_tooltip("Host-enforced analog sticks on multitap tap seats for this match. Off = faithful digital "
                             "taps. Peers apply the host setting at launch.",
                             360);
    }

    if (!is_host) ImGui::EndDisabled();
}

// Order matters: rollback selects the delay formula, and automatic prediction is derived from the
// delay just settled. With rollback and a 130 ms peer, D becomes 8 and P becomes 12. Manual values
// aren't resent, as the input fields sent them when edited.
void netplay_host_play(LauncherState* s) {
    if (!netplay_ready(s)) return;
    NetplayPageState& p = s->netplay;
    const NetplayOps* ops = s->netplay_ops;
    netplay_notify<&NetplayOps::rollback_set>(ops, p.rollback ? 1 : 0);
    const int r = netplay_max_peer_latency(s);
    if (!p.manual_delay && ops->input_delay_set) {
        p.input_delay = netplay_auto_input_delay(r, p.rollback);
        ops->input_delay_set(ops->user, p.input_delay);
    }
    if (p.rollback && !p.manual_prediction && ops->prediction_frames_set) {
        p.prediction = netplay_auto_prediction(p.input_delay);
        ops->prediction_frames_set(ops->user, p.prediction);
    }
    // The provider must have this answer before match_start. An unavailable mod plan doesn't
    // return early here; the result of match_start decides.
    if (ops->start_allowed)
        ops->start_allowed(ops->user, netplay_call<&NetplayOps::mod_plan_unavailable>(ops, 0) == 0 ? 1 : 0);
    // Any non-zero answer counts as a failed start and leaves only the status message.
    const int answer = netplay_call<&NetplayOps::match_start>(ops, -1, &s->settings);
    if (answer != 0) {
        lkt_copy(p.lobby_status,
                 lkt_ui_text("Could not start lobby (need at least two players, or server rejected start)."));
        return;
    }
    p.lobby_status[0] = '\0';
    // With a launch record already pending, go straight to the launch gate; otherwise just show
    // that the start is under way.
    if (netplay_call<&NetplayOps::launch_record_pending>(ops, 0))
        netplay_launch_gate(s);
    else
        lkt_copy(p.lobby_status, lkt_ui_text("Starting match…"));
}
