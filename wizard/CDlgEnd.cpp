/*
 * Fills the last wizard page: SetTexts blanks the info line and sets the status. Loading after a
 * completed installation puts the completion text in the info line, then a blank line and each
 * failed step on its own line.
 */
#include "wizard/CDlgEnd.h"

#include "dv/language.h"
#include "res/resource.h"
#include "startup/settings.h"
#include "wizard/navigation.h"
#include "wizard/pages.h"
#include "wizard/the_settings.h"

CDlgEnd::CDlgEnd() : CWizardPage(wizard::LastPage) {}

void CDlgEnd::SetTexts() {
    if (ui::Window* info = GetDlgItem(IDC_INFO))
        info->SetWindowText(L"");
    if (ui::Window* status = GetDlgItem(IDC_STATUS))
        status->SetWindowText(wizard::page_status_text(wizard::LastPage));
}

void CDlgEnd::DoDataExchange(ui::DataExchange& dx) {
    CWizardPage::DoDataExchange(dx);
    if (dx.Saving() || !TheSettings().installationDone)
        return;
    std::wstring text = dv::LoadText(IDS_COMPLETE);
    if (!failedSteps_.empty())
        text += L"\r\n";
    for (const std::wstring& step : failedSteps_)
        text += L"\r\n" + step;
    if (ui::Window* info = GetDlgItem(IDC_INFO))
        info->SetWindowText(text);
}
