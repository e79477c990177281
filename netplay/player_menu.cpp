/*
 * Lets a user ignore, block or report another player, through a context menu on the player's name
 * and two modal dialogs. Menu actions on an account go to the moderation list, while reporting
 * first fills the report fields in the page state and sends nothing until the dialog's send step.
 * The menu only sets flags to ask for a dialog; the dialog functions, drawn separately, open and
 * close their popups to match. Results for the user end up in lobby_status, or in report_error
 * while the report dialog is still open.
 */
#include "netplay/player_menu.h"

#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/core/launcher.h"
#include "netplay/moderation.h"
#include "netplay/page_kit.h"

// The code is what the provider receives and the label is what the user sees. report_reason is an
// index into this table, so the first entry is the default, and kReportReasonCount must match the
// number of entries.
const ReportReason kReportReasons[kReportReasonCount] = {
    {"harassment", "Harassment"}, {"hate_speech", "Hate speech"},      {"threats", "Threats"},
    {"sexual_content", "Sexual content"}, {"spam", "Spam"},           {"cheating_claim", "Cheating claim"},
    {"other", "Something else"},
};

namespace {

// State 0 removes the entry, 1 ignores and 2 blocks. Only a full block list is reported to the
// user.
void set_entry(LauncherState* s, const char* id, const char* name, int state) {
    if (moderation_set(id, name, state) == kModerationBlockListFull)
        lkt_copy(s->netplay.lobby_status, lkt_ui_text(kModerationFullText));
}

void open_modal(const char* title, bool want) {
    // The flag stays set while the dialog is up, so the popup is opened only if it is not open
    // already.
    if (want && !ImGui::IsPopupOpen(title)) {
        ImGui::OpenPopup(title);
        ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    }
}

}  // namespace

void netplay_player_menu_ignore(LauncherState* s, const char* account_id, const char* name) {
    // A blocked player is left alone: the toggle below turns every state but 0 into 0, so ignoring
    // would otherwise lift the block.
    if (!s || !account_id || !account_id[0] || moderation_is_blocked(account_id)) return;
    set_entry(s, account_id, name, moderation_state_of(account_id) == 0 ? 1 : 0);
}

void netplay_player_menu_block(LauncherState* s, const char* account_id, const char* name) {
    if (!s || !account_id || !account_id[0]) return;
    // Blocking raises an ignored player from 1 to 2. Unblocking goes to 0, not back to ignored.
    set_entry(s, account_id, name, moderation_is_blocked(account_id) ? 0 : 2);
}

void netplay_player_menu_report(LauncherState* s, const char* name, const char* message_id) {
    if (!s) return;
    NetplayPageState& p = s->netplay;
    // Everything from the last report is cleared, so an old note, reason or error cannot appear
    // with a new message.
    p.report_target = ReportTarget{};
    lkt_copy(p.report_target.message_id, message_id ? message_id : "");
    lkt_copy(p.report_target.author, name && name[0] ? name : lkt_ui_text("Player"));
    p.report_note[0] = '\0';
    p.report_error[0] = '\0';
    p.report_reason = 0;
    p.report_dialog_open = true;
}

