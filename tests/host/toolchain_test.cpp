// The build toolchain: where packs are found, the child environment they
// give the tools, the PATH-only check, installs from fixture zips, and
// downloads and the update check over file:// (never the network).
#include "host/toolchain.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "tests/mods/zip_builder.h"

namespace fs = std::filesystem;

namespace {

void write_text(const fs::path& p, const std::string& text, bool exec = false) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
    if (exec) fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

std::string read_text(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

void make_pack(const fs::path& p, bool full = false) {
    write_text(p / "bin/cmake", "#!/bin/sh\nexit 0\n", true);
    if (full) {
        write_text(p / "bin/clang", "#!/bin/sh\nexit 0\n", true);
        write_text(p / "bin/clang++", "#!/bin/sh\nexit 0\n", true);
        write_text(p / "python/bin/python3", "#!/bin/sh\nexit 0\n", true);
        fs::create_directories(p / "deps/lib/cmake/SDL2");
        write_text(p / "deps/include/zlib.h", "");
    }
}

struct Progress {
    std::vector<std::string> texts;
    static void record(void* job, float, const char* text) {
        static_cast<Progress*>(job)->texts.push_back(text ? text : "");
    }
};

// Every case gets its own folder, HOME and PATH, and no toolchain variables.
class Toolchain : public ::testing::Test {
protected:
    fs::path dir;
    std::string old_path;

    void SetUp() override {
        char tmpl[] = "/tmp/toolchain_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        for (const char* v : {"MOSSGATE_TOOLCHAIN_DIR", "MOSSGATE_TOOLCHAIN_CACHE", "MOSSGATE_DATA_HOME",
                              "LOCALAPPDATA", "XDG_DATA_HOME", "CMAKE", "PYTHON", "CC", "CXX"})
            unsetenv(v);
        setenv("HOME", (dir / "home").c_str(), 1);
        old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
        // Only what a case puts here (and curl, for downloads) is on PATH.
        fs::create_directories(dir / "path");
        std::string curl;
        if (platform_find_program("curl", &curl)) fs::create_symlink(curl, dir / "path/curl");
        setenv("PATH", (dir / "path").c_str(), 1);
        toolchain_set_source("", "", "");
        toolchain_set_project_root(nullptr);
    }
    void TearDown() override {
        setenv("PATH", old_path.c_str(), 1);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    void put_tools(std::initializer_list<const char*> names) {
        for (const char* n : names) write_text(dir / "path" / n, "#!/bin/sh\nexit 0\n", true);
    }
    std::string found() {
        char out[1400];
        return toolchain_find(out, sizeof out) ? std::string(out) : std::string("(none)");
    }
};

TEST_F(Toolchain, FindOrder) {
    // The named folder's "latest" beats its other subfolders.
    make_pack(dir / "named/aaa");
    make_pack(dir / "named/latest");
    setenv("MOSSGATE_TOOLCHAIN_DIR", (dir / "named").c_str(), 1);
    EXPECT_EQ(found(), (dir / "named/latest").string());
    // A folder that is a pack itself is taken as it is.
    make_pack(dir / "named");
    EXPECT_EQ(found(), (dir / "named").string());
    unsetenv("MOSSGATE_TOOLCHAIN_DIR");

    // The caches, in their order; in a cache, subfolders by name, dot names skipped.
    EXPECT_EQ(found(), "(none)");
    make_pack(dir / "home/.local/share/mossgate/toolchains/toolchain-v1/zz");
    make_pack(dir / "home/.local/share/mossgate/toolchains/toolchain-v1/mm");
    make_pack(dir / "home/.local/share/mossgate/toolchains/toolchain-v1/.aa");
    EXPECT_EQ(found(), (dir / "home/.local/share/mossgate/toolchains/toolchain-v1/mm").string());
    make_pack(dir / "xdg/mossgate/toolchains/toolchain-v1/offline");
    setenv("XDG_DATA_HOME", (dir / "xdg").c_str(), 1);
    EXPECT_EQ(found(), (dir / "xdg/mossgate/toolchains/toolchain-v1/offline").string());
    make_pack(dir / "cache");
    setenv("MOSSGATE_TOOLCHAIN_CACHE", (dir / "cache").c_str(), 1);
    EXPECT_EQ(found(), (dir / "cache").string());
    // The project tree comes before the caches.
    make_pack(dir / "root/toolchain");
    toolchain_set_project_root((dir / "root").c_str());
    EXPECT_EQ(found(), (dir / "root/toolchain").string());
    // A folder without bin/cmake, or a file named bin/cmake's folder, is no pack.
    char out[1400];
    fs::create_directories(dir / "empty/bin/cmake");
    EXPECT_FALSE(toolchain_find_pack_in((dir / "empty").c_str(), out, sizeof out));
    EXPECT_FALSE(toolchain_find_pack_in((dir / "missing").c_str(), out, sizeof out));
}

TEST_F(Toolchain, PackGivesTheChildEnvironmentOnly) {
    fs::path pack = dir / "pack";
    make_pack(pack, true);
    setenv("MOSSGATE_TOOLCHAIN_DIR", pack.c_str(), 1);
    char error[256] = "";
    ASSERT_TRUE(toolchain_check(error, sizeof error)) << error;
    EXPECT_EQ(std::string(toolchain_pack_folder()), pack.string());
    EXPECT_EQ(std::string(toolchain_cmake_path()), (pack / "bin/cmake").string());
    EXPECT_EQ(std::string(toolchain_python_path()), (pack / "python/bin/python3").string());
    EXPECT_EQ(std::string(toolchain_compiler_path()), (pack / "bin/clang").string());

    std::string path = (dir / "path").string();
    EXPECT_EQ(std::string(toolchain_child_getenv("PATH")),
              (pack / "python").string() + ":" + (pack / "python/bin").string() + ":" + (pack / "bin").string() +
                  ":" + path);
    EXPECT_STREQ(toolchain_child_getenv("CC"), (pack / "bin/clang").c_str());
    EXPECT_STREQ(toolchain_child_getenv("CXX"), (pack / "bin/clang++").c_str());
    EXPECT_STREQ(toolchain_child_getenv("SDL2_DIR"), (pack / "deps/lib/cmake/SDL2").c_str());
    EXPECT_STREQ(toolchain_child_getenv("ZLIB_ROOT"), (pack / "deps").c_str());
    EXPECT_STREQ(toolchain_child_getenv("PYTHONNOUSERSITE"), "1");
    EXPECT_STREQ(toolchain_child_getenv("MOSSGATE_TOOLCHAIN_DIR"), pack.c_str());
    // This process's own environment is never changed.
    EXPECT_EQ(std::string(std::getenv("PATH")), path);
    EXPECT_EQ(std::getenv("CC"), nullptr);

    // A tool run with the child environment sees it.
    write_text(dir / "path/show_env", "#!/bin/sh\nprintf '%s' \"$CC\" > \"$1\"\n", true);
    std::string seen = (dir / "seen").string();
    const char* argv[] = {"show_env", seen.c_str(), nullptr};
    int code = -1;
    ASSERT_TRUE(run_hidden(argv, &code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(read_text(dir / "seen"), (pack / "bin/clang").string());
}

TEST_F(Toolchain, PathOnlyCheck) {
    struct Case {
        std::initializer_list<const char*> tools;
        bool ok;
        const char* error;
    };
    const Case cases[] = {
        {{"cmake", "python3", "cc"}, true, ""},
        {{"cmake", "python", "gcc"}, true, ""},
        {{"python3", "cc"}, false, "cmake was not found (no toolchain pack, none on PATH)."},
        {{"cmake", "cc"}, false, "python3 was not found (no toolchain pack, none on PATH)."},
        {{"cmake", "python3"}, false, "No C compiler found (toolchain pack incomplete?)."},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir / "path");
        fs::create_directories(dir / "path");
        put_tools(c.tools);
        char error[256] = "";
        EXPECT_EQ(toolchain_check(error, sizeof error), c.ok);
        EXPECT_STREQ(error, c.error);
        EXPECT_STREQ(toolchain_hint_hook(), c.error);
    }
    // Without a pack the child environment is this process's.
    EXPECT_STREQ(toolchain_child_getenv("PATH"), (dir / "path").c_str());
    EXPECT_EQ(toolchain_child_getenv("CC"), nullptr);
    EXPECT_EQ(toolchain_child_getenv("PYTHONNOUSERSITE"), nullptr);
    // CMAKE naming a file wins over PATH.
    put_tools({"python3", "cc"});
    write_text(dir / "my-cmake", "", true);
    setenv("CMAKE", (dir / "my-cmake").c_str(), 1);
    ASSERT_TRUE(toolchain_check(nullptr, 0));
    EXPECT_EQ(std::string(toolchain_cmake_path()), (dir / "my-cmake").string());
    EXPECT_EQ(toolchain_ready_hook(), 1);
}

TEST(ToolchainText, PathPrependComparesWholeEntries) {
    struct Case {
        const char* path;
        const char* folder;
        const char* result;
    };
    const Case cases[] = {
        {"/usr/bin:/bin", "/p/bin", "/p/bin:/usr/bin:/bin"},
        {"/p/bin2:/bin", "/p/bin", "/p/bin:/p/bin2:/bin"},
        {"/x/p/bin:/bin", "/p/bin", "/p/bin:/x/p/bin:/bin"},
        {"/usr/bin:/p/bin", "/p/bin", "/usr/bin:/p/bin"},
        {"/p/bin", "/p/bin", "/p/bin"},
        {"", "/p/bin", "/p/bin"},
    };
    for (const Case& c : cases) {
        std::string p = c.path;
        path_prepend(&p, c.folder);
        EXPECT_EQ(p, c.result) << c.path;
    }
}

TEST(ToolchainText, VersionsAndJsonFields) {
    struct Version {
        const char* installed;
        const char* latest;
        bool older;
    };
    const Version versions[] = {
        {"v1.2", "1.10", true}, {"1.2", "1.2.0", true},  {"1.2.0", "1.2", false}, {"1.2", "1.2", false},
        {"V2.0", "v1.9", false}, {"1.9.9", "2", true},   {"1.2-rc", "1.2-rc", false}, {"1.2-rc", "1.2.1", true},
        {"", "1", true},          {"1", "", false},
    };
    for (const Version& v : versions)
        EXPECT_EQ(toolchain_version_older(v.installed, v.latest), v.older) << v.installed << " vs " << v.latest;

    struct Field {
        const char* json;
        const char* key;
        bool found;
        const char* value;
    };
    const Field fields[] = {
        {R"({"version":"1.2"})", "version", true, "1.2"},
        {R"({"version": "1.2"})", "version", false, ""},
        {R"({"tag_name":"v\"x\\y\/z"})", "tag_name", true, "v\"x\\y/z"},
        {R"({"m":"a\tb\u0041\u00e9"})", "m", true, "a\tbA?"},
        {R"({"m":""})", "m", false, ""},
        {R"({"other":"1","version":"2"})", "version", true, "2"},
        {R"({"version":"unterminated)", "version", true, "unterminated"},
    };
    for (const Field& f : fields) {
        char out[64] = "x";
        EXPECT_EQ(json_string_field(f.json, f.key, out, sizeof out), f.found) << f.json;
        EXPECT_STREQ(out, f.value) << f.json;
    }
    char small[4];
    EXPECT_TRUE(json_string_field(R"({"k":"abcdef"})", "k", small, sizeof small));
    EXPECT_STREQ(small, "abc");
}

