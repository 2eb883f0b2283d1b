#include "dv/shell.h"
#include "tests/support/helper_process.h"
#include "tests/support/temp_machine.h"
#include "win32/com.h"
#include "win32/files.h"
#include "win32/shelllink.h"
#include "win32/text.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>

using namespace win32;
namespace fs = std::filesystem;

namespace {

const std::wstring kFolder = L"C:\\Program Files\\Dravik & Rodezura\\Marquetta 6";
const std::wstring kProgram = kFolder + L"\\Marquetta.exe";
const std::wstring kMenu =
    L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Marquetta 6";

class Shortcut : public dvtest::MachineTest {
protected:
    Shortcut() {
        dvtest::write_host_file(tm.host(kProgram), "program");
        fs::create_directories(tm.host(kMenu));
    }

    // What `dvmachine lnk` reads from a link of this machine.
    std::string read_link(const std::wstring& link, int* status = nullptr) {
        return dvtest::run(std::string(DV_DVMACHINE) + " --machine '" + tm.root().string() +
                               "' lnk '" + to_utf8(link) + "' 2>&1",
                           status);
    }
    static std::string expected(const std::wstring& link, const std::wstring& target,
                                const std::wstring& folder) {
        return to_utf8(link) + "\n  target          " + to_utf8(target) + "\n  working folder  " +
               to_utf8(folder) + "\n";
    }
};

TEST_F(Shortcut, WritesALinkThatReadsBack) {
    std::wstring linkPath;
    ASSERT_TRUE(dv::create_shortcut(kProgram, kMenu, std::nullopt, &linkPath));
    EXPECT_EQ(linkPath, kMenu + L"\\Marquetta.lnk");
    int status = -1;
    EXPECT_EQ(read_link(linkPath, &status), expected(linkPath, kProgram, kFolder));
    EXPECT_EQ(status, 0);
}

TEST_F(Shortcut, ReplacesALinkOfTheSameName) {
    const std::wstring other = L"C:\\Tools\\Ünïcode\\Other.exe";
    dvtest::write_host_file(tm.host(other), "other");
    ASSERT_TRUE(dv::create_shortcut(other, kMenu, L"Marquetta 6"));
    std::wstring linkPath;
    ASSERT_TRUE(dv::create_shortcut(kProgram, kMenu, L"Marquetta 6", &linkPath));
    EXPECT_EQ(read_link(linkPath), expected(kMenu + L"\\Marquetta 6.lnk", kProgram, kFolder));
    // And the other way: a longer file is not left with the tail of the shorter one.
    ASSERT_TRUE(dv::create_shortcut(other, kMenu, L"Marquetta 6"));
    EXPECT_EQ(read_link(linkPath), expected(linkPath, other, L"C:\\Tools\\Ünïcode"));
}

TEST_F(Shortcut, NameRules) {
    const struct {
        std::wstring target;
        std::optional<std::wstring> name;
        std::wstring link; // empty: refused
        std::wstring folder;
    } cases[] = {
        {L"C:\\X\\App.exe", std::nullopt, L"App.lnk", L"C:\\X"},
        {L"C:\\X\\App.tar.exe", std::nullopt, L"App.tar.lnk", L"C:\\X"},
        {L"C:\\X\\NoExtension", std::nullopt, L"NoExtension.lnk", L"C:\\X"},
        {L"C:\\X\\App.exe", L"Uninstall Marquetta 6", L"Uninstall Marquetta 6.lnk", L"C:\\X"},
        {L"C:\\X\\App.exe", L"Version 6.05f", L"Version 6.05f.lnk", L"C:\\X"},
        {L"C:\\Y\\App.exe", std::nullopt, L"App.lnk", L"C:\\Y"}, // replaces the first
        {L"C:\\App.exe", L"Root", L"Root.lnk", L"C:\\"},
        // A bare name loses its only element: the link works in no folder, as the shell's.
        {L"App.exe", L"Bare", L"Bare.lnk", L""},
        {L"C:\\", L"Drive", L"", L""},                          // nothing to remove
        {L"C:\\X\\App.exe", L"a<b", L"", L""},                  // the file system refuses it
        {L"C:\\X\\App.exe", std::wstring(250, L'n'), L"", L""}, // does not fit MAX_PATH
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(to_utf8(c.target) + " / " + (c.name ? to_utf8(*c.name) : "(none)"));
        std::wstring linkPath = L"unchanged";
        const bool made = dv::create_shortcut(c.target, kMenu, c.name, &linkPath);
        EXPECT_EQ(made, !c.link.empty());
        if (!made) {
            EXPECT_EQ(linkPath, L"unchanged");
            continue;
        }
        EXPECT_EQ(linkPath, kMenu + L"\\" + c.link);
        EXPECT_EQ(read_link(linkPath), expected(linkPath, c.target, c.folder));
    }
    // Nothing but the links made above, and no damaged leftovers.
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(tm.host(kMenu)))
        files += e.is_regular_file();
    EXPECT_EQ(files, 7u);
}

TEST_F(Shortcut, FailuresLeaveNoLink) {
    // The caller makes the link folder; it is not created here.
    EXPECT_FALSE(dv::create_shortcut(kProgram, kMenu + L"\\Missing"));
    EXPECT_FALSE(fs::exists(tm.host(kMenu + L"\\Missing")));
    // A read-only link of that name cannot be replaced.
    dvtest::write_host_file(tm.host(kMenu + L"\\Marquetta.lnk"), "old");
    ASSERT_TRUE(SetFileAttributesW((kMenu + L"\\Marquetta.lnk").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(dv::create_shortcut(kProgram, kMenu));
    EXPECT_EQ(dvtest::read_host_file(tm.host(kMenu + L"\\Marquetta.lnk")), "old");
    // ... and what is there is no link: the reader says so.
    int status = -1;
    EXPECT_NE(read_link(kMenu + L"\\Marquetta.lnk", &status).find("is not a valid shell link"),
              std::string::npos);
    EXPECT_EQ(status, 1);
}

TEST_F(Shortcut, KeepsTheThreadsComState) {
    // A thread already in the single-threaded apartment keeps it, counted as before.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    EXPECT_TRUE(dv::create_shortcut(kProgram, kMenu));
    void* object = nullptr;
    EXPECT_EQ(
        CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
        S_OK);
    static_cast<IUnknown*>(object)->Release();
    CoUninitialize();
    // A thread in the multithreaded apartment cannot have it.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    EXPECT_FALSE(dv::create_shortcut(kProgram, kMenu, L"Other"));
    EXPECT_FALSE(fs::exists(tm.host(kMenu + L"\\Other.lnk")));
    CoUninitialize();
}

} // namespace
