// Driving dialogs from tests, without synthetic X events: a responder that expects and
// answers each modal box or dialog in turn, helpers that act on controls by id as the user
// would (the control's own event, so the layer's routing runs), and screenshots.
//
// Test programs link `ui_test_main`: it turns wx assertions into exceptions (a failed test,
// never a blocking dialog) and starts the toolkit before the tests run (under xvfb-run).
#pragma once

#include "ui/dialog.h"

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ui::testing {

struct Shown {
    bool box = false;     // a message box; else a dialog
    std::wstring text;    // box text
    std::wstring caption; // box caption
    UINT type = 0;        // box type (MB_*)
    UINT template_id = 0; // dialog template
    bool folder = false;  // the folder dialog; `text` is its prompt
};

class Responder {
public:
    Responder();
    ~Responder(); // a failure for every expectation not met
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;

    // The next modal thing is a message box whose text contains `text`, answered `answer`
    // (IDOK, IDRETRY ...; it must be one of the box's buttons).
    Responder& Box(std::wstring text, int answer);
    // As above, but `answer` runs while the box is up (a test can change the world the box
    // asks about, as a person would before pressing a button) and gives the button pressed.
    Responder& Box(std::wstring text, std::function<int(const Shown& box)> answer);
    // The next modal thing is the dialog of `templateId`; `drive` runs once it is shown and
    // must end it (a dialog still open after `drive` is a failure, and is ended with -1).
    Responder& Dialog(UINT templateId, std::function<void(ui::Dialog&)> drive);
    // The next modal thing is the folder dialog (SHBrowseForFolderW); `drive` gets its window
    // once it is shown and must end it, as above.
    Responder& FolderDialog(std::function<void(HWND dialog)> drive);

    const std::vector<Shown>& History() const;
    bool Done() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// A click on button, check box or radio button `id` of `dialog` (false: no such control, or
// disabled: nothing happens).
bool Click(Dialog& dialog, int id);
// Chooses item `index` of the combo box `id` as the user would (CBN_SELCHANGE follows).
bool Select(Dialog& dialog, int id, int index);
// Replaces the text of edit `id` as typing would (EN_CHANGE follows).
bool Type(Dialog& dialog, int id, const std::wstring& text);
// A key pressed in the dialog: VK_RETURN (0x0D), VK_ESCAPE (0x1B), or Alt+Space (0x20 with
// `alt`), handled as the keyboard handler of the layer handles it.
void PressKey(Dialog& dialog, int virtualKey, bool alt = false);
// The close box of the frame.
void CloseBox(Dialog& dialog);
// The control with the focus (its id), 0 when none of the dialog's has it.
int FocusedId(Dialog& dialog);
// The system menu as the popup would show it now (after OnInitMenuPopup) and, when
// `choose` is not 0, that item chosen.
std::vector<Menu::Item> SystemMenu(Dialog& dialog, UINT choose = 0);
// What OnPaint draws, as text lines ("erase", "icon X Y").
std::vector<std::string> PaintCalls(Dialog& dialog);
// The folder dialog as the user sees it.
struct FolderDialogView {
    std::wstring prompt;   // the text above the tree
    std::wstring selected; // the selected folder; "" for the computer or nothing
    bool has_edit = false;
    std::wstring edit_text;
    bool edit_all_selected = false;
    bool ok_enabled = false;
};
FolderDialogView ViewFolderDialog(HWND dialog);
bool IsFolderExpanded(HWND dialog, const std::wstring& path);
// A click on `path` in the tree (the folders above it opened first); false when the tree
// does not hold it.
bool ClickFolder(HWND dialog, const std::wstring& path);
// Replaces the text of the edit box as typing would; false without an edit box.
bool TypeFolder(HWND dialog, const std::wstring& text);
// A click on OK (IDOK) or Cancel (IDCANCEL); false when the button is disabled.
bool PressFolderButton(HWND dialog, int id);

// Runs what is waiting in the toolkit's queue (bounded).
void Flush();
// Saves a PNG of the window as it is on the screen. False when it could not be read.
bool SaveScreenshot(Window& window, const std::string& path);

} // namespace ui::testing
