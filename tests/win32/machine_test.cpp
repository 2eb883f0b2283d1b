/*
 * Tests Machine, which maps Windows paths onto a host folder: tm.root() holds machine.ini and one
 * drive_ folder per drive. map resolves a Windows path to a HostPath (host path, whether it and
 * its parent exist, a kept stat, a dangling-link flag), matching names regardless of case and
 * refusing links that point outside. full_path canonicalises Windows paths and returns a Windows
 * error code for the names it refuses, and to_windows maps a host path back. Further tests kill
 * write_file_atomic writers mid-write and run the dvmachine tool against a folder that is not a
 * machine.
 */
#include "tests/support/helper_process.h"
#include "tests/support/temp_machine.h"
#include "win32/internal/machine.h"
#include "win32/text.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace win32;

namespace {

using MachineFixture = dvtest::MachineTest;

// The fixture's fresh machine has already written machine.ini with these settings and created the
// standard folders checked below.
TEST_F(MachineFixture, CreatesStandardTreeAndConfig) {
    EXPECT_TRUE(fs::exists(tm.root() / "machine.ini"));
    EXPECT_EQ(tm.machine().setting_number("windows", "major", 0), 10u);
    EXPECT_EQ(tm.machine().setting_number("windows", "build", 0), 19045u);
    EXPECT_EQ(tm.machine().setting_number("windows", "platform_id", 0), 2u);
    EXPECT_EQ(tm.machine().setting_number("system", "ansi_code_page", 0), 1252u);
    for (const wchar_t* p : {L"C:\\Windows\\System32", L"C:\\Program Files\\Common Files",
                             L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs",
                             L"C:\\Users\\Public\\Desktop", L"C:\\Users\\Public\\Documents"}) {
        HostPath hp;
        // map returns 0 on success and fills hp.
        ASSERT_EQ(tm.machine().map(p, hp), 0u);
        EXPECT_TRUE(hp.exists) << to_utf8(p);
    }
    // user_profile gives a Windows path, so the subfolders are appended with backslashes.
    std::wstring user = tm.machine().user_profile();
    for (const wchar_t* sub :
         {L"\\AppData\\Local\\Temp", L"\\Desktop", L"\\Documents", L"\\AppData\\Roaming"}) {
        HostPath hp;
        ASSERT_EQ(tm.machine().map(user + sub, hp), 0u);
        EXPECT_TRUE(hp.exists) << to_utf8(user + sub);
    }
}

TEST_F(MachineFixture, ExistingMachineIsNotRecreated) {
    fs::remove_all(tm.root() / "drive_c/Users/Public/Desktop");
    // create succeeds on an existing machine without rebuilding it, so the removed Desktop folder
    // stays gone.
    ASSERT_TRUE(Machine::create(tm.root()));
    EXPECT_FALSE(fs::exists(tm.root() / "drive_c/Users/Public/Desktop"));
}

TEST_F(MachineFixture, FullPathCanonicalisation) {
    struct Case {
        const wchar_t* in;
        const wchar_t* out;
        DWORD error;
    };
    // A null out means only the error is checked. Slashes become backslashes, repeated and
    // trailing separators go, and only the drive letter is upper-cased. ".." stops at the root,
    // and dots and spaces at the end of a component are dropped. Device names are refused even
    // with an extension or with superscript digits, but not as part of a longer name ("COM¹x").
    // \\. and \\? prefixes are accepted only before a drive path, and UNC paths give
    // ERROR_BAD_NETPATH.
    const Case cases[] = {
        {L"C:\\Program Files\\X", L"C:\\Program Files\\X", 0},
        {L"c:/program files//x\\", L"C:\\program files\\x", 0},
        {L"C:\\a\\.\\b\\..\\c", L"C:\\a\\c", 0},
        {L"C:\\..\\..\\a", L"C:\\a", 0},
        {L"C:\\dir. \\file.txt. ", L"C:\\dir\\file.txt", 0},
        {L"relative\\f", L"C:\\relative\\f", 0},
        {L"\\rooted", L"C:\\rooted", 0},
        {L"C:", L"C:\\", 0},
        {L"C:\\a<b", nullptr, ERROR_INVALID_NAME},
        {L"C:\\a\\CON", nullptr, ERROR_INVALID_NAME},
        {L"C:\\a\\nul.txt", nullptr, ERROR_INVALID_NAME},
        {L"C:\\a\\lpt1", nullptr, ERROR_INVALID_NAME},
        {L"C:\\a\\q?", nullptr, ERROR_INVALID_NAME},
        {L"\\\\server\\share\\x", nullptr, ERROR_BAD_NETPATH},
        {L"C:\\a\\COM\u00b9", nullptr, ERROR_INVALID_NAME},
        {L"C:\\a\\com\u00b2.txt", nullptr, ERROR_INVALID_NAME},
        {L"C:\\LPT\u00b3", nullptr, ERROR_INVALID_NAME},
        {L"C:\\COM\u00b9x\\LPT\u2074", L"C:\\COM\u00b9x\\LPT\u2074", 0},
        {L"\\\\.\\C:\\a", L"C:\\a", 0},
        {L"\\\\?\\c:\\a\\..\\b", L"C:\\b", 0},
        {L"\\\\.\\name", nullptr, ERROR_INVALID_NAME},
        {L"\\\\.\\COM1", nullptr, ERROR_INVALID_NAME},
        {L"\\\\.\\C:name", nullptr, ERROR_INVALID_NAME},
        {L"\\\\?\\relative\\x", nullptr, ERROR_INVALID_NAME},
        {L"\\\\?\\UNC\\server\\share", nullptr, ERROR_BAD_NETPATH},
        {L"", nullptr, ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : cases) {
        std::wstring out;
        DWORD e = tm.machine().full_path(c.in, out);
        EXPECT_EQ(e, c.error) << to_utf8(c.in);
        // out is compared only when a result is expected and the call succeeded.
        if (c.out && e == 0) {
            EXPECT_EQ(out, c.out) << to_utf8(c.in);
        }
    }
}

TEST_F(MachineFixture, LookupIsCaseInsensitiveAndNewNamesKeepTheirCase) {
    HostPath hp;
    // An existing folder is found whatever the case, and the host path takes the spelling on disk.
    ASSERT_EQ(tm.machine().map(L"c:\\PROGRAM FILES\\common files", hp), 0u);
    EXPECT_TRUE(hp.exists);
    EXPECT_EQ(hp.host, tm.root() / "drive_c/Program Files/Common Files");

    // A name that does not exist keeps its given case; NewDir does not exist either, so
    // parent_exists is false for File.TXT.
    ASSERT_EQ(tm.machine().map(L"C:\\program files\\NewDir\\File.TXT", hp), 0u);
    EXPECT_FALSE(hp.exists);
    EXPECT_FALSE(hp.parent_exists);
    EXPECT_EQ(hp.host, tm.root() / "drive_c/Program Files/NewDir/File.TXT");

    // NewDir's own parent, Program Files, exists, so parent_exists is true here.
    ASSERT_EQ(tm.machine().map(L"C:\\program files\\NewDir", hp), 0u);
    EXPECT_FALSE(hp.exists);
    EXPECT_TRUE(hp.parent_exists);

    // Letters beyond ASCII fold too, also where only one side is plain ASCII (the dotless i
    // and i have the same upper case).
    dvtest::write_host_file(tm.root() / "drive_c/Donn\xc3\xa9"
                                        "es/\xc4\xb1"
                                        "ndex.txt",
                            "x");
    ASSERT_EQ(tm.machine().map(L"C:\\DONN\u00c9ES\\INDEX.TXT", hp), 0u);
    EXPECT_TRUE(hp.exists);
    EXPECT_EQ(hp.host, tm.root() / "drive_c/Donn\xc3\xa9"
                                   "es/\xc4\xb1"
                                   "ndex.txt");
    // A near name does not match; it maps to a path that does not exist.
    ASSERT_EQ(tm.machine().map(L"C:\\donn\u00e9es\\inde.txt", hp), 0u);
    EXPECT_FALSE(hp.exists);
}

// What a lookup says of each kind of path, whether its folders are written as they are on the
// disk or not.
TEST_F(MachineFixture, LookupOutcomes) {
    dvtest::write_host_file(tm.root() / "drive_c/Data/plain.txt", "x");
    // The relative link target "nowhere" does not exist, which makes "gone" a dangling link.
    fs::create_symlink("nowhere", tm.root() / "drive_c/Data/gone");
    struct Case {
        const wchar_t* path;
        bool exists, parent_exists;
        const char* host; // below drive_c
    };
    // host is relative to drive_c; "plain.txt\x" passes through a file, so its parent is not a
    // folder.
    const Case cases[] = {
        {L"C:\\Data\\plain.txt", true, true, "Data/plain.txt"},
        {L"C:\\data\\PLAIN.TXT", true, true, "Data/plain.txt"},
        {L"C:\\Data\\new.txt", false, true, "Data/new.txt"},
        {L"C:\\DATA\\new.txt", false, true, "Data/new.txt"},
        {L"C:\\Data\\plain.txt\\x", false, false, "Data/plain.txt/x"}, // a file on the way
        {L"C:\\Data\\gone", false, true, "Data/gone"}, // a link to nothing: a name, no file
        {L"C:\\Data", true, true, "Data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(to_utf8(c.path));
        HostPath hp;
        ASSERT_EQ(tm.machine().map(c.path, hp), 0u);
        EXPECT_EQ(hp.exists, c.exists);
        EXPECT_EQ(hp.parent_exists, c.parent_exists);
        EXPECT_EQ(hp.host, tm.root() / "drive_c" / c.host);
        EXPECT_EQ(hp.dangling_link, std::string_view(c.host) == "Data/gone");
        // stat_known is set only for existing entries, and then st must equal a fresh stat of the
        // host path (same inode).
        EXPECT_EQ(hp.stat_known, c.exists);
        struct stat now {};
        if (hp.stat_known) { // what a caller then takes instead of looking again
            ASSERT_EQ(::stat(hp.host.c_str(), &now), 0);
            EXPECT_EQ(hp.st.st_ino, now.st_ino);
        }
    }
    // A link written as a host path is refused even when it names a place of the drive: the
    // lookup's one boundary is the drive's folder, wherever the machine is moved.
    fs::create_symlink(tm.root() / "drive_c/Data/plain.txt", tm.root() / "drive_c/Data/abs");
    HostPath hp;
    EXPECT_EQ(tm.machine().map(L"C:\\Data\\abs", hp), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(tm.machine().map(L"C:\\Data\\abs\\x", hp), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(MachineFixture, LengthLimitsAndUnknownDrives) {
    std::wstring base = L"C:\\";
    std::wstring p259 = base + std::wstring(256, L'a'); // 259 characters
    HostPath hp;
    EXPECT_EQ(tm.machine().map(p259, hp), 0u);
    // One more character makes 260, which is refused with ERROR_FILENAME_EXCED_RANGE.
    EXPECT_EQ(tm.machine().map(p259 + L"b", hp), ERROR_FILENAME_EXCED_RANGE);
    // This fixture configures no D: drive; compare ExtraDriveFromConfig.
    EXPECT_EQ(tm.machine().map(L"D:\\x", hp), ERROR_PATH_NOT_FOUND);
}

// Writers killed at every stage of a rewrite: the file always holds one whole version, and once
// another write has been made nothing but the file is left in its folder.
TEST_F(MachineFixture, KilledAtomicWritersLeaveNothingBehind) {
    const fs::path dir = tm.root() / "atomic";
    fs::create_directories(dir);
    const fs::path file = dir / "state.bin";
    constexpr std::size_t kSize = 1 << 20;
    // The starting version is 1 MiB of 'a'.
    ASSERT_TRUE(write_file_atomic(file, std::string(kSize, 'a')));
    for (int round = 0; round < 24; ++round) {
        int progress[2];
        ASSERT_EQ(::pipe(progress), 0);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child rewrites the file forever with letters b to z in turn, and sends one byte down
        // the pipe after each completed write.
        if (pid == 0) {
            ::close(progress[0]);
            for (char c = 'b';; c = c == 'z' ? 'b' : static_cast<char>(c + 1)) {
                if (!write_file_atomic(file, std::string(kSize, c)) ||
                    ::write(progress[1], "x", 1) != 1)
                    ::_exit(1);
            }
        }
        ::close(progress[1]);
        char c;
        // The parent waits for round % 3 + 1 completed writes, that is 1 to 3, so each kill lands
        // at a different point in a later write.
        for (int i = 0; i <= round % 3; ++i)
            ASSERT_EQ(::read(progress[0], &c, 1), 1);
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(progress[0]);
        // Death by the signal is required; exit status 1 would mean that a write or pipe send
        // failed.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed on its own";
        std::string now = dvtest::read_host_file(file);
        ASSERT_EQ(now.size(), kSize);
        // The size must be exactly kSize and every byte must equal the first: one whole version,
        // never a mix.
        EXPECT_EQ(now.find_first_not_of(now[0]), std::string::npos) << "a mixed version";
    }
    // Left by a dead writer, one still being written, and a file of someone else.
    for (const char* name : {"state.bin.dv-tmp77-3", "state.bin.dv-tmp9-1", "state.bin.tmp4242"})
        dvtest::write_host_file(dir / name, "stale");
    // The exclusive lock marks dv-tmp9-1 as still being written, so the next atomic write must
    // keep it, remove the unlocked dv-tmp77-3, and leave tmp4242 alone because its name has a
    // different form.
    int live = ::open((dir / "state.bin.dv-tmp9-1").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(live, LOCK_EX), 0);
    ASSERT_TRUE(write_file_atomic(file, "last"));
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir))
        left.insert(entry.path().filename().string());
    EXPECT_EQ(left,
              (std::set<std::string>{"state.bin", "state.bin.dv-tmp9-1", "state.bin.tmp4242"}));
    ::close(live);
    EXPECT_EQ(dvtest::read_host_file(file), "last");
}

TEST(MachineDrives, ExtraDriveFromConfig) {
    // The config line adds drive D; the test itself creates the drive_d folder.
    dvtest::TempMachine tm({"system.drives=C,D"});
    fs::create_directories(tm.root() / "drive_d");
    HostPath hp;
    ASSERT_EQ(tm.machine().map(L"d:\\data", hp), 0u);
    EXPECT_EQ(hp.host, tm.root() / "drive_d/data");
    std::wstring back;
    // Mapping back gives the drive letter upper-cased, even though the path was given with d:.
    ASSERT_TRUE(tm.machine().to_windows(hp.host, back));
    EXPECT_EQ(back, L"D:\\data");
}

// dvmachine must never turn a person's folder into a machine, nor empty one: every command
// but init leaves a folder that is not a machine exactly as it was.
TEST_F(MachineFixture, DvmachineLeavesFoldersThatAreNotMachinesAlone) {
    // The person folder is a sibling of the machine root, holding one file that must never be
    // touched.
    const fs::path person = tm.root().parent_path() / (tm.root().filename().string() + "-person");
    fs::create_directories(person / "letters");
    { std::ofstream(person / "letters" / "mine.txt") << "keep me"; }
    // The path is quoted for the shell that run uses to handle the 2>&1 redirection.
    const std::string folder = "'" + person.string() + "'";
    const char* commands[] = {"reset",
                              "tree",
                              "show",
                              "path 'C:\\Windows'",
                              "reg query 'HKEY_LOCAL_MACHINE\\Software'",
                              "notifications"};
    // Each command must exit 1 with "is not a machine" and leave exactly the same two entries.
    for (const char* command : commands) {
        int status = -1;
        std::string out = dvtest::run(
            std::string(DV_DVMACHINE) + " --machine " + folder + " " + command + " 2>&1", &status);
        EXPECT_EQ(status, 1) << command << ": " << out;
        EXPECT_NE(out.find("is not a machine"), std::string::npos) << command << ": " << out;
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(person))
            names.push_back(fs::relative(e.path(), person).string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"letters", "letters/mine.txt"})) << command;
    }
    // A machine is reset, and where nothing is, reset makes one.
    int status = -1;
    // On a real machine, reset succeeds.
    dvtest::run(std::string(DV_DVMACHINE) + " --machine '" + tm.root().string() + "' reset",
                &status);
    EXPECT_EQ(status, 0);
    const fs::path fresh = person / "new-machine";
    // The path does not exist yet, so reset creates a machine there.
    dvtest::run(std::string(DV_DVMACHINE) + " --machine '" + fresh.string() + "' reset", &status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(Machine::is_machine(fresh));
    // person lies outside tm.root(), so the test removes it here.
    fs::remove_all(person);
}

} // namespace
