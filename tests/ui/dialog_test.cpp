// Dialogs from the demonstration template, driven by id under Xvfb: every control at its
// rectangle (left to right and mirrored), data exchange, commands, keys, the system menu,
// message boxes, the message pump and the owner window.
#include "dv/messages.h"
#include "dv/shell.h"
#include "res/resource.h"
#include "tests/support/temp_machine.h"
#include "ui/application.h"
#include "ui/template.h"
#include "ui/testing.h"
#include "win32/window.h"

#include "win32/resource.h"
#include <wx/app.h>
#include <wx/debug.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

using namespace win32;
namespace t = ui::testing;

namespace {

// Creates the screenshot folder when it is missing and returns the full path of the named file in
// it.
std::string shot(const std::string& name) {
    auto dir = std::filesystem::path(DV_SCREENSHOT_DIR);
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

// An application object with nothing overridden. Its title becomes the caption of program message
// boxes in the tests that construct one.
class TestApp : public ui::App {};

class DemoDialog : public ui::Dialog {
public:
    DemoDialog() : ui::Dialog(IDD_DEMO) {}

    // The exchanged members start as name "Marquetta", check 1 and method 1. The dialog's controls
    // show these values when it opens.
    std::wstring name = L"Marquetta";
    int check = 1;
    int method = 1;
    // applied, languages and cancels count handler calls. confirm_exit decides whether OnCancel
    // asks before it ends the dialog.
    int applied = 0, languages = 0, cancels = 0;
    bool confirm_exit = false;
    // Every system command id that reaches OnSysCommand, in arrival order, including the ones
    // passed on to the base class.
    std::vector<UINT> commands;
    ui::ImageList images;
    ui::ComboBoxEx language;
    ui::ProgressCtrl progress;
    ui::Edit log;

protected:
    bool OnInitDialog() override {
        ui::Dialog::OnInitDialog();
        // The flag icons are inserted as images of the combo items below.
        images.Create(18, 12, 0x18, 8, 1);
        const std::pair<UINT, const wchar_t*> flags[] = {{IDI_FLAG_FRENCH, L"Français"},
                                                         {IDI_FLAG_ENGLISH, L"English"},
                                                         {IDI_FLAG_GERMAN, L"Deutsch"},
                                                         {IDI_FLAG_HEBREW, L"עברית"}};
        for (const auto& [icon, text] : flags) {
            ui::ComboItem item;
            item.mask =
                ui::CBEIF_TEXT | ui::CBEIF_IMAGE | ui::CBEIF_SELECTEDIMAGE | ui::CBEIF_LPARAM;
            item.text = text;
            // ReplaceIcon with -1 appends, so each item's image index equals its position; the
            // fourth (Hebrew) item gets image 3. The icon id is also kept in lParam, so a test can
            // read back which flag an item carries.
            item.iImage = item.iSelectedImage = images.ReplaceIcon(-1, ui::LoadIcon(icon, 16, 12));
            item.lParam = static_cast<LPARAM>(icon);
            language.InsertItem(item);
        }
        language.SetImageList(&images);
        // Index 1 is English, following the insertion order above.
        language.SetCurSel(1);
        progress.SetRange32(0, 100);
        progress.SetPos(40);
        // A start past the end puts the caret after the existing text, so ReplaceSel appends.
        log.SetSel(0x7FFFFFFF, -1);
        log.ReplaceSel(
            L"'Marquetta 6.05f' Installation.\r\nInstallation Folder: C:\\Program Files.\r\n");
        ui::Menu* menu = GetSystemMenu(false);
        // The system menu ends with a separator and command 16. Maximise and size are removed, so
        // the tests find them absent.
        menu->AppendMenu(MF_SEPARATOR);
        menu->AppendMenu(MF_STRING, 16, L"&About Demo...");
        menu->DeleteMenu(SC_MAXIMIZE, MF_BYCOMMAND);
        menu->DeleteMenu(SC_SIZE, MF_BYCOMMAND);
        SetIcon(ui::LoadIcon(IDI_INSTALLER), true);
        // Scripts the fonts must carry: Hebrew (DejaVu) and Chinese (the fallback font).
        GetDlgItem(IDC_DEMO_SUNKEN)->SetWindowText(L"Sunken, two lines:\nעברית · 中文（简体）");
        return true;
    }
    // Binds three controls to their members and exchanges the name, check and radio values both
    // ways.
    void DoDataExchange(ui::DataExchange& dx) override {
        dx.Control(IDC_DEMO_LANGUAGE, language);
        dx.Control(IDC_DEMO_PROGRESS, progress);
        dx.Control(IDC_DEMO_LOG, log);
        dx.Text(IDC_DEMO_NAME, name);
        // Limits the name to 10 characters. When the dialog loads, typing in the edit stops at 10.
        // When it saves, a longer name is refused with a warning box.
        dx.MaxChars(name, 10);
        dx.Check(IDC_DEMO_CHECK, check);
        // method is the index of the checked button in the group that starts at IDC_DEMO_RADIO1;
        // the value 1 checks IDC_DEMO_RADIO2.
        dx.Radio(IDC_DEMO_RADIO1, method);
    }
    const ui::CommandTable* GetCommands() const override {
        // A static table, built once and shared by every DemoDialog. Each entry maps a
        // notification code and a control id to a handler.
        static const ui::CommandMap<DemoDialog> map{
            {BN_CLICKED, IDC_DEMO_APPLY, &DemoDialog::OnApply},
            {CBN_SELCHANGE, IDC_DEMO_LANGUAGE, &DemoDialog::OnLanguage},
        };
        return &map;
    }
    // The call is counted even when it is refused. With confirm_exit set, a NO answer returns and
    // the dialog stays open.
    void OnCancel() override {
        ++cancels;
        if (confirm_exit &&
            ui::MessageBox(L"Installation is not complete.\r\n\r\nDo you still confirm exit ?",
                           MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDNO)
            return;
        EndDialog(IDCANCEL);
    }
    void OnSysCommand(UINT id, LPARAM param) override {
        commands.push_back(id);
        // The low four bits of a system command id are masked off before comparing. Command 16 is
        // kept here; every other command goes on to the base class for the default handling.
        if ((id & 0xFFF0) != 16)
            ui::Dialog::OnSysCommand(id, param);
    }
    // Runs for the system menu when it opens, so the enabled state follows the current minimised
    // state. Minimise is greyed while the dialog is iconic, and restore is greyed while it is not.
    void OnInitMenuPopup(ui::Menu* menu, UINT index, bool system) override {
        ui::Dialog::OnInitMenuPopup(menu, index, system);
        if (system) {
            menu->EnableMenuItem(SC_MINIMIZE, IsIconic() ? MF_GRAYED : MF_ENABLED);
            menu->EnableMenuItem(SC_RESTORE, IsIconic() ? MF_ENABLED : MF_GRAYED);
        }
    }
    // When not iconic, returning false leaves painting to the default. When iconic, it erases the
    // background and centres the large icon. With a 32-pixel icon and a client width of 200, x is
    // (200 - 32 + 1) / 2 = 84.
    bool OnPaint(ui::PaintContext& dc) override {
        if (!IsIconic())
            return false;
        dc.EraseBackground();
        RECT r;
        GetClientRect(&r);
        dc.DrawIcon((r.right - GetSystemMetrics(SM_CXICON) + 1) / 2,
                    (r.bottom - GetSystemMetrics(SM_CYICON) + 1) / 2, GetIcon(true));
        return true;
    }
    void OnApply() { ++applied; }
    void OnLanguage() { ++languages; }
};

// Returns the control's window rectangle in the parent's client coordinates.
RECT client_rect_of(ui::Window& parent, ui::Window& control) {
    RECT r;
    control.GetWindowRect(&r);
    parent.ScreenToClient(&r);
    return r;
}

// Reads the dialog template straight from the resources, so the layout can be compared with what
// the template says. If reading fails, the EXPECTs record it, and the empty template that is
// returned leaves no controls to check.
ui::DialogTemplate demo_template() {
    HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(IDD_DEMO), RT_DIALOG);
    EXPECT_NE(found, nullptr);
    std::string error;
    auto t = ui::read_dialog_template(LockResource(LoadResource(nullptr, found)),
                                      SizeofResource(nullptr, found), error);
    EXPECT_TRUE(t) << error;
    return t ? *t : ui::DialogTemplate{};
}

// Checks each control against its template rectangle, converted from dialog units to pixels. The
// client area must measure 320 by 200 units.
void check_layout(DemoDialog& d, bool mirrored) {
    RECT client;
    d.GetClientRect(&client);
    const auto size = ui::dlu_rect(0, 0, 320, 200);
    EXPECT_EQ(client.right, size.width());
    EXPECT_EQ(client.bottom, size.height());
    for (const auto& c : demo_template().controls) {
        SCOPED_TRACE(c.control_id());
        ui::Window* w = d.GetDlgItem(c.control_id());
        ASSERT_NE(w, nullptr);
        ui::PixelRect want = ui::dlu_rect(c.x, c.y, c.cx, c.cy);
        const DWORD type = c.style & SS_TYPEMASK;
        bool picture = c.class_name() == L"static" && (type == SS_BITMAP || type == SS_ICON);
        // The picture's size, not the template's, gives the right and bottom edges.
        if (picture) { // a picture static takes its picture's size
            ui::Image image =
                type == SS_BITMAP ? ui::LoadBitmap(c.title.ordinal) : ui::LoadIcon(c.title.ordinal);
            want.right = want.left + image.Width();
            want.bottom = want.top + image.Height();
        }
        if (c.class_name() == L"comboboxex32") // one line; the rest is the drop-down list
            want.bottom = want.top + ui::dlu_to_pixels_y(14);
        // An etched horizontal line is expected exactly 2 pixels tall, whatever height the
        // template gives.
        if (c.class_name() == L"static" && type == SS_ETCHEDHORZ)
            want.bottom = want.top + 2;
        // Client coordinates are the template's in both directions; on the screen a
        // mirrored dialog places the control from its right edge.
        RECT got = client_rect_of(d, *w);
        RECT screen, frame;
        w->GetWindowRect(&screen);
        d.GetWindowRect(&frame);
        // The offset from the frame's left edge depends on direction. Left to right it is the
        // template's left. Mirrored, it is the distance from the control's right edge to the
        // client's right edge: with a client width of 480 and a right edge of 100, the offset is
        // 380.
        EXPECT_EQ(screen.left - frame.left, mirrored ? client.right - want.right : want.left);
        EXPECT_EQ(got.left, want.left);
        EXPECT_EQ(got.top, want.top);
        EXPECT_EQ(got.right, want.right);
        EXPECT_EQ(got.bottom, want.bottom);
    }
}

TEST(DemoDialog, EveryControlAtItsRectangleLeftToRightAndMirrored) {
    for (bool rtl : {false, true}) {
        SCOPED_TRACE(rtl ? "right to left" : "left to right");
        // The layout must be set before the dialog is created, since the dialog takes its
        // direction from the process default. It is reset after each run so later tests start left
        // to right.
        SetProcessDefaultLayout(rtl ? LAYOUT_RTL : 0);
        DemoDialog d;
        t::Responder responder;
        // The handler runs while the dialog is shown modally, and it ends the dialog itself with
        // EndDialog(IDOK).
        responder.Dialog(IDD_DEMO, [&](ui::Dialog&) {
            EXPECT_EQ((d.GetExStyle() & WS_EX_LAYOUTRTL) != 0, rtl);
            check_layout(d, rtl);
            EXPECT_EQ(d.language.GetCount(), 4);
            ui::ComboItem item;
            item.iItem = 3;
            item.mask = ui::CBEIF_TEXT | ui::CBEIF_LPARAM | ui::CBEIF_IMAGE;
            ASSERT_TRUE(d.language.GetItem(item));
            // The fourth item carries its text, its icon id in lParam and image 3, as OnInitDialog
            // inserted them.
            EXPECT_EQ(item.text, L"עברית");
            EXPECT_EQ(item.lParam, IDI_FLAG_HEBREW);
            EXPECT_EQ(item.iImage, 3);
            EXPECT_EQ(d.progress.GetPos(), 40);
            EXPECT_TRUE(t::SaveScreenshot(d, shot(rtl ? "demo_rtl.png" : "demo_ltr.png")));
            // The frame grown in place (keep position and z-order, no redraw, not activated):
            // its client area grows by as much, and the controls keep their client
            // coordinates (in a mirrored frame they move with its right edge).
            RECT frame, client, ok_before, ok_screen_before;
            d.GetWindowRect(&frame);
            d.GetClientRect(&client);
            ui::Window* ok = d.GetDlgItem(IDOK);
            ok_before = client_rect_of(d, *ok);
            ok->GetWindowRect(&ok_screen_before);
            // The frame is made 30 pixels wider and 20 pixels taller, and the client area must
            // grow by the same amounts. OK keeps its client coordinates. On screen it moves 30
            // pixels only when the frame is mirrored, because there the client origin is at the
            // right edge.
            d.SetWindowPos(nullptr, 0, 0, frame.right - frame.left + 30,
                           frame.bottom - frame.top + 20, 0x1E);
            RECT grown, ok_screen;
            d.GetClientRect(&grown);
            EXPECT_EQ(grown.right, client.right + 30);
            EXPECT_EQ(grown.bottom, client.bottom + 20);
            RECT ok_after = client_rect_of(d, *ok);
            EXPECT_EQ(ok_after.left, ok_before.left);
            EXPECT_EQ(ok_after.top, ok_before.top);
            ok->GetWindowRect(&ok_screen);
            EXPECT_EQ(ok_screen.left - ok_screen_before.left, rtl ? 30 : 0);
            d.EndDialog(IDOK);
        });
        EXPECT_EQ(d.DoModal(), IDOK);
        SetProcessDefaultLayout(0);
    }
}

TEST(DemoDialog, DataExchangeBothWaysAndARefusalKeepsTheDialog) {
    TestApp app;
    app.SetTitle(L"Demo Setup");
    DemoDialog d;
    t::Responder responder;
    responder
        .Dialog(
            IDD_DEMO,
            [&](ui::Dialog& dialog) {
                // Loaded from the members.
                EXPECT_EQ(dialog.GetDlgItem(IDC_DEMO_NAME)->GetWindowText(), L"Marquetta");
                EXPECT_EQ(static_cast<ui::Button*>(dialog.GetDlgItem(IDC_DEMO_RADIO2))->GetCheck(),
                          1);
                EXPECT_EQ(static_cast<ui::Button*>(dialog.GetDlgItem(IDC_DEMO_CHECK))->GetCheck(),
                          1);
                // Too long: refused with the framework's warning, the dialog stays and the
                // focus is on the edit.
                // Typing stops at the limit the exchange set; setting the text does not.
                t::Type(dialog, IDC_DEMO_NAME, L"Marquetta 6.05");
                EXPECT_EQ(dialog.GetDlgItem(IDC_DEMO_NAME)->GetWindowText(), L"Marquetta ");
                // Setting the text directly bypasses the limit, so the saving step sees 14
                // characters and must refuse them.
                dialog.GetDlgItem(IDC_DEMO_NAME)->SetWindowText(L"Marquetta 6.05");
                // Focus is moved away first, so the later check proves that the refusal puts it
                // back on the name edit.
                dialog.GetDlgItem(IDOK)->SetFocus();
                t::Click(dialog, IDC_DEMO_RADIO1);
                // Click returns true because OK is enabled and clicked. The refusal then shows the
                // expected box and keeps the dialog open.
                EXPECT_TRUE(t::Click(dialog, IDOK));
                EXPECT_TRUE(dialog.IsWindow());
                EXPECT_EQ(t::FocusedId(dialog), IDC_DEMO_NAME);
                // Accepted: everything goes back to the members.
                t::Type(dialog, IDC_DEMO_NAME, L"Marq 6");
                t::Click(dialog, IDC_DEMO_CHECK);
                EXPECT_TRUE(t::Click(dialog, IDOK));
            })
        .Box(L"Enter no more than 10 characters.", IDOK);
    EXPECT_EQ(d.DoModal(), IDOK);
    EXPECT_EQ(d.name, L"Marq 6");
    EXPECT_EQ(d.method, 0);
    EXPECT_EQ(d.check, 0);
    // The history holds the dialog and then the box. The box takes the application's title as its
    // caption and an exclamation icon.
    ASSERT_EQ(responder.History().size(), 2u);
    EXPECT_EQ(responder.History()[1].caption, L"Demo Setup");
    EXPECT_EQ(responder.History()[1].type & MB_ICONMASK, MB_ICONEXCLAMATION);
}

TEST(DemoDialog, CommandsReachTheTableAndDisabledControlsSendNothing) {
    DemoDialog d;
    t::Responder responder;
    responder.Dialog(IDD_DEMO, [&](ui::Dialog& dialog) {
        EXPECT_TRUE(t::Click(dialog, IDC_DEMO_APPLY));
        // A selection sends CBN_SELCHANGE through the table, so languages becomes 1.
        EXPECT_TRUE(t::Select(dialog, IDC_DEMO_LANGUAGE, 2));
        EXPECT_EQ(d.language.GetCurSel(), 2);
        EXPECT_EQ(dialog.GetDlgItem(IDC_DEMO_LANGUAGE)->GetWindowText(), L"Deutsch");
        dialog.GetDlgItem(IDC_DEMO_APPLY)->EnableWindow(false);
        // A disabled control makes Click return false, and a command sent in its name is not
        // dispatched either, so applied stays 1. Click on an id with no control also returns
        // false.
        EXPECT_FALSE(t::Click(dialog, IDC_DEMO_APPLY));
        dialog.SendCommand(BN_CLICKED, IDC_DEMO_APPLY); // as a keyboard would: still nothing
        EXPECT_FALSE(t::Click(dialog, 9999));
        dialog.EndDialog(IDOK);
    });
    d.DoModal();
    EXPECT_EQ(d.applied, 1);
    EXPECT_EQ(d.languages, 1);
}

TEST(DemoDialog, EnterPressesTheDefaultButton) {
    DemoDialog d;
    t::Responder responder;
    responder.Dialog(IDD_DEMO, [&](ui::Dialog& dialog) {
        EXPECT_EQ(dialog.GetDefID(), IDOK);
        // Moving the default id also moves the default-button style from OK to Apply.
        dialog.SetDefID(IDC_DEMO_APPLY);
        EXPECT_EQ(dialog.GetDefID(), IDC_DEMO_APPLY);
        EXPECT_EQ(dialog.GetDlgItem(IDC_DEMO_APPLY)->GetStyle() & BS_TYPEMASK, BS_DEFPUSHBUTTON);
        EXPECT_EQ(dialog.GetDlgItem(IDOK)->GetStyle() & BS_TYPEMASK, BS_PUSHBUTTON);
        dialog.GetDlgItem(IDC_DEMO_NAME)->SetFocus();
        // Return (0x0D) pressed in the edit presses the default button, which is now Apply.
        t::PressKey(dialog, 0x0D);
        EXPECT_EQ(d.applied, 1);
        dialog.SetDefID(IDOK);
        t::PressKey(dialog, 0x0D); // OnOK: saves and ends
    });
    EXPECT_EQ(d.DoModal(), IDOK);
}

TEST(DemoDialog, EscAndTheCloseBoxReachOnCancel) {
    TestApp app;
    app.SetTitle(L"Demo Setup");
    DemoDialog d;
    d.confirm_exit = true;
    t::Responder responder;
    responder
        .Dialog(IDD_DEMO,
                [&](ui::Dialog& dialog) {
                    // Escape (0x1B) calls OnCancel; the first box is answered NO, so the dialog
                    // stays. The close box calls OnCancel again, and the answer YES ends the
                    // dialog with IDCANCEL.
                    t::PressKey(dialog, 0x1B);
                    EXPECT_TRUE(dialog.IsWindow());
                    t::CloseBox(dialog);
                })
        .Box(L"Do you still confirm exit ?", IDNO)
        .Box(L"Do you still confirm exit ?", IDYES);
    EXPECT_EQ(d.DoModal(), IDCANCEL);
    EXPECT_EQ(d.cancels, 2);
    // Three entries: the dialog and the two boxes. The box type is recorded exactly as OnCancel
    // passed it.
    ASSERT_EQ(responder.History().size(), 3u);
    EXPECT_EQ(responder.History()[1].type, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
}

TEST(DemoDialog, SystemMenuWithAnAddedItemAndTheMinimisedState) {
    DemoDialog d;
    t::Responder responder;
    responder.Dialog(IDD_DEMO, [&](ui::Dialog& dialog) {
        // Gives -1 when the id is absent, 0 when it is greyed and 1 when it is enabled; separators
        // are skipped.
        auto state = [](const std::vector<ui::Menu::Item>& items, UINT id) -> int {
            for (const auto& i : items)
                if (!(i.flags & MF_SEPARATOR) && i.id == id)
                    return (i.flags & MF_GRAYED) ? 0 : 1;
            return -1; // absent
        };
        auto items = t::SystemMenu(dialog);
        ASSERT_GE(items.size(), 2u);
        EXPECT_EQ(items.back().id, 16u);
        EXPECT_EQ(items.back().text, L"&About Demo...");
        EXPECT_TRUE(items[items.size() - 2].flags & MF_SEPARATOR);
        EXPECT_EQ(state(items, SC_MAXIMIZE), -1);
        EXPECT_EQ(state(items, SC_SIZE), -1);
        EXPECT_EQ(state(items, SC_MINIMIZE), 1);
        EXPECT_EQ(state(items, SC_RESTORE), 0);

        t::SystemMenu(dialog, 16);
        // Restore is greyed while the dialog is not minimised, so this command is not sent. That
        // is why commands holds restore only once, at the end.
        t::SystemMenu(dialog, SC_RESTORE); // greyed: not sent
        t::SystemMenu(dialog, SC_MINIMIZE);
        EXPECT_TRUE(dialog.IsIconic());
        items = t::SystemMenu(dialog);
        EXPECT_EQ(state(items, SC_MINIMIZE), 0);
        EXPECT_EQ(state(items, SC_RESTORE), 1);
        // Minimised, the frame paints its icon centred.
        RECT r;
        dialog.GetClientRect(&r);
        // Expected calls follow OnPaint's arithmetic with a 32-pixel icon: (width - 32 + 1) / 2 is
        // (width - 31) / 2.
        EXPECT_EQ(
            t::PaintCalls(dialog),
            (std::vector<std::string>{"erase", "icon " + std::to_string((r.right - 31) / 2) + " " +
                                                   std::to_string((r.bottom - 31) / 2)}));
        t::SystemMenu(dialog, SC_RESTORE);
        EXPECT_FALSE(dialog.IsIconic());
        // After restoring, OnPaint returns false and records no drawing.
        EXPECT_TRUE(t::PaintCalls(dialog).empty());
        dialog.EndDialog(IDOK);
    });
    d.DoModal();
    EXPECT_EQ(d.commands, (std::vector<UINT>{16, SC_MINIMIZE, SC_RESTORE}));
}

TEST(DemoDialog, ChildPageMovesWithoutRepaintAndReadsBack) {
    DemoDialog d;
    t::Responder responder;
    responder.Dialog(IDD_DEMO, [&](ui::Dialog& dialog) {
        ui::Dialog page;
        // The page is created as a child of the dialog. Its size comes from its own template: 120
        // by 40 dialog units.
        ASSERT_TRUE(page.Create(IDD_DEMO_PAGE, &dialog));
        EXPECT_EQ(page.GetStyle() & WS_CHILD, WS_CHILD);
        RECT r = client_rect_of(dialog, page);
        EXPECT_EQ(r.right - r.left, ui::dlu_to_pixels_x(120));
        EXPECT_EQ(r.bottom - r.top, ui::dlu_to_pixels_y(40));
        // Keep size and z-order, no redraw, not activated: only the place changes.
        page.SetWindowPos(nullptr, 100, 50, 0, 0, 0x1D);
        r = client_rect_of(dialog, page);
        EXPECT_EQ(r.left, 100);
        EXPECT_EQ(r.top, 50);
        EXPECT_EQ(r.right - r.left, ui::dlu_to_pixels_x(120));
        // Controls stretched by the page's own code, read back in its client coordinates.
        const std::pair<int, ui::Stretch> moves[] = {{IDC_STATUS, ui::Stretch::WidenShiftDown},
                                                     {IDC_BROWSE, ui::Stretch::ShiftRight}};
        for (const auto& [id, how] : moves) {
            ui::Window* c = page.GetDlgItem(id);
            RECT before = client_rect_of(page, *c);
            // ui::stretch_rect computes the expected rectangle, and the moved control must land
            // exactly on it in the page's client coordinates.
            auto want = ui::stretch_rect({before.left, before.top, before.right, before.bottom},
                                         how, 30, 12);
            c->MoveWindow({want.left, want.top, want.right, want.bottom}, false);
            RECT after = client_rect_of(page, *c);
            EXPECT_EQ((ui::PixelRect{after.left, after.top, after.right, after.bottom}), want)
                << id;
        }
        // The page is destroyed before the dialog ends; the page object is local to this handler.
        page.DestroyWindow();
        EXPECT_FALSE(page.IsWindow());
        dialog.EndDialog(IDOK);
    });
    d.DoModal();
}

TEST(MessageBoxes, EveryButtonSetReturnsTheAnswer) {
    struct Case {
        UINT type;
        int answer;
    } cases[] = {
        {MB_OK | MB_ICONINFORMATION, IDOK},
        {MB_OKCANCEL | MB_ICONEXCLAMATION, IDCANCEL},
        {MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, IDNO},
        {MB_RETRYCANCEL | MB_ICONEXCLAMATION, IDRETRY},
        {MB_YESNOCANCEL, IDYES},
        {MB_ABORTRETRYIGNORE | MB_ICONERROR, IDIGNORE},
        {MB_OK | MB_ICONERROR | MB_TASKMODAL | MB_SETFOREGROUND | MB_RTLREADING, IDOK},
    };
    // Each box type gets the answer the responder was given. With no caption, the system's caption
    // "Error" is used. The type is recorded unchanged, modifier flags included.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        t::Responder responder;
        responder.Box(L"Question", c.answer);
        EXPECT_EQ(MessageBoxW(nullptr, L"Question?", nullptr, c.type), c.answer);
        ASSERT_EQ(responder.History().size(), 1u);
        EXPECT_EQ(responder.History()[0].caption, L"Error"); // the system's default caption
        EXPECT_EQ(responder.History()[0].type, c.type);
    }
    t::Responder responder;
    responder.Box(L"x", IDOK);
    EXPECT_EQ(MessageBoxW(nullptr, L"x", L"Own caption", MB_OK), IDOK);
    EXPECT_EQ(responder.History()[0].caption, L"Own caption");
}

TEST(MessageBoxes, TheResponderFailsOnWhatItDidNotExpect) {
    // With no expected box, the responder fails the test, yet the OK/Cancel box still returns
    // IDCANCEL.
    EXPECT_NONFATAL_FAILURE(
        {
            t::Responder responder;
            EXPECT_EQ(MessageBoxW(nullptr, L"surprise", nullptr, MB_OKCANCEL), IDCANCEL);
        },
        "unexpected message box: surprise");
    // Answer 4 is IDRETRY, which an OK box does not offer.
    EXPECT_NONFATAL_FAILURE(
        {
            t::Responder responder;
            responder.Box(L"x", IDRETRY);
            MessageBoxW(nullptr, L"x", nullptr, MB_OK);
        },
        "has no button 4");
    // An expected box that was never shown is reported when the temporary responder is destroyed.
    EXPECT_NONFATAL_FAILURE({ t::Responder().Box(L"never", IDOK); }, "\"never\" was never shown");
}

TEST(MessageBoxes, ProgramBoxesTakeTheirDefaults) {
    // A left-to-right user, so dv::message_box adds no MB_RTLREADING and only the default icon
    // shows.
    dvtest::TempMachine machine; // a user writing left to right, and the system's texts
    TestApp app;
    app.SetTitle(L"Demo Setup");
    struct Case {
        UINT type;
        UINT shown;
    } cases[] = {
        {MB_YESNO, MB_YESNO | MB_ICONQUESTION},
        {MB_YESNOCANCEL, MB_YESNOCANCEL | MB_ICONQUESTION},
        {MB_OK, MB_OK | MB_ICONEXCLAMATION},
        {MB_OKCANCEL, MB_OKCANCEL | MB_ICONEXCLAMATION},
        {MB_RETRYCANCEL, MB_RETRYCANCEL},
        {MB_YESNO | MB_ICONINFORMATION, MB_YESNO | MB_ICONINFORMATION},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        t::Responder responder;
        // Chooses a button each set offers. Retry/Cancel gets IDRETRY. A button set of 3 or more
        // in the low four bits gets IDYES: MB_YESNO is 4, so its case with an information icon
        // answers IDYES. MB_OK (0) and MB_OKCANCEL (1) get IDOK.
        responder.Box(L"text", c.type == MB_RETRYCANCEL ? IDRETRY
                               : (c.type & 0xF) >= 3    ? IDYES
                                                        : IDOK);
        dv::message_box(L"text", nullptr, c.type);
        ASSERT_EQ(responder.History().size(), 1u);
        EXPECT_EQ(responder.History()[0].type, c.shown);
        EXPECT_EQ(responder.History()[0].caption, L"Demo Setup");
    }
    t::Responder responder;
    responder.Box(dv::get_message_text(170), IDOK);
    dv::show_error(170);
    // show_error shows an OK box, whose type is MB_OK (zero), so only the default exclamation icon
    // is set.
    EXPECT_EQ(responder.History().at(0).type, MB_ICONEXCLAMATION);
}

TEST(MessageBoxes, OwnedByTheActiveDialogAndItsReadingOrder) {
    // Before any dialog runs there is no owner. After the dialog ends, the owner is cleared again.
    EXPECT_EQ(dv::get_owner_window(), nullptr);
    SetProcessDefaultLayout(LAYOUT_RTL);
    DemoDialog d;
    t::Responder responder;
    responder
        .Dialog(IDD_DEMO,
                [&](ui::Dialog& dialog) {
                    EXPECT_EQ(dv::get_owner_window(), dialog.GetSafeHwnd());
                    EXPECT_EQ(GetActiveWindow(), dialog.GetSafeHwnd());
                    EXPECT_EQ(GetAncestor(dialog.GetDlgItem(IDOK)->GetSafeHwnd(), GA_ROOTOWNER),
                              dialog.GetSafeHwnd());
                    dv::message_box(L"owned", nullptr, MB_OK);
                    // The owner is disabled while the box is up and must be enabled again once the
                    // box returns.
                    EXPECT_TRUE(IsWindowEnabled(dialog.GetSafeHwnd())); // enabled again after
                    dialog.EndDialog(IDOK);
                })
        .Box(L"owned", IDOK);
    d.DoModal();
    // Reset before the assertions below, so a failing ASSERT cannot leave later tests mirrored.
    SetProcessDefaultLayout(0);
    ASSERT_EQ(responder.History().size(), 2u);
    // A mirrored layout makes the box read right to left.
    EXPECT_TRUE(responder.History()[1].type & MB_RTLREADING);
    EXPECT_EQ(dv::get_owner_window(), nullptr);
}

TEST(MessagePump, AQuitIsPostedAgainAndEndsPumping) {
    bool ran = false;
    // Queued before the quit, so pumping must dispatch it before it stops at WM_QUIT.
    wxTheApp->CallAfter([&] { ran = true; });
    PostQuitMessage(7);
    dv::pump_messages();
    EXPECT_TRUE(ran); // what waited before the quit was dispatched
    MSG msg;
    // The pump reposts the quit it met with its code 7, and exactly once, since a second peek
    // finds no further WM_QUIT.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 7u);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE) && msg.message == WM_QUIT);
}

TEST(MessagePump, AQuitEndsTheModalLoop) {
    DemoDialog d;
    t::Responder responder;
    responder.Dialog(IDD_DEMO, [&](ui::Dialog&) {
        PostQuitMessage(3);
        dv::pump_messages();
    });
    // The quit inside the modal run makes DoModal return -1. The quit's code 3 can still be taken
    // afterwards.
    EXPECT_EQ(d.DoModal(), -1);
    int code = 0;
    EXPECT_TRUE(take_posted_quit(code, true));
    EXPECT_EQ(code, 3);
}

TEST(MessageBoxes, ShownDuringTheStaticStartBeforeAnyApplicationObject) {
    std::string out;
    // The box must appear in a program's static start, before any application object exists, so it
    // runs as a separate program. Its standard error is discarded, and its standard output is read
    // to the end.
    FILE* p = ::popen(DV_EARLY_BOX_PROBE " 2>/dev/null", "r");
    ASSERT_NE(p, nullptr);
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p))
        out += buffer;
    EXPECT_EQ(::pclose(p), 0);
    EXPECT_EQ(out, "caption=Error text=GetVersionEx() failed\nresult=1\nmain\n");
}

