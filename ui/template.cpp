/*
 * Parses and writes dialog templates in the extended binary layout, and converts dialog units to
 * pixels. read_dialog_template walks the bytes with a bounds-checked Reader: first the header,
 * then the font block when the style asks for it, then one ControlTemplate per counted item. It
 * stops with a reason at the first field that would run past the end. write_dialog_template emits
 * the same fields in the same order through a Writer. The pixel helpers all round through mul_div,
 * and stretch_rect moves chosen edges of a rectangle that is already in pixels.
 */
#include "ui/template.h"

#include <cwctype>

namespace ui {

using win32::BYTE;
using win32::DWORD;
using win32::WORD;

namespace {

// A cursor over a little-endian byte range. Each fixed-size read checks the bytes left before
// touching them and returns false when the field does not fit. at_ never passes n_, so n_ - at_
// never wraps below zero.
class Reader {
public:
    Reader(const BYTE* p, std::size_t n) : p_(p), n_(n) {}

    bool u16(WORD& v) {
        if (n_ - at_ < 2)
            return false;
        // Low byte first: the bytes 0x34 0x12 give 0x1234.
        v = static_cast<WORD>(p_[at_] | (p_[at_ + 1] << 8));
        at_ += 2;
        return true;
    }
    bool u32(DWORD& v) {
        WORD lo = 0, hi = 0;
        // Both halves are checked together, so a 3-byte tail fails without consuming the low half,
        // and the two u16 calls below cannot fail.
        if (n_ - at_ < 4)
            return false;
        u16(lo);
        u16(hi);
        v = static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16);
        return true;
    }
    bool i16(std::int16_t& v) {
        WORD w = 0;
        if (!u16(w))
            return false;
        v = static_cast<std::int16_t>(w);
        return true;
    }
    bool u8(BYTE& v) {
        if (n_ - at_ < 1)
            return false;
        v = p_[at_++];
        return true;
    }
    // A null-terminated UTF-16 string; surrogate pairs become one character, a lone
    // surrogate is kept as it is (the title is shown, never interpreted).
    bool string(std::wstring& out) {
        out.clear();
        for (;;) {
            WORD u = 0;
            // A string that reaches the end without a 0 terminator fails as a whole.
            if (!u16(u))
                return false;
            if (u == 0)
                return true;
            // A high surrogate is paired only when another unit follows and it is a low surrogate:
            // 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Any other high
            // surrogate falls through and is kept alone.
            if (u >= 0xD800 && u < 0xDC00 && n_ - at_ >= 2) {
                WORD low = static_cast<WORD>(p_[at_] | (p_[at_ + 1] << 8));
                if (low >= 0xDC00 && low < 0xE000) {
                    at_ += 2;
                    out.push_back(
                        static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00)));
                    continue;
                }
            }
            out.push_back(static_cast<wchar_t>(u));
        }
    }
    bool name(NameOrOrdinal& out) {
        WORD first = 0;
        if (n_ - at_ < 2)
            return false;
        // The first word is peeked without advancing, so when it is text, string() reads it from
        // its first character.
        first = static_cast<WORD>(p_[at_] | (p_[at_ + 1] << 8));
        if (first == 0) {
            at_ += 2;
            out = NameOrOrdinal::none();
            return true;
        }
        // 0xFFFF marks an ordinal, and both the marker and the word after it are consumed.
        if (first == 0xFFFF) {
            at_ += 2;
            WORD n = 0;
            if (!u16(n))
                return false;
            out = NameOrOrdinal::number(n);
            return true;
        }
        std::wstring s;
        if (!string(s))
            return false;
        out = NameOrOrdinal::string(std::move(s));
        return true;
    }
    bool align4() {
        // Rounds the offset from the buffer's start up to a multiple of 4: 5 becomes 8, and 8
        // stays 8. Padding that would pass the end is a failure.
        std::size_t next = (at_ + 3) & ~static_cast<std::size_t>(3);
        if (next > n_)
            return false;
        at_ = next;
        return true;
    }
    bool bytes(std::size_t count, std::vector<BYTE>& out) {
        if (n_ - at_ < count)
            return false;
        out.assign(p_ + at_, p_ + at_ + count);
        at_ += count;
        return true;
    }
    bool at_end() const { return at_ == n_; }

private:
    const BYTE* p_;
    std::size_t n_;
    std::size_t at_ = 0;
};

