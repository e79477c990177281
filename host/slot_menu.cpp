#include "host/slot_menu.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "host/osd.h"
#include "platform/file.h"
#include "runtime/state.h"

namespace {

constexpr int kThumbPixels = kSlotThumbWidth * kSlotThumbHeight;
constexpr uint32_t kButtonB = 0x001;
constexpr uint32_t kButtonSelect = 0x004;
constexpr uint32_t kButtonUp = 0x010;
constexpr uint32_t kButtonDown = 0x020;
constexpr uint32_t kButtonA = 0x100;
constexpr uint32_t kButtonX = 0x200;
constexpr uint32_t kButtonR = 0x800;
constexpr uint32_t kMenuChord = kButtonSelect | kButtonR;

struct SlotMenu {
    bool open = false;
    int cursor = 0;
    char message[48] = "";
    bool dirty = true;
    uint32_t thumbs[kSlotMenuSlots][kThumbPixels];
    bool thumb_valid[kSlotMenuSlots] = {};
    bool thumbs_loaded = false;
    uint32_t current[kThumbPixels];
    bool current_valid = false;
    // The last frame's picture, scaled into `current` only when a save or
    // the opening browser needs it (most frames are never saved).
    const uint32_t* captured = nullptr;
    int captured_width = 0;
    int captured_height = 0;
    uint32_t held = 0;
    uint32_t suppressed = 0;
    int repeat_direction = 0;
    uint32_t repeat_deadline = 0;
    SlotScreenshotProvider provider = nullptr;
    uint32_t screenshot[kSlotScreenshotCapacity];
    uint32_t canvas[kSlotMenuWidth * kSlotMenuHeight];
};

SlotMenu g;

void take_capture() {
    if (g.captured != nullptr) slot_thumb_scale(g.captured, g.captured_width, g.captured_height);
}

void set_message(const char* text) {
    std::snprintf(g.message, sizeof g.message, "%s", text);
    g.dirty = true;
}

void thumb_path(int slot, char* out, size_t capacity) {
    char state[192];
    state_build_slot_path(slot, state, sizeof state);
    std::snprintf(out, capacity, "%s.thumb", state);
}

void put32(uint8_t* at, uint32_t v) { std::memcpy(at, &v, 4); }
uint32_t get32(const uint8_t* at) {
    uint32_t v;
    std::memcpy(&v, at, 4);
    return v;
}

bool read_thumb(const char* path, uint32_t* pixels) {
    FILE* f = platform_open_regular(path, nullptr, nullptr);
    if (f == nullptr) return false;
    uint8_t header[12];
    bool ok = std::fread(header, 1, sizeof header, f) == sizeof header && std::memcmp(header, "STHB", 4) == 0 &&
              get32(header + 4) == kSlotThumbWidth && get32(header + 8) == kSlotThumbHeight;
    if (ok) ok = std::fread(pixels, sizeof(uint32_t), kThumbPixels, f) == static_cast<size_t>(kThumbPixels);
    std::fclose(f);
    return ok;
}

void write_thumb(const char* path, const uint32_t* pixels) {
    FILE* f = std::fopen(path, "wb");
    if (f == nullptr) return;
    uint8_t header[12];
    std::memcpy(header, "STHB", 4);
    put32(header + 4, kSlotThumbWidth);
    put32(header + 8, kSlotThumbHeight);
    std::fwrite(header, 1, sizeof header, f);
    std::fwrite(pixels, sizeof(uint32_t), kThumbPixels, f);
    std::fclose(f);
}

void render() {
    uint32_t* c = g.canvas;
    const int w = kSlotMenuWidth, h = kSlotMenuHeight;
    osd_fill_rect(c, w, h, 0, 0, w, h, 0xFF0F1118);
    osd_fill_rect(c, w, h, 0, 0, 512, 40, 0xFF171B25);
    osd_draw_text(c, w, h, 20, 12, "SAVE STATES", 0xFFFFD24D, 2);
    osd_draw_text(c, w, h, 384, 16, "SELECT+R MENU", 0xFFB8BDC8, 1);
    if (!g.thumbs_loaded) slot_thumbs_load();

    int first = g.cursor - 1;
    if (first < 0) first = 0;
    if (first > 10) first = 10;
    char line[64];
    std::snprintf(line, sizeof line, "%02d-%02d / %02d", first + 1, first + 3, kSlotMenuSlots);
    osd_draw_text(c, w, h, 20, 42, line, 0xFF7F8796, 1);

    for (int r = 0; r < 3; ++r) {
        int j = first + r;
        int y0 = 52 + 112 * r;
        bool selected = j == g.cursor;
        osd_fill_rect(c, w, h, 20, y0, 472, 106, selected ? 0xFF2B2830 : 0xFF191D27);
        osd_draw_rect_outline(c, w, h, 20, y0, 472, 106, selected ? 0xFFFFD24D : 0xFF303746);
        if (j == kStateQuickSlot)
            std::snprintf(line, sizeof line, "QUICK");
        else
            std::snprintf(line, sizeof line, "SLOT %02d", j + 1);
        osd_draw_text(c, w, h, 32, y0 + 14, line, selected ? 0xFFFFD24D : 0xFFE2E5EB, 1);

        bool exists = slot_file_exists(j);
        if (g.thumb_valid[j]) {
            for (int k = 0; k < 100; ++k) {
                int ty = k * kSlotThumbHeight / 100;
                for (int col = 0; col < 116; ++col) {
                    int tx = col * kSlotThumbWidth / 116;
                    int x = 108 + col, y = y0 + 3 + k;
                    if (x < w && y < h) c[y * w + x] = g.thumbs[j][ty * kSlotThumbWidth + tx] | 0xFF000000u;
                }
            }
        } else {
            osd_fill_rect(c, w, h, 108, y0 + 3, 116, 100, 0xFF242A35);
            osd_draw_text(c, w, h, 142, y0 + 46, exists ? "SAVED" : "NEW", exists ? 0xFF9AA3B2 : 0xFF707887, 1);
        }
        osd_draw_rect_outline(c, w, h, 108, y0 + 3, 116, 100, 0xFF3A4352);

        char date[32] = "NEW SLOT";
        if (exists) {
            char path[192];
            state_build_slot_path(j, path, sizeof path);
            struct stat st;
            if (stat(path, &st) == 0) {
                time_t when = st.st_mtime;
                struct tm local;
                if (localtime_r(&when, &local) != nullptr) std::strftime(date, sizeof date, "%Y-%m-%d %H:%M", &local);
            }
        }
        osd_draw_text(c, w, h, 242, y0 + 42, date, selected ? 0xFFFFFFFF : 0xFFB2B8C2, 1);
        if (selected) osd_draw_text(c, w, h, 420, y0 + 84, "SELECT", 0xFFFFD24D, 1);
    }

    osd_fill_rect(c, w, h, 0, 388, 512, 60, 0xFF171B25);
    osd_draw_button_glyph(c, w, h, 20, 398, 'A', 0xFF6BE06B);
    osd_draw_text(c, w, h, 44, 402, "LOAD", 0xFFE2E5EB, 1);
    osd_draw_button_glyph(c, w, h, 116, 398, 'X', 0xFF5FA8FF);
    osd_draw_text(c, w, h, 140, 402, "SAVE", 0xFFE2E5EB, 1);
    osd_draw_button_glyph(c, w, h, 212, 398, 'B', 0xFFFF6B6B);
    osd_draw_text(c, w, h, 236, 402, "BACK", 0xFFE2E5EB, 1);
    osd_draw_text(c, w, h, 316, 402, "UP DOWN SLOT", 0xFF7F8796, 1);
    osd_draw_text(c, w, h, 20, 422, "KEYS: ARROWS SLOT  X LOAD  S SAVE  ESC BACK  Q QUICK", 0xFFB8BDC8, 1);
    if (g.message[0] != '\0') osd_draw_text(c, w, h, 20, 436, g.message, 0xFFFFD24D, 1);
    g.dirty = false;
}

}  // namespace

