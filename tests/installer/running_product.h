// The product's stand-in started from a test machine, counted as running until it is asked to
// quit (at the latest when this ends, so that no test leaves it running). The test target
// defines DV_MARQUETTA, the built stand-in.
#pragma once

#include "product/control.h"
#include "tests/support/temp_machine.h"
#include "win32/handles.h"
#include "win32/process.h"
#include "win32/sync.h"

#include <gtest/gtest.h>
#include <string>

class RunningProduct {
public:
    explicit RunningProduct(const dvtest::TempMachine& tm) {
        const std::wstring program = L"C:\\Tools\\Marquetta.exe";
        dvtest::write_host_file(tm.host(program), dvtest::read_host_file(DV_MARQUETTA));
        std::wstring command = L"\"" + program + L"\"";
        win32::STARTUPINFOW si{};
        si.cb = sizeof si;
        started_ = win32::CreateProcessW(nullptr, command.data(), nullptr, nullptr, false, 0,
                                         nullptr, L"C:\\Tools", &si, &pi_);
        EXPECT_TRUE(started_);
        EXPECT_TRUE(started_ && product::wait_until_running(pi_.dwProcessId, 60000));
    }
    ~RunningProduct() { Quit(); }
    RunningProduct(const RunningProduct&) = delete;
    RunningProduct& operator=(const RunningProduct&) = delete;

    win32::DWORD Id() const { return pi_.dwProcessId; }
    // Whether the process has not ended yet.
    bool Alive() const {
        return started_ && win32::WaitForSingleObject(pi_.hProcess, 0) == win32::WAIT_TIMEOUT;
    }
    // Asks it to quit and waits for its end; once only.
    void Quit() {
        if (!started_)
            return;
        started_ = false;
        product::request_quit(pi_.dwProcessId);
        win32::WaitForSingleObject(pi_.hProcess, win32::INFINITE);
        win32::CloseHandle(pi_.hProcess);
        win32::CloseHandle(pi_.hThread);
    }

private:
    win32::PROCESS_INFORMATION pi_{};
    bool started_ = false;
};