TEST(DemoDialog, EditLogProgressAndTextExtent) {
    DemoDialog d;
    t::Responder responder;
    responder.Dialog(IDD_DEMO, [&](ui::Dialog& dialog) {
        ui::Edit& log = d.log;
        // Appending at the end: the caret goes past the text, the insertion replaces nothing.
        log.SetSel(0x7FFFFFFF, -1);
        int start = 0, end = 0;
        log.GetSel(start, end);
        EXPECT_EQ(start, end);
        log.ReplaceSel(L"---- Installation ----\r\n");
        // The edit returns line breaks as bare "\n", though "\r\n" was inserted.
        EXPECT_EQ(log.GetWindowText(),
                  L"'Marquetta 6.05f' Installation.\nInstallation Folder: C:\\Program Files.\n"
                  L"---- Installation ----\n");
        log.SetSel(0, -1);
        log.ReplaceSel(L"");
        for (int i = 0; i < 40; ++i) {
            log.SetSel(0x7FFFFFFF, -1);
            log.ReplaceSel(L"line " + std::to_wstring(i) + L"\r\n");
        }
        // Forty lines, each ending in a line break, leave an empty forty-first line.
        EXPECT_EQ(log.GetLineCount(), 41);
        t::Flush();
        // Scrolled down, then back to the top one line at a time (the loop the summary uses
        // must end).
        log.LineScroll(10);
        EXPECT_GT(log.GetFirstVisibleLine(), 0);
        int steps = 0;
        // Capped at 100 steps so a scroll that stops moving cannot hang the test.
        while (log.GetFirstVisibleLine() != 0 && steps < 100) {
            log.LineScroll(-1);
            ++steps;
        }
        EXPECT_EQ(log.GetFirstVisibleLine(), 0);
        EXPECT_GT(steps, 0);
        log.SetMargins(3, 4);
        // The left margin is in the low word and the right margin in the high word.
        EXPECT_EQ(log.GetMargins(), MAKELONG(3, 4));
        // Text extent in the dialog's font: wider text, wider extent; "-" is a few pixels.
        SIZE dash = log.GetTextExtent(L"-");
        SIZE word = log.GetTextExtent(L" Installation Options ");
        EXPECT_GT(dash.cx, 0);
        EXPECT_GT(word.cx, 10 * dash.cx);
        EXPECT_GT(dash.cy, 8);
        // A meter kept for many measurements measures as GetTextExtent does, in the window's
        // own font; one over no window measures nothing.
        {
            const ui::TextMeter meter(log);
            // Includes the empty string and a two-line text, where the meter must agree with
            // GetTextExtent too.
            for (const std::wstring text : {L"-", L" Installation Options ", L"", L"two\nlines"}) {
                SCOPED_TRACE(testing::PrintToString(text));
                const SIZE a = meter(text), b = log.GetTextExtent(text);
                EXPECT_EQ(a.cx, b.cx);
                EXPECT_EQ(a.cy, b.cy);
            }
            EXPECT_GT(meter(L"two\nlines").cy, meter(L"two").cy);
            // A meter made over an empty window measures zero width.
            const ui::TextMeter none{ui::Window()};
            EXPECT_EQ(none(L"text").cx, 0);
        }
        // Progress: range, position clamped, hidden and shown again.
        d.progress.SetRange32(0, 100);
        // SetPos returns the previous position, 40, and clamps 150 to the range's top, 100.
        EXPECT_EQ(d.progress.SetPos(150), 40);
        EXPECT_EQ(d.progress.GetPos(), 100);
        d.progress.ShowWindow(SW_HIDE);
        EXPECT_FALSE(d.progress.IsWindowVisible());
        d.progress.ShowWindow(SW_SHOW);
        EXPECT_TRUE(d.progress.IsWindowVisible());
        // The drop-down list is at least as wide as the box, wider when asked.
        RECT box;
        d.language.GetWindowRect(&box);
        // The drop-down width starts at the box's width.
        EXPECT_EQ(d.language.GetDroppedWidth(), box.right - box.left);
        d.language.SetDroppedWidth(400);
        EXPECT_EQ(d.language.GetDroppedWidth(), 400);
        { ui::WaitCursor busy; }
        dialog.EndDialog(IDOK);
    });
    d.DoModal();
}

