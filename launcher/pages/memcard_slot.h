// One memory-card slot of the dashboard's save card (consoles that save on
// memory cards): the card picture, its switch, name and used blocks, and
// the requests that pick an existing card image or create a new one.
#pragma once

#include <cstdint>

struct LauncherState;
struct LauncherTheme;

void page_draw_memcard_slot(LauncherState* state, const LauncherTheme* theme, int index);

// Set by the save card when its column is at least 180 px high.
void page_memcard_set_tall(bool tall);
// Bits set among the 15 low bits of the block mask.
int page_memcard_used_blocks(uint16_t mask);
// The slot's card name: the last element of the path, or "Memory Card N"
// when the path is empty or ends in a separator.
void page_memcard_name(const char* path, int index, char* out, int size);
// The picture's height: 108 in the normal layout; in the tall one half the
// width x 41/37, at most the height minus 110, kept within 92..200.
float page_memcard_picture_height(bool tall, float available_width, float available_height);
