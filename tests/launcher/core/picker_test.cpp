#include "launcher/core/picker.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "launcher/core/state.h"
#include "tests/support/launcher_harness.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Sets an environment variable for one scope (null unsets it).
class EnvScope {
public:
    EnvScope(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        if (old) old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvScope() {
        if (old_)
            setenv(name_.c_str(), old_->c_str(), 1);
        else
            unsetenv(name_.c_str());
    }

private:
    std::string name_;
    std::optional<std::string> old_;
};

// What a completion received: nothing yet, null, or a path.
struct Outcome {
    int calls = 0;
    bool null = false;
    std::string path;
    PickerDone done() {
        return [this](const char* p) {
            ++calls;
            null = p == nullptr;
            path = p ? p : "";
        };
    }
};

void draw_browser(LauncherHarness& h) {
    h.frame([&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(760, 700));
        ImGui::Begin("picker", nullptr, ImGuiWindowFlags_NoDecoration);
        picker_builtin_draw(nullptr, h.theme(), false);
        h.settle_now();
        ImGui::End();
    });
}

// Opens the browser and draws it twice: the file field takes the keyboard
// focus on the second pass.
void open_and_draw(LauncherHarness& h, FileRequest r) {
    picker_open_builtin(nullptr, std::move(r));
    draw_browser(h);
    draw_browser(h);
}

// Clicks the item shown after `text`: the pass with the button down, the
// pass that releases it, and one more that shows the outcome.
void press(LauncherHarness& h, const std::string& text) {
    ASSERT_TRUE(h.click(text)) << text;
    draw_browser(h);
    draw_browser(h);
    draw_browser(h);
}

std::vector<std::string> entry_texts(const LauncherHarness& h) {
    std::vector<std::string> out;
    bool in_list = false;
    for (const auto& s : h.shown()) {
        if (s.text == "Home") {
            in_list = true;
            continue;
        }
        if (s.text == "File" || s.text == "Save as" || s.text == "Use this folder") break;
        if (in_list) out.push_back(s.text);
    }
    return out;
}

FileRequest request(int kind, std::vector<std::string> patterns, std::string description, Outcome* out) {
    FileRequest r;
    r.kind = kind;
    r.patterns = std::move(patterns);
    r.description = std::move(description);
    r.on_done = out->done();
    return r;
}

TEST(Picker, PatternRules) {
    const std::vector<std::string> sfc{"*.sfc"};
    const std::vector<std::string> any{"*"};
    const std::vector<std::string> bare{"*sfc", "README"};
    struct Case {
        const std::vector<std::string>* patterns;
        const char* path;
        bool suffix;     // picker_pattern_match
        bool extension;  // picker_native_extension_ok
    } cases[] = {
        {&sfc, "/roms/GAME.SFC", true, true},
        {&sfc, "/roms/game.sfc.bak", false, false},
        {&sfc, "/roms/game", false, false},
        {&any, "/roms/game.sfc.bak", true, true},
        {&bare, "/roms/gamesfc", true, false},  // suffix without a dot
        {&bare, "/roms/readme", true, false},   // a whole name, case-blind
        {&bare, "C:\\roms\\X.SFC", true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(picker_pattern_match(*c.patterns, c.path), c.suffix) << c.path;
        EXPECT_EQ(picker_native_extension_ok(*c.patterns, c.path), c.extension) << c.path;
    }
    EXPECT_TRUE(picker_pattern_match({}, "/x/anything"));
    EXPECT_TRUE(picker_native_extension_ok({}, "/x/anything"));
}

// A stand-in dialog program: records its arguments one per NUL-ended entry,
// prints the reply file and exits with the code in the code file.
class StubDialog {
public:
    explicit StubDialog(const char* name = "zenity")
        : path_env_("PATH", (dir_.path() + ":" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "")).c_str()),
          display_("DISPLAY", ":77"),
          driver_("SDL_VIDEODRIVER", nullptr) {
        const std::string script = dir_.file(name);
        // Shell built-ins only (and cat by its full path), so PATH may hold
        // nothing but this folder.
        write_text_file(script, "#!/bin/sh\n"
                                "d=${0%/*}\n"
                                "for a in \"$@\"; do printf '%s\\0' \"$a\"; done >> \"$d/argv\"\n"
                                "printf '\\n' >> \"$d/argv\"\n"
                                "[ -f \"$d/reply\" ] && /bin/cat \"$d/reply\"\n"
                                "code=0; [ -f \"$d/code\" ] && read code < \"$d/code\"\n"
                                "exit $code\n");
        chmod(script.c_str(), 0755);
    }
    void reply(const std::string& text, int code) {
        write_text_file(dir_.file("reply"), text);
        write_text_file(dir_.file("code"), std::to_string(code));
    }
    // Every run's arguments (argv[0] left out).
    std::vector<std::vector<std::string>> runs() const {
        std::vector<std::vector<std::string>> out;
        std::string all = read_text_file(dir_.file("argv"));
        std::vector<std::string> cur;
        std::string arg;
        for (size_t i = 0; i < all.size(); ++i) {
            if (all[i] == '\0') {
                cur.push_back(arg);
                arg.clear();
            } else if (all[i] == '\n' && arg.empty()) {
                out.push_back(cur);
                cur.clear();
            } else {
                arg += all[i];
            }
        }
        return out;
    }
    const TempDir& dir() const { return dir_; }

private:
    TempDir dir_;
    EnvScope path_env_;
    EnvScope display_;
    EnvScope driver_;
};