void netplay_draw_player_menu(LauncherState* s, const LauncherTheme& theme, const char* account_id, const char* name,
                              const char* message_id) {
    if (!netplay_ready(s) || s->netplay.lobby_mode != 2) return;
    // Belongs to the item drawn just before and opens on a right click. The id is fixed, so
    // callers that draw several names need an id scope around each.
    if (!ImGui::BeginPopupContextItem("##player_menu", ImGuiPopupFlags_MouseButtonRight)) return;
    const char* shown = name && name[0] ? name : "Player";
    netplay_text(theme.text_dim, shown);
    ImGui::Separator();
    if (account_id && account_id[0]) {
        // Read before the items are drawn, so a click in this frame cannot change the value
        // between BeginDisabled and EndDisabled.
        const bool blocked = moderation_is_blocked(account_id);
        const bool hidden = moderation_is_hidden(account_id);
        if (blocked) ImGui::BeginDisabled();
        if (ImGui::MenuItem(lkt_ui_text("Ignore Player"), nullptr, hidden)) netplay_player_menu_ignore(s, account_id, name);
        if (blocked) ImGui::EndDisabled();
        netplay_item_tooltip(blocked ? "Already blocked, which includes this"
                                     : "Hide their chat. They can still be in your lobby.");
        if (ImGui::MenuItem(lkt_ui_text("Block Player"), nullptr, blocked)) netplay_player_menu_block(s, account_id, name);
        netplay_item_tooltip("Hide their chat, hide them from the lists, and ask the matchmaker not to pair you.");
        // The report entry needs both a message to refer to and a provider that takes reports.
        if (message_id && message_id[0] && s->netplay_ops->report_message) {
            ImGui::Separator();
            if (ImGui::MenuItem(lkt_ui_text("Report Message..."))) netplay_player_menu_report(s, name, message_id);
            netplay_item_tooltip(
                "Send this line to the server's moderation queue. The server records what IT relayed, not text "
                "from here.");
        }
        ImGui::Separator();
        // Only the flag is set here. OpenPopup would use this menu's id scope, while the dialog
        // looks for its popup in its own.
        if (ImGui::MenuItem(lkt_ui_text("Moderation list..."))) s->netplay.moderation_dialog_open = true;
    } else {
        // The list is keyed by account id, so without one there is nothing to store an entry
        // under.
        netplay_text(theme.text_dim, "Signed-out players cannot be ignored:");
        netplay_text(theme.text_dim, "there is no account to remember.");
    }
    ImGui::EndPopup();
}

