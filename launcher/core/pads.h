// The launcher's open gamepads: eight slots, refreshed once per frame, with
// idle and held-button queries for the binding capture.
#pragma once

#include <cstdint>

struct PadInfo {
    uint32_t instance_id;
    char name[64];
    char guid[40];
    int32_t has_gyro_reading;
    float gyro_reading;
};

constexpr int kPadSlots = 8;

// Lists up to min(capacity, 8) connected pads (items zeroed first), opening
// new ones into free slots and closing slots whose pad went away.
int lkt_pads_refresh(PadInfo* items, int capacity, bool gyro_wanted);
// The pads the last refresh listed (the back end refreshes once per frame);
// empty after lkt_pads_close.
const PadInfo* lkt_pads_listed(int* count);
// Slot index holding this pad, or -1.
int lkt_pad_slot_find(uint32_t instance_id);
// True when the pad has no slot, or no button is held and axes 0..5 lie
// within -7999..7999.
bool lkt_pad_is_idle(uint32_t instance_id);
// Bit i set when button i is held; 0 without a slot.
uint32_t lkt_pad_buttons_down(uint32_t instance_id);
// Whether the slot's gyro sensor is switched on (false for a free slot).
bool lkt_pad_slot_gyro_enabled(int slot);
void lkt_pads_close();
