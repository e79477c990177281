// The launcher's look: the theme record, its per-family palettes, the font
// atlas build and the asset path resolver.
#pragma once

#include <string>

struct ThemeColor {
    float r, g, b, a;
};

struct LauncherTheme {
    ThemeColor bg;
    ThemeColor bg_glow;
    ThemeColor panel;
    ThemeColor panel_raised;
    ThemeColor control;
    ThemeColor control_hover;
    ThemeColor border;
    ThemeColor accent;
    ThemeColor accent_deep;
    ThemeColor on_accent;
    ThemeColor heading;
    ThemeColor text;
    ThemeColor text_dim;
    ThemeColor ok;
    ThemeColor warn;
    ThemeColor focus;
    ThemeColor scanline;
    float gap_tiny;
    float gap_small;
    float gap;
    float pad_window;
    float rounding_frame;
    float rounding_window;
    float font_size;
    float focus_ring_width;
    int scanlines;
};

LauncherTheme theme_default();

// The default theme with the palette of a console family laid over it; the
// key is matched by its first characters (null gives the default).
LauncherTheme theme_for_family(const char* key);

// Rebuilds the font atlas and the style of the current ImGui context. The
// four paths are resolved font files; an empty or unreadable main font falls
// back to ImGui's own font, the others are skipped. Fonts are rasterised at
// font_size x scale and drawn with FontGlobalScale = 1 / scale. When the
// OpenGL back end is running its font texture is recreated; without a
// renderer only the atlas is built.
void theme_build_fonts(const LauncherTheme& theme, float scale, const char* main_font, const char* merge_font,
                       const char* symbols_font, const char* emoji_font);

// The four font files the launcher uses: assets/fonts/ beside the program
// first, then the system's copies. A role with no file gives "".
struct LauncherFontPaths {
    std::string main;
    std::string merge;
    std::string symbols;
    std::string emoji;
};
LauncherFontPaths theme_find_fonts();

// An absolute name unchanged (backslashes turned into slashes); otherwise
// the name joined to the program's base folder.
std::string lkt_asset_path(const char* name);

// The same rule with the base folder given (SDL's base path in the program).
std::string lkt_asset_path_in(const char* base, const char* name);
