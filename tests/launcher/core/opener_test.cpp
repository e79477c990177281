#include "launcher/core/opener.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

TEST(Opener, OnlyWebAddressesPass) {
    const struct {
        const char* url;
        bool web;
    } cases[] = {
        {"https://example.org/mod", true},
        {"HTTP://example.org", true},
        {"http://example.org/a?b=c#d", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"steam://run/1", false},
        {" https://example.org", false},
        {"https://example.org/a b", false},
        {"https://example.org/\t", false},
        {"https://example.org/\x7f", false},
        {"https://", false},
        {"https:///path", false},
        {"", false},
        {nullptr, false},
    };
    for (const auto& c : cases) EXPECT_EQ(lkt_url_is_web(c.url), c.web) << (c.url ? c.url : "(null)");
}

TEST(Opener, FileUrlsArePercentEncoded) {
    const struct {
        const char* path;
        const char* url;
    } cases[] = {
        {"/home/p/assets/shaders", "file:///home/p/assets/shaders"},
        {"/home/p/my shaders/#1", "file:///home/p/my%20shaders/%231"},
        {"/tmp/caf\xc3\xa9", "file:///tmp/caf%C3%A9"},
        {"C:\\Games\\x y", "file:///C:/Games/x%20y"},
        {"\\\\server\\share\\dir", "file://server/share/dir"},
        {"relative/dir", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(lkt_path_to_file_url(c.path), c.url) << c.path;
}

TEST(Opener, HookAnswersAndFoldersMustExist) {
    std::vector<std::string> seen;
    lkt_open_url_set_hook(
        [](const char* url, void* user) {
            static_cast<std::vector<std::string>*>(user)->push_back(url);
            return true;
        },
        &seen);
    TempDir dir;
    EXPECT_TRUE(lkt_open_folder(dir.path().c_str()));
    EXPECT_FALSE(lkt_open_folder(dir.file("missing").c_str()));
    EXPECT_FALSE(lkt_open_url(""));
    lkt_open_url_set_hook(nullptr, nullptr);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "file://" + dir.path());
}

}  // namespace
