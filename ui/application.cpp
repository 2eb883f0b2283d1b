// The application object and the framework's services around it: the main loop, the
// framework's message box, the wait cursor.
#include "ui/application.h"

#include "dv/messages.h"
#include "win32/window.h"

#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/evtloop.h>
#include <wx/utils.h>

#include <memory>

namespace ui {

// ---- the application object ------------------------------------------------------------------

namespace {

// The one App registered with the framework. The constructor sets it, and only the destructor of
// that same object clears it.
App* g_app = nullptr;
// Raised when a framework message box opens and lowered when it closes, through the modal hook in
// kHooks.
int g_modal_boxes = 0;

std::wstring app_name() {
    return g_app ? g_app->GetTitle() : std::wstring();
}

// Hooks handed to the dv layer: the main window's handle (null without an App or a main window),
// forwarding of pumped messages to PreTranslateMessage (false without an App), and the count of
// open boxes.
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
    // Only the registered object unhooks, so destroying an older App after a newer one was built
    // leaves the newer one's hooks in place.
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
        // An already active loop is reused. Otherwise one is created here and owned by `own` until
        // this function returns.
        if (!loop) {
            own.reset(wxTheApp->GetTraits()->CreateEventLoop());
            loop = own.get();
        }
        wxEventLoopActivator activate(loop);
        for (;;) {
            // The posted quit is checked before each dispatch, so the loop ends before the next
            // message once a quit is posted.
            if (win32::take_posted_quit(quit_code, true))
                break;
            Window* main = app->GetMainWnd();
            if (!main || !main->IsWindow())
                break;
            loop->Dispatch();
        }
    }
    int code = app->ExitInstance();
    // A nonzero posted quit code overrides ExitInstance's result. A quit code of 0 lets
    // ExitInstance decide.
    return quit_code ? quit_code : code;
}

int MessageBox(const std::wstring& text, UINT type, UINT) {
    HWND owner = win32::GetActiveWindow();
    // An empty title passes a null caption on to MessageBoxW.
    std::wstring caption = g_app ? g_app->GetTitle() : std::wstring();
    return win32::MessageBoxW(owner, text.c_str(), caption.empty() ? nullptr : caption.c_str(),
                              type);
}

// The busy cursor starts only when the toolkit runs. on_ makes Restore end it at most once, so the
// destructor after an explicit Restore does nothing.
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
