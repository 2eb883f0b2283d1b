// The wizard frame (template 102): the installer's only top-level window. It holds the six
// pages stacked in one place and shows one at a time, carries Back, Next/Install and
// Cancel/Exit, the picture panel and the separator, lays itself out to the largest page,
// re-texts everything when the language changes and offers the About box from its system menu.
#pragma once

#include "ui/dialog.h"
#include "wizard/CDlgEnd.h"
#include "wizard/CDlgInstall.h"
#include "wizard/CDlgMode.h"
#include "wizard/CDlgPath.h"
#include "wizard/CDlgShortcut.h"
#include "wizard/CDlgStart.h"

#include <array>

class CInstallDlg : public ui::Dialog {
public:
    explicit CInstallDlg(ui::Window* parent = nullptr);
    ~CInstallDlg() override;

    // Leaves the current page (which may refuse to save its data: false, nothing changes) and
    // shows `target`, passing over the folder and shortcut pages in the quick method.
    bool ShowPage(int target);
    void UpdateButtons();
    // Re-texts the frame, its system menu, its buttons and every page in the current language.
    void UpdateTexts();

    int GetCurrentPage() const { return currentPage; }
    CWizardPage& GetPage(int page) { return *pages[page]; }
    CDlgInstall& GetProgressPage() { return installPage; }

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnSysCommand(ui::UINT id, ui::LPARAM param) override;
    void OnInitMenuPopup(ui::Menu* menu, ui::UINT index, bool systemMenu) override;
    void OnGetMinMaxInfo(win32::MINMAXINFO* info) override;
    bool OnPaint(ui::PaintContext& dc) override;
    ui::Image OnQueryDragIcon() override;
    const ui::CommandTable* GetCommands() const override;

private:
    void OnBack();
    void LayOut();
    void EnableButton(int id, bool enable);

    CDlgStart startPage;
    CDlgMode modePage;
    CDlgPath pathPage;
    CDlgShortcut shortcutPage;
    CDlgInstall installPage;
    CDlgEnd endPage;
    std::array<CWizardPage*, 6> pages{};
    int currentPage = -1;
    // While the progress page runs the installation: the buttons are disabled, and a cancel
    // that still arrives (Esc, the close box) must not end the wizard under the run.
    bool installing = false;
    ui::Image icon;
};
