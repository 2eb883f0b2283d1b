// The installer's application object: the framework's application together with the
// installation settings that every part reaches through it. Its InitInstance is the whole
// start-up after the static checks: it takes the product mutex, chooses the language, checks
// the user's rights and the running product, reads what is installed and runs the wizard.
#pragma once

#include "startup/settings.h"
#include "ui/application.h"

class CInstallApp : public ui::App, public InstallSettings {
public:
    CInstallApp();
    ~CInstallApp() override;

    // Always false: the process ends when the wizard closes or start-up gives up, and the
    // framework's main loop never runs.
    bool InitInstance() override;
};
