#include "pc/vga_palette.h"

const rgb_color VGA_PALETTE[PC_COLOR_COUNT] = {
    {0x00, 0x00, 0x00},  // 0 black
    {0x00, 0x00, 0xAA},  // 1 blue
    {0x00, 0xAA, 0x00},  // 2 green
    {0x00, 0xAA, 0xAA},  // 3 cyan
    {0xAA, 0x00, 0x00},  // 4 red
    {0xAA, 0x00, 0xAA},  // 5 magenta
    {0xAA, 0x55, 0x00},  // 6 brown
    {0xAA, 0xAA, 0xAA},  // 7 light grey
    {0x55, 0x55, 0x55},  // 8 dark grey
    {0x55, 0x55, 0xFF},  // 9 light blue
    {0x55, 0xFF, 0x55},  // 10 light green
    {0x55, 0xFF, 0xFF},  // 11 light cyan
    {0xFF, 0x55, 0x55},  // 12 light red
    {0xFF, 0x55, 0xFF},  // 13 light magenta
    {0xFF, 0xFF, 0x55},  // 14 yellow
    {0xFF, 0xFF, 0xFF},  // 15 bright white
};

void vga_color_hex(int color, char out[8]) {
    static const char DIGITS[] = "0123456789ABCDEF";
    const rgb_color& rgb = VGA_PALETTE[color & (PC_COLOR_COUNT - 1)];
    const uint8_t parts[3] = {rgb.red, rgb.green, rgb.blue};
    out[0] = '#';
    for (int i = 0; i < 3; ++i) {
        out[1 + 2 * i] = DIGITS[parts[i] >> 4];
        out[2 + 2 * i] = DIGITS[parts[i] & 0xF];
    }
    out[7] = '\0';
}
