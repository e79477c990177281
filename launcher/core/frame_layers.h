// The launcher frame's full-window layers (the background gradient with its
// accent band, and the scan-line overlay) as one textured rectangle each.
//
// Drawn as ImGui primitives, the gradient is three blended rectangles and
// the overlay hundreds of thin anti-aliased lines; a software rasteriser
// shades whole pixel blocks for every thin line, so the overlay alone costs
// more than the rest of the frame. Here each layer is a one-pixel-wide strip
// texture with one texel per framebuffer row, made once for a size, scale
// and colours, and stretched across the width: the same rows, one rectangle
// (the background's written without blending, as it is opaque).
#pragma once

#include <imgui.h>

// Takes the GL entry points on the current context (the one ImGui renders
// with). False, with one "[lkt]" line, when it cannot; the frame then draws
// the layers as primitives.
bool frame_layers_init();
// Frees the strip textures; call with the same context current, before it
// goes.
void frame_layers_release();
// True when the strips can be drawn on the current context.
bool frame_layers_ready();
// Lets a caller (a test, a comparison) force the primitive path on a context
// where the strips are ready. On by default.
void frame_layers_set_enabled(bool enabled);

// The background over [pos, pos + size]: a vertical gradient from `bg` at
// the top to `glow` at `mid_y`, back to `bg` at the bottom, with `band`
// (its alpha fading to 0) blended over the top `band_h` units. False when
// nothing was added (not ready, an empty rectangle, no texture).
bool frame_layers_add_background(ImDrawList* list, ImVec2 pos, ImVec2 size, float mid_y, ImU32 bg, ImU32 glow,
                                 ImU32 band, float band_h);
// Lines 1 unit thick in `colour`, one every `step` units from the top of the
// rectangle, as ImGui's anti-aliased one-unit lines come out at the current
// framebuffer scale. False when nothing was added.
bool frame_layers_add_scanlines(ImDrawList* list, ImVec2 pos, ImVec2 size, float step, ImU32 colour);
