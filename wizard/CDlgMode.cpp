/*
 * Moves the method choice between the page's radio pair and the shared settings: loading turns
 * advancedInstall into a radio position, and saving turns the checked position back into the 0/1
 * flag the frame reads when it resolves the next page.
 */
#include "wizard/CDlgMode.h"

#include "dv/language.h"
#include "res/resource.h"
#include "startup/settings.h"
#include "wizard/navigation.h"
#include "wizard/pages.h"
#include "wizard/the_settings.h"

CDlgMode::CDlgMode() : CWizardPage(wizard::MethodPage) {}

void CDlgMode::SetTexts() {
    const std::pair<int, std::wstring> texts[] = {
        {IDC_METHOD_GROUP, dv::LoadText(IDS_METHOD)},
        {IDC_QUICK, dv::LoadText(IDS_QUICK)},
        {IDC_ADVANCED, dv::LoadText(IDS_ADVANCED)},
        {IDC_STATUS, wizard::page_status_text(wizard::MethodPage)},
    };
    wizard::set_item_texts(*this, texts);
}

void CDlgMode::DoDataExchange(ui::DataExchange& dx) {
    InstallSettings& settings = TheSettings();
    if (!dx.Saving())
        methodIndex = wizard::method_index(settings.advancedInstall != 0);
    // The group starts at IDC_QUICK; methodIndex is the checked button's zero-based position, -1
    // when none is checked.
    dx.Radio(IDC_QUICK, methodIndex);
    if (dx.Saving())
        settings.advancedInstall = wizard::advanced_from_method(methodIndex) ? 1 : 0;
}