TEST(Picker, DialogArgumentsArriveWhole) {
    StubDialog stub;
    ASSERT_TRUE(picker_native_available());
    const std::string title = "-Mod \"quoted\" 'single' $(touch pwned) `id` ; rm -rf x";
    struct Case {
        int kind;
        std::vector<std::string> expect;
    } cases[] = {
        {kPickerOpen,
         {"--file-selection", "--title=" + title, "--file-filter=ROM a/b | *.[sS][fF][cC] *.[sS][mM][cC]"}},
        {kPickerSave,
         {"--file-selection", "--save", "--confirm-overwrite", "--title=" + title,
          "--file-filter=ROM a/b | *.[sS][fF][cC] *.[sS][mM][cC]"}},
        {kPickerFolder, {"--file-selection", "--directory", "--title=" + title}},
    };
    for (const Case& c : cases) {
        stub.reply("", 1);
        Outcome out;
        FileRequest r = request(c.kind, {"*.sfc", "*.smc"}, "ROM a|b", &out);
        r.title = title;
        picker_run_request(nullptr, std::move(r));
        EXPECT_EQ(out.calls, 1);
        EXPECT_TRUE(out.null);  // exit 1 is a cancel
        auto runs = stub.runs();
        ASSERT_FALSE(runs.empty());
        EXPECT_EQ(runs.back(), c.expect) << c.kind;
        EXPECT_FALSE(picker_builtin_is_open());
    }
    EXPECT_FALSE(file_exists(stub.dir().file("pwned")));
    EXPECT_FALSE(file_exists("pwned"));
}

TEST(Picker, KdialogArgumentsKeepPositionalsAfterDoubleDash) {
    StubDialog stub("kdialog");
    EnvScope only_stub("PATH", stub.dir().path().c_str());
    stub.reply("", 1);
    Outcome out;
    FileRequest r = request(kPickerOpen, {"*.sfc"}, "-ROM", &out);
    r.title = "-t";
    picker_run_request(nullptr, std::move(r));
    ASSERT_EQ(stub.runs().size(), 1u);
    EXPECT_EQ(stub.runs()[0],
              (std::vector<std::string>{"--title=-t", "--getopenfilename", "--", ".", "*.[sS][fF][cC]|-ROM"}));
    EXPECT_TRUE(out.null);
}

