// The last page (page 5, template 137): the installation is complete, and how to leave.
#pragma once

#include "wizard/CWizardPage.h"

class CDlgEnd : public CWizardPage {
public:
    CDlgEnd();
    void SetTexts() override;

protected:
    void DoDataExchange(ui::DataExchange& dx) override;
};
