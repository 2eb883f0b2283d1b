// What the wizard's window tests share: an application object holding the settings, as the
// installer's is, on a fresh machine of its own.
#pragma once

#include "dv/language.h"
#include "startup/settings.h"
#include "tests/support/temp_machine.h"
#include "ui/application.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace wtest {

struct TestApp : ui::App, InstallSettings {
    // Called for each message that a message pump of the program dispatches.
    std::function<void()> onPump;
    bool PreTranslateMessage(win32::MSG*) override {
        if (onPump)
            onPump();
        return false;
    }
};

class WizardTest : public ::testing::Test {
protected:
    void SetUp() override {
        dv::SetLanguage(1);
        // Made after the machine, so that its product mutex is the machine's.
        app = std::make_unique<TestApp>();
    }
    void TearDown() override {
        app.reset();
        dv::SetLanguage(1);
    }
    dvtest::TempMachine tm;
    std::unique_ptr<TestApp> app;
};

// A multi-line edit's text (line feeds only) as lines; a last line without its end counts.
inline std::vector<std::wstring> lines(const std::wstring& text) {
    std::vector<std::wstring> out;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos) {
            out.push_back(text.substr(start));
            break;
        }
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

} // namespace wtest
