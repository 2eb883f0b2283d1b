// The method page (page 1, template 136): quick or advanced installation.
#pragma once

#include "wizard/CWizardPage.h"

class CDlgMode : public CWizardPage {
public:
    CDlgMode();
    void SetTexts() override;

protected:
    void DoDataExchange(ui::DataExchange& dx) override;

private:
    int methodIndex = 0; // 0 quick, 1 advanced, -1 none checked
};
