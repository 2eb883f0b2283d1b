// The start page (page 0, template 132): what the installer is about to do given what start-up
// found, and the language box with a flag per offered language. A new language re-texts the
// whole wizard at once.
#pragma once

#include "dv/language.h"
#include "wizard/CWizardPage.h"

class CDlgStart : public CWizardPage {
public:
    CDlgStart();
    void SetTexts() override;

    // Reaction to a new selection in the language box (CBN_SELCHANGE of IDC_LANGUAGE).
    void OnLanguageChange();

protected:
    bool OnInitDialog() override;
    void DoDataExchange(ui::DataExchange& dx) override;
    const ui::CommandTable* GetCommands() const override;

private:
    void AddLanguageItem(int& position, int& selected, dv::LanguageIndex language);

    ui::ComboBoxEx languageBox;
    ui::ImageList flagImages;
};
