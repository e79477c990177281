// The in-game save-state browser over 13 slots (01-12 and QUICK) with a
// thumbnail of each, and the ".thumb" files beside the state files.
#pragma once

#include <cstdint>

constexpr int kSlotMenuSlots = 13;
constexpr int kSlotThumbWidth = 128;
constexpr int kSlotThumbHeight = 112;
constexpr int kSlotMenuWidth = 512;
constexpr int kSlotMenuHeight = 448;
constexpr int kSlotScreenshotCapacity = 262144;

using SlotScreenshotProvider = int (*)(uint32_t* pixels, int capacity, int* width, int* height);

bool slot_menu_try_open(uint32_t buttons);
bool slot_menu_is_open();
uint32_t slot_menu_close();
uint32_t slot_menu_filter_buttons(uint32_t buttons);
void slot_menu_pad_input(uint32_t buttons, uint32_t now_ms);
void slot_menu_key(int key, int repeat);
int slot_menu_move(int step);
void slot_menu_activate(int save);
int slot_menu_get_canvas(const uint32_t** pixels, int* width, int* height);
// Remembers the frame's picture for the next save's thumbnail; it is scaled
// only when the browser opens or a save comes, so `pixels` must hold the
// picture unchanged until the next capture (the frame loop's frame buffer).
void slot_thumb_capture_frame(const uint32_t* pixels, int width, int height);
void slot_menu_set_screenshot_provider(SlotScreenshotProvider provider);
bool slot_save_with_thumbnail(int slot);
void slot_thumbs_load();
void slot_thumb_scale(const uint32_t* pixels, int width, int height);
bool slot_file_exists(int slot);

// Read-outs for the host and tests.
int slot_menu_cursor();
const char* slot_menu_message();
bool slot_thumb_valid(int slot);
const uint32_t* slot_thumb_pixels(int slot);
