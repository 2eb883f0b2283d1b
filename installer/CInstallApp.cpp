#include "installer/CInstallApp.h"

#include "dv/language.h"
#include "dv/messages.h"
#include "identity/product.h"
#include "res/resource.h"
#include "startup/windowless.h"
#include "win32/types.h"
#include "win32/window.h"
#include "wizard/CInstallDlg.h"

#include <string>

namespace {

// The Retry/Cancel loop of a running product. A box that cannot be shown answers 0; taking
// that for Retry would ask again for ever, so it gives up like Cancel.
bool WaitForProductToClose() {
    while (ProductIsRunning()) {
        const int answer = ui::MessageBox(dv::FormatText(IDS_CLOSE_PRODUCT, productWord()),
                                          win32::MB_RETRYCANCEL | win32::MB_ICONEXCLAMATION);
        if (answer == win32::IDCANCEL || answer == 0)
            return false;
    }
    return true;
}

} // namespace

CInstallApp::CInstallApp() = default;

// The settings' members end in their own order (journal, folders, the mutex released and
// closed, the version text); nothing of the application outlives them.
CInstallApp::~CInstallApp() = default;

bool CInstallApp::InitInstance() {
    // A second installer stops here, before it shows anything: it only says, in the user's
    // language, that the first one runs and what to do.
    if (!TakeProductMutex(*this)) {
        ChooseInstallerLanguage();
        dv::message_box(dv::LoadText(IDS_ANOTHER_INSTALLATION), win32::MB_OK);
        return false;
    }
    ui::App::InitInstance();
    ChooseInstallerLanguage();
    // Every message box from here on carries this caption.
    SetTitle(installerTitle(true));

    if (!HasAdministratorRights()) {
        ui::MessageBox(dv::LoadText(IDS_NEED_ADMINISTRATOR),
                       win32::MB_OK | win32::MB_ICONEXCLAMATION);
        return false;
    }
    if (!WaitForProductToClose())
        return false;

    std::wstring error;
    if (!ReadInstallSettings(*this, error)) {
        ui::MessageBox(error, win32::MB_OK | win32::MB_ICONERROR);
        return false;
    }

    CInstallDlg frame;
    SetMainWnd(&frame);
    frame.DoModal();
    SetMainWnd(nullptr);
    return false;
}
