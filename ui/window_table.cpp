// The one table of windows behind the handles: what each handle is, its parent and owner, the
// order of creation and of showing, and the dialogs in their modal loops.
#include "ui/internal/window_table.h"

#include "win32/process.h"

#include <algorithm>
#include <map>
#include <memory>

namespace ui::detail {

namespace {

struct Table {
    std::map<HWND, std::unique_ptr<Record>> records;
    std::map<const wxWindow*, HWND> by_window;
    std::vector<HWND> shown; // top-level windows in the order they were shown
    // Handles are handed out from this counter in steps of 4, so each is non-null and no handle is
    // reused within a run.
    std::uintptr_t next = 0x10010;
    // Stamped on each record by `add`; the listing functions sort by it to give creation order.
    std::size_t order = 0;
    // Dialogs currently in a modal loop, innermost last.
    std::vector<Dialog*> modal;
};

Table& table() {
    static Table* t = new Table; // never destroyed: windows may go away during exit
    return *t;
}

} // namespace

Record* find(HWND hwnd) {
    auto& t = table();
    auto it = t.records.find(hwnd);
    return it == t.records.end() ? nullptr : it->second.get();
}

Record* find(const wxWindow* window) {
    auto& t = table();
    auto it = t.by_window.find(window);
    return it == t.by_window.end() ? nullptr : find(it->second);
}

HWND add(wxWindow* window, Kind kind, int id, DWORD style, DWORD ex_style, HWND parent,
         HWND owner) {
    auto& t = table();
    auto r = std::make_unique<Record>();
    r->hwnd = reinterpret_cast<HWND>(t.next);
    t.next += 4;
    r->wx = window;
    r->kind = kind;
    r->id = id;
    r->style = style;
    r->ex_style = ex_style;
    r->parent = parent;
    r->owner = owner;
    r->thread = win32::GetCurrentThreadId();
    r->order = t.order++;
    HWND h = r->hwnd;
    t.by_window[window] = h;
    t.records[h] = std::move(r);
    // Removes the record when its widget is destroyed; only an event whose object is this widget
    // does so, and Skip lets other destroy handlers still run.
    window->Bind(wxEVT_DESTROY, [h, window](wxWindowDestroyEvent& e) {
        if (e.GetEventObject() == window)
            remove(h);
        e.Skip();
    });
    return h;
}

// An unknown handle is ignored; the record is dropped from the widget lookup and the shown order,
// while the modal list is left as it is.
void remove(HWND hwnd) {
    auto& t = table();
    auto it = t.records.find(hwnd);
    if (it == t.records.end())
        return;
    t.by_window.erase(it->second->wx);
    t.shown.erase(std::remove(t.shown.begin(), t.shown.end(), hwnd), t.shown.end());
    t.records.erase(it);
}

namespace {

// Keeps the records the predicate accepts and sorts them by their creation stamp.
template <class Keep> std::vector<Record*> in_creation_order(Keep keep) {
    std::vector<Record*> out;
    for (auto& [h, r] : table().records)
        if (keep(*r))
            out.push_back(r.get());
    std::sort(out.begin(), out.end(), [](Record* a, Record* b) { return a->order < b->order; });
    return out;
}

} // namespace

std::vector<Record*> children_of(HWND parent) {
    // Top-level records are left out even when their parent field matches.
    return in_creation_order(
        [parent](const Record& r) { return r.parent == parent && r.kind != Kind::TopLevel; });
}

std::vector<Record*> top_levels() {
    return in_creation_order([](const Record& r) { return r.kind == Kind::TopLevel; });
}

// In map order, that is by handle value, not sorted by creation stamp.
std::vector<Record*> all_records() {
    std::vector<Record*> out;
    for (auto& [h, r] : table().records)
        out.push_back(r.get());
    return out;
}

// Showing moves a handle to the end of the shown order, hiding takes it out, so a window shown
// twice appears once.
void shown(HWND hwnd, bool visible) {
    auto& s = table().shown;
    s.erase(std::remove(s.begin(), s.end(), hwnd), s.end());
    if (visible)
        s.push_back(hwnd);
}

// The Windows class name each kind imitates; a kind not listed gets an empty name.
std::wstring class_name_of(const Record& r) {
    switch (r.kind) {
    case Kind::TopLevel:
    case Kind::Child:
        return L"#32770";
    case Kind::Button:
    case Kind::Check:
    case Kind::Radio:
    case Kind::Group:
        return L"Button";
    case Kind::Text:
    case Kind::Picture:
    case Kind::Rect:
    case Kind::Line:
        return L"Static";
    case Kind::Edit:
        return L"Edit";
    case Kind::ImageCombo:
        return L"ComboBoxEx32";
    case Kind::Combo:
        return L"ComboBox";
    case Kind::Progress:
        return L"msctls_progress32";
    case Kind::Tree:
        return L"SysTreeView32";
    default:
        return L"";
    }
}

// Searches the shown windows newest first and follows each one's owner chain, so an indirectly
// owned window counts: if A owns B, B owns C and C was shown last, the answer for A is C.
HWND last_shown_owned_by(HWND window) {
    auto& s = table().shown;
    for (auto it = s.rbegin(); it != s.rend(); ++it)
        for (Record* o = find(*it); o; o = o->owner ? find(o->owner) : nullptr)
            if (o->owner == window)
                return *it;
    return nullptr;
}

// The most recently shown top-level window still shown, or null when none is.
HWND active_top_level() {
    auto& s = table().shown;
    return s.empty() ? nullptr : s.back();
}

void modal_entered(Dialog* dialog) {
    table().modal.push_back(dialog);
}

// Removes every entry for the dialog, wherever it sits in the list.
void modal_left(Dialog* dialog) {
    auto& m = table().modal;
    m.erase(std::remove(m.begin(), m.end(), dialog), m.end());
}

std::size_t modal_depth() {
    return table().modal.size();
}

const std::vector<Dialog*>& modal_dialogs() {
    return table().modal;
}

} // namespace ui::detail