TEST(Picker, NativeResults) {
    StubDialog stub;
    TempDir files;
    write_text_file(files.file("GAME.SFC"), "x");
    const std::string long_path = "/" + std::string(kPickerPathLimit + 10, 'a') + ".sfc";
    struct Case {
        const char* name;
        std::string reply;
        int code;
        bool null;
        std::string path;
        bool builtin;
    } cases[] = {
        {"picked", files.file("GAME.SFC") + "\n", 0, false, files.file("GAME.SFC"), false},
        {"wrong type is a cancel", files.file("game.sfc.bak") + "\n", 0, true, "", false},
        {"empty reply is a cancel", "\n", 0, true, "", false},
        {"cancelled", "", 1, true, "", false},
        {"path too long", long_path + "\n", 0, true, "", false},
        {"program failed", "", 5, false, "", true},
    };
    for (const Case& c : cases) {
        stub.reply(c.reply, c.code);
        Outcome out;
        testing::internal::CaptureStderr();
        picker_run_request(nullptr, request(kPickerOpen, {"*.sfc"}, "SNES ROM", &out));
        const std::string err = testing::internal::GetCapturedStderr();
        if (c.builtin) {
            EXPECT_EQ(out.calls, 0) << c.name;
            EXPECT_TRUE(picker_builtin_is_open()) << c.name;
            EXPECT_TRUE(picker_native_failed()) << c.name;
            picker_builtin_finish(nullptr);
            EXPECT_EQ(out.calls, 1) << c.name;
            continue;
        }
        EXPECT_EQ(out.calls, 1) << c.name;
        EXPECT_EQ(out.null, c.null) << c.name;
        EXPECT_EQ(out.path, c.path) << c.name;
        if (c.path.empty() && c.reply.size() > kPickerPathLimit) {
            EXPECT_NE(err.find("[picker]"), std::string::npos);
        }
    }
    // The rejected type was reported with a warning box through the same
    // program, its text in one argument.
    bool warned = false;
    for (const auto& run : stub.runs())
        if (!run.empty() && run[0] == "--warning") warned = run.back().rfind("--text=That file type", 0) == 0;
    EXPECT_TRUE(warned);
}

TEST(Picker, WithoutDisplayOrRealDriverTheBrowserOpens) {
    StubDialog stub;
    stub.reply("/x.sfc\n", 0);
    struct Case {
        const char* display;
        const char* driver;
    } cases[] = {{nullptr, nullptr}, {":77", "dummy"}, {":77", "offscreen"}};
    for (const Case& c : cases) {
        EnvScope d("DISPLAY", c.display);
        EnvScope w("WAYLAND_DISPLAY", nullptr);
        EnvScope v("SDL_VIDEODRIVER", c.driver);
        EXPECT_FALSE(picker_native_available());
        Outcome out;
        picker_run_request(nullptr, request(kPickerOpen, {}, "", &out));
        EXPECT_TRUE(picker_builtin_is_open());
        EXPECT_EQ(out.calls, 0);
        picker_builtin_finish(nullptr);
    }
    EXPECT_TRUE(stub.runs().empty());
}

TEST(Picker, StartFolder) {
    TempDir home, games;
    write_text_file(games.file("game.sfc"), "x");
    EnvScope h("HOME", home.path().c_str());
    EnvScope a("RECOMP_APPIMAGE_PATH", nullptr);
    auto state = std::make_unique<LauncherState>();
    EXPECT_EQ(picker_start_folder(nullptr, games.path().c_str()), games.path());
    EXPECT_EQ(picker_start_folder(nullptr, "/no/such/place"), home.path());
    std::snprintf(state->game_path, sizeof state->game_path, "%s", games.file("game.sfc").c_str());
    EXPECT_EQ(picker_start_folder(state.get(), ""), games.file("game.sfc"));
    {
        EnvScope app("RECOMP_APPIMAGE_PATH", (games.path() + "/App.AppImage").c_str());
        EXPECT_EQ(picker_start_folder(nullptr, ""), games.path());
    }

    // A default path naming a file starts in its folder with the file in the
    // field, except when choosing a folder.
    for (int kind : {kPickerOpen, kPickerSave, kPickerFolder}) {
        Outcome out;
        FileRequest r = request(kind, {}, "", &out);
        r.default_path = games.file("game.sfc");
        picker_open_builtin(nullptr, std::move(r));
        EXPECT_EQ(std::string(picker_builtin().folder), games.path());
        EXPECT_EQ(std::string(picker_builtin().file), kind == kPickerFolder ? "" : games.file("game.sfc"));
        picker_builtin_finish(nullptr);
    }
}

