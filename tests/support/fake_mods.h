// A mods provider table over plain vectors, for page tests: every operation
// records its call and any of them can be made to fail.
#pragma once

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "mods/provider.h"

struct FakeModsOption {
    ProviderOptionRecord record{};
    std::vector<ProviderChoiceRecord> choices;
};

struct FakeModsCatalog {
    std::vector<ProviderFeatureRecord> features;
    std::vector<ProviderPackageRecord> packages;
    std::map<std::string, std::vector<FakeModsOption>> options;              // key "package/feature" or "package"
    std::map<std::string, std::vector<ProviderResourceRecord>> resources;  // key "package/feature"
    std::map<std::string, std::vector<ProviderDiagnosticRecord>> diagnostics;
    std::map<std::string, std::vector<ProviderVersionRecord>> versions;    // key package
    std::vector<ProviderDiagnosticRecord> failed;
    std::string error;
    std::string calls;
    int fail_enable_call = -1;  // the n-th feature_enable call (0-based) fails
    int enable_calls = 0;
    bool fail_get = false;
    bool fail_set = false;  // set_option / feature_set_option / resource_set_path / install / remove / select
};

inline FakeModsCatalog* fake_mods(void* c) { return static_cast<FakeModsCatalog*>(c); }

inline ProviderFeatureRecord fake_feature(const char* package, const char* id, const char* name, const char* group,
                                          int enabled = 0) {
    ProviderFeatureRecord f{};
    std::snprintf(f.package_id, sizeof f.package_id, "%s", package);
    std::snprintf(f.feature_id, sizeof f.feature_id, "%s", id);
    std::snprintf(f.feature_name, sizeof f.feature_name, "%s", name);
    std::snprintf(f.group, sizeof f.group, "%s", group);
    std::snprintf(f.package_name, sizeof f.package_name, "%s pack", package);
    std::snprintf(f.version, sizeof f.version, "1.0");
    f.enabled = enabled;
    return f;
}

inline ProviderPackageRecord fake_package(const char* id, const char* name, const char* version) {
    ProviderPackageRecord p{};
    std::snprintf(p.package_id, sizeof p.package_id, "%s", id);
    std::snprintf(p.name, sizeof p.name, "%s", name);
    std::snprintf(p.version, sizeof p.version, "%s", version);
    p.removable = 1;
    return p;
}

