// A program that shows a message box during its static start, before main and before any
// application object, as the installer's system check does. It answers the box itself and
// prints what the box carried and what MessageBoxW returned.
#include "ui/testing.h"
#include "win32/text.h"
#include "win32/window.h"

#include <cstdio>

namespace {

struct EarlyCheck {
    EarlyCheck() {
        // Outlives the static start: the box may be answered only once the toolkit runs.
        static ui::testing::Responder responder;
        responder.Box(L"", [](const ui::testing::Shown& box) {
            std::printf("caption=%s text=%s\n", win32::to_utf8(box.caption).c_str(),
                        win32::to_utf8(box.text).c_str());
            return win32::IDOK;
        });
        int result =
            win32::MessageBoxW(nullptr, L"GetVersionEx() failed", nullptr, win32::MB_ICONERROR);
        std::printf("result=%d\n", result);
        std::fflush(stdout);
    }
};

__attribute__((init_priority(101))) EarlyCheck g_check;

} // namespace

int main() {
    std::printf("main\n");
    return 0;
}
