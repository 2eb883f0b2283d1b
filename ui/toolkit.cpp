// Starting the toolkit (on first need, so boxes work before main) and the conversions of the
// layer's values into the toolkit's.
#include "ui/internal/toolkit.h"
#include "ui/application.h"
#include "ui/internal/autopilot.h"

#include <wx/app.h>
#include <wx/font.h>
#include <wx/image.h>
#include <wx/init.h>

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace ui {
namespace detail {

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

namespace {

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

} // namespace

bool host_running() {
    return g_started && wxTheApp;
}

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

} // namespace ui