// Appends fields little-endian to a growing buffer, mirroring Reader field for field. take() hands
// the bytes over.
class Writer {
public:
    void u16(WORD v) {
        out_.push_back(static_cast<BYTE>(v & 0xFF));
        out_.push_back(static_cast<BYTE>(v >> 8));
    }
    void u32(DWORD v) {
        u16(static_cast<WORD>(v & 0xFFFF));
        u16(static_cast<WORD>(v >> 16));
    }
    void i16(std::int16_t v) { u16(static_cast<WORD>(v)); }
    void u8(BYTE v) { out_.push_back(v); }
    void string(const std::wstring& s) {
        for (wchar_t c : s) {
            auto v = static_cast<std::uint32_t>(c);
            // Code points above 16 bits are split into a surrogate pair, the inverse of
            // Reader::string: 0x1F600 becomes 0xD83D 0xDE00. A 0 terminator always follows.
            if (v >= 0x10000) {
                v -= 0x10000;
                u16(static_cast<WORD>(0xD800 + (v >> 10)));
                u16(static_cast<WORD>(0xDC00 + (v & 0x3FF)));
            } else {
                u16(static_cast<WORD>(v));
            }
        }
        u16(0);
    }
    void name(const NameOrOrdinal& n) {
        // An absent name and an empty string both come out as a single 0 word.
        if (!n.present) {
            u16(0);
        } else if (n.is_ordinal) {
            u16(0xFFFF);
            u16(n.ordinal);
        } else {
            string(n.text);
        }
    }
    void align4() {
        // Padding is counted from the start of the output, the same origin Reader::align4 counts
        // from.
        while (out_.size() % 4)
            out_.push_back(0);
    }
    std::vector<BYTE> take() { return std::move(out_); }

private:
    std::vector<BYTE> out_;
};

} // namespace

// Known ordinals map to fixed lower-case names. Any other ordinal becomes "#" and its decimal
// value, so 0x86 gives "#134". A text class is lowered one character at a time with towlower,
// which follows the current C locale.
std::wstring ControlTemplate::class_name() const {
    if (window_class.is_ordinal) {
        switch (window_class.ordinal) {
        case kButtonClass:
            return L"button";
        case kEditClass:
            return L"edit";
        case kStaticClass:
            return L"static";
        case kListBoxClass:
            return L"listbox";
        case kScrollBarClass:
            return L"scrollbar";
        case kComboBoxClass:
            return L"combobox";
        default:
            return L"#" + std::to_wstring(window_class.ordinal);
        }
    }
    std::wstring lowered = window_class.text;
    for (auto& c : lowered)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return lowered;
}

std::optional<DialogTemplate> read_dialog_template(const void* data, std::size_t size,
                                                   std::string& error) {
    // A null pointer is treated as zero bytes, so it fails as too short.
    Reader r(static_cast<const BYTE*>(data), data ? size : 0);
    DialogTemplate t;
    WORD version = 0, signature = 0, count = 0;
    // Records the reason and yields nullopt. Every failure returns through this, so error is
    // written only on failure.
    auto fail = [&](const char* what) {
        error = what;
        return std::nullopt;
    };
    if (!r.u16(version) || !r.u16(signature))
        return fail("too short for a dialog template");
    if (version != 1 || signature != 0xFFFF)
        return fail("not an extended dialog template");
    if (!r.u32(t.help_id) || !r.u32(t.ex_style) || !r.u32(t.style) || !r.u16(count) ||
        !r.i16(t.x) || !r.i16(t.y) || !r.i16(t.cx) || !r.i16(t.cy))
        return fail("the dialog header runs past the end");
    if (!r.name(t.menu) || !r.name(t.window_class) || !r.string(t.title))
        return fail("the menu, class or caption runs past the end");
    // The font block exists only when the style has the set-font bit, and write_dialog_template
    // applies the same test.
    if (t.style & kDsSetFont) {
        if (!r.u16(t.point_size) || !r.u16(t.weight) || !r.u8(t.italic) || !r.u8(t.charset) ||
            !r.string(t.face))
            return fail("the font runs past the end");
    }
    t.controls.reserve(count);
    for (WORD i = 0; i < count; ++i) {
        ControlTemplate c;
        WORD extra = 0;
        // Each control starts at the next 4-byte boundary counted from the start of the buffer.
        if (!r.align4() || !r.u32(c.help_id) || !r.u32(c.ex_style) || !r.u32(c.style) ||
            !r.i16(c.x) || !r.i16(c.y) || !r.i16(c.cx) || !r.i16(c.cy) || !r.u32(c.id))
            return fail("a control header runs past the end");
        // extra gives the length of the control's trailing data, which is copied as raw bytes.
        if (!r.name(c.window_class) || !r.name(c.title) || !r.u16(extra) ||
            !r.bytes(extra, c.extra))
            return fail("a control's class, title or data runs past the end");
        // A class is required, so a 0 word in its place rejects the whole template.
        if (!c.window_class.present)
            return fail("a control without a class");
        if (!c.title.present)
            c.title = NameOrOrdinal::string(L""); // a title is a text, empty when stored as 0
        t.controls.push_back(std::move(c));
    }
    // Bytes after the last control are left unread.
    return t;
}