void netplay_draw_moderation_dialog(LauncherState* s, const LauncherTheme& theme) {
    if (!netplay_ready(s)) return;
    const char* title = "Ignored & Blocked";
    open_modal(title, s->netplay.moderation_dialog_open);
    ImGui::SetNextWindowSize(ImVec2(520, 0), ImGuiCond_Always);
    if (!ImGui::BeginPopupModal(title, nullptr, 0)) return;
    // The flag was cleared while the popup was still up, so the popup is closed from inside, where
    // CloseCurrentPopup applies to it.
    if (!s->netplay.moderation_dialog_open) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    const int count = moderation_count();
    if (count > 0) {
        netplay_text_wrapped(theme.text_dim,
                             "Names are only labels -- the list follows the account, so renaming does not escape it.",
                             0);
        if (ImGui::BeginTable("##mod_list", 3, ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH)) {
            ImGui::TableSetupColumn(lkt_ui_text("Player"), ImGuiTableColumnFlags_WidthStretch);
            ImGui::TableSetupColumn(lkt_ui_text("State"), ImGuiTableColumnFlags_WidthFixed, 90);
            ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 90);
            ImGui::TableHeadersRow();
            for (int i = 0; i < count; ++i) {
                char id[40], label[64];
                int32_t state = 0;
                if (!moderation_get(i, id, sizeof id, label, sizeof label, &state)) continue;
                // Every row has a button labelled "Remove"; the row index keeps their ids apart.
                ImGui::PushID(i);
                ImGui::TableNextRow();
                ImGui::TableSetColumnIndex(0);
                netplay_text(theme.text, label[0] ? label : "(unknown)");
                ImGui::TableSetColumnIndex(1);
                if (state == 2)
                    netplay_text(theme.warn, "Blocked");
                else
                    netplay_text(theme.text_dim, "Ignored");
                ImGui::TableSetColumnIndex(2);
                const bool remove = netplay_button("Remove", 84);
                // Popped before the removal is handled, so leaving the loop early does not leave
                // an id on ImGui's stack.
                ImGui::PopID();
                if (remove) {
                    // The id was copied into a local buffer, so it does not depend on the entry
                    // being removed. Rows after this one are not drawn until the next frame, which
                    // reads the new count.
                    moderation_set(id, nullptr, 0);
                    break;  // the list changed under the loop
                }
            }
            ImGui::EndTable();
        }
    } else {
        netplay_text(theme.text, "Nobody is ignored or blocked.");
        netplay_text(theme.text_dim, "Right-click a player's name to add one.");
    }
    ImGui::Spacing();
    if (netplay_button("Close", 120)) {
        s->netplay.moderation_dialog_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// Sends the report held in the page state. False leaves the dialog open with its reason and note,
// so the user can try again.
bool netplay_send_report(LauncherState* s) {
    if (!netplay_ready(s) || !s->netplay_ops->report_message) return false;
    NetplayPageState& p = s->netplay;
    if (!p.report_target.message_id[0]) return false;
    // The reason is used as an index: the seven entries allow 0 to 6, and anything else falls back
    // to 0.
    if (p.report_reason < 0 || p.report_reason >= kReportReasonCount) p.report_reason = 0;
    // The provider takes an array of pointers and a count; this is a list of one.
    const ReportTarget* list[1] = {&p.report_target};
    const int answer = s->netplay_ops->report_message(s->netplay_ops->user, list, 1,
                                                     kReportReasons[p.report_reason].code, p.report_note);
    if (answer != 0) {
        lkt_copy(p.report_error, lkt_ui_text("Could not send the report. Are you still connected?"));
        return false;
    }
    // The dialog and its error line are going away, so the success text is put in the page's
    // status instead.
    p.report_dialog_open = false;
    lkt_copy(p.lobby_status, lkt_ui_text("Report sent to the moderation queue."));
    return true;
}

void netplay_draw_report_dialog(LauncherState* s, const LauncherTheme& theme) {
    if (!netplay_ready(s)) return;
    NetplayPageState& p = s->netplay;
    const char* title = "Report Message";
    open_modal(title, p.report_dialog_open);
    ImGui::SetNextWindowSize(ImVec2(520, 0), ImGuiCond_Always);
    if (!ImGui::BeginPopupModal(title, nullptr, 0)) return;
    if (!p.report_dialog_open) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    netplay_text(theme.text_dim, "Reporting a message from");
    ImGui::SameLine();
    netplay_text(theme.text, p.report_target.author);
    // Checked here as well as before sending, because the combo's preview already indexes the
    // table.
    if (p.report_reason < 0 || p.report_reason >= kReportReasonCount) p.report_reason = 0;
    netplay_text(theme.text, "Reason");
    ImGui::SetNextItemWidth(260);
    if (ImGui::BeginCombo("##report_reason", lkt_ui_text(kReportReasons[p.report_reason].label))) {
        for (int i = 0; i < kReportReasonCount; ++i)
            if (ImGui::Selectable(lkt_ui_text(kReportReasons[i].label), i == p.report_reason)) p.report_reason = i;
        ImGui::EndCombo();
    }
    netplay_text(theme.text, "Anything to add (optional)");
    ImGui::SetNextItemWidth(460);
    ImGui::InputTextWithHint("##report_note", lkt_ui_text("What happened, in a sentence"), p.report_note,
                             sizeof p.report_note);
    // What leaves this machine, said in full: the message reference, the
    // reason and the note.
    char sent[320];
    // The format passes the text hook, so a replacement needs two %s, the message reference first
    // and the reason second. A text too long for the buffer is cut.
    netplay_format(sent, sizeof sent, lkt_ui_text("Sent: message reference %s, reason \"%s\", and your note."),
                   p.report_target.message_id, lkt_ui_text(kReportReasons[p.report_reason].label));
    netplay_text_wrapped(theme.text_dim, sent, 460);
    netplay_text_wrapped(theme.text_dim,
                         "The server already has the message and records its own copy, along with a little of the "
                         "conversation around it. Nothing is sent from here except the reason and your note.",
                         460);
    if (p.report_error[0]) netplay_text_wrapped(theme.warn, p.report_error, 460);
    if (netplay_button("Cancel", 120)) {
        // Target and note stay in the page state; the next report request resets them.
        p.report_dialog_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    // Stored once so that BeginDisabled and EndDisabled agree whatever the send in between does.
    const bool can_send = s->netplay_ops->report_message && p.report_target.message_id[0];
    if (!can_send) ImGui::BeginDisabled();
    // After a failed send the popup stays open. The error line was passed earlier in this frame,
    // so a new error shows on the next one.
    if (netplay_button("Send Report", 150) && netplay_send_report(s)) ImGui::CloseCurrentPopup();
    if (!can_send) ImGui::EndDisabled();
    ImGui::EndPopup();
}