inline LauncherProviderTable fake_mods_table(FakeModsCatalog* cat) {
    LauncherProviderTable t{};
    t.context = cat;
    t.package_extension = ".snesmod";
    t.package_label = "Test mod package (.snesmod)";
    t.error = [](void* c) { return fake_mods(c)->error.c_str(); };
    t.package_count = [](void* c) { return (int)fake_mods(c)->packages.size(); };
    t.package_get = [](void* c, int i, ProviderPackageRecord* out) {
        auto* m = fake_mods(c);
        if (m->fail_get || i < 0 || i >= (int)m->packages.size()) return 0;
        *out = m->packages[(size_t)i];
        return 1;
    };
    t.feature_count = [](void* c) { return (int)fake_mods(c)->features.size(); };
    t.feature_get = [](void* c, int i, ProviderFeatureRecord* out) {
        auto* m = fake_mods(c);
        if (m->fail_get || i < 0 || i >= (int)m->features.size()) return 0;
        *out = m->features[(size_t)i];
        return 1;
    };
    t.feature_enable = [](void* c, const char* p, const char* f, int on) {
        auto* m = fake_mods(c);
        m->calls += std::string("enable(") + f + "," + std::to_string(on) + ") ";
        if (m->enable_calls++ == m->fail_enable_call) {
            m->error = std::string("cannot switch ") + f;
            return 0;
        }
        for (auto& r : m->features)
            if (!std::strcmp(r.package_id, p) && !std::strcmp(r.feature_id, f)) r.enabled = on;
        return 1;
    };
    t.feature_option_get = [](void* c, const char* p, const char* f, int i, ProviderOptionRecord* out) {
        auto& list = fake_mods(c)->options[std::string(p) + "/" + f];
        if (i < 0 || i >= (int)list.size()) return 0;
        *out = list[(size_t)i].record;
        return 1;
    };
    t.feature_choice_get = [](void* c, const char* p, const char* f, const char* o, int i, ProviderChoiceRecord* out) {
        for (auto& opt : fake_mods(c)->options[std::string(p) + "/" + f])
            if (!std::strcmp(opt.record.option_id, o) && i >= 0 && i < (int)opt.choices.size()) {
                *out = opt.choices[(size_t)i];
                return 1;
            }
        return 0;
    };
    t.feature_set_option = [](void* c, const char* p, const char* f, const char* o, const char* v) {
        auto* m = fake_mods(c);
        m->calls += std::string("set(") + o + "=" + v + ") ";
        if (m->fail_set) return 0;
        for (auto& opt : m->options[std::string(p) + "/" + f])
            if (!std::strcmp(opt.record.option_id, o))
                std::snprintf(opt.record.value, sizeof opt.record.value, "%s", v);
        return 1;
    };
    t.diagnostic_count = [](void* c, const char* p, const char* f) {
        return (int)fake_mods(c)->diagnostics[std::string(p) + "/" + f].size();
    };
    t.diagnostic_get = [](void* c, const char* p, const char* f, int i, ProviderDiagnosticRecord* out) {
        auto& list = fake_mods(c)->diagnostics[std::string(p) + "/" + f];
        if (i < 0 || i >= (int)list.size()) return 0;
        *out = list[(size_t)i];
        return 1;
    };
    t.feature_resource_count = [](void* c, const char* p, const char* f) {
        return (int)fake_mods(c)->resources[std::string(p) + "/" + f].size();
    };
    t.feature_resource_get = [](void* c, const char* p, const char* f, int i, ProviderResourceRecord* out) {
        auto& list = fake_mods(c)->resources[std::string(p) + "/" + f];
        if (i < 0 || i >= (int)list.size()) return 0;
        *out = list[(size_t)i];
        return 1;
    };
    t.feature_resource_set_path = [](void* c, const char* p, const char* f, const char* r, const char* path) {
        auto* m = fake_mods(c);
        m->calls += std::string("path(") + r + "=" + path + ") ";
        if (m->fail_set) {
            m->error = "not a pack";
            return 0;
        }
        for (auto& res : m->resources[std::string(p) + "/" + f])
            if (!std::strcmp(res.resource_id, r)) std::snprintf(res.path, sizeof res.path, "%s", path);
        return 1;
    };
    t.install = [](void* c, const char* path) {
        auto* m = fake_mods(c);
        m->calls += std::string("install(") + path + ") ";
        return m->fail_set ? 0 : 1;
    };
    t.remove = [](void* c, const char* p, const char* v) {
        auto* m = fake_mods(c);
        m->calls += std::string("remove(") + p + "," + v + ") ";
        if (m->fail_set) return 0;
        for (size_t i = 0; i < m->packages.size(); ++i)
            if (!std::strcmp(m->packages[i].package_id, p)) {
                m->packages.erase(m->packages.begin() + (long)i);
                break;
            }
        return 1;
    };
    t.enable = [](void* c, const char* p, int on) {
        auto* m = fake_mods(c);
        m->calls += std::string("package_enable(") + p + "," + std::to_string(on) + ") ";
        return m->fail_set ? 0 : 1;
    };
    t.version_count = [](void* c, const char* p) { return (int)fake_mods(c)->versions[p].size(); };
    t.version_get = [](void* c, const char* p, int i, ProviderVersionRecord* out) {
        auto& list = fake_mods(c)->versions[p];
        if (i < 0 || i >= (int)list.size()) return 0;
        *out = list[(size_t)i];
        return 1;
    };
    t.select = [](void* c, const char* p, const char* v) {
        auto* m = fake_mods(c);
        m->calls += std::string("select(") + p + "," + v + ") ";
        return m->fail_set ? 0 : 1;
    };
    t.option_get = [](void* c, const char* p, int i, ProviderOptionRecord* out) {
        auto& list = fake_mods(c)->options[p];
        if (i < 0 || i >= (int)list.size()) return 0;
        *out = list[(size_t)i].record;
        return 1;
    };
    t.choice_get = [](void* c, const char* p, const char* o, int i, ProviderChoiceRecord* out) {
        for (auto& opt : fake_mods(c)->options[p])
            if (!std::strcmp(opt.record.option_id, o) && i >= 0 && i < (int)opt.choices.size()) {
                *out = opt.choices[(size_t)i];
                return 1;
            }
        return 0;
    };
    t.set_option = [](void* c, const char* p, const char* o, const char* v) {
        auto* m = fake_mods(c);
        m->calls += std::string("package_set(") + p + ":" + o + "=" + v + ") ";
        return m->fail_set ? 0 : 1;
    };
    return t;
}