zip_builder::File exec_file(const std::string& name, const std::string& text) {
    zip_builder::File f = zip_builder::file(name, text);
    f.unix_mode = 0100755;
    return f;
}

std::vector<uint8_t> pack_zip(const std::string& prefix, const std::string& marker) {
    zip_builder::Zip z;
    z.files.push_back(exec_file(prefix + "bin/cmake", "#!/bin/sh\nexit 0\n"));
    z.files.push_back(exec_file(prefix + "bin/clang", "#!/bin/sh\nexit 0\n"));
    z.files.push_back(exec_file(prefix + "python/bin/python3", "#!/bin/sh\nexit 0\n"));
    z.files.push_back(zip_builder::file(prefix + "mossgate-toolchain.json", R"({"version":")" + marker + "\"}"));
    return zip_builder::build(z);
}

TEST_F(Toolchain, UnpackFromZips) {
    fs::path dest = dir / "cache/offline";
    char error[256] = "";
    // A pack one folder down is found and renamed into place, executable.
    zip_builder::write_file(dir / "good.zip", pack_zip("toolchain-v1/", "1.0"));
    ASSERT_TRUE(toolchain_unpack((dir / "good.zip").c_str(), dest.c_str(), error, sizeof error)) << error;
    EXPECT_EQ(access((dest / "bin/cmake").c_str(), X_OK), 0);
    EXPECT_NE(read_text(dest / "mossgate-toolchain.json").find("1.0"), std::string::npos);

    struct Bad {
        const char* name;
        std::vector<uint8_t> zip;
        const char* error_part;
    };
    zip_builder::Zip dotdot;
    dotdot.files.push_back(exec_file("a/../bin/cmake", "x"));
    zip_builder::Zip escape;
    escape.files.push_back(exec_file("../bin/cmake", "x"));
    zip_builder::Zip link;
    link.files.push_back(exec_file("bin/cmake", "x"));
    link.files.push_back(zip_builder::file("bin/tool", "/etc/passwd"));
    link.files.back().unix_mode = 0120777;
    zip_builder::Zip no_cmake;
    no_cmake.files.push_back(exec_file("bin/clang", "x"));
    zip_builder::Zip bad_crc;
    bad_crc.files.push_back(exec_file("bin/cmake", "x"));
    bad_crc.files.back().crc = 1234;
    const Bad bad[] = {
        {"dotdot", zip_builder::build(dotdot), "refused entry a/../bin/cmake"},
        {"escape", zip_builder::build(escape), "unsafe ZIP path"},
        {"symlink", zip_builder::build(link), "refused entry bin/tool"},
        {"no cmake", zip_builder::build(no_cmake), "did not contain a toolchain-v1 pack"},
        {"bad crc", zip_builder::build(bad_crc), "checksum"},
        {"not a zip", zip_builder::bytes("hello"), "not a ZIP"},
    };
    for (const Bad& b : bad) {
        zip_builder::write_file(dir / "bad.zip", b.zip);
        error[0] = '\0';
        EXPECT_FALSE(toolchain_unpack((dir / "bad.zip").c_str(), dest.c_str(), error, sizeof error)) << b.name;
        EXPECT_NE(std::string(error).find(b.error_part), std::string::npos) << b.name << ": " << error;
        // The old pack is untouched and no staging folder is left behind.
        EXPECT_NE(read_text(dest / "mossgate-toolchain.json").find("1.0"), std::string::npos) << b.name;
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(dir / "cache")) left.push_back(e.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{"offline"}) << b.name;
    }
    EXPECT_FALSE(fs::exists(dir / "etc"));
    EXPECT_FALSE(toolchain_unpack((dir / "none.zip").c_str(), dest.c_str(), error, sizeof error));
    EXPECT_EQ(std::string(error), "Toolchain zip not found: " + (dir / "none.zip").string());

    // A newer pack replaces the old one whole.
    zip_builder::write_file(dir / "newer.zip", pack_zip("", "2.0"));
    ASSERT_TRUE(toolchain_unpack((dir / "newer.zip").c_str(), dest.c_str(), error, sizeof error)) << error;
    EXPECT_NE(read_text(dest / "mossgate-toolchain.json").find("2.0"), std::string::npos);
    EXPECT_FALSE(fs::exists(dest / "toolchain-v1"));
}

