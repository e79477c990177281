// The player menu, "Ignored & Blocked", "Report Message" and "Network
// Settings" drawn headless: their texts in order, what their buttons change
// and what they send.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "netplay/moderation.h"
#include "netplay/network_settings.h"
#include "netplay/page_kit.h"
#include "netplay/player_menu.h"
#include "tests/support/netplay_page.h"

namespace {

// The texts shown from the first equal to `from` on, up to and including `to`.
std::vector<std::string> texts_between(const LauncherHarness& ui, const std::string& from, const std::string& to) {
    std::vector<std::string> out;
    bool on = false;
    for (const auto& s : ui.shown()) {
        if (s.text == from) on = true;
        if (on && !s.text.empty()) out.push_back(s.text);
        if (on && s.text == to) break;
    }
    return out;
}

TEST(NetplayDialogs, PlayerMenuOpensOnRightClickOnlineOnly) {
    for (int mode : {1, 2}) {
        NetplayBench b;
        b.s()->netplay.lobby_mode = mode;
        auto draw = [&] {
            netplay_text(b.ui.theme().text, "Bob");
            netplay_draw_player_menu(b.s(), b.ui.theme(), "acct-bob", "Bob", "msg-1");
        };
        b.frame(draw);
        ASSERT_TRUE(b.ui.right_click("Bob"));
        b.frames(3, draw);
        EXPECT_EQ(b.ui.showed("Block Player"), mode == 2) << mode;
        if (mode != 2) continue;
        EXPECT_TRUE(b.ui.showed("Report Message..."));
        b.ui.click_text("Block Player");
        b.frames(2, draw);
        EXPECT_EQ(moderation_state_of("acct-bob"), 2);
        EXPECT_EQ(b.fake.count("blocked_list_publish"), 0);  // publishing is the browser's, per frame
    }
}

TEST(NetplayDialogs, PlayerMenuChoices) {
    NetplayBench b;
    LauncherState* s = b.s();
    // Ignoring a blocked player is impossible; blocking an ignored one makes it blocked.
    netplay_player_menu_ignore(s, "a1", "Ann");
    EXPECT_EQ(moderation_state_of("a1"), 1);
    netplay_player_menu_block(s, "a1", "Ann");
    EXPECT_EQ(moderation_state_of("a1"), 2);
    netplay_player_menu_ignore(s, "a1", "Ann");
    EXPECT_EQ(moderation_state_of("a1"), 2);
    netplay_player_menu_block(s, "a1", "Ann");
    EXPECT_EQ(moderation_state_of("a1"), 0);
    netplay_player_menu_ignore(s, "", "Nobody");
    EXPECT_EQ(moderation_count(), 0);
    // The report choice prepares the dialog.
    std::strcpy(s->netplay.report_note, "old");
    s->netplay.report_reason = 5;
    netplay_player_menu_report(s, "", "m-7");
    EXPECT_TRUE(s->netplay.report_dialog_open);
    EXPECT_STREQ(s->netplay.report_target.author, "Player");
    EXPECT_STREQ(s->netplay.report_target.message_id, "m-7");
    EXPECT_STREQ(s->netplay.report_note, "");
    EXPECT_EQ(s->netplay.report_reason, 0);
}

TEST(NetplayDialogs, ModerationListTexts) {
    NetplayBench b;
    LauncherState* s = b.s();
    s->netplay.moderation_dialog_open = true;
    b.frames(2, [] {});
    EXPECT_EQ(texts_between(b.ui, "Nobody is ignored or blocked.", "Close"),
              (std::vector<std::string>{"Nobody is ignored or blocked.", "Right-click a player's name to add one.",
                                        "Close"}));
    moderation_set("x1", "Xena", 1);
    moderation_set("y2", "", 2);
    b.frames(2, [] {});
    EXPECT_EQ(texts_between(b.ui, "Names are only labels -- the list follows the account, so renaming does not "
                                  "escape it.",
                            "Close"),
              (std::vector<std::string>{
                  "Names are only labels -- the list follows the account, so renaming does not escape it.", "Player",
                  "State", "Xena", "Ignored", "Remove", "(unknown)", "Blocked", "Remove", "Close"}));
    b.ui.click_text("Remove");
    b.frames(2, [] {});
    EXPECT_EQ(moderation_count(), 1);
    EXPECT_EQ(moderation_state_of("x1"), 0);
    b.ui.click_text("Close");
    b.frames(2, [] {});
    EXPECT_FALSE(s->netplay.moderation_dialog_open);
}

TEST(NetplayDialogs, ReportNamesWhatIsSentAndSends) {
    NetplayBench b;
    LauncherState* s = b.s();
    std::vector<std::string> sent;
    b.fake.on["report_message"] = [&](FakeCall& c) {
        const auto* list = static_cast<const ReportTarget* const*>(c.ptrs[0]);
        sent.push_back(std::string(list[0]->message_id) + "|" + list[0]->author + "|" + std::to_string(c.ints[0]) +
                       "|" + c.texts[0] + "|" + c.texts[1]);
        return sent.size() == 1 ? 1 : 0;
    };
    netplay_player_menu_report(s, "Bob", "msg-42");
    s->netplay.report_reason = 4;
    std::strcpy(s->netplay.report_note, "flooding");
    b.frames(2, [] {});
    EXPECT_EQ(texts_between(b.ui, "Reporting a message from", "Send Report"),
              (std::vector<std::string>{
                  "Reporting a message from", "Bob", "Reason", "Spam", "Anything to add (optional)",
                  "What happened, in a sentence", "Spam", "Sent: message reference %s, reason \"%s\", and your note.",
                  "Sent: message reference msg-42, reason \"Spam\", and your note.",
                  "The server already has the message and records its own copy, along with a little of the "
                  "conversation around it. Nothing is sent from here except the reason and your note.",
                  "Cancel", "Send Report"}));
    b.ui.click_text("Send Report");
    b.frames(2, [] {});
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], "msg-42|Bob|1|spam|flooding");
    EXPECT_STREQ(s->netplay.report_error, "Could not send the report. Are you still connected?");
    EXPECT_TRUE(s->netplay.report_dialog_open);
    b.frame([] {});  // the error line now stands above the buttons
    b.ui.click_text("Send Report");
    b.frames(3, [] {});
    EXPECT_FALSE(s->netplay.report_dialog_open);
    EXPECT_STREQ(s->netplay.lobby_status, "Report sent to the moderation queue.");
    // An out-of-range reason is sent as the first one; no slot, nothing sent.
    s->netplay.report_reason = 9;
    s->netplay.report_dialog_open = true;
    EXPECT_TRUE(netplay_send_report(s));
    EXPECT_NE(sent.back().find("|harassment|"), std::string::npos);
    b.fake.drop("report_message");
    EXPECT_FALSE(netplay_send_report(s));
}

