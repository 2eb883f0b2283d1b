// The pieces of the run on their own: the temporary folder, the progress rule, the code texts
// and the DirectX step's rule.
#include "dv/language.h"
#include "install/directx.h"
#include "install/sequence.h"
#include "install/tempfolder.h"
#include "package/errors.h"
#include "startup/settings.h"
#include "startup/windowless.h"
#include "tests/install/support.h"
#include "tests/journal/support.h"
#include "tests/support/temp_machine.h"
#include "win32/files.h"
#include "win32/text.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>

using itest::PackageFile;
using namespace win32;

namespace {

// Sets language 1 before each test, the language the expected texts below are written for.
class PartsTest : public dvtest::MachineTest {
protected:
    void SetUp() override { dv::SetLanguage(1); }
};

bool isLowerHex(const std::wstring& text) {
    // Also true for an empty text; upper-case digits are refused.
    return text.find_first_not_of(L"0123456789abcdef") == std::wstring::npos;
}

// "dravik_{" a version-4 UUID in lower case "}".
bool isFolderName(const std::wstring& name) {
    // 45 characters: 8 for "dravik_{", 36 for the UUID, 1 for the closing brace.
    if (name.size() != 45 || name.substr(0, 8) != L"dravik_{" || name.back() != L'}')
        return false;
    const std::wstring uuid = name.substr(8, 36);
    // The four hyphens of a UUID, at positions 8, 13, 18 and 23.
    for (std::size_t at : {8, 13, 18, 23})
        if (uuid[at] != L'-')
            return false;
    // The version digit must be 4 and the variant digit one of 8, 9, a, b; the 32 other characters
    // must be lower-case hex.
    return uuid[14] == L'4' && std::wstring(L"89ab").find(uuid[19]) != std::wstring::npos &&
           isLowerHex(uuid.substr(0, 8) + uuid.substr(9, 4) + uuid.substr(14, 4) +
                      uuid.substr(19, 4) + uuid.substr(24));
}

// An existing temporary folder of exactly `length` characters.
std::wstring makeTempFolder(dvtest::TempMachine& tm, std::size_t length) {
    // "C:\\" plus (length - 4) t's plus "\\" gives length characters, e.g. 202 gives 198 t's;
    // length must be at least 4.
    std::wstring path = L"C:\\";
    path += std::wstring(length - path.size() - 1, L't');
    path += L'\\';
    std::filesystem::create_directories(tm.host(path));
    // Points the machine's temporary path at the new folder.
    tm.machine().set_setting("user", "temp_path", to_utf8(path));
    return path;
}

TEST_F(PartsTest, TemporaryFolderNameAndLimits) {
    InstallSettings settings;
    std::wstring error;
    ASSERT_TRUE(PrepareTempFolder(settings, error));
    const std::wstring first = settings.tempFolder;
    const std::wstring temp =
        L"C:\\Users\\" + tm.machine().user_name() + L"\\AppData\\Local\\Temp\\";
    ASSERT_EQ(first.substr(0, temp.size()), temp);
    EXPECT_TRUE(isFolderName(first.substr(temp.size()))) << to_utf8(first);
    EXPECT_TRUE(jtest::attributes(first) & FILE_ATTRIBUTE_DIRECTORY) << "made at once";
    // A second call draws a new name, even with the first folder still there.
    ASSERT_TRUE(PrepareTempFolder(settings, error));
    EXPECT_NE(settings.tempFolder, first);

    // 246 characters pass the first limit, but the 45 of the name no longer fit: the same
    // refusal as for a longer folder. A folder of 248 characters or more cannot be made
    // (206); it is refused at once rather than at the first file. tempFolder stays as it was.
    struct Case {
        std::size_t length;
        const wchar_t* failure; // null: made
    };
    // 202 + 45 = 247 characters is the longest folder made; at 203 the 248 characters fail in
    // CreateDirectory.
    for (Case c : {Case{202, nullptr}, Case{203, L"000000ce (CreateDirectory)"},
                   Case{215, L" (GetTempPath)"}, Case{246, L" (GetTempPath)"},
                   Case{247, L" (GetTempPath)"}}) {
        SCOPED_TRACE(c.length);
        makeTempFolder(tm, c.length);
        // A sentinel showing that a refusal leaves tempFolder untouched.
        settings.tempFolder = L"unchanged";
        error.clear();
        EXPECT_EQ(PrepareTempFolder(settings, error), !c.failure);
        if (!c.failure) {
            // The temporary path ends with its backslash, so only the 45 characters of the name
            // are added.
            EXPECT_EQ(settings.tempFolder.size(), c.length + 45);
        } else {
            EXPECT_EQ(settings.tempFolder, L"unchanged");
            // Eight hex digits of the error, then its source: " (GetTempPath)" has 14 characters,
            // so 8 + 14 = 22 is the shortest error expected.
            EXPECT_TRUE(error.size() >= 22 && isLowerHex(error.substr(0, 8)) &&
                        error.ends_with(c.failure))
                << to_utf8(error);
        }
    }
}

// A name already taken under the temporary folder (a folder that may hold links, a file, a
// link) was not made by this run: another name is drawn, and the attempts are bounded.
TEST_F(PartsTest, TemporaryFolderIsNeverOneThatExistedAlready) {
    const std::wstring temp =
        L"C:\\Users\\" + tm.machine().user_name() + L"\\AppData\\Local\\Temp\\";
    auto uuid = [](int n) {
        // Gives a valid version-4 UUID whose last group is 12 digits, e.g. n = 1 yields
        // 00000000-0000-4000-8000-100000000001.
        return L"00000000-0000-4000-8000-" + std::to_wstring(100000000000 + n);
    };
    auto folderOf = [&](int n) { return temp + L"dravik_{" + uuid(n) + L"}"; };
    const std::filesystem::path outside = tm.root().string() + "-outside";
    dvtest::write_host_file(outside, "host canary");
    // The first name is a real folder holding a link out of the machine, the second a file, the
    // third a link to the outside file and the fourth a dangling link; each must be passed over.
    std::filesystem::create_directories(tm.host(folderOf(1)));
    std::filesystem::create_symlink(outside, tm.host(folderOf(1) + L"\\dsetup32.dll"));
    dvtest::write_host_file(tm.host(folderOf(2)), "a file");
    std::filesystem::create_symlink(outside, tm.host(folderOf(3)));
    std::filesystem::create_symlink(tm.root() / "nowhere", tm.host(folderOf(4)));
    // Restores the default UUID source even when an assertion leaves the test early.
    struct ResetSource {
        ~ResetSource() { SetTempFolderUuidSource(nullptr); }
    } reset;
    int drawn = 0;
    SetTempFolderUuidSource([&] { return uuid(++drawn); });
    InstallSettings settings;
    std::wstring error;
    EXPECT_TRUE(PrepareTempFolder(settings, error)) << to_utf8(error);
    // The fifth name drawn is the first free one.
    EXPECT_EQ(settings.tempFolder, folderOf(5));
    // symlink_status does not follow links, so this proves a real folder was made, not a link to
    // one.
    EXPECT_TRUE(std::filesystem::is_directory(
        std::filesystem::symlink_status(tm.host(settings.tempFolder))));

    // Every name taken: refused with the last error, and nothing changed.
    SetTempFolderUuidSource([&] { return uuid(1); });
    settings.tempFolder = L"unchanged";
    EXPECT_FALSE(PrepareTempFolder(settings, error));
    // The error of the last CreateDirectory attempt.
    EXPECT_EQ(error, L"000000b7 (CreateDirectory)");
    EXPECT_EQ(settings.tempFolder, L"unchanged");
    // No attempt wrote through the links to the outside file.
    EXPECT_EQ(dvtest::read_host_file(outside), "host canary");
    std::filesystem::remove(outside);
}

TEST_F(PartsTest, TemporaryFileListRemovesItsFilesThenTheFolder) {
    const std::wstring folder = L"C:\\Work\\dravik_x";
    jtest::put_file(folder + L"\\a.cab", "a");
    jtest::put_file(folder + L"\\b.cab", "b", FILE_ATTRIBUTE_READONLY);
    {
        // A list registers itself as current while it exists; when it is destroyed it removes the
        // files it names, skips one that was never made, and removes the folder only if it is then
        // empty.
        TempFileList list(folder);
        EXPECT_EQ(TempFileList::current(), &list);
        list.Add(folder + L"\\a.cab");
        list.Add(folder + L"\\never made.cab");
    }
    EXPECT_EQ(TempFileList::current(), nullptr);
    EXPECT_FALSE(jtest::exists(folder + L"\\a.cab"));
    // Something the list does not name keeps the folder.
    EXPECT_TRUE(jtest::exists(folder + L"\\b.cab"));
    {
        TempFileList list(folder);
        // Made writable, then named, so this list removes it and then the empty folder.
        SetFileAttributesW((folder + L"\\b.cab").c_str(), FILE_ATTRIBUTE_NORMAL);
        list.Add(folder + L"\\b.cab");
    }
    EXPECT_FALSE(jtest::exists(folder));
}

TEST(Banner, CentresTheTextInTheWidth) {
    struct Case {
        std::wstring text;
        std::ptrdiff_t width;
        std::wstring line;
    };
    // Hyphens fill what the text and its two spaces leave: "ab" in 8 leaves 4, two on each side;
    // "abc" leaves 3, one before and two after. An empty text gets no spaces.
    const std::vector<Case> cases = {
        {L"", 8, L"--------"},
        {L"ab", 8, L"-- ab --"},
        {L"abc", 8, L"- abc --"}, // the odd hyphen goes after
        {L"abcdef", 8, L" abcdef "},
        {L"abcdefgh", 8, L" abcdefgh "}, // wider than the log: no hyphens at all
        {L"", 0, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(to_utf8(c.text) + "/" + std::to_string(c.width));
        EXPECT_EQ(MakeBannerLine(c.text, c.width), c.line + L"\r\n");
    }
    // An empty text is a banner even when not asked for; any other text goes in as it is.
    TextReporter log(4);
    log.AppendLog(L"");
    log.AppendLog(L"step...");
    log.AppendLog(L"OK\r\n");
    EXPECT_EQ(log.log(), L"----\r\nstep...OK\r\n");
}

TEST_F(PartsTest, SummaryOfTheOptions) {
    InstallSettings settings;
    settings.installFolder = L"C:\\Program Files\\Dravik & Rodezura\\Marquetta 6";
    settings.shortcutFolder = L"C:\\Menu\\M6";
    settings.createMenuShortcut = settings.createDesktopShortcut = true;
    TextReporter all(40);
    AppendOptionsSummary(settings, all);
    // The banner is 40 wide: "Installation Options" is 20 characters, leaving 18 hyphens, 9 on
    // each side. The shortcut folder, which has no space, is shown without quotes.
    EXPECT_EQ(all.log(), L"'Marquetta 6.05f' Installation.\r\n"
                         L"--------- Installation Options ---------\r\n"
                         L"Installation Folder: \"C:\\Program Files\\Dravik & Rodezura\\Marquetta "
                         L"6\".\r\n"
                         L"Creating a Shortcut in the Start Menu (Folder C:\\Menu\\M6).\r\n"
                         L"Creating a Shortcut on the Desktop.\r\n");

    // Without shortcuts only the folder is listed. A folder too long for the quoting buffer is
    // shown whole: the page accepts 260 characters, and a cut folder would be another one.
    settings.createMenuShortcut = settings.createDesktopShortcut = false;
    // 3 + 250 + 7 = 260 characters, the most the page accepts.
    settings.installFolder = L"C:\\" + std::wstring(250, L'a') + L" bcdefg";
    ASSERT_EQ(settings.installFolder.size(), 260u);
    TextReporter none(40);
    AppendOptionsSummary(settings, none);
    EXPECT_TRUE(none.log().ends_with(L"Installation Options ---------\r\nInstallation Folder: " +
                                     settings.installFolder + L".\r\n"))
        << win32::to_utf8(none.log());
}

TEST(Progress, RoundsButNeverShowsTheEndEarly) {
    struct Case {
        std::uint64_t position, total;
        int percent;
    };
    // 999/1000 would round to 100 but shows 99 until the end; 5/1000 is half a percent and rounds
    // up to 1, 4/1000 down to 0. A total of 0 gives 0, and a position near 2^64 gives 99 without
    // overflowing.
    for (Case c : {Case{999, 1000, 99}, Case{1000, 1000, 100}, Case{5, 1000, 1}, Case{4, 1000, 0},
                   Case{0, 1000, 0}, Case{~0ull - 1, ~0ull, 99}, Case{0, 0, 0}}) {
        SCOPED_TRACE(std::to_string(c.position) + "/" + std::to_string(c.total));
        EXPECT_EQ(ProgressPercent(c.position, c.total), c.percent);
    }
}

TEST_F(PartsTest, ErrorHandlerClosesTheEntryAndShowsTheCodeText) {
    struct Case {
        std::error_code code;
        std::wstring text;
    };
    // A category the handler does not know, to check that any such code shows as 7.
    static const struct : std::error_category {
        const char* name() const noexcept override { return "other"; }
        std::string message(int) const override { return "other"; }
    } other;
    // System codes show as 1: and generic ones as 2: followed by eight upper-case hex digits (13
    // gives 0000000D); the package's checksum error shows as 3.
    const std::vector<Case> cases = {
        {std::error_code(5, std::system_category()), L"1:00000005"},
        {std::error_code(13, std::generic_category()), L"2:0000000D"},
        {dv::compress_error::invalid_checksum, L"3"},
        {std::error_code(42, other), L"7"},
    };
    for (const Case& c : cases) {
        InstallSettings settings;
        itest::RecordingReporter page;
        InstallSequence sequence(settings, page, {});
        // Opens a journal entry so the test can see OnError close it.
        settings.journal.RecordRegistration();
        EXPECT_EQ(sequence.OnError(c.code), dv::notification::cancel);
        EXPECT_FALSE(settings.journal.entryOpen);
        EXPECT_EQ(page.log(), L"Failed\r\n");
        EXPECT_EQ(page.status(), itest::FailedStatus(c.text));
    }
}

// The DirectX step of a whole run: whether it shows a line, what it journals, what the
// library was asked.
TEST_F(PartsTest, DirectXStepRule) {
    struct Case {
        const char* name;
        std::string version = "0x40009", revision = "903", status = "0";
        int library = 0; // 0 the whole library, 1 without DirectXSetupW, 2 none
        PreviousInstall previous = PreviousInstall::None;
        // The earlier entry is given the path "earlier" so the counting below can tell it from the
        // one this run adds.
        int earlier = -1;  // an earlier directx_setup entry with this outcome
        std::wstring line; // empty: no DirectX line
    };
    // The version is compared before the revision: 0x40008 is refused with any revision and
    // 0x4000A is accepted with 903. A status of 1 still counts as OK, a negative one as Failed. An
    // update skips the step only after an earlier success; a reinstallation always runs it.
    const std::vector<Case> cases = {
        {.name = "usable library", .line = L"OK"},
        {.name = "revision 902", .revision = "902"},
        {.name = "version 0x40008", .version = "0x40008", .revision = "9999"},
        {.name = "newer pair", .version = "0x4000A", .revision = "903", .line = L"OK"},
        {.name = "restart wanted", .status = "1", .line = L"OK"},
        {.name = "error status", .status = "-9", .line = L"Failed"},
        {.name = "no DirectXSetupW", .library = 1, .line = L"Failed"},
        {.name = "no library", .library = 2},
        {.name = "update after a successful setup",
         .previous = PreviousInstall::OlderVersion,
         .earlier = 1},
        {.name = "update after a failed setup",
         .previous = PreviousInstall::OlderVersion,
         .earlier = 0,
         .line = L"OK"},
        {.name = "reinstallation",
         .previous = PreviousInstall::SameVersion,
         .earlier = 1,
         .line = L"OK"},
    };
    // One package per library: compressing the main program takes a while.
    std::vector<std::string> packages;
    // The index of each package matches Case::library: the whole test library, one built without
    // DirectXSetupW, and no library.
    for (const std::string& library :
         {itest::DirectXLibraryBytes(), itest::DirectXWithoutSetup(), std::string()}) {
        std::vector<PackageFile> files = {
            {L"Marquetta.exe", L"<InstallPath>", 1, itest::MainProgramBytes()},
            {L"Uninstall.exe", L"<InstallPath>", 2, "uninstaller"},
        };
        if (!library.empty())
            files.push_back({L"DSetup.dll", L"<Temporary>", 5, library});
        packages.push_back(itest::MakePackage(files));
    }
    const std::string record = (tm.root() / "dsetup.log").string();
    // The library is loaded into this test process, so setenv here reaches it; it appends one line
    // per call to this file.
    setenv("DV_DSETUP_RECORD", record.c_str(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The library appends, so each case starts from no file.
        std::filesystem::remove(record);
        setenv("DV_DSETUP_VERSION", c.version.c_str(), 1);
        setenv("DV_DSETUP_REVISION", c.revision.c_str(), 1);
        setenv("DV_DSETUP_STATUS", c.status.c_str(), 1);
        InstallSettings settings;
        // Each run is made holding the product mutex.
        ASSERT_TRUE(TakeProductMutex(settings));
        settings.installFolder = L"C:\\Apps\\Marquetta 6";
        settings.previousState = c.previous;
        if (c.earlier >= 0) {
            JournalEntry earlier;
            earlier.kind = JournalEntry::directx_setup;
            earlier.succeeded = static_cast<std::uint8_t>(c.earlier);
            earlier.path = L"earlier";
            settings.journal.previousEntries.push_back(earlier);
        }
        const std::string& package = packages[static_cast<std::size_t>(c.library)];
        itest::RecordingReporter page;
        // Every request for the package gets a fresh stream over the same bytes.
        InstallSequence sequence(settings, page, {},
                                 [&] { return std::make_unique<std::istringstream>(package); });
        // The run succeeds in every case, a Failed DirectX line included: the step only reports.
        ASSERT_TRUE(sequence.RunInstallation());
        const std::wstring log = page.log();
        const std::size_t at = log.find(L"Mise à jour de DirectX...");
        int entries = 0;
        for (const JournalEntry& e : settings.journal.entries)
            if (e.kind == JournalEntry::directx_setup && e.path != L"earlier") {
                ++entries;
                EXPECT_EQ(e.succeeded, c.line == L"OK");
                EXPECT_EQ(e.path, L"Mise à jour de DirectX...");
            }
        if (c.line.empty()) {
            EXPECT_EQ(at, std::wstring::npos);
            EXPECT_EQ(entries, 0);
        } else {
            ASSERT_NE(at, std::wstring::npos) << to_utf8(log);
            // The DirectX line comes right before the registry and installation data lines.
            EXPECT_EQ(log.substr(at), L"Mise à jour de DirectX..." + c.line +
                                          L"\r\nRegistry Data Writing...OK\r\n"
                                          L"Installation Data Writing...OK\r\n");
            EXPECT_EQ(entries, 1);
        }
        const std::string calls = itest::ReadHostFile(record);
        // The library was called only when its line is OK or its status was an error; the library
        // without DirectXSetupW got no call at all, not even to set the callback. The callback
        // answered 1 to both the progress report and the question.
        if (c.line == L"OK" || c.status == "-9")
            EXPECT_EQ(calls, "callback\nsetup owner=0 flags=65560 root=" +
                                 to_utf8(settings.tempFolder) + " answers=1,1\n");
        else
            EXPECT_EQ(calls, "");
        // The temporary folder is gone after every run, whether the step ran, failed or was
        // skipped.
        EXPECT_FALSE(jtest::exists(settings.tempFolder));
    }
    unsetenv("DV_DSETUP_RECORD");
    unsetenv("DV_DSETUP_VERSION");
    unsetenv("DV_DSETUP_REVISION");
    unsetenv("DV_DSETUP_STATUS");
}

TEST_F(PartsTest, DirectXRunPumpsOnProgressOnly) {
    std::filesystem::create_directories(tm.host(L"C:\\Setup"));
    // A copy of the test library, in the folder the loader is given.
    std::filesystem::copy_file(DV_DSETUP, tm.host(L"C:\\Setup\\DSetup.dll"));
    const std::string record = (tm.root() / "dsetup.log").string();
    setenv("DV_DSETUP_RECORD", record.c_str(), 1);
    DirectXSetupLoader loader(L"C:\\Setup");
    ASSERT_TRUE(loader.is_loaded());
    int pumps = 0;
    // The loader calls pump for the progress report only, not for the question, though the library
    // sends one of each.
    EXPECT_TRUE(loader.run(nullptr, [&] { ++pumps; }));
    unsetenv("DV_DSETUP_RECORD");
    // The library reported progress once and asked one question.
    EXPECT_EQ(pumps, 1);
    EXPECT_EQ(itest::ReadHostFile(record),
              "callback\nsetup owner=0 flags=65560 root=C:\\Setup answers=1,1\n");
    // Outside a run nothing is pumped.
    EXPECT_EQ(DirectXSetupLoader::setup_callback(18, 0, nullptr, nullptr, nullptr), 1u);
    EXPECT_EQ(pumps, 1);
}

} // namespace
