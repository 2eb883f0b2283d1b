// The folder page (page 2, template 133): the installation folder, locked when some version of
// the product is already installed. Browse (button 1006) has no handler yet: the folder
// dialog comes with the shell's folder browser.
#pragma once

#include "wizard/CWizardPage.h"

#include <string>

class CDlgPath : public CWizardPage {
public:
    CDlgPath();
    void SetTexts() override;

protected:
    bool OnInitDialog() override;
    void DoDataExchange(ui::DataExchange& dx) override;

private:
    std::wstring folderText;
};