std::vector<BYTE> write_dialog_template(const DialogTemplate& t) {
    Writer w;
    w.u16(1);
    w.u16(0xFFFF);
    w.u32(t.help_id);
    w.u32(t.ex_style);
    w.u32(t.style);
    w.u16(static_cast<WORD>(t.controls.size()));
    w.i16(t.x);
    w.i16(t.y);
    w.i16(t.cx);
    w.i16(t.cy);
    w.name(t.menu);
    w.name(t.window_class);
    w.string(t.title);
    if (t.style & kDsSetFont) {
        w.u16(t.point_size);
        w.u16(t.weight);
        w.u8(t.italic);
        w.u8(t.charset);
        w.string(t.face);
    }
    for (const auto& c : t.controls) {
        // Each item is padded to a 4-byte boundary, where the reader expects it.
        w.align4();
        w.u32(c.help_id);
        w.u32(c.ex_style);
        w.u32(c.style);
        w.i16(c.x);
        w.i16(c.y);
        w.i16(c.cx);
        w.i16(c.cy);
        w.u32(c.id);
        w.name(c.window_class);
        w.name(c.title);
        w.u16(static_cast<WORD>(c.extra.size()));
        for (BYTE b : c.extra)
            w.u8(b);
    }
    return w.take();
}

// Rounds half away from zero. The product is formed in 64 bits so value * numerator cannot
// overflow an int, then half the denominator is added or subtracted according to the sign. For
// example, 3*6/4 = 4.5 gives 5, -3*6/4 gives -5, and 5*13/8 = 8.125 gives 8.
int mul_div(int value, int numerator, int denominator) {
    long long product = static_cast<long long>(value) * numerator;
    long long half = denominator / 2;
    long long q = product >= 0 ? (product + half) / denominator : (product - half) / denominator;
    return static_cast<int>(q);
}

// Four horizontal units span kBaseUnitX pixels: 4 units give 6, and 10 units give 15.
int dlu_to_pixels_x(int dlu) {
    return mul_div(dlu, kBaseUnitX, 4);
}
// Eight vertical units span kBaseUnitY pixels: 8 units give 13, and 12 units give 19.5, rounded to
// 20.
int dlu_to_pixels_y(int dlu) {
    return mul_div(dlu, kBaseUnitY, 8);
}

// Right and bottom come from converting x + cx and y + cy, not from adding a converted size. With
// x 1 and cx 1, left is 2 and right is 3, whereas cx alone would convert to 2.
PixelRect dlu_rect(int x, int y, int cx, int cy) {
    return {dlu_to_pixels_x(x), dlu_to_pixels_y(y), dlu_to_pixels_x(x + cx),
            dlu_to_pixels_y(y + cy)};
}

// Only the edges named by how move. Shifting moves both edges of an axis and keeps the size, while
// widening or growing taller moves only the far edge. ShiftRightDown with dx 10 and dy 5 turns
// {0,0,50,20} into {10,5,60,25}.
PixelRect stretch_rect(PixelRect r, Stretch how, int dx, int dy) {
    switch (how) {
    case Stretch::None:
        break;
    case Stretch::Widen:
        r.right += dx;
        break;
    case Stretch::WidenTaller:
        r.right += dx;
        r.bottom += dy;
        break;
    case Stretch::ShiftRight:
        r.left += dx;
        r.right += dx;
        break;
    case Stretch::WidenShiftDown:
        r.right += dx;
        r.top += dy;
        r.bottom += dy;
        break;
    case Stretch::ShiftRightDown:
        r.left += dx;
        r.right += dx;
        r.top += dy;
        r.bottom += dy;
        break;
    case Stretch::Taller:
        r.bottom += dy;
        break;
    case Stretch::ShiftDown:
        r.top += dy;
        r.bottom += dy;
        break;
    }
    return r;
}

} // namespace ui
