/*
 * Decodes resource pictures from raw little-endian bytes into top-down 8-bit RGBA, with no toolkit
 * involved. decode_dib and decode_icon_image both lead into decode. It validates the header, then
 * locates the colour masks, palette, pixel rows and, for icons, the AND mask, checking each
 * against the buffer size before reading. decode_icon_image first diverts PNG data by its
 * signature. read_group_icon parses an icon directory into entries and best_icon picks one by
 * size, so a caller reads the directory, chooses an entry, then decodes the RT_ICON its id names.
 */
#include "ui/image.h"

#include <algorithm>
#include <cstdlib>

namespace ui {

namespace {

using win32::BYTE;

// Little-endian reads: bytes 0x34 0x12 give 0x1234, and get32 joins two such halves, low half
// first.
std::uint32_t get16(const BYTE* p) {
    return static_cast<std::uint32_t>(p[0] | (p[1] << 8));
}
std::uint32_t get32(const BYTE* p) {
    return get16(p) | (get16(p + 2) << 16);
}

constexpr std::uint32_t BI_RGB = 0;
constexpr std::uint32_t BI_BITFIELDS = 3;

// The position and width of a channel mask, to scale its value to 8 bits.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
    // Finds the lowest set bit as shift and counts the run of set bits above it, so 0x7C00 gives
    // shift 10 and bits 5; a zero mask keeps bits 0 and value then returns 0.
    explicit Channel(std::uint32_t m) : mask(m) {
        if (!m)
            return;
        while (!((m >> shift) & 1))
            ++shift;
        while (shift + bits < 32 && ((m >> (shift + bits)) & 1))
            ++bits;
    }
    std::uint8_t value(std::uint32_t pixel) const {
        if (!bits)
            return 0;
        std::uint32_t v = (pixel & mask) >> shift;
        std::uint32_t max = bits >= 32 ? 0xFFFFFFFFu : ((1u << bits) - 1);
        // Scales the field to 0..255 with rounding: a 5-bit field of 31 gives (7905+15)/31 = 255,
        // and 16 gives (4080+15)/31 = 132.
        return static_cast<std::uint8_t>((static_cast<std::uint64_t>(v) * 255 + max / 2) / max);
    }
};

// `mask_rows`: an icon, whose height counts the image and the AND mask below it.
std::optional<Rgba> decode(const BYTE* p, std::size_t size, bool icon, std::string& error) {
    auto fail = [&](const char* what) {
        error = what;
        return std::nullopt;
    };
    if (!p || size < 40)
        return fail("too short for a bitmap header");
    std::uint32_t header = get32(p);
    // The declared header size must fit in the buffer, since the palette or masks are located
    // after it.
    if (header < 40 || header > size)
        return fail("not a bitmap header of 40 bytes or more");
    auto width = static_cast<std::int32_t>(get32(p + 4));
    auto height = static_cast<std::int32_t>(get32(p + 8));
    std::uint32_t planes = get16(p + 12), bits = get16(p + 14), compression = get32(p + 16);
    std::uint32_t used = get32(p + 32);
    if (planes != 1)
        return fail("a bitmap has one plane");
    // Width must be positive, a negative height means rows stored top-down, and the 16384 cap
    // keeps the later size products bounded.
    if (width <= 0 || width > 16384 || height == 0 || height < -16384 || height > 16384)
        return fail("bitmap size out of range");
    bool bottom_up = height > 0;
    int rows = std::abs(height);
    if (icon) {
        if (!bottom_up || rows % 2)
            return fail("an icon image holds its picture and mask, bottom-up");
        // Icon heights count picture plus mask, so a stored height of 64 yields 32 visible rows.
        rows /= 2;
    }
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32 && bits != 16)
        return fail("unsupported bit count");
    if (compression != BI_RGB && !(compression == BI_BITFIELDS && (bits == 16 || bits == 32)))
        return fail("compressed bitmaps are not supported");
    std::size_t at = header;
    // Defaults when no masks are given: 8 bits per channel for 32-bit pixels, 5-5-5 for 16-bit.
    std::uint32_t masks[3] = {0x00FF0000u, 0x0000FF00u, 0x000000FFu};
    if (bits == 16)
        masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    if (compression == BI_BITFIELDS) {
        // With a 40-byte header the three masks follow it and push the palette 12 bytes on;
        // headers of 52 bytes or more hold them inside, at offset 40.
        if (header == 40) {
            if (size - at < 12)
                return fail("the colour masks run past the end");
            for (int i = 0; i < 3; ++i)
                masks[i] = get32(p + at + 4 * i);
            at += 12;
        } else if (header >= 52) {
            for (int i = 0; i < 3; ++i)
                masks[i] = get32(p + 40 + 4 * i);
        }
    }
    std::size_t colours = 0;
    if (bits <= 8) {
        // A used count of 0 means the full 2^bits entries, e.g. 16 for 4 bits; each entry is 4
        // bytes, blue first.
        colours = used ? used : (1u << bits);
        if (colours > (1u << bits))
            return fail("more palette entries than the bit count allows");
    }
    // Dividing rather than multiplying keeps the comparison from overflowing.
    if ((size - at) / 4 < colours)
        return fail("the palette runs past the end");
    const BYTE* palette = p + at;
    at += colours * 4;
    // Rows are padded to 4 bytes: width 3 at 24 bits is 9 bytes, rounded up to 12; the 1-bit mask
    // of width 32 takes 4.
    std::size_t stride = ((static_cast<std::size_t>(width) * bits + 31) / 32) * 4;
    std::size_t mask_stride = ((static_cast<std::size_t>(width) + 31) / 32) * 4;
    std::size_t need = stride * rows + (icon ? mask_stride * rows : 0);
    if (size - at < need)
        return fail("the pixels run past the end");
    const BYTE* pixels = p + at;
    const BYTE* mask = pixels + stride * rows;

