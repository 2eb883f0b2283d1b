// Dialog templates in the extended binary layout (what the resource compiler stores as
// RT_DIALOG), and the dialog-unit arithmetic that places their controls.
//
// Pure data: nothing here needs a display, so the reader is table-tested and fuzzed on its own.
//
// Layout, all little-endian, every item aligned to 4 bytes from the template's start:
//   u16 1, u16 0xFFFF, u32 help id, u32 extended style, u32 style, u16 item count,
//   i16 x, y, cx, cy, menu, class, title (each: u16 0 = none, 0xFFFF + u16 ordinal, or a
//   null-terminated UTF-16 string), and with DS_SETFONT: u16 point size, u16 weight,
//   u8 italic, u8 charset, face name (string)
//   per item: u32 help id, u32 extended style, u32 style, i16 x, y, cx, cy, u32 id,
//   class, title (as above), u16 extra byte count, the extra bytes
#pragma once

#include "win32/types.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace ui {

// A class or title field: a number (0xFFFF form), a string, or nothing.
struct NameOrOrdinal {
    bool present = false;
    bool is_ordinal = false;
    win32::WORD ordinal = 0;
    std::wstring text;

    static NameOrOrdinal none() { return {}; }
    static NameOrOrdinal number(win32::WORD n) { return {true, true, n, {}}; }
    static NameOrOrdinal string(std::wstring s) { return {true, false, 0, std::move(s)}; }
    bool operator==(const NameOrOrdinal&) const = default;
};

// The predefined control classes by ordinal.
inline constexpr win32::WORD kButtonClass = 0x0080;
inline constexpr win32::WORD kEditClass = 0x0081;
inline constexpr win32::WORD kStaticClass = 0x0082;
inline constexpr win32::WORD kListBoxClass = 0x0083;
inline constexpr win32::WORD kScrollBarClass = 0x0084;
inline constexpr win32::WORD kComboBoxClass = 0x0085;

struct ControlTemplate {
    win32::DWORD help_id = 0;
    win32::DWORD ex_style = 0;
    win32::DWORD style = 0;
    std::int16_t x = 0, y = 0, cx = 0, cy = 0;
    win32::DWORD id = 0; // 0xFFFFFFFF for IDC_STATIC (-1)
    NameOrOrdinal window_class;
    NameOrOrdinal title;
    std::vector<win32::BYTE> extra;
    bool operator==(const ControlTemplate&) const = default;

    // The class as a lower-case name ("button", "edit", "static", "combobox", or the string
    // given, lowered: "comboboxex32", "msctls_progress32").
    std::wstring class_name() const;
    int control_id() const { return static_cast<int>(static_cast<std::int32_t>(id)); }
};

struct DialogTemplate {
    win32::DWORD help_id = 0;
    win32::DWORD ex_style = 0;
    win32::DWORD style = 0;
    std::int16_t x = 0, y = 0, cx = 0, cy = 0;
    NameOrOrdinal menu;
    NameOrOrdinal window_class;
    std::wstring title;
    // Present with DS_SETFONT (0x40) in the style.
    win32::WORD point_size = 0;
    win32::WORD weight = 0;
    win32::BYTE italic = 0;
    win32::BYTE charset = 0;
    std::wstring face;
    std::vector<ControlTemplate> controls;
    bool operator==(const DialogTemplate&) const = default;
};

inline constexpr win32::DWORD kDsSetFont = 0x40;

// Reads a template; nullopt with `error` naming the first problem (wrong signature, a field
// running past the end, a string without terminator). Only the extended layout is accepted.
std::optional<DialogTemplate> read_dialog_template(const void* data, std::size_t size,
                                                   std::string& error);
// The binary form of a template (the font block is written when the style has DS_SETFONT).
std::vector<win32::BYTE> write_dialog_template(const DialogTemplate& t);

// ---- dialog units ----------------------------------------------------------------------------

// Fixed base units, those of the 8-point shell dialog font: horizontal dialog units are a
// quarter of 6 pixels, vertical ones an eighth of 13, whatever font the host has.
inline constexpr int kBaseUnitX = 6;
inline constexpr int kBaseUnitY = 13;

struct PixelRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool operator==(const PixelRect&) const = default;
};

// MulDiv rounding (half away from zero), as the conversion of dialog units does.
int mul_div(int value, int numerator, int denominator);
int dlu_to_pixels_x(int dlu);
int dlu_to_pixels_y(int dlu);
// A rectangle given as x, y, width, height in dialog units, in pixels: each edge is converted
// on its own, so adjacent controls stay adjacent.
PixelRect dlu_rect(int x, int y, int cx, int cy);

// ---- moving controls -------------------------------------------------------------------------

// The changes a page makes to a control's rectangle when its parent grows by dx, dy.
enum class Stretch {
    None,           // keeps its place and size
    Widen,          // right edge + dx
    WidenTaller,    // right edge + dx, bottom edge + dy
    ShiftRight,     // moved right by dx
    WidenShiftDown, // right edge + dx, then moved down by dy
    ShiftRightDown, // moved right by dx and down by dy
    Taller,         // bottom edge + dy
    ShiftDown,      // moved down by dy
};
PixelRect stretch_rect(PixelRect r, Stretch how, int dx, int dy);

} // namespace ui
