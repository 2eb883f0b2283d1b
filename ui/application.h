// The application object and the framework's own services: one object of a class derived
// from ui::App per program; RunApplication starts the toolkit, calls InitInstance (which
// runs the program's dialogs, typically one modal run) and ends with ExitInstance.
#pragma once

#include "ui/window.h"

#include <string>

namespace ui {

class App {
public:
    App();
    virtual ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    static App* Get();

    virtual bool InitInstance() { return true; }
    virtual int ExitInstance() { return 0; }
    // A message about to be dispatched by a message pump; true consumes it.
    virtual bool PreTranslateMessage(win32::MSG*) { return false; }

    // The application's title: the caption of the framework's message boxes, and what
    // dv::get_app_display_name gives while the object exists.
    const std::wstring& GetTitle() const { return title_; }
    void SetTitle(std::wstring title) { title_ = std::move(title); }

    Window* GetMainWnd() const { return main_; }
    void SetMainWnd(Window* window) { main_ = window; }

private:
    std::wstring title_;
    Window* main_ = nullptr;
};

// The program's main: starts the toolkit (false: no display; 1 is returned), runs
// InitInstance and, when it returns true, the main loop while the main window lives;
// returns ExitInstance's code (or a posted quit's).
int RunApplication(int argc, char** argv);

// Starts the toolkit when it is not running yet; false without a display.
bool StartHost();

// Why StartHost found no display, in a line for the person who started the program (names
// the environment variables it looked at and what they held).
std::string NoDisplayReason();

// The framework's message box: the application's title as caption, owner the active window.
int MessageBox(const std::wstring& text, UINT type = win32::MB_OK, UINT helpId = 0);

} // namespace ui