class PickerBrowser : public testing::Test {
protected:
    void SetUp() override {
        home_env_.emplace("HOME", home_.path().c_str());
        fs::create_directories(root_.file("Beta"));
        fs::create_directories(root_.file("alpha"));
        write_text_file(root_.file("zeta.SFC"), "z");
        write_text_file(root_.file("Able.sfc"), "a");
        write_text_file(root_.file("notes.txt"), "n");
        // A link to a folder lists as a folder; a broken link not at all.
        fs::create_directory_symlink(root_.file("alpha"), root_.file("link-to-alpha"));
        fs::create_symlink(root_.file("missing.sfc"), root_.file("broken.sfc"));
    }
    void TearDown() override {
        if (picker_builtin_is_open()) picker_builtin_finish(nullptr);
    }
    FileRequest at_root(int kind, std::vector<std::string> patterns, std::string description) {
        FileRequest r = request(kind, std::move(patterns), std::move(description), &out_);
        r.default_path = root_.path();
        return r;
    }
    LauncherHarness h_;
    TempDir home_, root_;
    std::optional<EnvScope> home_env_;
    Outcome out_;
};

TEST_F(PickerBrowser, ListsFoldersFirstAndFiltersFiles) {
    struct Case {
        int kind;
        std::vector<std::string> patterns;
        std::vector<std::string> expect;
    } cases[] = {
        {kPickerOpen, {"*.sfc"}, {"[Folder] alpha", "[Folder] Beta", "[Folder] link-to-alpha", "Able.sfc", "zeta.SFC"}},
        {kPickerOpen, {}, {"[Folder] alpha", "[Folder] Beta", "[Folder] link-to-alpha", "Able.sfc", "notes.txt", "zeta.SFC"}},
        {kPickerFolder, {"*.sfc"}, {"[Folder] alpha", "[Folder] Beta", "[Folder] link-to-alpha"}},
    };
    for (const Case& c : cases) {
        open_and_draw(h_, at_root(c.kind, c.patterns, "SNES ROM"));
        EXPECT_EQ(entry_texts(h_), c.expect) << c.kind;
        EXPECT_TRUE(h_.showed("Built-in browser (no desktop file-picker service required)"));
        EXPECT_TRUE(h_.showed("Showing: SNES ROM"));
        picker_builtin_finish(nullptr);
    }
}

TEST_F(PickerBrowser, NavigatesAndOpensAFile) {
    write_text_file(root_.file("alpha/inner.sfc"), "i");
    open_and_draw(h_, at_root(kPickerOpen, {"*.sfc"}, "SNES ROM"));
    press(h_, "[Folder] alpha");
    EXPECT_EQ(std::string(picker_builtin().folder), root_.file("alpha"));
    EXPECT_EQ(entry_texts(h_), std::vector<std::string>{"inner.sfc"});
    press(h_, "Up");
    EXPECT_EQ(std::string(picker_builtin().folder), root_.path());
    // "Home" stands right of "Up"; the child list that follows it hides its
    // rectangle from the harness.
    const ImRect up = h_.find("Up")->rect;
    h_.click_at(ImVec2(up.Max.x + h_.theme().gap + 41, up.GetCenter().y));
    draw_browser(h_);
    draw_browser(h_);
    EXPECT_EQ(std::string(picker_builtin().folder), home_.path());
    press(h_, "Up");
    press(h_, "Use selected file");  // nothing chosen yet
    EXPECT_TRUE(h_.showed("Select an existing file matching: SNES ROM"));
    EXPECT_EQ(out_.calls, 0);
    h_.frame([] {});  // a pass without the browser: the layout below is fresh
    picker_builtin_finish(nullptr);
    out_ = Outcome();

    open_and_draw(h_, at_root(kPickerOpen, {"*.sfc"}, ""));
    press(h_, "Able.sfc");
    EXPECT_EQ(std::string(picker_builtin().file), root_.file("Able.sfc"));
    press(h_, "Use selected file");
    EXPECT_EQ(out_.calls, 1);
    EXPECT_EQ(out_.path, root_.file("Able.sfc"));
    EXPECT_FALSE(picker_builtin_is_open());
}

