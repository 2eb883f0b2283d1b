// Pictures of the program's resources (icons, bitmaps) and image lists, in the toolkit's form.
#include "ui/application.h"
#include "ui/internal/toolkit.h"

#include "ui/image.h"
#include "win32/resource.h"

#include <wx/mstream.h>

#include <algorithm>
#include <optional>

namespace ui {

using namespace detail;
using namespace win32;

// ---- pictures --------------------------------------------------------------------------------

Image::Image() = default;
Image::~Image() = default;
// Copies share the same immutable Data through the shared pointer, so copying an Image never
// duplicates its pixels.
Image::Image(const Image&) = default;
Image& Image::operator=(const Image&) = default;
Image::Image(std::shared_ptr<const Data> data) : data_(std::move(data)) {}
// An image is null both when it has no Data and when its wxImage failed to be made; Width and
// Height then give 0 rather than reading the toolkit image.
bool Image::IsNull() const {
    return !data_ || !data_->image.IsOk();
}
int Image::Width() const {
    return IsNull() ? 0 : data_->image.GetWidth();
}
int Image::Height() const {
    return IsNull() ? 0 : data_->image.GetHeight();
}

namespace {

// A view into the program's resource memory, not owned and not freed here.
struct Bytes {
    const BYTE* data = nullptr;
    std::size_t size = 0;
};

// A resource of the running program, read in place.
std::optional<Bytes> resource(WORD type, UINT id) {
    // The id is cut to a WORD before MAKEINTRESOURCEW; a missing resource, a failed load or a
    // failed lock all end as nullopt.
    HRSRC found =
        FindResourceW(nullptr, MAKEINTRESOURCEW(static_cast<WORD>(id)), MAKEINTRESOURCEW(type));
    const void* data = found ? LockResource(LoadResource(nullptr, found)) : nullptr;
    if (!data)
        return std::nullopt;
    return Bytes{static_cast<const BYTE*>(data), SizeofResource(nullptr, found)};
}

// The pixels are four bytes each, row after row: in a 4-pixel-wide image, pixel x=2, y=1 starts at
// byte (1*4+2)*4 = 24. Alpha is copied only when the source has it; otherwise the image gets no
// alpha channel.
Image from_rgba(const Rgba& rgba) {
    auto data = std::make_shared<Image::Data>();
    data->image.Create(rgba.width, rgba.height, false);
    if (rgba.has_alpha)
        data->image.InitAlpha();
    for (int y = 0; y < rgba.height; ++y)
        for (int x = 0; x < rgba.width; ++x) {
            const auto* p = &rgba.pixels[(static_cast<std::size_t>(y) * rgba.width + x) * 4];
            data->image.SetRGB(x, y, p[0], p[1], p[2]);
            if (rgba.has_alpha)
                data->image.SetAlpha(x, y, p[3]);
        }
    return Image(std::move(data));
}

} // namespace

// A size of 0 means 32. The icon group is read, its best entry for the size is chosen, and that
// entry's icon is decoded; any failure on the way gives a null image.
Image LoadIcon(UINT id, int cx, int cy) {
    if (!cx)
        cx = 32;
    if (!cy)
        cy = 32;
    const auto group = resource(RT_GROUP_ICON_ID, id);
    if (!group)
        return {};
    std::string error;
    auto entries = read_group_icon(group->data, group->size, error);
    if (!entries)
        return {};
    int best = best_icon(*entries, cx, cy);
    if (best < 0)
        return {};
    const auto icon = resource(RT_ICON_ID, (*entries)[best].id);
    if (!icon)
        return {};
    bool png = false;
    auto rgba = decode_icon_image(icon->data, icon->size, png, error);
    if (!rgba)
        return {};
    Image out;
    // A PNG entry is loaded again from its bytes through the toolkit, which first needs the host
    // started; if it cannot start, the result is a null image.
    if (png) {
        if (!StartHost())
            return {};
        auto data = std::make_shared<Image::Data>();
        wxMemoryInputStream in(icon->data, icon->size);
        if (!data->image.LoadFile(in, wxBITMAP_TYPE_PNG))
            return {};
        out = Image(std::move(data));
    } else {
        out = from_rgba(*rgba);
    }
    // The chosen entry need not match the size asked for, e.g. a 48x48 entry for a 32x32 request,
    // so it is scaled to exactly cx by cy.
    if (out.Width() != cx || out.Height() != cy) {
        auto data = std::make_shared<Image::Data>();
        data->image = out.data()->image.Scale(cx, cy, wxIMAGE_QUALITY_HIGH);
        out = Image(std::move(data));
    }
    return out;
}

// Bitmaps are decoded at their own size and never scaled here.
Image LoadBitmap(UINT id) {
    const auto bmp = resource(RT_BITMAP_ID, id);
    if (!bmp)
        return {};
    std::string error;
    auto rgba = decode_dib(bmp->data, bmp->size, error);
    return rgba ? from_rgba(*rgba) : Image();
}

namespace detail {
// A zero cx or cy keeps the image's own width or height: a 32x32 image with cx 16 and cy 0 becomes
// 16x32.
wxBitmap to_bitmap(const Image& image, int cx, int cy) {
    if (image.IsNull())
        return wxBitmap();
    const wxImage& i = image.data()->image;
    if ((cx && cx != i.GetWidth()) || (cy && cy != i.GetHeight()))
        return wxBitmap(
            i.Scale(cx ? cx : i.GetWidth(), cy ? cy : i.GetHeight(), wxIMAGE_QUALITY_HIGH));
    return wxBitmap(i);
}
} // namespace detail

// The flags and growth arguments are ignored. Calling Create again empties the list, and a
// negative initial count reserves nothing.
bool ImageList::Create(int cx, int cy, UINT, int initial, int) {
    if (cx <= 0 || cy <= 0)
        return false;
    cx_ = cx;
    cy_ = cy;
    created_ = true;
    images_.clear();
    images_.reserve(static_cast<std::size_t>(std::max(initial, 0)));
    return true;
}

// Each icon is scaled to the list's size. A negative index appends and returns the new index; an
// index past the end fails with -1.
int ImageList::ReplaceIcon(int index, const Image& icon) {
    if (!created_ || icon.IsNull())
        return -1;
    Image sized = icon;
    if (icon.Width() != cx_ || icon.Height() != cy_) {
        auto data = std::make_shared<Image::Data>();
        data->image = icon.data()->image.Scale(cx_, cy_, wxIMAGE_QUALITY_HIGH);
        sized = Image(std::move(data));
    }
    if (index < 0) {
        images_.push_back(sized);
        return static_cast<int>(images_.size()) - 1;
    }
    if (index >= static_cast<int>(images_.size()))
        return -1;
    images_[static_cast<std::size_t>(index)] = sized;
    return index;
}

// Out of range gives a reference to one static null Image, so the returned reference stays valid.
const Image& ImageList::Get(int index) const {
    static const Image none;
    if (index < 0 || index >= static_cast<int>(images_.size()))
        return none;
    return images_[static_cast<std::size_t>(index)];
}

} // namespace ui