TEST_F(Toolchain, InstallModes) {
    setenv("MOSSGATE_TOOLCHAIN_CACHE", (dir / "cache").c_str(), 1);
    char error[512] = "";
    Progress p;
    // Nothing usable, nothing to install from.
    EXPECT_EQ(toolchain_install(0, nullptr, error, sizeof error, Progress::record, &p), 0);
    EXPECT_STREQ(error,
                 "No portable toolchain found. Enable download, pick a toolchain-v1 zip, or set "
                 "MOSSGATE_TOOLCHAIN_DIR. (cmake was not found (no toolchain pack, none on PATH).)");
    for (int mode : {1, 2}) {
        EXPECT_EQ(toolchain_install(mode, nullptr, error, sizeof error, Progress::record, &p), 0);
        EXPECT_STREQ(error, "no toolchain download is configured in this build");
    }
    char installed[64], latest[64];
    EXPECT_EQ(toolchain_update_available(installed, 64, latest, 64), 0);

    // From a picked zip, its digest shown.
    zip_builder::write_file(dir / "picked.zip", pack_zip("", "1.0"));
    char hex[65];
    ASSERT_TRUE(toolchain_file_sha256((dir / "picked.zip").c_str(), hex));
    ASSERT_EQ(toolchain_install(0, (dir / "picked.zip").c_str(), error, sizeof error, Progress::record, &p), 1)
        << error;
    EXPECT_TRUE(fs::exists(dir / "cache/offline/bin/cmake"));
    std::vector<std::string> expected = {"Installing toolchain from zip…", std::string("Zip SHA-256: ") + hex,
                                         "Checking toolchain…", "Toolchain ready"};
    EXPECT_EQ(p.texts, expected);
    // Usable now: modes 0 and 1 succeed at once.
    p.texts.clear();
    EXPECT_EQ(toolchain_install(1, nullptr, error, sizeof error, Progress::record, &p), 1);
    EXPECT_TRUE(p.texts.empty());
    EXPECT_EQ(toolchain_ready_hook(), 1);
}

