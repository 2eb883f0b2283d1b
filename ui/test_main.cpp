// The main of the dialog tests: wx assertions fail the test instead of opening a dialog, and
// the toolkit runs before the tests (not when CTest only lists them).
#include "ui/application.h"

#include <wx/app.h>
#include <wx/debug.h>
#include <wx/init.h>

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <cstdio>
#include <stdexcept>

namespace {

void throw_assert(const wxString& file, int line, const wxString& func, const wxString& cond,
                  const wxString& msg) {
    throw std::logic_error("wx assertion " + file.utf8_string() + ":" + std::to_string(line) + " " +
                           func.utf8_string() + ": " + cond.utf8_string() + " " +
                           msg.utf8_string());
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    if (!ui::StartHost()) {
        std::fprintf(stderr, "no display: run the dialog tests under xvfb-run\n");
        return 1;
    }
    wxSetAssertHandler(throw_assert);
    // Screenshots show each control in its state now, not half-way through the theme's
    // transition from the previous one.
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
    int result = RUN_ALL_TESTS();
    wxEntryCleanup();
    return result;
}
