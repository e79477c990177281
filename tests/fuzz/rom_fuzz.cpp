// Cartridge images from outside: header scoring, board detection, mirroring
// and SRAM sizing must take any bytes without reading or writing outside
// the image, and a loaded cartridge must map every bank safely.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "console/snes.h"
#include "runtime/entry.h"
#include "runtime/frame_runner.h"
#include "runtime/game_descriptor.h"

namespace {
const GameInfo kGame = [] {
    GameInfo info = {};
    info.game_key = "fuzz";
    info.run_frame = recomp_run_interp_frame;
    info.draw_frame = recomp_draw_from_journal;
    info.reset_frame_runner = recomp_reset_interp_frame;
    return info;
}();

// Keeps the reads below from being optimised away.
volatile uint8_t g_sink;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool bound = false;
    if (!bound) {
        recomp_bind_game_info(&kGame);
        bound = true;
    }
    Console* console = SnesInit(data, size);
    if (console == nullptr) return 0;
    // Every bank's first and last bytes, and a few in between.
    uint8_t sum = 0;
    for (uint32_t bank = 0; bank < 256; ++bank)
        for (uint32_t offset : {0x0000u, 0x7FFFu, 0x8000u, 0xFFFFu, 0x6000u})
            sum = (uint8_t)(sum + snes_read(console, bank << 16 | offset));
    g_sink = sum;
    return 0;
}
