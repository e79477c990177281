// Writes the code points the launcher takes from its Japanese face, one
// "U+XXXX-YYYY" range a line, for the build's font subset (pyftsubset
// --unicodes-file).
#include <cstdio>

#include "launcher/core/theme.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
        return 2;
    }
    std::FILE* f = std::fopen(argv[1], "w");
    if (!f) {
        std::fprintf(stderr, "[glyph_ranges] cannot write %s\n", argv[1]);
        return 1;
    }
    int n = 0;
    for (const ImWchar* r = theme_merge_ranges(); r[0] && r[1]; r += 2, ++n) std::fprintf(f, "U+%04X-%04X\n", r[0], r[1]);
    const bool ok = std::fclose(f) == 0 && n > 0;
    if (!ok) std::fprintf(stderr, "[glyph_ranges] writing %s failed\n", argv[1]);
    return ok ? 0 : 1;
}
