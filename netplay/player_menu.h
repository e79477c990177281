// The right-click player menu (ignore, block, report, the list), the
// "Ignored & Blocked" list dialog and the "Report Message" dialog.
#pragma once

#include "launcher/core/state.h"
#include "launcher/core/theme.h"

struct ReportReason {
    const char* code;   // sent to the server
    const char* label;  // shown
};
constexpr int kReportReasonCount = 7;
extern const ReportReason kReportReasons[kReportReasonCount];

// The menu of the item drawn just before (online mode only). message_id may
// be null or empty when there is no line to report.
void netplay_draw_player_menu(LauncherState* s, const LauncherTheme& theme, const char* account_id, const char* name,
                              const char* message_id);

// The menu's choices, as the menu applies them.
void netplay_player_menu_ignore(LauncherState* s, const char* account_id, const char* name);
void netplay_player_menu_block(LauncherState* s, const char* account_id, const char* name);
void netplay_player_menu_report(LauncherState* s, const char* name, const char* message_id);

void netplay_draw_moderation_dialog(LauncherState* s, const LauncherTheme& theme);
void netplay_draw_report_dialog(LauncherState* s, const LauncherTheme& theme);
// "Send Report": true when the provider took it (the dialog then closes).
bool netplay_send_report(LauncherState* s);
