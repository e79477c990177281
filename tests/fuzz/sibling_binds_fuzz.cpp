// Input: the bytes of one binding file of a sibling console, read by every
// reader (input.ini, the PlayStation and NES keybinds.ini, input.cfg,
// settings.ini, runtime_prefs.ini) and written back once.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "launcher/bindings/gb_keys.h"
#include "launcher/bindings/genesis_input.h"
#include "launcher/bindings/n64_input.h"
#include "launcher/bindings/nes_keys.h"
#include "launcher/bindings/pad_store.h"
#include "launcher/bindings/psx_keys.h"

namespace {

std::string g_dir;

std::string fresh(const char* name, const uint8_t* data, size_t size) {
    if (g_dir.empty()) {
        char tmpl[] = "/tmp/sibling-fuzz-XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        g_dir = tmpl;
    }
    std::string path = g_dir + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Every write is flushed to disk: one format per input also writes.
    const int writer = size ? data[0] % 6 : 0;
    std::string p = fresh("input.ini", data, size);
    pad_store_reset_for_test();
    pad_store_open(&kPadSpecPsx, p.c_str());
    if (writer == 0) pad_store_set_source(&kPadSpecPsx, p.c_str(), "g", 0, 1, 0, 0);
    if (pad_store_device_count(&kPadSpecPsx, p.c_str()) > kPadStoreDevices) std::abort();
    p = fresh("n64.ini", data, size);
    pad_store_open(&kPadSpecN64, p.c_str());

    p = fresh("keybinds.ini", data, size);
    psx_keys_reset_for_test();
    psx_keys_load(p.c_str());
    for (int i = 0; i < kPsxKeyInputs; ++i) {
        int32_t k = psx_keys_get(p.c_str(), 0, i, 0);
        if (k < 0 || (k > 511 && (k < 513 || k > 517))) std::abort();
    }
    if (writer == 1) psx_keys_set(p.c_str(), 0, 0, 1, 4);

    p = fresh("input.cfg", data, size);
    n64_input_reset_for_test();
    n64_input_load(p.c_str());
    if (writer == 2) n64_input_write(p.c_str());

    p = fresh("nes.ini", data, size);
    nes_keys_reset_for_test();
    nes_keys_load(p.c_str());
    if (writer == 3) nes_keys_set(p.c_str(), 3, 7, 4);

    p = fresh("settings.ini", data, size);
    genesis_input_reset_for_test();
    genesis_input_load(p.c_str());
    if (writer == 4) genesis_key_set(p.c_str(), 1, 11, 4);

    p = fresh("runtime_prefs.ini", data, size);
    gb_keys_reset_for_test();
    gb_keys_load(p.c_str());
    // After duplicate resolution a key sits in one slot only.
    for (int a = 0; a < 16; ++a)
        for (int b = a + 1; b < 16; ++b) {
            int32_t x = gb_keys_get(p.c_str(), a / 2, a % 2), y = gb_keys_get(p.c_str(), b / 2, b % 2);
            if (x != 0 && x == y) std::abort();
        }
    if (writer == 5) gb_keys_set(p.c_str(), 0, 0, 9);
    return 0;
}
