/*
 * Builds each page from the template its page number selects and stretches its listed controls by
 * the page's growth; also holds the helpers the frame and pages share for measuring, moving and
 * texting child controls.
 */
#include "wizard/CWizardPage.h"

#include "wizard/layout.h"
#include "wizard/navigation.h"

CWizardPage::CWizardPage(int page)
    : ui::Dialog(static_cast<ui::UINT>(wizard::page_template(page))), page_(page) {}

bool CWizardPage::CreatePage(ui::Window* frame) {
    return Create(GetTemplateId(), frame);
}

void CWizardPage::MoveControls(int dw, int dh) {
    // Each listed control's current rectangle is transformed by follow with its rule and the
    // growth; an id the template lacks is skipped.
    for (const wizard::ControlFollow& move : wizard::page_control_moves(page_))
        if (ui::Window* control = GetDlgItem(move.id))
            wizard::move_to(*control, wizard::follow(wizard::client_rect_of(*this, *control),
                                                     move.how, dw, dh));
}

namespace wizard {

Rect client_rect_of(const ui::Window& parent, const ui::Window& child) {
    ui::RECT r;
    child.GetWindowRect(&r);
    // Converts both corners of the screen rectangle into the parent's client coordinates.
    parent.ScreenToClient(&r);
    return {r.left, r.top, r.right, r.bottom};
}

void move_to(ui::Window& child, const Rect& place) {
    child.MoveWindow(ui::RECT{place.left, place.top, place.right, place.bottom}, false);
}

void set_item_texts(ui::Dialog& dialog, std::span<const std::pair<int, std::wstring>> texts) {
    for (const auto& [id, text] : texts)
        if (ui::Window* control = dialog.GetDlgItem(id))
            control->SetWindowText(text);
}

} // namespace wizard
