#include "coproc/coproc.h"

#include <cstddef>

#include "coproc/cx4.h"
#include "coproc/dsp1.h"
#include "coproc/sa1.h"
#include "coproc/sdd1.h"
#include "coproc/superfx.h"

namespace {

void (*g_notice)(const char*) = nullptr;
int (*g_capture_enabled)() = nullptr;
CoprocCostFn g_record_cost = nullptr;
void (*g_rom_map_changed)() = nullptr;

}  // namespace

void coproc_register_all() {
    // One line per chip; each installs its own table for its board kinds.
    superfx_register();
    cx4_register();
    dsp1_register();
    sa1_register();
    sdd1_register();
}

void coproc_set_notice_hook(void (*notice)(const char* text)) { g_notice = notice; }

void coproc_notice(const char* text) {
    if (g_notice != nullptr && text != nullptr) g_notice(text);
}

void coproc_set_cost_hook(int (*capture_enabled)(), CoprocCostFn record) {
    g_capture_enabled = capture_enabled;
    g_record_cost = record;
}

bool coproc_capture_enabled() { return g_capture_enabled != nullptr && g_record_cost != nullptr && g_capture_enabled() != 0; }

void coproc_record_cost(uint8_t processor, uint32_t address, uint8_t mx, uint8_t emulation, uint32_t cycles) {
    if (g_record_cost != nullptr) g_record_cost(processor, address, mx, emulation, cycles);
}

void coproc_set_rom_map_hook(void (*changed)()) { g_rom_map_changed = changed; }

void coproc_rom_map_changed() {
    if (g_rom_map_changed != nullptr) g_rom_map_changed();
}
