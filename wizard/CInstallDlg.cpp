/*
 * Runs the wizard frame: at init it creates the six pages as children, sizes frame and pages with
 * layout_frame, texts everything and shows the start page. All navigation goes through ShowPage,
 * which saves the page being left (a refusal keeps it), resolves the target for the chosen method,
 * loads the new page and sets the buttons from navigation_state. OK either steps forward or, when
 * ok_action says so, runs the installation on the progress page with every button disabled. Cancel
 * ends the dialog unless a run is in progress or the user declines the confirmation.
 */
#include "wizard/CInstallDlg.h"

#include "dv/language.h"
#include "identity/product.h"
#include "res/resource.h"
#include "startup/settings.h"
#include "ui/application.h"
#include "win32/window.h"
#include "wizard/CAboutDlg.h"
#include "wizard/layout.h"
#include "wizard/navigation.h"
#include "wizard/the_settings.h"

using namespace win32;

namespace {

wizard::Rect to_rect(const ui::RECT& r) {
    return {r.left, r.top, r.right, r.bottom};
}

} // namespace

CInstallDlg::CInstallDlg(ui::Window* parent) : ui::Dialog(IDD_INSTALL, parent) {
    icon = ui::LoadIcon(IDI_INSTALLER);
}

// The pages are members: they go (newest first) before the frame's own window.
CInstallDlg::~CInstallDlg() = default;

bool CInstallDlg::OnInitDialog() {
    ui::Dialog::OnInitDialog();
    SetWindowText(installerTitle(true));

    // The About entry is added only when its text is non-empty; removing Maximize and Size,
    // together with OnGetMinMaxInfo, keeps the frame at its laid-out size.
    if (ui::Menu* menu = GetSystemMenu(false)) {
        const std::wstring about = wizard::AboutEntryText();
        if (!about.empty()) {
            menu->AppendMenu(MF_SEPARATOR);
            menu->AppendMenu(MF_STRING, IDM_ABOUTBOX, about);
        }
        menu->DeleteMenu(SC_MAXIMIZE, MF_BYCOMMAND);
        menu->DeleteMenu(SC_SIZE, MF_BYCOMMAND);
    }
    SetIcon(icon, true);

    // The array order must match the page numbers: every lookup indexes pages by page number, and
    // Back and Next step it by one.
    pages = {&startPage, &modePage, &pathPage, &shortcutPage, &installPage, &endPage};
    for (CWizardPage* page : pages)
        page->CreatePage(this);
    // LayOut measures the page windows, so they must exist first.
    LayOut();

    UpdateTexts();
    ShowPage(wizard::StartPage);
    // ShowPage set Next from navigation_state; this disables it when the previous state found at
    // start-up does not allow going on.
    if (!wizard::next_allowed_at_start(TheSettings().previousState))
        EnableButton(wizard::NextButton, false);
    return true;
}

