// Writes the Japanese glyph ranges the launcher's font atlas takes from its
// Japanese face (one "U+XXXX-YYYY" line each), for the build step that cuts
// that face down to them.
//   font_ranges OUT.txt
#include <imgui.h>
#include <unistd.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: font_ranges OUT.txt\n");
        return 2;
    }
    ImGui::CreateContext();
    const std::string out = argv[1];
    const std::string tmp = out + ".tmp";
    std::FILE* f = std::fopen(tmp.c_str(), "w");
    if (!f) {
        std::fprintf(stderr, "[font_ranges] cannot write %s\n", tmp.c_str());
        return 1;
    }
    for (const ImWchar* r = ImGui::GetIO().Fonts->GetGlyphRangesJapanese(); r[0]; r += 2)
        std::fprintf(f, "U+%04X-%04X\n", static_cast<unsigned>(r[0]), static_cast<unsigned>(r[1]));
    const bool ok = std::fflush(f) == 0 && fsync(fileno(f)) == 0;
    std::fclose(f);
    ImGui::DestroyContext();
    if (!ok || std::rename(tmp.c_str(), out.c_str()) != 0) {
        std::fprintf(stderr, "[font_ranges] cannot write %s\n", out.c_str());
        std::remove(tmp.c_str());
        return 1;
    }
    return 0;
}