TEST_F(Toolchain, DownloadAndUpdateOverFileUrls) {
    if (!fs::exists(dir / "path/curl")) GTEST_SKIP() << "curl is not installed";
    setenv("MOSSGATE_TOOLCHAIN_CACHE", (dir / "cache").c_str(), 1);
    fs::create_directories(dir / "served");
    zip_builder::write_file(dir / "served/toolchain-v1.2.zip", pack_zip("toolchain-v1/", "v1.2"));
    std::string url = "file://" + (dir / "served/toolchain-v1.2.zip").string();
    char hex[65];
    ASSERT_TRUE(toolchain_file_sha256((dir / "served/toolchain-v1.2.zip").c_str(), hex));
    char error[512] = "";
    Progress p;

    // Wrong and empty digests never unpack.
    toolchain_set_source(url.c_str(), "00000000000000000000000000000000000000000000000000000000000000ff", "");
    EXPECT_EQ(toolchain_install(1, nullptr, error, sizeof error, Progress::record, &p), 0);
    EXPECT_NE(std::string(error).find("could not be verified"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(dir / "cache/latest"));
    EXPECT_FALSE(fs::exists(dir / "cache/dl/toolchain-v1.zip"));
    toolchain_set_source(url.c_str(), "", "");
    EXPECT_EQ(toolchain_install(1, nullptr, error, sizeof error, Progress::record, &p), 0);
    EXPECT_NE(std::string(error).find("could not be verified"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(dir / "cache/latest"));

    // The right digest (any letter case) installs into "latest" and drops the zip.
    std::string upper = hex;
    for (char& c : upper) c = (char)std::toupper((unsigned char)c);
    toolchain_set_source(url.c_str(), upper.c_str(), "");
    p.texts.clear();
    ASSERT_EQ(toolchain_install(1, nullptr, error, sizeof error, Progress::record, &p), 1) << error;
    EXPECT_TRUE(fs::exists(dir / "cache/latest/bin/cmake"));
    EXPECT_FALSE(fs::exists(dir / "cache/dl/toolchain-v1.zip"));
    std::vector<std::string> expected = {"Downloading portable cmake/clang (this is large; one time per machine)…",
                                         "Unpacking toolchain…", "Checking toolchain…", "Toolchain ready"};
    EXPECT_EQ(p.texts, expected);

    // A missing file is curl's failure, with its exit code.
    toolchain_set_source(("file://" + (dir / "served/none.zip").string()).c_str(), hex, "");
    EXPECT_EQ(toolchain_install(2, nullptr, error, sizeof error, Progress::record, &p), 0);
    EXPECT_NE(std::string(error).find("Toolchain download failed (curl exit 37)"), std::string::npos) << error;
    EXPECT_TRUE(fs::exists(dir / "cache/latest/bin/cmake"));
    toolchain_set_source("-o/tmp/x", hex, "");
    EXPECT_EQ(toolchain_install(2, nullptr, error, sizeof error, Progress::record, &p), 0);
    EXPECT_NE(std::string(error).find("bad address"), std::string::npos) << error;

    // The update check: installed v1.2 against each release tag.
    struct Case {
        const char* record;
        int update;
        const char* latest;
    };
    const Case cases[] = {
        {R"({"tag_name":"1.10","name":"x"})", 1, "1.10"},
        {R"({"tag_name":"v1.2"})", 0, "v1.2"},
        {R"({"tag_name": "9.9"})", 0, ""},
    };
    for (const Case& c : cases) {
        write_text(dir / "served/latest.json", c.record);
        toolchain_set_source(nullptr, nullptr, ("file://" + (dir / "served/latest.json").string()).c_str());
        char installed[64] = "", latest[64] = "";
        EXPECT_EQ(toolchain_update_available(installed, 64, latest, 64), c.update) << c.record;
        EXPECT_STREQ(installed, "v1.2");
        EXPECT_STREQ(latest, c.latest);
        EXPECT_FALSE(fs::exists(dir / "cache/dl/latest.json"));
    }
    // A manifest whose version has a blank after the colon counts as none.
    write_text(dir / "cache/latest/mossgate-toolchain.json", R"({"version": "1.0"})");
    char installed[64] = "", latest[64] = "";
    EXPECT_EQ(toolchain_update_available(installed, 64, latest, 64), 0);
    EXPECT_STREQ(installed, "");
}

}  // namespace