bool slot_menu_try_open(uint32_t buttons) {
    uint32_t previous = g.held;
    g.held = buttons;
    if (g.open) return false;
    bool now = (buttons & kMenuChord) == kMenuChord;
    bool before = (previous & kMenuChord) == kMenuChord;
    if (!now || before) return false;
    // The picture behind the browser is the one its saves show.
    take_capture();
    g.open = true;
    g.message[0] = '\0';
    g.thumbs_loaded = false;
    g.repeat_direction = 0;
    g.dirty = true;
    return true;
}

bool slot_menu_is_open() { return g.open; }

uint32_t slot_menu_close() {
    g.open = false;
    g.suppressed = g.held;
    g.message[0] = '\0';
    g.repeat_direction = 0;
    g.dirty = true;
    return g.suppressed;
}

uint32_t slot_menu_filter_buttons(uint32_t buttons) {
    g.suppressed &= buttons;
    return buttons & ~g.suppressed;
}

void slot_menu_pad_input(uint32_t buttons, uint32_t now_ms) {
    uint32_t previous = g.held;
    g.held = buttons;
    if (!g.open) return;
    uint32_t pressed = buttons & ~previous;
    if (((buttons & kMenuChord) == kMenuChord && (pressed & kMenuChord)) || (pressed & kButtonB)) {
        slot_menu_close();
        return;
    }
    if (pressed & kButtonA) {
        slot_menu_activate(0);
        return;
    }
    if (pressed & kButtonX) {
        slot_menu_activate(1);
        return;
    }
    int direction = buttons & kButtonDown ? 1 : (buttons & kButtonUp ? -1 : 0);
    if (direction == 0) {
        g.repeat_direction = 0;
        return;
    }
    if (direction == g.repeat_direction) {
        if (static_cast<int32_t>(now_ms - g.repeat_deadline) >= 0) {
            g.repeat_deadline = now_ms + 90;
            slot_menu_move(direction);
        }
        return;
    }
    g.repeat_direction = direction;
    g.repeat_deadline = now_ms + 350;
    slot_menu_move(direction);
}

