// The About box, opened from the frame's system menu: the installer's name and version and
// the publisher's notice come from the installer's own version resource when it has them,
// the caption and the button from the current language; the contact lines are the template's.
#pragma once

#include "ui/dialog.h"

class CAboutDlg : public ui::Dialog {
public:
    explicit CAboutDlg(ui::Window* parent = nullptr);

protected:
    bool OnInitDialog() override;
};
