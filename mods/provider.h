// The table of operations through which the launcher manages mods. The
// launcher knows nothing of the mod runtime's types: operations take plain
// integers and NUL-terminated texts and fill fixed-size records, each
// zero-filled first and every text cut to fit its array. Every slot may be
// null and is tested by the caller before use.
#pragma once

#include <stdint.h>

struct ProviderLinkRecord {
    char name[64];
    char url[256];
};

struct ProviderPackageRecord {
    char package_id[96];
    char version[32];
    char name[128];
    char author[96];
    ProviderLinkRecord author_links[8];
    int link_count;
    char description[512];
    char license[64];
    char source_label[128];
    char source_url[256];
    char status[256];
    int enabled;
    int option_count;
    int removable;
    int needs_attention;
};

struct ProviderVersionRecord {
    char version[32];
    int current;
    int removable;
};

struct ProviderFeatureRecord {
    char feature_id[96];
    char package_id[96];
    char version[32];
    char package_name[128];
    char feature_name[128];
    char author[96];
    ProviderLinkRecord author_links[8];
    int link_count;
    char description[512];
    char source_label[128];
    char source_url[256];
    char group[96];
    char status[256];
    int enabled;
    int option_count;
    int needs_attention;
    int adds_camera_controls;
    int hidden;
    int maturity;            // 0 stable, 1 experimental, 2 developer
    int show_in_quick_mods;
    int forces_vsync_off;
};

enum ProviderOptionType {
    kProviderOptionBoolean = 0,
    kProviderOptionChoice = 1,
    kProviderOptionInteger = 2,
    kProviderOptionText = 3,
};

struct ProviderOptionRecord {
    char option_id[96];
    char label[128];
    char description[512];
    char group[96];
    char value[128];
    char default_value[128];
    int type;
    int64_t min;
    int64_t max;
    int64_t step;
    int choice_count;
    int read_only;
};

struct ProviderChoiceRecord {
    char value[128];
    char label[128];
};

struct ProviderDiagnosticRecord {
    int severity;            // 2: error
    char resource[192];
    char message[512];
    char package_id[96];
    char feature_id[96];
};

struct ProviderResourceRecord {
    char resource_id[96];
    char label[128];
    char description[512];
    char path[1024];
    char status[256];
    char extensions[128];
    char filter_description[128];
    int required;
    int ok;
    char kind[64];
};

struct LauncherProviderTable {
    void* context;
    int (*package_count)(void* context);
    int (*package_get)(void* context, int index, ProviderPackageRecord* out);
    int (*option_get)(void* context, const char* package, int index, ProviderOptionRecord* out);
    int (*choice_get)(void* context, const char* package, const char* option_id, int index,
                      ProviderChoiceRecord* out);
    int (*version_count)(void* context, const char* package);
    int (*version_get)(void* context, const char* package, int index, ProviderVersionRecord* out);
    int (*install)(void* context, const char* archive_path);
    int (*remove)(void* context, const char* package, const char* version);
    int (*enable)(void* context, const char* package, int enabled);
    int (*select)(void* context, const char* package, const char* version);
    int (*set_option)(void* context, const char* package, const char* option_id, const char* value);
    int (*commit)(void* context, const char* rom_path);
    const char* (*error)(void* context);
    int (*feature_count)(void* context);
    int (*feature_get)(void* context, int index, ProviderFeatureRecord* out);
    int (*feature_option_get)(void* context, const char* package, const char* feature, int index,
                              ProviderOptionRecord* out);
    int (*feature_choice_get)(void* context, const char* package, const char* feature, const char* option_id,
                              int index, ProviderChoiceRecord* out);
    int (*feature_enable)(void* context, const char* package, const char* feature, int enabled);
    int (*feature_set_option)(void* context, const char* package, const char* feature, const char* option_id,
                              const char* value);
    int (*diagnostic_count)(void* context, const char* package, const char* feature);
    int (*diagnostic_get)(void* context, const char* package, const char* feature, int index,
                          ProviderDiagnosticRecord* out);
    const char* package_extension;
    const char* package_label;
    int (*lobby_plan_apply)(void* context, const char* game_path);
    int (*feature_resource_count)(void* context, const char* package, const char* feature);
    int (*feature_resource_get)(void* context, const char* package, const char* feature, int index,
                                ProviderResourceRecord* out);
    int (*feature_resource_set_path)(void* context, const char* package, const char* feature,
                                     const char* resource_id, const char* path);
    int (*failed_package_count)(void* context);
    int (*failed_package_get)(void* context, int index, ProviderDiagnosticRecord* out);
    int32_t hide_hidden_features;
    int32_t prepare_supported;
    // The staged launch (null in this build): apply_step gets the launch path
    // twice and a final flag and answers 1 applied, 0 commit still to run,
    // anything else failure; prepare returns data the provider owns.
    int (*apply_step)(void* context, const char* path, const char* target_path, int final_step);
    void* (*prepare)(void* context);
    int (*quick_mods_set)(void* context, const char* package, const char* feature, int shown);
};

#ifdef __cplusplus
static_assert(sizeof(LauncherProviderTable) == 34 * sizeof(void*), "one pointer-sized slot per operation");

// The mod runtime's one table; handed out by the C interface while the
// runtime is initialized.
const LauncherProviderTable& provider_table();
#endif