    Rgba out;
    out.width = width;
    out.height = rows;
    out.pixels.resize(static_cast<std::size_t>(width) * rows * 4);
    Channel r(masks[0]), g(masks[1]), b(masks[2]);
    bool any_alpha = false;
    for (int y = 0; y < rows; ++y) {
        // Output row 0 is the top, which bottom-up sources store last.
        int src_row = bottom_up ? rows - 1 - y : y;
        const BYTE* row = pixels + stride * src_row;
        for (int x = 0; x < width; ++x) {
            BYTE* o = &out.pixels[(static_cast<std::size_t>(y) * width + x) * 4];
            std::uint32_t index = 0;
            switch (bits) {
            case 1:
                // 1-bit pixels are packed most significant bit first, and 4-bit pixels put the
                // left one in the high nibble.
                index = (row[x / 8] >> (7 - x % 8)) & 1;
                break;
            case 4:
                index = (row[x / 2] >> (x % 2 ? 0 : 4)) & 0xF;
                break;
            case 8:
                index = row[x];
                break;
            case 16: {
                std::uint32_t v = get16(row + x * 2);
                o[0] = r.value(v), o[1] = g.value(v), o[2] = b.value(v), o[3] = 255;
                continue;
            }
            case 24:
                // Stored as blue, green, red; written out as red, green, blue, opaque.
                o[0] = row[x * 3 + 2], o[1] = row[x * 3 + 1], o[2] = row[x * 3], o[3] = 255;
                continue;
            case 32: {
                std::uint32_t v = get32(row + x * 4);
                o[0] = r.value(v), o[1] = g.value(v), o[2] = b.value(v);
                // Alpha comes from the top byte whatever the masks say.
                o[3] = static_cast<BYTE>(v >> 24);
                any_alpha = any_alpha || o[3] != 0;
                continue;
            }
            }
            // An index outside the palette gives black instead of reading past it.
            if (index >= colours) {
                o[0] = o[1] = o[2] = 0;
            } else {
                o[0] = palette[index * 4 + 2], o[1] = palette[index * 4 + 1];
                o[2] = palette[index * 4];
            }
            o[3] = 255;
        }
    }
    // A 32-bit image whose top bytes are all zero is treated as having no alpha and made opaque.
    if (bits == 32 && !any_alpha)
        for (std::size_t i = 3; i < out.pixels.size(); i += 4)
            out.pixels[i] = 255;
    out.has_alpha = bits == 32 && any_alpha;
    // The mask applies only when the picture has no alpha of its own; has_alpha then records the
    // transparency it adds.
    if (icon && !out.has_alpha) {
        // The AND mask: a set bit is a transparent pixel.
        for (int y = 0; y < rows; ++y) {
            // Mask rows are read bottom-up, which the earlier icon check requires.
            const BYTE* row = mask + mask_stride * (rows - 1 - y);
            for (int x = 0; x < width; ++x)
                if ((row[x / 8] >> (7 - x % 8)) & 1)
                    out.pixels[(static_cast<std::size_t>(y) * width + x) * 4 + 3] = 0;
        }
        out.has_alpha = true;
    }
    return out;
}

} // namespace

