// The last page (page 5, template 137): the installation is complete, and how to leave.
#pragma once

#include "wizard/CWizardPage.h"

#include <string>
#include <utility>
#include <vector>

class CDlgEnd : public CWizardPage {
public:
    CDlgEnd();
    void SetTexts() override;
    // The steps of the installation that failed although it completed, each as its log line
    // ends ("Registry Data Writing...Failed"): the page names them below "complete".
    void SetFailedSteps(std::vector<std::wstring> steps) { failedSteps_ = std::move(steps); }

protected:
    void DoDataExchange(ui::DataExchange& dx) override;

private:
    std::vector<std::wstring> failedSteps_;
};