TEST_F(PickerBrowser, TypedBareNameJoinsTheShownFolder) {
    TempDir elsewhere;
    const fs::path before = fs::current_path();
    fs::current_path(elsewhere.path());
    open_and_draw(h_, at_root(kPickerOpen, {"*.sfc"}, ""));
    ImGui::GetIO().AddInputCharactersUTF8("Able.sfc");
    draw_browser(h_);
    draw_browser(h_);
    press(h_, "Use selected file");
    fs::current_path(before);
    EXPECT_EQ(out_.calls, 1);
    EXPECT_EQ(out_.path, root_.file("Able.sfc"));
}

TEST_F(PickerBrowser, SaveArmsOverwriteAndEditingDisarms) {
    fs::create_directories(root_.file("saves/x"));
    write_text_file(root_.file("saves/x/out.srm"), "old");
    write_text_file(root_.file("saves/x/zz.srm"), "other");
    FileRequest r = at_root(kPickerSave, {"*.srm"}, "");
    r.default_path = root_.file("saves/x");
    open_and_draw(h_, std::move(r));
    ImGui::GetIO().AddInputCharactersUTF8("out.srm");
    draw_browser(h_);
    draw_browser(h_);
    press(h_, "Save here");
    EXPECT_EQ(out_.calls, 0);
    EXPECT_TRUE(h_.showed("That file already exists. Press Overwrite to replace it."));
    ASSERT_TRUE(h_.showed("Overwrite"));
    // Typing into the field disarms it again.
    ASSERT_TRUE(h_.click("Save as"));  // the field after the label
    draw_browser(h_);
    draw_browser(h_);
    ImGui::GetIO().AddInputCharactersUTF8("2");
    draw_browser(h_);
    EXPECT_TRUE(h_.showed("Save here"));
    EXPECT_EQ(std::string(picker_builtin().file), "out.srm2");
    // Back to the existing name through the listing: armed by a press, then
    // the second press saves.
    press(h_, "out.srm");
    press(h_, "Save here");
    EXPECT_EQ(out_.calls, 0);
    press(h_, "Overwrite");
    EXPECT_EQ(out_.calls, 1);
    EXPECT_EQ(out_.path, root_.file("saves/x/out.srm"));
}

TEST_F(PickerBrowser, SaveMessages) {
    struct Case {
        const char* typed;
        const char* message;
    } cases[] = {
        {"", "Type a file name to save as."},
        {"sub/", "Type a file name to save as."},
        {"missing/a.srm", "That folder does not exist."},
    };
    for (const Case& c : cases) {
        open_and_draw(h_, at_root(kPickerSave, {}, ""));
        ImGui::GetIO().AddInputCharactersUTF8(c.typed);
        draw_browser(h_);
        press(h_, "Save here");
        EXPECT_TRUE(h_.showed(c.message)) << c.typed;
        EXPECT_EQ(out_.calls, 0);
        picker_builtin_finish(nullptr);
        out_ = Outcome();
    }
    // A new name in an existing sub-folder is taken at once.
    open_and_draw(h_, at_root(kPickerSave, {}, ""));
    ImGui::GetIO().AddInputCharactersUTF8("alpha/new.srm");
    draw_browser(h_);
    press(h_, "Save here");
    EXPECT_EQ(out_.path, root_.file("alpha/new.srm"));
}

