// The toolkit host, the table of windows, and the window system that win32/ forwards to.
#include "ui/app.h"
#include "ui/internal.h"

#include "dv/messages.h"
#include "win32/text.h"
#include "win32/window.h"

#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/evtloop.h>
#include <wx/font.h>
#include <wx/init.h>
#include <wx/msgdlg.h>
// After msgdlg.h, which declares its base.
#include <wx/generic/msgdlgg.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace ui {
namespace detail {

namespace {

struct Table {
    std::map<HWND, std::unique_ptr<Record>> records;
    std::map<const wxWindow*, HWND> by_window;
    std::vector<HWND> shown; // top-level windows in the order they were shown
    std::uintptr_t next = 0x10010;
    std::size_t order = 0;
    std::vector<Dialog*> modal;
    std::map<const wxWindow*, BoxInfo*> boxes;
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
    window->Bind(wxEVT_DESTROY, [h, window](wxWindowDestroyEvent& e) {
        if (e.GetEventObject() == window)
            remove(h);
        e.Skip();
    });
    return h;
}

void remove(HWND hwnd) {
    auto& t = table();
    auto it = t.records.find(hwnd);
    if (it == t.records.end())
        return;
    t.by_window.erase(it->second->wx);
    t.shown.erase(std::remove(t.shown.begin(), t.shown.end(), hwnd), t.shown.end());
    t.records.erase(it);
}

std::vector<Record*> children_of(HWND parent) {
    std::vector<Record*> out;
    for (auto& [h, r] : table().records)
        if (r->parent == parent && r->kind != Kind::TopLevel)
            out.push_back(r.get());
    std::sort(out.begin(), out.end(), [](Record* a, Record* b) { return a->order < b->order; });
    return out;
}

std::vector<Record*> top_levels() {
    std::vector<Record*> out;
    for (auto& [h, r] : table().records)
        if (r->kind == Kind::TopLevel)
            out.push_back(r.get());
    std::sort(out.begin(), out.end(), [](Record* a, Record* b) { return a->order < b->order; });
    return out;
}

std::vector<Record*> all_records() {
    std::vector<Record*> out;
    for (auto& [h, r] : table().records)
        out.push_back(r.get());
    return out;
}

void shown(HWND hwnd, bool visible) {
    auto& s = table().shown;
    s.erase(std::remove(s.begin(), s.end(), hwnd), s.end());
    if (visible)
        s.push_back(hwnd);
}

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

HWND active_top_level() {
    auto& s = table().shown;
    return s.empty() ? nullptr : s.back();
}

wxString to_wx(const std::wstring& text) {
    return wxString(text.c_str(), text.size());
}

std::wstring from_wx(const wxString& text) {
    return text.ToStdWstring();
}

const wxFont& dialog_font() {
    static wxFont* font = [] {
        auto* f = new wxFont(wxFontInfo(8).FaceName("DejaVu Sans"));
        return f;
    }();
    return *font;
}

BoxInfo* box_for(const wxWindow* dialog) {
    auto& b = table().boxes;
    auto it = b.find(dialog);
    return it == b.end() ? nullptr : it->second;
}

void modal_entered(Dialog* dialog) {
    table().modal.push_back(dialog);
}

void modal_left(Dialog* dialog) {
    auto& m = table().modal;
    m.erase(std::remove(m.begin(), m.end(), dialog), m.end());
}

std::size_t modal_depth() {
    return table().modal.size();
}

namespace {

// ---- the toolkit -----------------------------------------------------------------------------

class HostApp : public wxApp {
public:
    bool OnInit() override { return true; }
    // The program's own loop and dialogs decide when it ends, not the last window closing.
    int OnRun() override { return 0; }
};

bool g_started = false;
bool g_failed = false;

void log_assert(const wxString& file, int line, const wxString& func, const wxString& cond,
                const wxString& msg) {
    std::fprintf(stderr, "wx assertion %s:%d %s: %s %s\n", file.utf8_str().data(), line,
                 func.utf8_str().data(), cond.utf8_str().data(), msg.utf8_str().data());
}

// ---- message boxes -------------------------------------------------------------------------

int show_box(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type) {
    using namespace win32;
    if (!StartHost())
        return 0;
    BoxInfo info;
    info.text = text;
    info.caption = caption;
    info.type = type;
    long style = 0;
    wxString yes, no, ok, cancel;
    UINT buttons = type & MB_TYPEMASK;
    UINT def = (type & MB_DEFMASK) >> 8;
    switch (buttons) {
    case MB_OKCANCEL:
        style = wxOK | wxCANCEL | (def == 1 ? wxCANCEL_DEFAULT : 0);
        info.buttons = {IDOK, IDCANCEL};
        info.to_wx = {{IDOK, wxID_OK}, {IDCANCEL, wxID_CANCEL}};
        break;
    case MB_RETRYCANCEL:
        style = wxOK | wxCANCEL | (def == 1 ? wxCANCEL_DEFAULT : 0);
        ok = "&Retry";
        cancel = "Cancel";
        info.buttons = {IDRETRY, IDCANCEL};
        info.to_wx = {{IDRETRY, wxID_OK}, {IDCANCEL, wxID_CANCEL}};
        break;
    case MB_YESNO:
        style = wxYES_NO | (def == 1 ? wxNO_DEFAULT : 0);
        info.buttons = {IDYES, IDNO};
        info.to_wx = {{IDYES, wxID_YES}, {IDNO, wxID_NO}};
        break;
    case MB_YESNOCANCEL:
        style = wxYES_NO | wxCANCEL | (def == 1 ? wxNO_DEFAULT : def == 2 ? wxCANCEL_DEFAULT : 0);
        info.buttons = {IDYES, IDNO, IDCANCEL};
        info.to_wx = {{IDYES, wxID_YES}, {IDNO, wxID_NO}, {IDCANCEL, wxID_CANCEL}};
        break;
    case MB_ABORTRETRYIGNORE:
        style = wxYES_NO | wxCANCEL | (def == 1 ? wxNO_DEFAULT : def == 2 ? wxCANCEL_DEFAULT : 0);
        yes = "&Abort";
        no = "&Retry";
        cancel = "&Ignore";
        info.buttons = {IDABORT, IDRETRY, IDIGNORE};
        info.to_wx = {{IDABORT, wxID_YES}, {IDRETRY, wxID_NO}, {IDIGNORE, wxID_CANCEL}};
        break;
    default:
        style = wxOK;
        info.buttons = {IDOK};
        info.to_wx = {{IDOK, wxID_OK}};
        break;
    }
    switch (type & MB_ICONMASK) {
    case MB_ICONERROR:
        style |= wxICON_ERROR;
        break;
    case MB_ICONQUESTION:
        style |= wxICON_QUESTION;
        break;
    case MB_ICONEXCLAMATION:
        style |= wxICON_EXCLAMATION;
        break;
    case MB_ICONINFORMATION:
        style |= wxICON_INFORMATION;
        break;
    default:
        style |= wxICON_NONE;
        break;
    }
    if (type & (MB_TOPMOST | MB_SYSTEMMODAL))
        style |= wxSTAY_ON_TOP;
    Record* parent = owner ? find(owner) : nullptr;
    wxWindow* parent_wx = parent ? wxGetTopLevelParent(parent->wx) : nullptr;
    // Line breaks as the program writes them (CR LF) show as one break.
    std::wstring shown_text = info.text;
    for (std::size_t at; (at = shown_text.find(L"\r\n")) != std::wstring::npos;)
        shown_text.erase(at, 1);
    wxGenericMessageDialog box(parent_wx, to_wx(shown_text), to_wx(info.caption), style);
    if (!yes.empty())
        box.SetYesNoCancelLabels(yes, no, cancel);
    else if (!ok.empty())
        box.SetOKCancelLabels(ok, cancel);
    if (type & MB_RTLREADING) {
        // Mirrored as the layer mirrors its dialogs: once the box has made and placed its
        // controls, each is moved to the other side and reads right to left.
        box.Bind(wxEVT_INIT_DIALOG, [&box](wxInitDialogEvent& e) {
            int width = box.GetClientSize().x;
            for (wxWindow* child : box.GetChildren()) {
                wxRect r = child->GetRect();
                child->Move(width - r.x - r.width, r.y);
                if (child->GetHandle())
                    gtk_widget_set_direction(child->GetHandle(), GTK_TEXT_DIR_RTL);
            }
            e.Skip();
        });
    }
    if (type & MB_SETFOREGROUND)
        box.Raise();
    table().boxes[&box] = &info;
    int wx_result = box.ShowModal();
    table().boxes.erase(&box);
    int answer = 0;
    for (const auto& [windows, wx] : info.to_wx)
        if (wx == wx_result)
            answer = windows;
    // Closed without a button: the Cancel answer where there is one, else the first button.
    auto has = [&](int id) {
        return std::find(info.buttons.begin(), info.buttons.end(), id) != info.buttons.end();
    };
    if (!answer)
        answer = has(IDCANCEL) ? IDCANCEL : info.buttons.front();
    autopilot_box(info, answer);
    return answer;
}

// ---- the window system -----------------------------------------------------------------------

class System : public win32::WindowSystem {
public:
    int message_box(HWND owner, win32::LPCWSTR text, win32::LPCWSTR caption, UINT type) override {
        return show_box(owner, text, caption, type);
    }
    HWND active_window() override { return active_top_level(); }
    bool facts(HWND window, win32::WindowFacts& out) override {
        Record* r = find(window);
        if (!r)
            return false;
        out.parent = r->parent;
        out.owner = r->owner;
        out.style = r->style;
        out.ex_style = r->ex_style;
        out.id = r->id;
        out.thread = r->thread;
        out.enabled = r->wx->IsThisEnabled();
        out.last_active_popup = nullptr;
        out.class_name = class_name_of(*r);
        if (r->kind == Kind::TopLevel) {
            // The most recently shown window owned, directly or through others, by this one.
            auto& s = table().shown;
            for (auto it = s.rbegin(); it != s.rend(); ++it) {
                for (Record* o = find(*it); o; o = o->owner ? find(o->owner) : nullptr)
                    if (o->owner == window) {
                        out.last_active_popup = *it;
                        break;
                    }
                if (out.last_active_popup)
                    break;
            }
        }
        return true;
    }
    std::vector<HWND> top_level_windows() override {
        std::vector<HWND> out;
        for (Record* r : top_levels())
            out.push_back(r->hwnd);
        return out;
    }
    bool enable(HWND window, bool on) override {
        Record* r = find(window);
        if (!r)
            return false;
        r->wx->Enable(on);
        if (on)
            r->style &= ~win32::WS_DISABLED;
        else
            r->style |= win32::WS_DISABLED;
        return true;
    }
    bool host_event_pending() override {
        if (!g_started || !wxTheApp)
            return false;
        wxEventLoopBase* loop = wxEventLoopBase::GetActive();
        if (wxTheApp->HasPendingEvents())
            return true;
        return loop && loop->Pending();
    }
    void dispatch_host_event() override {
        if (!g_started || !wxTheApp)
            return;
        if (wxTheApp->HasPendingEvents()) {
            wxTheApp->ProcessPendingEvents();
            return;
        }
        if (wxEventLoopBase* loop = wxEventLoopBase::GetActive())
            loop->Dispatch();
    }
    std::vector<HWND> child_windows(HWND parent) override {
        std::vector<HWND> out;
        for (Record* r : children_of(parent))
            out.push_back(r->hwnd);
        return out;
    }
    win32::LRESULT send_message(HWND window, UINT message, win32::WPARAM wParam,
                                win32::LPARAM lParam) override {
        Record* r = find(window);
        if (!r)
            return 0;
        if (r->kind == Kind::Edit && message == win32::EM_SETSEL) {
            Edit edit;
            edit.Attach(window);
            edit.SetSel(static_cast<int>(wParam), static_cast<int>(lParam));
            return 1;
        }
        if (r->kind == Kind::Edit && message == win32::EM_GETSEL) {
            Edit edit;
            edit.Attach(window);
            int start = 0, end = 0;
            edit.GetSel(start, end);
            return static_cast<win32::LRESULT>((end << 16) | (start & 0xFFFF));
        }
        return folder_dialog_message(window, message, wParam, lParam);
    }
    bool set_window_text(HWND window, const std::wstring& text) override {
        Window w(window);
        w.SetWindowText(text);
        return find(window) != nullptr;
    }
    bool window_text(HWND window, std::wstring& text) override {
        Window w(window);
        text = w.GetWindowText();
        return find(window) != nullptr;
    }
    win32::ITEMIDLIST* browse_for_folder(const win32::BROWSEINFOW& info) override {
        return run_folder_dialog(info);
    }
    void quit_posted(int) override {
        if (!g_started || !wxTheApp || (table().modal.empty() && !folder_dialogs_open()))
            return;
        // Every modal loop ends (innermost first), as a quit message ends each loop it meets.
        // A folder dialog is opened from a dialog's handler, so it is inside all of theirs.
        wxTheApp->CallAfter([] {
            end_folder_dialogs();
            auto modal = table().modal;
            for (auto it = modal.rbegin(); it != modal.rend(); ++it)
                (*it)->EndDialog(-1);
        });
    }
};

} // namespace
} // namespace detail

bool StartHost() {
    using namespace detail;
    if (g_started)
        return true;
    if (g_failed)
        return false;
    if (wxTheApp) {
        // Someone else (a test main) started the toolkit.
        g_started = true;
        return true;
    }
    // Before the toolkit, so that a malformed script is reported even without a display.
    autopilot_load();
    static int argc = 1;
    static char name[] = "program";
    static char* argv[] = {name, nullptr};
    // Opening the display would otherwise load and query the OpenGL libraries, which no
    // dialog of ours draws with: a third of the start of a wizard, measured under Xvfb.
    ::setenv("GDK_GL", "disable", 0);
    wxApp::SetInstance(new HostApp);
    if (!wxEntryStart(argc, argv)) {
        g_failed = true;
        autopilot_no_display();
        return false;
    }
    wxSetAssertHandler(log_assert);
    // Check boxes and radio buttons of dialog templates are 8 units (13 pixels) high; the
    // theme's indicators want 14 or more, so they get a size that fits, and the button no
    // padding above and below it (with it the round indicator was squeezed into an oval,
    // and the toolkit warned about it).
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(
        css,
        "check, radio { min-width: 12px; min-height: 12px;"
        " margin-top: 0; margin-bottom: 0; }"
        " checkbutton, radiobutton { padding-top: 0; padding-bottom: 0; }",
        -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    // Buttons of the theme fade between their states; a screenshot taken soon after a button
    // is enabled would catch it half grey. Dialogs of the system this imitates do not animate.
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
    wxTheApp->CallOnInit();
    wxInitAllImageHandlers();
    g_started = true;
    // The toolkit started here ends with the process: its handlers and modules are freed
    // before its own static lists go (a test main that ends it itself comes first).
    std::atexit([] {
        if (!wxTheApp)
            return;
        wxEntryCleanup();
        g_started = false;
        g_failed = true; // a box after this point goes to standard error
    });
    autopilot_start();
    return true;
}

std::string NoDisplayReason() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    auto set = [](const char* value) { return value && *value; };
    if (!set(x11) && !set(wayland))
        return "no display could be opened: neither DISPLAY nor WAYLAND_DISPLAY is set";
    std::string named;
    if (set(x11))
        named = std::string("DISPLAY=") + x11;
    if (set(wayland))
        named += (named.empty() ? "" : ", ") + std::string("WAYLAND_DISPLAY=") + wayland;
    return "no display could be opened (" + named + ")";
}

// ---- the application object ------------------------------------------------------------------

namespace {

App* g_app = nullptr;
int g_modal_boxes = 0;

std::wstring app_name() {
    return g_app ? g_app->GetTitle() : std::wstring();
}

const dv::FrameworkHooks kHooks = {
    [] { return g_app && g_app->GetMainWnd() ? g_app->GetMainWnd()->GetSafeHwnd() : nullptr; },
    [](win32::MSG* msg) { return g_app && g_app->PreTranslateMessage(msg); },
    [](bool entering) { g_modal_boxes += entering ? 1 : -1; },
};

} // namespace

App::App() {
    g_app = this;
    dv::set_app_name_source(app_name);
    dv::set_framework_hooks(&kHooks);
}

App::~App() {
    if (g_app == this) {
        g_app = nullptr;
        dv::set_app_name_source(nullptr);
        dv::set_framework_hooks(nullptr);
    }
}

App* App::Get() {
    return g_app;
}

int RunApplication(int, char**) {
    if (!StartHost())
        return 1;
    App* app = App::Get();
    if (!app)
        return 1;
    int quit_code = 0;
    if (app->InitInstance()) {
        // The main loop: while the main window lives and no quit was posted.
        wxEventLoopBase* loop = wxEventLoopBase::GetActive();
        std::unique_ptr<wxEventLoopBase> own;
        if (!loop) {
            own.reset(wxTheApp->GetTraits()->CreateEventLoop());
            loop = own.get();
        }
        wxEventLoopActivator activate(loop);
        for (;;) {
            if (win32::take_posted_quit(quit_code, true))
                break;
            Window* main = app->GetMainWnd();
            if (!main || !main->IsWindow())
                break;
            loop->Dispatch();
        }
    }
    int code = app->ExitInstance();
    return quit_code ? quit_code : code;
}

int MessageBox(const std::wstring& text, UINT type, UINT) {
    HWND owner = win32::GetActiveWindow();
    std::wstring caption = g_app ? g_app->GetTitle() : std::wstring();
    return win32::MessageBoxW(owner, text.c_str(), caption.empty() ? nullptr : caption.c_str(),
                              type);
}

WaitCursor::WaitCursor() {
    if (StartHost()) {
        wxBeginBusyCursor();
        on_ = true;
    }
}
WaitCursor::~WaitCursor() {
    Restore();
}
void WaitCursor::Restore() {
    if (on_)
        wxEndBusyCursor();
    on_ = false;
}

} // namespace ui

extern "C" win32::WindowSystem* dv_ui_window_system() {
    static ui::detail::System system;
    return &system;
}
