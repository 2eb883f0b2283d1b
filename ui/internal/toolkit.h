// Inside the dialog layer: the toolkit's side of its values (texts, pictures, the dialogs'
// font) and whether the toolkit runs.
#pragma once

#include "ui/window.h"

#include <wx/bitmap.h>
#include <wx/font.h>
#include <wx/image.h>
#include <wx/string.h>

#include <string>

namespace ui {

struct Image::Data {
    wxImage image;
};

} // namespace ui

namespace ui::detail {

wxString to_wx(const std::wstring& text);
std::wstring from_wx(const wxString& text);
wxBitmap to_bitmap(const Image& image, int cx = 0, int cy = 0);
// The font of dialogs (the stand-in for 8-point MS Shell Dlg).
const wxFont& dialog_font();

// The toolkit was started (by StartHost or by a test main) and has not ended.
bool host_running();

} // namespace ui::detail