void slot_menu_key(int key, int repeat) {
    if (!g.open || repeat) return;
    if (key == 8 || key == 27) {
        slot_menu_close();
        return;
    }
    int slot = -1;
    if (key >= '1' && key <= '9') slot = key - '1';
    else if (key == '0') slot = 9;
    else if (key == '-') slot = 10;
    else if (key == '=') slot = 11;
    else if (key == 'q') slot = kStateQuickSlot;
    if (slot < 0) return;
    g.cursor = slot;
    g.message[0] = '\0';
    g.dirty = true;
}

int slot_menu_move(int step) {
    int cursor = g.cursor + step;
    while (cursor < 0) cursor += kSlotMenuSlots;
    while (cursor >= kSlotMenuSlots) cursor -= kSlotMenuSlots;
    g.cursor = cursor;
    g.message[0] = '\0';
    g.dirty = true;
    return cursor;
}

void slot_menu_activate(int save) {
    state_create_save_dirs();
    char path[256];
    state_build_slot_path(g.cursor, path, sizeof path);
    bool quick = g.cursor == kStateQuickSlot;
    char text[48];
    if (save) {
        if (slot_save_with_thumbnail(g.cursor)) {
            if (quick) {
                set_message("QUICK STATE SAVED");
                osd_toast("Quick state saved", 2000);
            } else {
                std::snprintf(text, sizeof text, "SAVED SLOT %02d", g.cursor + 1);
                set_message(text);
                osd_toast_slot_saved(g.cursor);
            }
        } else if (quick) {
            set_message("QUICK SAVE FAILED");
        } else {
            std::snprintf(text, sizeof text, "SAVE FAILED: SLOT %02d", g.cursor + 1);
            set_message(text);
        }
        return;
    }
    if (!slot_file_exists(g.cursor)) {
        if (quick) {
            set_message("QUICK SLOT IS EMPTY");
            osd_toast("Quick slot is empty", 2000);
        } else {
            std::snprintf(text, sizeof text, "SLOT %02d IS EMPTY", g.cursor + 1);
            set_message(text);
            osd_toast_slot_empty(g.cursor);
        }
        return;
    }
    if (state_load_file(path)) {
        if (quick)
            osd_toast("Quick state loaded", 2000);
        else
            osd_toast_slot_loaded(g.cursor);
        slot_menu_close();
        return;
    }
    if (quick) {
        set_message("QUICK LOAD FAILED");
    } else {
        std::snprintf(text, sizeof text, "LOAD FAILED: SLOT %02d", g.cursor + 1);
        set_message(text);
    }
}

