#include "launcher/core/pads.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

namespace {

struct PadSlot {
    uint32_t instance_id;
    SDL_GameController* pad;
    int32_t gyro_enabled;
};

PadSlot g_slots[kPadSlots];
// What the last refresh listed, for the pages that show the pads.
PadInfo g_listed[kPadSlots];
int g_listed_count = 0;

// SDL 2 numbers fewer buttons than the 26 a slot can report.
constexpr int kButtons = SDL_CONTROLLER_BUTTON_MAX < 26 ? SDL_CONTROLLER_BUTTON_MAX : 26;
constexpr int kIdleAxis = 7999;

void slot_close(PadSlot& s) {
    if (!s.pad) return;
    if (s.gyro_enabled) SDL_GameControllerSetSensorEnabled(s.pad, SDL_SENSOR_GYRO, SDL_FALSE);
    SDL_GameControllerClose(s.pad);
    s = PadSlot{};
}

void copy_text(char* out, size_t size, const char* text) {
    std::snprintf(out, size, "%s", text ? text : "");
}

}  // namespace

int lkt_pad_slot_find(uint32_t id) {
    for (int i = 0; i < kPadSlots; ++i)
        if (g_slots[i].pad && g_slots[i].instance_id == id) return i;
    return -1;
}

int lkt_pads_refresh(PadInfo* items, int capacity, bool gyro_wanted) {
    if (!items || capacity < 1) return 0;
    const int limit = capacity < kPadSlots ? capacity : kPadSlots;
    std::memset(items, 0, sizeof(PadInfo) * static_cast<size_t>(limit));
    bool listed_slot[kPadSlots] = {};
    int count = 0;
    const int joysticks = SDL_NumJoysticks();
    for (int j = 0; j < joysticks && count < limit; ++j) {
        if (!SDL_IsGameController(j)) continue;
        const SDL_JoystickID jid = SDL_JoystickGetDeviceInstanceID(j);
        if (jid < 0) continue;
        PadInfo& info = items[count++];
        info.instance_id = static_cast<uint32_t>(jid);
        const char* name = SDL_GameControllerNameForIndex(j);
        copy_text(info.name, sizeof info.name, name && name[0] ? name : "Gamepad");
        SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(j), info.guid, sizeof info.guid);

        int slot = lkt_pad_slot_find(info.instance_id);
        if (slot < 0) {
            for (int i = 0; i < kPadSlots; ++i) {
                if (g_slots[i].pad) continue;
                SDL_GameController* pad = SDL_GameControllerOpen(j);
                if (!pad) break;
                g_slots[i] = PadSlot{info.instance_id, pad, 0};
                slot = i;
                char* mapping = SDL_GameControllerMapping(pad);
                std::fprintf(stderr, "[launcher] gamepad opened: id=%u name=\"%s\" guid=%s mapping=\"%s\"\n",
                             info.instance_id, info.name, info.guid[0] ? info.guid : "unknown",
                             mapping ? mapping : "");
                SDL_free(mapping);
                break;
            }
        }
        if (slot < 0) continue;  // all slots taken: listed without one
        listed_slot[slot] = true;
        PadSlot& s = g_slots[slot];
        if (gyro_wanted) {
            if (!s.gyro_enabled && SDL_GameControllerHasSensor(s.pad, SDL_SENSOR_GYRO) &&
                SDL_GameControllerSetSensorEnabled(s.pad, SDL_SENSOR_GYRO, SDL_TRUE) == 0)
                s.gyro_enabled = 1;
        } else if (s.gyro_enabled) {
            SDL_GameControllerSetSensorEnabled(s.pad, SDL_SENSOR_GYRO, SDL_FALSE);
            s.gyro_enabled = 0;
        }
        if (s.gyro_enabled) {
            float v[3] = {};
            if (SDL_GameControllerGetSensorData(s.pad, SDL_SENSOR_GYRO, v, 3) == 0) {
                info.gyro_reading = v[2];
                info.has_gyro_reading = 1;
            }
        }
    }
    // A pad beyond the listing limit keeps its slot only while it is listed;
    // slots of pads no longer listed are closed.
    for (int i = 0; i < kPadSlots; ++i)
        if (g_slots[i].pad && !listed_slot[i]) slot_close(g_slots[i]);
    std::memcpy(g_listed, items, sizeof(PadInfo) * static_cast<size_t>(count));
    g_listed_count = count;
    return count;
}

const PadInfo* lkt_pads_listed(int* count) {
    if (count) *count = g_listed_count;
    return g_listed;
}

bool lkt_pad_is_idle(uint32_t id) {
    const int slot = lkt_pad_slot_find(id);
    if (slot < 0) return true;
    SDL_GameController* pad = g_slots[slot].pad;
    for (int b = 0; b < kButtons; ++b)
        if (SDL_GameControllerGetButton(pad, static_cast<SDL_GameControllerButton>(b))) return false;
    for (int a = 0; a < 6; ++a) {
        const int v = SDL_GameControllerGetAxis(pad, static_cast<SDL_GameControllerAxis>(a));
        if (v < -kIdleAxis || v > kIdleAxis) return false;
    }
    return true;
}

uint32_t lkt_pad_buttons_down(uint32_t id) {
    const int slot = lkt_pad_slot_find(id);
    if (slot < 0) return 0;
    uint32_t bits = 0;
    for (int b = 0; b < kButtons; ++b)
        if (SDL_GameControllerGetButton(g_slots[slot].pad, static_cast<SDL_GameControllerButton>(b)))
            bits |= 1u << b;
    return bits;
}

bool lkt_pad_slot_gyro_enabled(int slot) {
    return slot >= 0 && slot < kPadSlots && g_slots[slot].pad && g_slots[slot].gyro_enabled;
}

void lkt_pads_close() {
    for (PadSlot& s : g_slots) slot_close(s);
    g_listed_count = 0;
}