// Measures the client area, the panel, separator, buttons and each page's current size, lets
// layout_frame compute the new places and the frame's growth, then applies them without
// repainting: pages first moved to the page origin, the frame enlarged, each page placed on the
// page rectangle with its controls following its own growth, and the fixed controls moved.
void CInstallDlg::LayOut() {
    wizard::FrameMeasure measure;
    ui::RECT client;
    GetClientRect(&client);
    measure.client = to_rect(client);
    auto control = [this](int id) -> wizard::Rect {
        const ui::Window* c = GetDlgItem(id);
        // A control the template lacks measures as an empty rectangle.
        return c ? wizard::client_rect_of(*this, *c) : wizard::Rect{};
    };
    measure.panel = control(IDC_PANEL);
    measure.separator = control(IDC_SEPARATOR);
    measure.back = control(wizard::BackButton);
    measure.next = control(wizard::NextButton);
    measure.cancel = control(wizard::CancelButton);
    for (CWizardPage* page : pages) {
        const wizard::Rect r = wizard::client_rect_of(*this, *page);
        measure.pages.push_back({r.width(), r.height()});
    }
    const wizard::FrameLayout layout = wizard::layout_frame(measure);

    for (CWizardPage* page : pages)
        page->SetWindowPos(nullptr, layout.pageRect.left, layout.pageRect.top, 0, 0,
                           SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE);

    ui::RECT frame;
    GetWindowRect(&frame);
    // The window grows by the client-area growth and keeps its position.
    SetWindowPos(nullptr, 0, 0, frame.right - frame.left + layout.dw,
                 frame.bottom - frame.top + layout.dh,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE);

    for (std::size_t i = 0; i < pages.size(); ++i) {
        wizard::move_to(*pages[i], layout.pageRect);
        pages[i]->MoveControls(layout.growth[i].cx, layout.growth[i].cy);
    }

    const std::pair<int, wizard::Rect> moves[] = {
        {IDC_PANEL, layout.panel},
        {IDC_SEPARATOR, layout.separator},
        {wizard::BackButton, layout.back},
        {wizard::NextButton, layout.next},
        {wizard::CancelButton, layout.cancel},
    };
    for (const auto& [id, place] : moves)
        if (ui::Window* c = GetDlgItem(id))
            wizard::move_to(*c, place);
}

void CInstallDlg::UpdateTexts() {
    SetWindowText(installerTitle(true));
    if (ui::Menu* menu = GetSystemMenu(false))
        menu->ModifyMenu(IDM_ABOUTBOX, MF_BYCOMMAND | MF_STRING, IDM_ABOUTBOX,
                         wizard::AboutEntryText());
    UpdateButtons();
    // pages stays all null until OnInitDialog fills it, so an earlier call re-texts no page.
    for (CWizardPage* page : pages)
        if (page)
            page->SetTexts();
}

void CInstallDlg::UpdateButtons() {
    const wizard::ButtonCaptions captions =
        wizard::button_captions(currentPage, TheSettings().installationDone);
    const std::pair<int, std::wstring> buttons[] = {
        {wizard::NextButton, captions.next},
        {wizard::BackButton, captions.back},
        {wizard::CancelButton, captions.cancel},
    };
    wizard::set_item_texts(*this, buttons);
}

void CInstallDlg::EnableButton(int id, bool enable) {
    if (ui::Window* button = GetDlgItem(id))
        button->EnableWindow(enable);
}

bool CInstallDlg::ShowPage(int target) {
    // Back and Next never offer a step out of the wizard; a stray command asking for one
    // is not worth leaving the current page for.
    if (!wizard::is_page(target))
        return false;
    InstallSettings& settings = TheSettings();
    // The first call has no page to leave; a page whose save fails (the folder page refuses a
    // relative folder) stays shown and nothing changes.
    if (currentPage != wizard::NoPage) {
        if (!pages[currentPage]->UpdateData(true))
            return false;
        pages[currentPage]->ShowWindow(SW_HIDE);
    }
    // Resolved after the save, so a method just chosen on the method page decides whether the
    // folder and shortcut pages are passed over.
    target = wizard::resolve_target(currentPage, target, settings.advancedInstall != 0);
    // A target that resolves to the current page keeps its controls as they are.
    if (target != currentPage)
        pages[target]->UpdateData(false);
    currentPage = target;
    pages[currentPage]->ShowWindow(SW_SHOW);
    UpdateButtons();

    const wizard::NavigationState state =
        wizard::navigation_state(currentPage, settings.installationDone != 0);
    EnableButton(wizard::BackButton, state.backEnabled);
    EnableButton(wizard::NextButton, state.nextEnabled);
    GotoDlgCtrl(GetDlgItem(state.defaultButton));
    SetDefID(state.defaultButton);
    return true;
}

