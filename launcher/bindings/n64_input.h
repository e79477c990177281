// input.cfg of the N64 build: the keyboard and one pad layout shared by
// every gamepad, 18 inputs, two slots each. Read at launcher start and
// written whole after every change; per-controller layouts live in the pad
// store beside it (input.ini).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kN64Devices = 2;   // 0 keyboard, 1 pad
constexpr int kN64Inputs = 18;

// Kinds: 0 unbound, 1 key, 2 button, 3 axis+, 4 axis-, 5 joybtn, 6 joyaxis+,
// 7 joyaxis-.
struct N64Binding {
    int32_t kind;
    int32_t value;
};

const char* n64_input_name(int input);
N64Binding n64_default_binding(int device, int input, int slot);

// Defaults, then the file; a file that exists but cannot be read is never
// written to.
void n64_input_load(const char* path);
// {0, -1} out of range.
N64Binding n64_input_get(const char* path, int device, int input, int slot);
// Stores the pair and rewrites the file; false when refused or not written.
bool n64_input_set(const char* path, int device, int input, int slot, int32_t kind, int32_t value);
bool n64_input_reset_device(const char* path, int device);
// The whole file. A cleared slot 0 is written "none", so its default does
// not come back at the next load; a cleared slot 1 needs no line.
bool n64_input_write(const char* path);
void n64_input_label(int32_t kind, int32_t value, char* out, size_t size);
void n64_input_reset_for_test();
