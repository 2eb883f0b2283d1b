// Windows and controls of the dialog layer, known by their window handles as on Windows: a
// `ui::Window` object wraps a handle (Attach/Detach), and every operation goes to the window
// behind it, so a control bound to a member and one fetched with GetDlgItem are the same
// window. Geometry is in pixels; a handle that names no window makes the operations do
// nothing and answer zero, as Windows does for a stale handle.
#pragma once

#include "win32/window.h"

#include <memory>
#include <string>
#include <vector>

namespace ui {

using win32::DWORD;
using win32::HWND;
using win32::LPARAM;
using win32::POINT;
using win32::RECT;
using win32::SIZE;
using win32::UINT;
using win32::UINT_PTR;

// A picture from the program's resources (icon or bitmap), shared by value.
class Image {
public:
    Image();
    ~Image();
    Image(const Image&);
    Image& operator=(const Image&);
    bool IsNull() const;
    int Width() const;
    int Height() const;
    struct Data;
    explicit Image(std::shared_ptr<const Data> data);
    const std::shared_ptr<const Data>& data() const { return data_; }

private:
    std::shared_ptr<const Data> data_;
};

// Icon resource `id` of the running program (RT_GROUP_ICON), the image closest to cx x cy
// (0: 32 x 32) scaled to that size; null when missing or unreadable.
Image LoadIcon(UINT id, int cx = 0, int cy = 0);
// Bitmap resource `id` (RT_BITMAP) at its own size.
Image LoadBitmap(UINT id);

// Images of one size for a combo box (ILC_COLOR24 and the like: all are kept in full colour).
class ImageList {
public:
    bool Create(int cx, int cy, UINT flags, int initial, int grow);
    // index -1 appends; returns the index, or -1 (null image, no list).
    int ReplaceIcon(int index, const Image& icon);
    int Add(const Image& image) { return ReplaceIcon(-1, image); }
    int GetImageCount() const { return static_cast<int>(images_.size()); }
    const Image& Get(int index) const;
    SIZE GetImageSize() const { return {cx_, cy_}; }

private:
    int cx_ = 0, cy_ = 0;
    bool created_ = false;
    std::vector<Image> images_;
};

class Window {
public:
    Window() = default;
    explicit Window(HWND hwnd) : hwnd_(hwnd) {}
    virtual ~Window() = default;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    HWND GetSafeHwnd() const { return hwnd_; }
    operator HWND() const { return hwnd_; }
    void Attach(HWND hwnd) { hwnd_ = hwnd; }
    HWND Detach();
    bool IsWindow() const;

