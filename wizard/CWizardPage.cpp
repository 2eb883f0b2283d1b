#include "wizard/CWizardPage.h"

#include "wizard/layout.h"
#include "wizard/navigation.h"

CWizardPage::CWizardPage(int page)
    : ui::Dialog(static_cast<ui::UINT>(wizard::page_template(page))), page_(page) {}

bool CWizardPage::CreatePage(ui::Window* frame) {
    return Create(GetTemplateId(), frame);
}

void CWizardPage::MoveControls(int dw, int dh) {
    for (const wizard::ControlFollow& move : wizard::page_control_moves(page_)) {
        ui::Window* control = GetDlgItem(move.id);
        if (!control)
            continue;
        ui::RECT r;
        control->GetWindowRect(&r);
        ScreenToClient(&r);
        const wizard::Rect moved =
            wizard::follow({r.left, r.top, r.right, r.bottom}, move.how, dw, dh);
        const ui::RECT place{moved.left, moved.top, moved.right, moved.bottom};
        control->MoveWindow(place, false);
    }
}
