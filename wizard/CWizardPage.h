// What the wizard frame needs of each of its six pages: a child dialog made from the page's
// template inside the frame, which re-texts itself in the current language and stretches its
// controls when the frame makes every page as large as the largest one. Loading (settings to
// controls) and saving (controls to settings, which may refuse) are the dialog layer's data
// exchange: the frame calls UpdateData(false) when it shows a page and UpdateData(true) when
// the user leaves it.
#pragma once

#include "ui/dialog.h"
#include "wizard/layout.h"

#include <string>
#include <utility>

namespace wizard {

// A child's rectangle in its parent's client coordinates, and moving it there (without
// repainting): the two halves of every control move the frame and the pages make.
Rect client_rect_of(const ui::Window& parent, const ui::Window& child);
void move_to(ui::Window& child, const Rect& place);
// Sets each listed control's text; a control the template lacks is passed over.
void set_item_texts(ui::Dialog& dialog, std::span<const std::pair<int, std::wstring>> texts);

} // namespace wizard

class CWizardPage : public ui::Dialog {
public:
    // `page`: the page's number in wizard order (wizard::Page); its template follows from it.
    explicit CWizardPage(int page);

    int GetPageNumber() const { return page_; }

    // Makes the page as a child of the frame (hidden until the frame shows it).
    bool CreatePage(ui::Window* frame);

    // Puts every caption of the page in the current language.
    virtual void SetTexts() = 0;
    // The page was made dw wider and dh taller than its template made it: its controls
    // follow as wizard::page_control_moves says, without repainting.
    virtual void MoveControls(int dw, int dh);

private:
    int page_;
};
