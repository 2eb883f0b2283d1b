// The folder page (page 2, template 133): the installation folder, typed or chosen with Browse
// (IDC_BROWSE, the folder dialog proposing the product's folder), locked when some version of
// the product is already installed.
#pragma once

#include "wizard/CWizardPage.h"

#include <string>

class CDlgPath : public CWizardPage {
public:
    CDlgPath();
    void SetTexts() override;

    // The folder dialog, starting from the folder in the edit.
    void OnBrowse();

protected:
    bool OnInitDialog() override;
    void DoDataExchange(ui::DataExchange& dx) override;
    const ui::CommandTable* GetCommands() const override;

private:
    std::wstring folderText;
    bool browsing = false; // the exchange only hands the typed text to the folder dialog
};