std::optional<Rgba> decode_dib(const void* data, std::size_t size, std::string& error) {
    return decode(static_cast<const BYTE*>(data), size, false, error);
}

std::optional<Rgba> decode_icon_image(const void* data, std::size_t size, bool& png,
                                      std::string& error) {
    static const BYTE signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const auto* p = static_cast<const BYTE*>(data);
    png = false;
    // PNG data is recognised by its 8-byte signature and returned without pixels.
    if (p && size >= 8 && std::equal(signature, signature + 8, p)) {
        png = true;
        return Rgba{};
    }
    return decode(p, size, true, error);
}

std::optional<std::vector<GroupIconEntry>> read_group_icon(const void* data, std::size_t size,
                                                           std::string& error) {
    const auto* p = static_cast<const BYTE*>(data);
    // The directory starts with a reserved 0, type 1 and a count, followed by 14-byte entries.
    if (!p || size < 6 || get16(p) != 0 || get16(p + 2) != 1) {
        error = "not an icon directory";
        return std::nullopt;
    }
    std::size_t count = get16(p + 4);
    if ((size - 6) / 14 < count) {
        error = "the icon directory runs past the end";
        return std::nullopt;
    }
    std::vector<GroupIconEntry> out;
    for (std::size_t i = 0; i < count; ++i) {
        const BYTE* e = p + 6 + i * 14;
        GroupIconEntry entry;
        // A size byte of 0 stands for 256.
        entry.width = e[0] ? e[0] : 256;
        entry.height = e[1] ? e[1] : 256;
        entry.bit_count = static_cast<int>(get16(e + 6));
        entry.id = static_cast<win32::WORD>(get16(e + 12));
        out.push_back(entry);
    }
    return out;
}

int best_icon(const std::vector<GroupIconEntry>& entries, int width, int height) {
    int best = -1;
    // For a wanted 32x32: 32x32 ranks 0, 48x48 ranks 1281, 16x16 ranks 1000000768, so any larger
    // image beats any smaller one.
    auto rank = [&](const GroupIconEntry& e) {
        // Lower is better: exact, then larger (by how much), then smaller (by how much).
        long area = static_cast<long>(e.width) * e.height;
        long want = static_cast<long>(width) * height;
        if (e.width == width && e.height == height)
            return 0L;
        if (area >= want)
            return 1 + (area - want);
        return 1000000000L + (want - area);
    };
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (best < 0) {
            best = static_cast<int>(i);
            continue;
        }
        long a = rank(entries[i]), b = rank(entries[best]);
        // Ties go to more bits per pixel; on equal rank and bits the earlier entry stays.
        if (a < b || (a == b && entries[i].bit_count > entries[best].bit_count))
            best = static_cast<int>(i);
    }
    return best;
}

} // namespace ui
