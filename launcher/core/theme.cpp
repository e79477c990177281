#include "launcher/core/theme.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "launcher/core/emoji.h"
#include "launcher/core/emoji_sprites.h"

static_assert(sizeof(ImWchar) == 2, "the launcher's glyph ranges are 16-bit");

namespace {

// The 13 colours bg .. text_dim of one family palette, 0..255; a negative
// red means "keep the default colour".
struct Palette {
    const char* prefix;
    int c[13][3];
};

const Palette kPalettes[] = {
    {"ps", {{10, 12, 20}, {16, 20, 31}, {18, 24, 38}, {28, 39, 64}, {22, 29, 46}, {33, 45, 69}, {40, 50, 72},
            {46, 125, 255}, {26, 90, 214}, {255, 255, 255}, {46, 125, 255}, {232, 236, 245}, {126, 138, 163}}},
    {"gba", {{12, 11, 23}, {21, 19, 37}, {24, 22, 42}, {37, 34, 63}, {30, 28, 51}, {41, 38, 69}, {52, 48, 83},
             {118, 109, 241}, {83, 74, 189}, {255, 255, 255}, {118, 109, 241}, {235, 234, 244}, {134, 130, 165}}},
    {"nds", {{9, 11, 14}, {15, 18, 22}, {19, 22, 26}, {29, 34, 40}, {24, 28, 33}, {34, 42, 49}, {52, 60, 68},
             {20, 201, 226}, {12, 141, 170}, {5, 11, 14}, {84, 146, 237}, {236, 240, 244}, {142, 152, 163}}},
    {"n64", {{19, 20, 22}, {27, 28, 31}, {25, 26, 29}, {37, 39, 43}, {32, 33, 37}, {45, 47, 52}, {52, 54, 60},
             {224, 58, 47}, {175, 37, 29}, {255, 255, 255}, {52, 115, 224}, {237, 238, 241}, {138, 142, 152}}},
    {"nes", {{13, 14, 16}, {22, 24, 27}, {25, 27, 30}, {38, 41, 46}, {32, 35, 39}, {44, 48, 54}, {51, 55, 61},
             {229, 50, 39}, {168, 30, 23}, {255, 255, 255}, {229, 50, 39}, {236, 236, 238}, {138, 142, 150}}},
    {"gbc", {{14, 10, 16}, {23, 16, 26}, {26, 18, 29}, {40, 27, 45}, {33, 23, 37}, {46, 32, 52}, {60, 41, 67},
             {219, 61, 157}, {164, 40, 115}, {255, 255, 255}, {-1, 0, 0}, {239, 234, 241}, {152, 138, 158}}},
    {"gb", {{11, 14, 8}, {18, 23, 13}, {21, 26, 15}, {31, 39, 22}, {25, 32, 18}, {36, 45, 25}, {46, 56, 32},
            {139, 172, 15}, {96, 130, 25}, {11, 14, 8}, {-1, 0, 0}, {233, 237, 224}, {139, 146, 121}}},
    {"ge", {{9, 12, 19}, {15, 21, 33}, {17, 24, 38}, {27, 39, 60}, {21, 29, 45}, {31, 44, 67}, {38, 52, 76},
            {23, 162, 230}, {14, 115, 179}, {255, 255, 255}, {23, 162, 230}, {233, 237, 245}, {127, 139, 164}}},
};

// Letters match in either case, everything else exactly.
bool key_starts_with(const char* key, const char* prefix) {
    for (; *prefix; ++prefix, ++key) {
        if (!*key) return false;
        unsigned char k = static_cast<unsigned char>(*key), p = static_cast<unsigned char>(*prefix);
        if (std::isalpha(p) ? std::tolower(k) != p : k != p) return false;
    }
    return true;
}

ImVec4 im(const ThemeColor& c) { return ImVec4(c.r, c.g, c.b, c.a); }

bool readable(const char* path) {
    if (!path || !path[0]) return false;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

std::string slashes(const char* s) {
    std::string out = s ? s : "";
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

const ImWchar kMainRanges[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0};
const ImWchar kSymbolRanges[] = {0x2000, 0x206F, 0x2190, 0x21FF, 0x2300, 0x23FF, 0x2460, 0x24FF, 0x25A0, 0x25FF,
                                 0x2600, 0x26FF, 0x2700, 0x27BF, 0x2B00, 0x2BFF, 0};

}  // namespace

LauncherTheme theme_default() {
    LauncherTheme t{};
    t.bg = {0.039f, 0.051f, 0.086f, 1};
    t.bg_glow = {0.071f, 0.09f, 0.145f, 1};
    t.panel = {0.078f, 0.102f, 0.157f, 1};
    t.panel_raised = {0.125f, 0.165f, 0.243f, 1};
    t.control = {0.106f, 0.137f, 0.208f, 1};
    t.control_hover = {0.145f, 0.188f, 0.278f, 1};
    t.border = {0.169f, 0.208f, 0.314f, 1};
    t.accent = {0.604f, 0.361f, 1, 1};
    t.accent_deep = {0.431f, 0.247f, 0.812f, 1};
    t.on_accent = {1, 1, 1, 1};
    t.heading = {0.604f, 0.361f, 1, 1};
    t.text = {0.925f, 0.933f, 0.965f, 1};
    t.text_dim = {0.529f, 0.565f, 0.659f, 1};
    t.ok = {0.275f, 0.89f, 0.608f, 1};
    t.warn = {0.961f, 0.698f, 0.235f, 1};
    t.focus = {0.22f, 0.882f, 0.902f, 1};
    t.scanline = {0, 0, 0, 0.18f};
    t.gap_tiny = 4;
    t.gap_small = 8;
    t.gap = 16;
    t.pad_window = 24;
    t.rounding_frame = 6;
    t.rounding_window = 14;
    t.font_size = 18;
    t.focus_ring_width = 2.5f;
    t.scanlines = 1;
    return t;
}

LauncherTheme theme_for_family(const char* key) {
    LauncherTheme t = theme_default();
    if (!key) return t;
    for (const Palette& p : kPalettes) {
        if (!key_starts_with(key, p.prefix)) continue;
        ThemeColor* colours = &t.bg;
        for (int i = 0; i < 13; ++i) {
            if (p.c[i][0] < 0) continue;
            // Stored to three decimals, as the default table is.
            auto q = [](int v) { return static_cast<float>(static_cast<int>(v / 255.0 * 1000 + 0.5)) / 1000.0f; };
            colours[i] = {q(p.c[i][0]), q(p.c[i][1]), q(p.c[i][2]), 1.0f};
        }
        return t;
    }
    return t;
}

std::string lkt_asset_path_in(const char* base, const char* name) {
    std::string n = slashes(name);
    if (!n.empty() && n[0] == '/') return n;
    if (n.size() > 2 && std::isalpha(static_cast<unsigned char>(n[0])) && n[1] == ':' && n[2] == '/') return n;
    std::string b = slashes(base);
    if (!b.empty() && !n.empty() && b.back() != '/') b += '/';
    return b + n;
}

std::string lkt_asset_path(const char* name) {
    static const std::string base = [] {
        char* p = SDL_GetBasePath();
        std::string s = p ? p : "";
        SDL_free(p);
        return s;
    }();
    return lkt_asset_path_in(base.c_str(), name);
}

LauncherFontPaths theme_find_fonts() {
    auto pick = [](const char* asset, std::initializer_list<const char*> system) {
        std::string p = lkt_asset_path(asset);
        if (readable(p.c_str())) return p;
        for (const char* s : system)
            if (readable(s)) return std::string(s);
        return std::string();
    };
    LauncherFontPaths f;
    f.main = pick("assets/fonts/LatoLatin-Regular.ttf", {"/usr/share/fonts/truetype/lato/Lato-Regular.ttf"});
    f.merge = pick("assets/fonts/NotoSansJP-Subset.ttf", {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"});
    f.symbols = pick("assets/fonts/NotoSansSymbols2-Regular.ttf",
                     {"/usr/share/fonts/truetype/noto/NotoSansSymbols2-Regular.ttf"});
    // The monochrome emoji sit above U+FFFF, out of reach of 16-bit glyph
    // ranges: that role has no font here (colour emoji come as sprites).
    return f;
}

void theme_build_fonts(const LauncherTheme& theme, float scale, const char* main_font, const char* merge_font,
                       const char* symbols_font, const char* emoji_font) {
    (void)emoji_font;  // no 16-bit range reaches the monochrome emoji
    ImGuiIO& io = ImGui::GetIO();
    const float s = scale > 0 ? scale : 1.0f;
    const float px = theme.font_size * s;
    ImFontAtlas* atlas = io.Fonts;
    atlas->Clear();

    ImFontConfig cfg;
    cfg.OversampleH = 2;
    cfg.OversampleV = 2;
    ImFont* main = nullptr;
    if (readable(main_font)) main = atlas->AddFontFromFileTTF(main_font, px, &cfg, kMainRanges);
    if (!main) {
        ImFontConfig def = cfg;
        def.SizePixels = px;
        main = atlas->AddFontDefault(&def);
    }
    if (readable(merge_font)) {
        ImFontConfig m = cfg;
        m.MergeMode = true;
        atlas->AddFontFromFileTTF(merge_font, px, &m, atlas->GetGlyphRangesJapanese());
    }
    if (readable(symbols_font)) {
        ImFontConfig m = cfg;
        m.MergeMode = true;
        m.PixelSnapH = true;
        atlas->AddFontFromFileTTF(symbols_font, px, &m, kSymbolRanges);
    }
    // Colour emoji: the sprites become glyphs of the main font, are packed
    // with it and then painted into the atlas's RGBA pixels.
    emoji_register_glyphs(atlas, main, px);
    atlas->Build();
    emoji_copy_glyphs(atlas);
    static bool said = false;
    if (!said) {
        said = true;
        std::fprintf(stderr, "[lkt] color emoji backend: %s; flags: %s\n", emoji_backend_name(),
                     emoji_flag_sheet_loaded() ? "bundled sheet" : "provider");
    }
    io.FontGlobalScale = 1.0f / s;
    io.FontDefault = main;
    // The renderer's copy of the atlas is stale now; without a renderer (the
    // headless tests) there is nothing to upload.
    if (io.BackendRendererName) {
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        ImGui_ImplOpenGL3_CreateFontsTexture();
    }

    ImGuiStyle style;
    ImGui::StyleColorsDark(&style);
    style.WindowPadding = ImVec2(theme.pad_window, theme.pad_window);
    style.WindowRounding = theme.rounding_window;
    style.ChildRounding = theme.rounding_window;
    style.ChildBorderSize = 1;
    style.FrameBorderSize = 1;
    style.FramePadding = ImVec2(theme.gap, theme.gap_small);
    style.ItemSpacing = ImVec2(theme.gap, theme.gap_small);
    style.FrameRounding = theme.rounding_frame;
    style.GrabRounding = theme.rounding_frame;
    ImVec4* c = style.Colors;
    c[ImGuiCol_Text] = im(theme.text);
    c[ImGuiCol_TextDisabled] = im(theme.text_dim);
    c[ImGuiCol_WindowBg] = im(theme.bg);
    c[ImGuiCol_ChildBg] = c[ImGuiCol_PopupBg] = c[ImGuiCol_ScrollbarBg] = im(theme.panel);
    c[ImGuiCol_Border] = c[ImGuiCol_Separator] = c[ImGuiCol_ScrollbarGrab] = im(theme.border);
    c[ImGuiCol_FrameBg] = c[ImGuiCol_Button] = im(theme.control);
    c[ImGuiCol_FrameBgHovered] = c[ImGuiCol_FrameBgActive] = c[ImGuiCol_ButtonHovered] = c[ImGuiCol_Header] =
        c[ImGuiCol_HeaderHovered] = c[ImGuiCol_ScrollbarGrabHovered] = im(theme.control_hover);
    c[ImGuiCol_ModalWindowDimBg] = ImVec4(0, 0, 0, 0.55f);
    c[ImGuiCol_TitleBg] = c[ImGuiCol_TitleBgActive] = c[ImGuiCol_TitleBgCollapsed] = im(theme.panel_raised);
    c[ImGuiCol_ButtonActive] = c[ImGuiCol_HeaderActive] = c[ImGuiCol_CheckMark] = im(theme.accent);
    // 1.86 names the navigation cursor NavHighlight; links are our own widget
    // and take the heading colour themselves.
    c[ImGuiCol_NavHighlight] = im(theme.focus);
    ImGui::GetStyle() = style;
}