TEST(NetplayDialogs, NetworkSettingsModal) {
    NetplayBench b;
    LauncherState* s = b.s();
    b.fake.server_url = "wss://old.test";
    std::strcpy(s->settings.player_name, "Ana");
    netplay_open_network_settings(s);
    b.frames(2, [] {});
    EXPECT_EQ(texts_between(b.ui, "Lobby server URL", "Save"),
              (std::vector<std::string>{"Lobby server URL", "Cancel", "Save"}));
    EXPECT_STREQ(s->netplay.lobby_url_edit, "wss://old.test");
    // Cancel puts the provider's URL back.
    std::strcpy(s->netplay.lobby_url_edit, "typed");
    b.ui.click_text("Cancel");
    b.frames(2, [] {});
    EXPECT_FALSE(s->netplay.network_settings_open);
    EXPECT_STREQ(s->netplay.lobby_url_edit, "wss://old.test");
    // An empty URL is neither sent nor saved.
    s->netplay.lobby_url_edit[0] = '\0';
    EXPECT_FALSE(netplay_network_settings_save(s));
    EXPECT_TRUE(b.fake.server_url_sets.empty());
    // Save: sent, written, connected, closed.
    netplay_open_network_settings(s);
    std::strcpy(s->netplay.lobby_url_edit, "wss://new.test");
    b.frames(2, [] {});
    b.ui.click_text("Save");
    b.frames(2, [] {});
    EXPECT_FALSE(s->netplay.network_settings_open);
    ASSERT_EQ(b.fake.server_url_sets.size(), 1u);
    EXPECT_EQ(b.fake.server_url_sets[0], "wss://new.test");
    EXPECT_EQ(b.fake.count("server_connect"), 1);
    EXPECT_NE(read_text_file(b.dir.file("saves/netplay/network settings")).find("lobby_url=wss://new.test\n"),
              std::string::npos);
    // Enter in the field saves too.
    netplay_open_network_settings(s);
    std::strcpy(s->netplay.lobby_url_edit, "wss://enter.test");
    b.frames(2, [] {});
    b.ui.click_text("Lobby server URL");  // the label; then click into the field below it
    const auto* label = b.ui.find("Lobby server URL");
    ASSERT_NE(label, nullptr);
    b.ui.click_at(ImVec2(label->at.x + 20, label->at.y + ImGui::GetFrameHeightWithSpacing() + 8));
    b.frames(2, [] {});
    b.ui.press(ImGuiKey_Enter);
    b.frames(3, [] {});
    EXPECT_FALSE(s->netplay.network_settings_open);
    EXPECT_EQ(b.fake.server_url_sets.back(), "wss://enter.test");
}

}  // namespace
