// Pictures stored as resources: RT_BITMAP (a DIB without its file header) and RT_ICON (a DIB
// of twice the height with its AND mask, or a PNG), and the directory of an RT_GROUP_ICON.
// Decoded into 8-bit RGBA rows, top row first. Pure: fuzzed and tested without a display.
#pragma once

#include "win32/types.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ui {

struct Rgba {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels; // width * height * 4
    bool has_alpha = false;           // an icon's mask or alpha channel
};

// A DIB (BITMAPINFOHEADER or larger header; 1, 4, 8, 24 or 32 bits; uncompressed or
// BI_BITFIELDS). nullopt with `error` for anything else or data that runs short.
std::optional<Rgba> decode_dib(const void* data, std::size_t size, std::string& error);
// An icon image: the DIB with its mask, or a PNG (returned with `png` set and no pixels, for
// the toolkit to decode).
std::optional<Rgba> decode_icon_image(const void* data, std::size_t size, bool& png,
                                      std::string& error);

struct GroupIconEntry {
    int width = 0; // 0 in the directory means 256
    int height = 0;
    int bit_count = 0;
    win32::WORD id = 0; // the RT_ICON holding the image
};
std::optional<std::vector<GroupIconEntry>> read_group_icon(const void* data, std::size_t size,
                                                           std::string& error);
// The entry closest to the wanted size (exact first, then the smallest larger, then the
// largest), the most colours among equals; -1 when there are none.
int best_icon(const std::vector<GroupIconEntry>& entries, int width, int height);

} // namespace ui
