/*
 * Checks which addresses count as web links, how paths become file URLs, and which names in a
 * mod's author line can be clicked. Most checks call the helper with a table of inputs. The author
 * line is drawn in a headless window and clicked, with the URL opener swapped for a recorder, so
 * the result is the list of addresses that would have been opened.
 */
#include "launcher/pages/links.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/pages/file_url.h"
#include "launcher/pages/mods_page.h"
#include "mods/provider.h"
#include "tests/support/launcher_harness.h"
#include "tests/support/temp_dir.h"

namespace {

// Shared by the tests of this file, since the recorder is a plain function with nowhere else to
// store; OpenerScope empties it first.
std::vector<std::string> g_opened;
int record_open(const char* url) {
    g_opened.push_back(url);
    return 0;
}

// Keeps the recorder installed for one scope. Passing nullptr at the end detaches it even when an
// ASSERT leaves the test early.
struct OpenerScope {
    OpenerScope() {
        g_opened.clear();
        lkt_set_url_opener_for_test(record_open);
    }
    ~OpenerScope() { lkt_set_url_opener_for_test(nullptr); }
};

}  // namespace

TEST(Links, WebAllowList) {
    const struct {
        const char* url;
        bool web;
    } cases[] = {
        {"https://example.org/mods", true}, {"HTTP://example.org", true},  {"http://a", true},
        {"https://", false},                {"file:///etc/passwd", false}, {"javascript:alert(1)", false},
        {"steam://run/1", false},           {" https://example.org", false}, {"https://exa mple.org", false},
        {"https://example.org/\n", false},  {"https://example.org/\x7f", false}, {"", false},
        {"httpsx://example.org", false},    {"ftp://example.org", false},
    };
    for (const auto& c : cases) EXPECT_EQ(lkt_url_is_web(c.url), c.web) << c.url;
    EXPECT_FALSE(lkt_url_is_web(nullptr));
}

TEST(Links, FileUrls) {
    // A drive colon survives only before a separator: "C:\\Games" keeps it, while a bare "C:"
    // gives C%3A. Other bytes are escaped one by one, so the two UTF-8 bytes of the accented
    // letter become %C3%BA.
    const struct {
        const char* path;
        const char* url;
    } cases[] = {
        {"C:\\Games\\Mods\\Pack 1", "file:///C:/Games/Mods/Pack%201"},
        {"\\\\server\\share\\msu", "file://server/share/msu"},
        {"C:", "file:///C%3A"},
        {"/home/ana/m\xc3\xbasica", "file:///home/ana/m%C3%BAsica"},
        {"/a/./b/../c", "file:///a/c"},
        {"/tmp/x:y #1", "file:///tmp/x%3Ay%20%231"},
        {"//host/share", "file://host/share"},
        {"", "file:///"},
    };
    for (const auto& c : cases) EXPECT_EQ(lkt_path_to_file_url(c.path), c.url) << c.path;

    TempDir dir;
    std::string url, error;
    EXPECT_TRUE(lkt_folder_url(dir.path().c_str(), &url, &error));
    EXPECT_EQ(url, lkt_path_to_file_url(dir.path().c_str()));
    EXPECT_EQ(error, "");
    // url still holds the address from the success above, so the empty string checked below shows
    // that a failure clears it.
    write_text_file(dir.file("plain"), "x");
    EXPECT_FALSE(lkt_folder_url(dir.file("plain").c_str(), &url, &error));
    EXPECT_EQ(error, "The selected folder does not exist.");
    EXPECT_EQ(url, "");
    EXPECT_FALSE(lkt_folder_url(dir.file("missing").c_str(), &url, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(lkt_folder_url("", &url, &error));
    EXPECT_EQ(error, "No folder selected.");
}

TEST(Links, AuthorLineLinksOnlyWebAddresses) {
    OpenerScope opener;
    ProviderLinkRecord links[3] = {};
    std::snprintf(links[0].name, sizeof links[0].name, "Bo");
    std::snprintf(links[0].url, sizeof links[0].url, "https://bo.example");
    std::snprintf(links[1].name, sizeof links[1].name, "Ana");
    std::snprintf(links[1].url, sizeof links[1].url, "https://ana.example");
    std::snprintf(links[2].name, sizeof links[2].name, "Cy");
    std::snprintf(links[2].url, sizeof links[2].url, "file:///etc/passwd");
    LauncherHarness h;
    auto draw = [&] {
        h.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(600, 200));
            ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration);
            page_mods_draw_author_line("Ana, Bo and Cy", links, 3, &h.theme());
            ImGui::End();
        });
    };
    draw();
    std::vector<std::string> shown;
    for (const auto& s : h.shown()) shown.push_back(s.text);
    // The earlier occurrence is linked first even though its link comes second.
    EXPECT_EQ(shown, (std::vector<std::string>{"by: ", "Ana", ", ", "Bo", " and ", "Cy"}));
    for (const char* name : {"Ana", "Bo", "Cy"}) {
        ASSERT_TRUE(h.click(name)) << name;
        draw();
        draw();
        draw();
    }
    // Cy is drawn like the others, but its file: address is not a web one, so that click adds
    // nothing.
    EXPECT_EQ(g_opened, (std::vector<std::string>{"https://ana.example", "https://bo.example"}));
}
