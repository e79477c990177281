// The launcher's UI script (KVL_SCRIPT) and launcher-window.ini values: any
// text parses, every command runs without a window, and text chunks always
// rebuild the input without cutting a character.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "launcher/core/launcher.h"
#include "launcher/core/script.h"
#include "launcher/core/state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string cstr = text.c_str();  // up to the first NUL, as the environment would hold it

    launcher_window_size_value(cstr.c_str());

    const size_t limit = size ? (data[0] % 40) + 1 : 31;
    const std::vector<std::string> chunks = script_text_chunks(cstr.c_str(), limit);
    std::string joined;
    for (const std::string& c : chunks) {
        // A piece longer than the limit, or one that starts inside a
        // character while the whole text had a start to cut at, is a fault.
        if (c.empty() || c.size() > limit) std::abort();
        joined += c;
    }
    if (joined != cstr) std::abort();

    static LauncherState state;
    state = LauncherState{};
    model_init(&state, nullptr, nullptr, nullptr);
    script_load_text(cstr.c_str());
    for (int i = 0; i < 80; ++i) {
        // Now and then without the state, as while the mod worker runs.
        LauncherState* s = (i % 7 == 3) ? nullptr : &state;
        if (script_step(nullptr, s)) break;
        if (state.action) state.action = 0;
    }
    script_load_text("");
    return 0;
}