void CInstallDlg::OnOK() {
    InstallSettings& settings = TheSettings();
    if (wizard::ok_action(currentPage, settings.installationDone != 0) ==
        wizard::OkAction::RunInstallation) {
        EnableButton(wizard::BackButton, false);
        EnableButton(wizard::NextButton, false);
        EnableButton(wizard::CancelButton, false);
        // The run serves the window's messages, so Esc or the close box can reach OnCancel
        // meanwhile; this flag makes it ignore them.
        installing = true;
        const bool done = installPage.RunInstallation();
        installing = false;
        settings.installationDone = done ? 1 : 0;
        endPage.SetFailedSteps(installPage.failedSteps);
        // Showing the progress page again reapplies captions and Back and Next now that
        // installationDone is set; Cancel is enabled separately because navigation_state covers
        // only Back and Next.
        ShowPage(wizard::ProgressPage);
        EnableButton(wizard::CancelButton, true);
        return;
    }
    // A number past the last page is refused by ShowPage.
    ShowPage(currentPage + 1);
}

void CInstallDlg::OnCancel() {
    if (installing)
        return;
    const InstallSettings& settings = TheSettings();
    const bool done = settings.installationDone != 0;
    // Asks only when exit_needs_confirmation says so; answering No keeps the wizard open.
    if (wizard::exit_needs_confirmation(done, settings.previousState, currentPage) &&
        ui::MessageBox(dv::LoadText(IDS_CONFIRM_CANCEL), wizard::ExitQuestionStyle) == IDNO)
        return;
    EndDialog(wizard::exit_result(done));
}

void CInstallDlg::OnBack() {
    // On the first page this asks for a page before it, which ShowPage refuses.
    ShowPage(currentPage - 1);
}

const ui::CommandTable* CInstallDlg::GetCommands() const {
    static const ui::CommandMap<CInstallDlg> map{
        {BN_CLICKED, wizard::BackButton, &CInstallDlg::OnBack},
    };
    return &map;
}

void CInstallDlg::OnSysCommand(ui::UINT id, ui::LPARAM param) {
    // The system reserves the low four bits of system command ids, so they are masked off before
    // comparing.
    if ((id & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg about(this);
        about.DoModal();
        return;
    }
    ui::Dialog::OnSysCommand(id, param);
}

void CInstallDlg::OnInitMenuPopup(ui::Menu* menu, ui::UINT index, bool systemMenu) {
    ui::Dialog::OnInitMenuPopup(menu, index, systemMenu);
    if (!systemMenu || !menu)
        return;
    // The frame has no minimise box, yet the system menu keeps minimising it.
    const bool minimised = IsIconic();
    menu->EnableMenuItem(SC_MINIMIZE, MF_BYCOMMAND | (minimised ? MF_GRAYED : MF_ENABLED));
    menu->EnableMenuItem(SC_RESTORE, MF_BYCOMMAND | (minimised ? MF_ENABLED : MF_GRAYED));
}

void CInstallDlg::OnGetMinMaxInfo(win32::MINMAXINFO* info) {
    ui::Dialog::OnGetMinMaxInfo(info);
    if (!info)
        return;
    // Maximising must neither move nor stretch a frame laid out for its pages.
    ui::RECT r;
    GetWindowRect(&r);
    // The maximised size and position are the current ones, so maximising changes nothing.
    info->ptMaxSize = {r.right - r.left, r.bottom - r.top};
    info->ptMaxPosition = {r.left, r.top};
}

bool CInstallDlg::OnPaint(ui::PaintContext& dc) {
    // Only the minimised frame is painted here, with the icon placed by icon_position; otherwise
    // false leaves painting to the default.
    if (!IsIconic())
        return false;
    dc.EraseBackground();
    ui::RECT client;
    GetClientRect(&client);
    const wizard::Point at =
        wizard::icon_position({client.right - client.left, client.bottom - client.top},
                              {GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON)});
    dc.DrawIcon(at.x, at.y, icon);
    return true;
}

ui::Image CInstallDlg::OnQueryDragIcon() {
    return icon;
}
