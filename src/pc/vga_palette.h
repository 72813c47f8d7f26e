// The 16 colours of the PC's colour text mode, by colour number, as the VGA
// shows them: what a colour number looks like wherever RGB is needed.
#pragma once

#include <cstdint>

struct rgb_color {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
};

constexpr int PC_COLOR_COUNT = 16;
extern const rgb_color VGA_PALETTE[PC_COLOR_COUNT];

// "#RRGGBB" of colour number (its low four bits) in out, with a string end.
void vga_color_hex(int color, char out[8]);
