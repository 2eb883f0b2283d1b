// Dialogs built from RT_DIALOG templates of the running program.
//
// A dialog is either top-level (a popup template: DoModal, or Create without a child style)
// or a child of another window (a WS_CHILD template created with Create(id, parent): the
// wizard's pages). Building a dialog makes every control of the template at its rectangle
// (dialog units with base units 6 x 13), then calls OnInitDialog.
//
// Commands reach OnCommand: button clicks (BN_CLICKED), combo selection changes
// (CBN_SELCHANGE), Enter (the default button, DM_SETDEFID), Esc and the close box (IDCANCEL).
// OnCommand looks in the class's command table first; IDOK and IDCANCEL clicks that no entry
// takes go to OnOK and OnCancel.
#pragma once

#include "ui/window.h"

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>

namespace ui {

class Dialog;

// Thrown by DataExchange::Fail: a saving exchange refused a value. UpdateData catches it.
struct DataExchangeRefused : std::exception {
    const char* what() const noexcept override { return "data exchange refused"; }
};

// Values between a dialog's controls and its members, in one direction.
class DataExchange {
public:
    DataExchange(Dialog& dialog, bool save) : dialog_(dialog), save_(save) {}
    bool Saving() const { return save_; }
    Dialog& GetDialog() const { return dialog_; }

    // Binds `control` to the window `id` (both directions).
    void Control(int id, Window& control);
    void Text(int id, std::wstring& value);
    void Check(int id, int& value);
    // The index of the checked button of the radio group starting at `id` (-1: none).
    void Radio(int id, int& value);
    // Saving: a text longer than `max` shows "Enter no more than %1 characters." and fails,
    // leaving the focus on the control last exchanged.
    void MaxChars(const std::wstring& value, int max);
    [[noreturn]] void Fail();

private:
    HWND prepare(int id);
    Dialog& dialog_;
    bool save_;
    HWND last_ = nullptr;
};

// The command table of a dialog class: (notification, control id) -> member function.
class CommandTable {
public:
    virtual ~CommandTable() = default;
    virtual bool Dispatch(Dialog& dialog, win32::WORD code, int id) const = 0;
};

template <class D> class CommandMap : public CommandTable {
public:
    struct Entry {
        win32::WORD code;
        int id;
        void (D::*handler)();
    };
    CommandMap(std::initializer_list<Entry> entries) : entries_(entries) {}
    bool Dispatch(Dialog& dialog, win32::WORD code, int id) const override {
        for (const auto& e : entries_)
            if (e.code == code && e.id == id) {
                (static_cast<D&>(dialog).*e.handler)();
                return true;
            }
        return false;
    }

private:
    std::vector<Entry> entries_;
};

// What a dialog draws itself when it paints (OnPaint).
class PaintContext {
public:
    virtual ~PaintContext() = default;
    virtual void EraseBackground() = 0;
    virtual void DrawIcon(int x, int y, const Image& icon) = 0;
};

class Dialog : public Window {
public:
    // `templateId`: the RT_DIALOG resource; `parent`: the owner of a top-level dialog or the
    // parent of a child one (null: the application's main window for a modal dialog).
    explicit Dialog(UINT templateId = 0, Window* parent = nullptr);
    ~Dialog() override;

    UINT GetTemplateId() const { return template_id_; }

    // Runs the dialog modally; returns EndDialog's value, -1 when it could not be made or
    // a quit message ended it. The window is gone when it returns.
    win32::INT_PTR DoModal();
    // Makes the dialog without a modal loop (a child page, or a modeless window).
    bool Create(UINT templateId, Window* parent);
    void DestroyWindow();
    void EndDialog(int result);

    // Exchanges all values (save: controls to members). False when saving was refused; the
    // focus is then on the offending control.
    bool UpdateData(bool save = true);

    Window* GetDlgItem(int id) const;
    void SetDefID(int id);
    int GetDefID() const;
    void GotoDlgCtrl(Window* control);
    Menu* GetSystemMenu(bool revert);
    // WM_SETICON: the frame's icon (big: the one painted when minimised).
    void SetIcon(const Image& icon, bool big);
    const Image& GetIcon(bool big) const;
    // Opens the system menu (as a right click or Alt+Space does): OnInitMenuPopup runs, then
    // `choose` picks an item (null: the user, with a popup menu); an enabled choice goes to
    // OnSysCommand. Returns the command chosen, 0 for none.
    UINT TrackSystemMenu(const std::function<UINT(const Menu&)>& choose = {});

    // The layer's way in: a command as a control or key would send it.
    void SendCommand(win32::WORD code, int id);

protected:
    virtual bool OnInitDialog(); // UpdateData(false); true: focus on the first control
    virtual void OnOK();         // UpdateData(true), then EndDialog(IDOK)
    virtual void OnCancel();     // EndDialog(IDCANCEL)
    virtual void DoDataExchange(DataExchange& dx);
    virtual const CommandTable* GetCommands() const { return nullptr; }
    virtual bool OnCommand(win32::WORD code, int id);
    // Default: SC_CLOSE as IDCANCEL, SC_MINIMIZE / SC_RESTORE change the state.
    virtual void OnSysCommand(UINT id, LPARAM param);
    virtual void OnInitMenuPopup(Menu* menu, UINT index, bool systemMenu);
    // Called before the frame is sized by the toolkit: limits of its size and position.
    virtual void OnGetMinMaxInfo(win32::MINMAXINFO* info);
    // True when the dialog painted itself; false lets the default painting run.
    virtual bool OnPaint(PaintContext& dc);
    virtual Image OnQueryDragIcon();

    friend class DataExchange;
    friend struct DialogAccess;

private:
    bool build(UINT templateId, Window* parent, bool modal);
    UINT template_id_;
    Window* parent_;
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace ui