int slot_menu_get_canvas(const uint32_t** pixels, int* width, int* height) {
    if (!g.open) {
        if (pixels) *pixels = nullptr;
        if (width) *width = 0;
        if (height) *height = 0;
        return 0;
    }
    if (g.dirty) render();
    if (pixels) *pixels = g.canvas;
    if (width) *width = kSlotMenuWidth;
    if (height) *height = kSlotMenuHeight;
    return 1;
}

void slot_thumb_scale(const uint32_t* pixels, int width, int height) {
    for (int y = 0; y < kSlotThumbHeight; ++y) {
        const uint32_t* row = pixels + static_cast<size_t>(static_cast<int64_t>(height) * y / kSlotThumbHeight) * width;
        for (int x = 0; x < kSlotThumbWidth; ++x)
            g.current[y * kSlotThumbWidth + x] = row[static_cast<int64_t>(width) * x / kSlotThumbWidth] | 0xFF000000u;
    }
    g.current_valid = true;
    g.captured = nullptr;
}

void slot_thumb_capture_frame(const uint32_t* pixels, int width, int height) {
    if (g.open || pixels == nullptr || width <= 0 || height <= 0) return;
    g.captured = pixels;
    g.captured_width = width;
    g.captured_height = height;
}

void slot_menu_set_screenshot_provider(SlotScreenshotProvider provider) { g.provider = provider; }

bool slot_save_with_thumbnail(int slot) {
    state_create_save_dirs();
    char path[256];
    state_build_slot_path(slot, path, sizeof path);
    if (!state_save_file(path)) return false;
    take_capture();
    if (g.provider != nullptr) {
        int w = 0, h = 0;
        if (g.provider(g.screenshot, kSlotScreenshotCapacity, &w, &h) != 0 && w > 0 && h > 0 &&
            static_cast<int64_t>(w) * h <= kSlotScreenshotCapacity)
            slot_thumb_scale(g.screenshot, w, h);
    }
    if (slot < 0 || slot > kStateQuickSlot) return true;
    if (g.current_valid) {
        char thumb[256];
        thumb_path(slot, thumb, sizeof thumb);
        write_thumb(thumb, g.current);
    }
    slot_thumbs_load();
    g.dirty = true;
    return true;
}

void slot_thumbs_load() {
    for (int slot = 0; slot < kSlotMenuSlots; ++slot) {
        char path[256];
        thumb_path(slot, path, sizeof path);
        g.thumb_valid[slot] = read_thumb(path, g.thumbs[slot]);
    }
    g.thumbs_loaded = true;
}

bool slot_file_exists(int slot) {
    char path[256];
    state_build_slot_path(slot, path, sizeof path);
    struct stat st;
    return stat(path, &st) == 0 && st.st_size > 0;
}

int slot_menu_cursor() { return g.cursor; }
const char* slot_menu_message() { return g.message; }
bool slot_thumb_valid(int slot) { return slot >= 0 && slot < kSlotMenuSlots && g.thumb_valid[slot]; }
const uint32_t* slot_thumb_pixels(int slot) { return slot >= 0 && slot < kSlotMenuSlots ? g.thumbs[slot] : nullptr; }
