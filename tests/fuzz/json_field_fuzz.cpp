// Input: one byte giving the key's length, the key, then a JSON text (a
// release record or a pack manifest). Also compares
// version texts.
#include "host/toolchain.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    size_t key_length = data[0] % 16;
    if (key_length + 1 > size) return 0;
    std::string key(reinterpret_cast<const char*>(data + 1), key_length);
    std::string text(reinterpret_cast<const char*>(data + 1 + key_length), size - 1 - key_length);
    if (key.find('\0') != std::string::npos) return 0;
    for (size_t out_size : {1, 4, 64}) {
        char out[64];
        std::memset(out, 'z', sizeof out);
        bool found = json_string_field(text.c_str(), key.c_str(), out, out_size);
        size_t n = strnlen(out, out_size);
        // Always terminated inside the buffer; found means something was copied.
        if (n >= out_size || found != (n > 0)) std::abort();
    }
    size_t half = text.size() / 2;
    std::string a = text.substr(0, half), b = text.substr(half);
    a = a.c_str();
    b = b.c_str();
    // A text is never older than itself.
    if (toolchain_version_older(a.c_str(), a.c_str())) std::abort();
    toolchain_version_older(a.c_str(), b.c_str());
    return 0;
}
