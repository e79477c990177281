// The match parameters the host commits when a match starts: rollback,
// input delay D, prediction window P and the connection type; the MATCH
// SETTINGS section shows them and host PLAY decides D and P from the peers'
// latencies unless they were set by hand.
#pragma once

#include "launcher/core/state.h"
#include "launcher/core/theme.h"

// D from the highest peer latency R (ms): with rollback 4/5/7/8/9/10 by
// band; without it ceil(R/33)+3 kept within 4..20.
int netplay_auto_input_delay(int max_latency_ms, bool rollback);
// P from D: D + 4 kept within 6..16 (6 for a D below 2).
int netplay_auto_prediction(int input_delay);
// The highest latency among the other members, from 0 (negative counts as 0).
int netplay_max_peer_latency(LauncherState* s);

void netplay_draw_match_settings(LauncherState* s, const LauncherTheme& theme, bool is_host);
// Makes the host's section read the provider's values again on its next draw.
void netplay_match_settings_reread();
void netplay_host_play(LauncherState* s);