TEST(MessageBoxes, WithoutOwnerTheUsersRightToLeftLanguageReadsRightToLeft) {
    // A user with a right-to-left language and no owning window: the box must still get
    // MB_RTLREADING.
    dvtest::TempMachine machine({"user.langid=0x040D", "user.lcid=0x040D"});
    t::Responder responder;
    responder.Box(L"x", IDOK);
    dv::message_box(L"x", nullptr, MB_OK);
    ASSERT_EQ(responder.History().size(), 1u);
    EXPECT_EQ(responder.History()[0].type, MB_OK | MB_ICONEXCLAMATION | MB_RTLREADING);
    // The Documents folder of the machine's user, made when missing.
    const std::wstring& documents = dv::get_documents_folder();
    // The path ends with "\Documents", ten characters. The folder exists on the host side of the
    // temporary machine, and a second call returns the same object.
    EXPECT_EQ(documents.substr(documents.size() - 10), L"\\Documents");
    EXPECT_TRUE(std::filesystem::is_directory(machine.host(documents)));
    EXPECT_EQ(&dv::get_documents_folder(), &documents);
}

// The installer's shape: InitInstance sets the title, runs the frame modally as the main
// window and returns false; the program then ends with ExitInstance's code.
class ModalApp : public ui::App {
public:
    // InitInstance returns false, so no message loop follows; RunApplication returns
    // ExitInstance's 5.
    bool InitInstance() override {
        SetTitle(L"Marquetta 6.05f Installation");
        DemoDialog frame;
        SetMainWnd(&frame);
        result = frame.DoModal();
        SetMainWnd(nullptr);
        return false;
    }
    int ExitInstance() override { return 5; }
    win32::INT_PTR result = 0;
};

