// Colour emoji: finding emoji clusters in UTF-8 text (keycaps, flags,
// presentation selectors, skin tones, tag sequences, joined sequences) and
// drawing one cluster as an RGBA image at a pixel height, from the flag sheet
// when it has the flag, else from the system's colour-emoji font through
// FreeType, with HarfBuzz forming the sequence's glyph.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct EmojiImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;  // RGBA, straight alpha, width x height x 4
};

// Decodes one UTF-8 character: 1..4 bytes for a well-formed one, 0 for an
// empty input; a malformed or cut sequence (overlong forms and surrogates
// included) gives U+FFFD and 1.
int lkt_utf8_decode(const char* bytes, size_t length, uint32_t* code_point);

// Bytes of the emoji cluster that starts at `text` (joined parts not
// included), 0 when none starts here.
size_t emoji_cluster_length(const char* text, size_t length);
// The next cluster at or after byte `start`, joined parts (U+200D followed
// by another cluster) included.
bool emoji_find_cluster(const char* text, size_t length, size_t start, size_t* out_start, size_t* out_length);

// Draws the cluster `pixel_height` pixels high. False for empty input, a
// height below 1, or when neither the sheet nor the font can draw it.
bool emoji_rasterize(const char* text, size_t length, int pixel_height, EmojiImage* out);
void emoji_image_free(EmojiImage* image);

// The colour font back end, probed once ("😀" at 16 pixels).
bool emoji_backend_available();
// "freetype", or "none".
const char* emoji_backend_name();

// Loads the flag sheet: an RGBA picture of 26 x 26 cells (both sides at
// least 26 and divisible by 26), row = first letter of the region code,
// column = second. Replaces the previous sheet; false (and no sheet) when
// the picture is unusable.
bool emoji_flag_sheet_load(const char* path);
bool emoji_flag_sheet_loaded();
// Whether the sheet has a cell with any visible pixel for the letters (A..Z,
// either case).
bool emoji_flag_in_sheet(char first, char second);
