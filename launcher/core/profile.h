// Per-console constants of the launcher: buttons, player count, pad
// pictures, file types and the sections each screen shows. One constant
// record per console; the model picks one for the host and never changes it.
#pragma once

#include <cstdint>

struct LauncherHostDesc;
struct DiscLayoutResult;
struct MemcardProbeResult;

struct ProfileButton {
    const char* name;
    int32_t id;
};

struct ProfilePadMode {
    int32_t value;
    const char* name;
    int32_t button_count;
};

struct PlatformProfile {
    const char* id;
    const char* name;
    const char* alias;
    const char* media_noun;
    const ProfileButton* buttons;
    int32_t button_count;
    const char* pad_image;
    const char* pad_image_analog;
    const char* pad_image_digital;
    int32_t max_players;
    const ProfilePadMode* pad_modes;
    int32_t pad_mode_count;
    const int32_t* button_grid;
    int32_t grid_columns;
    int32_t grid_rows;
    int32_t paks_unlimited;
    int32_t save_kind;          // 1 battery save, 2 memory cards, 0 none
    int32_t memcard_count;
    int (*memcard_probe)(const char* path, MemcardProbeResult* out);
    int32_t count_clamp_16;
    int32_t disc_layout_kind;
    int (*disc_layout_fn)(const char* game_path, DiscLayoutResult* out);
    uint32_t hotkey_mask;
    const char* const* dashboard_sections;
    const char* const* settings_sections;
    const char* const* controller_sections;
    const char* const* screen_models;
    int32_t screen_model_count;
    const char* const* file_patterns;
    int32_t file_pattern_count;
    const char* file_filter_label;
    const char* const* renderer_names;
    int32_t fixed_sample_rate;
    const char* brand_image;
    const char* wordmark_image;
    int32_t keys_per_action;    // keyboard keys each button can hold (0 counts as 1)
    int32_t binds_gamepad;      // the binding table shows pad inputs for a player on a gamepad
};

// The profile for a host description (the SNES profile for null).
const PlatformProfile* platform_profile_for_host(const LauncherHostDesc* host);
const PlatformProfile* platform_profile_by_id(const char* id);
// All profiles in table order.
const PlatformProfile* platform_profiles(int* count);