TEST_F(PickerBrowser, FolderKindAndCancel) {
    open_and_draw(h_, at_root(kPickerFolder, {}, ""));
    EXPECT_FALSE(h_.showed("File"));
    press(h_, "[Folder] alpha");
    press(h_, "Use this folder");
    EXPECT_EQ(out_.path, root_.file("alpha"));

    Outcome cancelled;
    open_and_draw(h_, request(kPickerOpen, {}, "", &cancelled));
    press(h_, "Cancel");
    EXPECT_EQ(cancelled.calls, 1);
    EXPECT_TRUE(cancelled.null);
    EXPECT_FALSE(picker_builtin_is_open());
    if (picker_builtin_is_open()) picker_builtin_finish(nullptr);  // cancelled must not outlive the browser
}

TEST_F(PickerBrowser, ReplacedRequestHearsCancel) {
    Outcome first, second;
    picker_open_builtin(nullptr, request(kPickerOpen, {}, "", &first));
    picker_open_builtin(nullptr, request(kPickerSave, {}, "", &second));
    EXPECT_EQ(first.calls, 1);
    EXPECT_TRUE(first.null);
    EXPECT_EQ(second.calls, 0);
    EXPECT_EQ(picker_builtin().kind, kPickerSave);
    picker_builtin_finish("/tmp/a");
    EXPECT_EQ(second.path, "/tmp/a");
    EXPECT_EQ(first.calls, 1);
}

TEST_F(PickerBrowser, OverlongPathIsACancel) {
    std::string deep = root_.path();
    while (deep.size() < kPickerPathLimit) deep += "/" + std::string(100, 'd');
    fs::create_directories(deep);
    FileRequest r = at_root(kPickerFolder, {}, "");
    r.default_path = deep;
    open_and_draw(h_, std::move(r));
    testing::internal::CaptureStderr();
    press(h_, "Use this folder");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out_.calls, 1);
    EXPECT_TRUE(out_.null);
    EXPECT_NE(err.find("[picker]"), std::string::npos);
}

TEST_F(PickerBrowser, CompletionMayOpenTheNextRequest) {
    Outcome next;
    FileRequest r = at_root(kPickerFolder, {}, "");
    r.on_done = [&](const char* p) {
        out_.path = p ? p : "";
        picker_open_builtin(nullptr, request(kPickerOpen, {}, "", &next));
    };
    open_and_draw(h_, std::move(r));
    press(h_, "Use this folder");
    EXPECT_EQ(out_.path, root_.path());
    EXPECT_TRUE(picker_builtin_is_open());
    EXPECT_EQ(picker_builtin().kind, kPickerOpen);
    EXPECT_EQ(next.calls, 0);
    picker_builtin_finish(nullptr);
    EXPECT_EQ(next.calls, 1);
}

TEST(Picker, SelfTestSwitch) {
    StubDialog stub;
    stub.reply("/games/a.sfc\n", 0);
    struct Case {
        const char* value;
        bool runs;
    } cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"false", false}, {"False", true}, {"1", true}};
    for (const Case& c : cases) {
        EnvScope e("LANTERNKIT_PICKER_SELFTEST", c.value);
        testing::internal::CaptureStdout();
        EXPECT_EQ(picker_selftest(), c.runs) << (c.value ? c.value : "(unset)");
        const std::string out = testing::internal::GetCapturedStdout();
        if (c.runs)
            EXPECT_EQ(out, "[picker-selftest] native_available=1\n[picker-selftest] result=1 path=[/games/a.sfc]\n"
                           "[picker-selftest] builtin_fallback=no\n");
        else
            EXPECT_EQ(out, "");
    }
}

}  // namespace