TEST(Application, OneModalRunThenExit) {
    ModalApp app;
    t::Responder responder;
    responder
        .Dialog(IDD_DEMO,
                [&](ui::Dialog& dialog) {
                    EXPECT_EQ(dv::get_app_display_name(), L"Marquetta 6.05f Installation");
                    EXPECT_EQ(dv::get_owner_window(), dialog.GetSafeHwnd());
                    dv::show_error(170); // owned by the main window, with the title as caption
                    // Escape ends the frame with IDCANCEL; confirm_exit is false, so no question
                    // box appears.
                    t::PressKey(dialog, 0x1B);
                })
        .Box(L"", IDOK);
    EXPECT_EQ(ui::RunApplication(0, nullptr), 5);
    EXPECT_EQ(app.result, IDCANCEL);
    // Two entries: the frame and the error box. The error box is captioned with the application's
    // title.
    ASSERT_EQ(responder.History().size(), 2u);
    EXPECT_EQ(responder.History()[1].caption, L"Marquetta 6.05f Installation");
}

TEST(TestMain, AToolkitAssertionFailsTheTest) {
    // The test main turns a toolkit assertion into a std::logic_error, so a failed assertion fails
    // the test.
    EXPECT_THROW(wxFAIL_MSG("checked"), std::logic_error);
}

TEST(DemoDialog, MissingTemplateMakesNoWindow) {
    ui::Dialog d(4242);
    // With no template 4242, DoModal returns -1 and no window is made.
    EXPECT_EQ(d.DoModal(), -1);
    EXPECT_FALSE(d.IsWindow());
}

} // namespace