    int GetDlgCtrlID() const;
    DWORD GetStyle() const;
    DWORD GetExStyle() const;
    void SetWindowText(const std::wstring& text);
    std::wstring GetWindowText() const;
    bool EnableWindow(bool enable = true); // returns true when it was disabled
    bool IsWindowEnabled() const;
    bool ShowWindow(int command); // SW_*; returns whether it was visible
    bool IsWindowVisible() const;
    bool IsIconic() const;
    void SetFocus();
    // The window with the keyboard focus in the active window, null when none of ours.
    static HWND GetFocus();
    void GetWindowRect(RECT* rect) const; // screen coordinates
    void GetClientRect(RECT* rect) const; // (0, 0, width, height)
    void ScreenToClient(RECT* rect) const;
    void ScreenToClient(POINT* point) const;
    void ClientToScreen(RECT* rect) const;
    void ClientToScreen(POINT* point) const;
    // Position relative to the parent's client area (top-level: the screen); SWP_NOMOVE,
    // SWP_NOSIZE, SWP_NOREDRAW (the window is not repainted now), SWP_NOZORDER,
    // SWP_NOACTIVATE, SWP_SHOWWINDOW, SWP_HIDEWINDOW.
    bool SetWindowPos(HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
    void MoveWindow(const RECT& rect, bool repaint = true);
    // The size `text` takes in the window's font (the dialog's font for controls).
    SIZE GetTextExtent(const std::wstring& text) const;
    void Invalidate();
    void UpdateWindow();
    HWND GetParentHwnd() const;

protected:
    HWND hwnd_ = nullptr;
};

// Measures text in a window's font as GetTextExtent does, for many strings in a row (fitting a
// text to a width): the drawing context behind a measurement costs far more to set up than the
// measurement itself, so one is kept for the meter's life. The window must outlive the meter.
class TextMeter {
public:
    explicit TextMeter(const Window& window);
    ~TextMeter();
    TextMeter(const TextMeter&) = delete;
    TextMeter& operator=(const TextMeter&) = delete;
    SIZE operator()(const std::wstring& text) const;

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

class Button : public Window {
public:
    // BST_UNCHECKED 0, BST_CHECKED 1 (check boxes and radio buttons).
    int GetCheck() const;
    void SetCheck(int state);
};

class Static : public Window {
public:
    void SetImage(const Image& image); // picture statics (SS_BITMAP, SS_ICON)
};

class Edit : public Window {
public:
    void SetLimitText(UINT max); // 0: the largest
    UINT GetLimitText() const;
    void SetReadOnly(bool readOnly = true);
    // Start and end in characters; -1 as end means the end of the text; start -1 removes the
    // selection; values past the end are the end.
    void SetSel(int start, int end, bool noScroll = false);
    void GetSel(int& start, int& end) const;
    void ReplaceSel(const std::wstring& text, bool canUndo = false);
    void ScrollCaret();
    // Multi-line: scrolls by whole lines (positive: down); the first visible line after it.
    void LineScroll(int lines, int chars = 0);
    int GetFirstVisibleLine() const;
    int GetLineCount() const;
    // Left margin in the low word, right one in the high word (pixels).
    DWORD GetMargins() const;
    void SetMargins(UINT left, UINT right);
};

// An item of an image combo box: mask bits CBEIF_TEXT, CBEIF_IMAGE, CBEIF_SELECTEDIMAGE,
// CBEIF_LPARAM.
struct ComboItem {
    UINT mask = 0;
    int iItem = -1; // position; -1 appends when inserting
    std::wstring text;
    int iImage = -1;
    int iSelectedImage = -1;
    LPARAM lParam = 0;
};
inline constexpr UINT CBEIF_TEXT = 0x1;
inline constexpr UINT CBEIF_IMAGE = 0x2;
inline constexpr UINT CBEIF_SELECTEDIMAGE = 0x4;
inline constexpr UINT CBEIF_LPARAM = 0x20;

class ComboBoxEx : public Window {
public:
    void SetImageList(const ImageList* list); // kept by the caller while the box lives
    int InsertItem(const ComboItem& item);    // the position, -1 on failure
    bool GetItem(ComboItem& item) const;      // item.iItem and item.mask say what to read
    int GetCount() const;
    int GetCurSel() const;
    int SetCurSel(int index); // -1 clears; returns the index or -1
    int SetDroppedWidth(UINT width);
    int GetDroppedWidth() const; // at least the box's own width
};

class ProgressCtrl : public Window {
public:
    void SetRange32(int lower, int upper);
    void GetRange(int& lower, int& upper) const;
    int SetPos(int pos); // returns the previous position
    int GetPos() const;
};

// A window's system menu. Items carry a command id, flags (MF_GRAYED, MF_SEPARATOR) and text.
class Menu {
public:
    struct Item {
        UINT id = 0;
        UINT flags = 0;
        std::wstring text;
    };
    bool AppendMenu(UINT flags, UINT_PTR id = 0, const std::wstring& text = {});
    bool DeleteMenu(UINT position, UINT flags);
    bool ModifyMenu(UINT position, UINT flags, UINT_PTR newId, const std::wstring& text);
    // Returns the previous state (MF_ENABLED / MF_GRAYED), or -1 for an unknown item.
    UINT EnableMenuItem(UINT item, UINT flags);
    UINT GetMenuState(UINT item, UINT flags) const;
    int GetMenuItemCount() const { return static_cast<int>(items_.size()); }
    UINT GetMenuItemID(int position) const;
    std::wstring GetMenuString(UINT item, UINT flags) const;
    const std::vector<Item>& Items() const { return items_; }
    void Clear() { items_.clear(); }

private:
    int find(UINT item, UINT flags) const;
    std::vector<Item> items_;
};

// The hourglass while it lives.
class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
    void Restore();

private:
    bool on_ = false;
};

} // namespace ui
