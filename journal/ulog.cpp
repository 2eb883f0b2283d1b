// The uninstall log: the journal written as UTF-16LE text for the product's uninstaller, and
// read back when an earlier installation is updated. The text itself is log_format's, the
// lines log_reader's, and the path comparisons of the merge same_path's.
#include "journal/journal.h"

#include "identity/product.h"
#include "journal/files.h"
#include "journal/log_format.h"
#include "journal/log_reader.h"
#include "journal/same_path.h"
#include "win32/error.h"
#include "win32/files.h"
#include "win32/handles.h"
#include "win32/text.h"

#include <iterator>
#include <map>
#include <vector>

using namespace win32;
using namespace journal_detail;

namespace {

bool IsShortcut(std::int32_t kind) {
    return kind == JournalEntry::menu_shortcut || kind == JournalEntry::uninstall_shortcut ||
           kind == JournalEntry::desktop_shortcut;
}

// The earlier records that stay, newest first: those this installation has nothing to
// supersede. Taking them newest first keeps only the newest of several alike. A shortcut is
// superseded only by a link that was made: when the new one failed, the earlier link is still
// in place and its record must stay.
std::vector<JournalList::iterator> EarlierEntriesKept(const JournalList& entries,
                                                      JournalList& previousEntries) {
    std::vector<JournalList::iterator> kept;
    if (previousEntries.empty())
        return kept;
    PathFacts facts;
    PathSet folders(facts), files(facts);
    std::map<std::int32_t, std::size_t> kinds;
    auto add = [&](const JournalEntry& e) {
        if (e.kind == JournalEntry::folder)
            folders.Add(e.path);
        else if (e.kind == JournalEntry::file)
            files.Add(e.path);
        else if (!IsShortcut(e.kind) || e.succeeded)
            ++kinds[e.kind];
    };
    for (const JournalEntry& e : entries)
        add(e);
    for (auto earlier = previousEntries.end(); earlier != previousEntries.begin();) {
        --earlier;
        bool superseded;
        if (earlier->kind == JournalEntry::folder)
            superseded = folders.ContainsSame(earlier->path);
        else if (earlier->kind == JournalEntry::file)
            superseded = files.ContainsSame(earlier->path);
        else
            superseded = kinds[earlier->kind] != 0;
        if (!superseded) {
            add(*earlier);
            kept.push_back(earlier);
        }
    }
    return kept;
}

// The merge made: the kept earlier records go in front of `entries`, in their earlier order,
// and the superseded ones are freed.
void MergeEarlierEntries(JournalList& entries, JournalList& previousEntries,
                         const std::vector<JournalList::iterator>& kept) {
    for (JournalList::iterator earlier : kept)
        entries.splice(entries.begin(), previousEntries, earlier);
    previousEntries.clear();
}

// 0, or the Windows error of a write that failed (a short one counts as a full disk).
DWORD WriteBytes(HANDLE file, const std::string& bytes) {
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
        return GetLastError();
    return written == bytes.size() ? 0 : ERROR_DISK_FULL;
}

DWORD WriteText(HANDLE file, std::wstring_view text) {
    std::string bytes;
    append_utf16le(bytes, text);
    return WriteBytes(file, bytes);
}

// The six header lines, without the "// " and line end each gets.
std::vector<std::wstring> HeaderLines(const std::wstring& previousTitle,
                                      const std::wstring& installFolder,
                                      const std::wstring& shortcutFolder) {
    std::wstring title = std::wstring(installLabel) + L" " + productTitle();
    if (!previousTitle.empty())
        title += L" -- Update (" + previousTitle + L")";
    const std::wstring shortcutLine = shortcutPathLabel + shortcutFolder;
    return {
        versionLabel + std::to_wstring(formatVersion),
        warningText,
        title,
        installPathLabel + installFolder,
        shortcutLine,
        std::wstring(to_utf16(shortcutLine).size(), L'-'),
    };
}

// The changes are final once the log is in place: the backups go.
void DeleteBackups(JournalList& entries) {
    for (JournalEntry& entry : entries) {
        if (entry.backupPath.empty())
            continue;
        if (entry.backupHold)
            entry.backupHold->Release(); // a held file cannot be deleted
        SetFileAttributesW(entry.backupPath.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(entry.backupPath.c_str());
        entry.backupPath.clear();
        entry.backupOrigin.clear();
        entry.backupHold.reset();
    }
}

constexpr DWORD logAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

void RemoveFile(const std::wstring& path) {
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(path.c_str());
}

// The whole log, durable and with its attributes, as a new file `staged`; 0 or the Windows
// error that stopped it. A file of that name is what an installation cut short left: it goes
// first, and the log is only ever written into a file made here (never through what someone
// put in its place).
DWORD WriteStagedLog(const std::wstring& staged, const std::vector<std::wstring>& header,
                     const std::vector<const JournalEntry*>& lines) {
    RemoveFile(staged);
    FileHandle file(staged, GENERIC_WRITE, 0, CREATE_NEW);
    if (!file.Valid())
        return GetLastError();
    DWORD error = WriteBytes(file.Get(), std::string("\xFF\xFE", 2));
    for (std::size_t i = 0; !error && i < header.size(); ++i)
        error = WriteText(file.Get(), L"// " + header[i] + L"\r\n");
    for (std::size_t i = 0; !error && i < lines.size(); ++i)
        error = WriteText(file.Get(), EntryLine(i, *lines[i]));
    // Durable before it replaces the earlier log, which a power cut must not leave empty.
    if (!error && !FlushFileBuffers(file.Get()))
        error = GetLastError();
    if (!file.Close() && !error)
        error = GetLastError();
    if (!error && !SetFileAttributesW(staged.c_str(), logAttributes))
        error = GetLastError();
    return error;
}

// Puts the complete new log in place of the earlier one. The earlier log steps aside only
// for the moment of the rename and comes back when the new one cannot take its place (another
// process holding it keeps it where it is, whole and read-only).
DWORD ReplaceLog(const std::wstring& staged, const std::wstring& logPath) {
    const std::wstring aside = logPath + L".old";
    const bool earlier = FileExists(logPath);
    if (earlier) {
        RemoveFile(aside);
        if (!MoveFileW(logPath.c_str(), aside.c_str()))
            return GetLastError();
    }
    if (!MoveFileW(staged.c_str(), logPath.c_str())) {
        const DWORD error = GetLastError();
        if (earlier)
            MoveFileW(aside.c_str(), logPath.c_str());
        return error;
    }
    if (earlier)
        RemoveFile(aside);
    return 0;
}

} // namespace

bool InstallJournal::WriteLog(const std::wstring& logPath, const std::wstring& installFolder,
                              const std::wstring& shortcutFolder) {
    const std::vector<JournalList::iterator> kept = EarlierEntriesKept(entries, previousEntries);
    std::vector<const JournalEntry*> lines;
    for (auto earlier = kept.rbegin(); earlier != kept.rend(); ++earlier)
        lines.push_back(&**earlier);
    for (JournalEntry& entry : entries) {
        if (entry.kind == JournalEntry::uninstall_key)
            entry.path = L"HKEY_LOCAL_MACHINE\\" + uninstallKeyPath();
        else if (entry.kind == JournalEntry::registration)
            entry.path = registrationText;
        lines.push_back(&entry);
    }

    const std::wstring staged = logPath + L".new";
    DWORD error =
        WriteStagedLog(staged, HeaderLines(previousTitle, installFolder, shortcutFolder), lines);
    if (!error)
        error = ReplaceLog(staged, logPath);
    if (error) {
        RemoveFile(staged);
        SetLastError(error);
        return false;
    }
    MergeEarlierEntries(entries, previousEntries, kept);
    DeleteBackups(entries);
    accessChanges.clear();
    return true;
}

namespace {

// Takes one header line (its leading "/" and blanks removed) by its number; false when the
// reading must stop there.
bool ReadHeaderLine(InstallJournal& journal, int lineNumber, std::wstring text,
                    long long& version) {
    switch (lineNumber) {
    case 0: {
        std::size_t at = text.find(versionLabel);
        if (at != std::wstring::npos) {
            std::size_t pos = at + std::wstring_view(versionLabel).size();
            long long read = 0;
            if (ReadDecimal(text, pos, read))
                version = read;
        }
        return version == formatVersion;
    }
    case 2: {
        std::size_t at = text.find(installLabel);
        if (at == std::wstring::npos)
            return false;
        text.erase(at, std::wstring_view(installLabel).size());
        std::size_t dashes = text.find(L"--");
        if (dashes != std::wstring::npos)
            text.resize(dashes);
        Trim(text);
        journal.previousTitle = text;
        return true;
    }
    case 3:
    case 4: {
        auto rest = AfterLabel(text, lineNumber == 3 ? installPathLabel : shortcutPathLabel);
        if (!rest)
            return false;
        if (IsExistingFolder(*rest))
            (lineNumber == 3 ? journal.previousInstallPath : journal.previousShortcutPath) = *rest;
        return true;
    }
    default:
        return true;
    }
}

} // namespace

void InstallJournal::ReadLog(const std::optional<std::wstring>& logPath) {
    previousInstallPath.clear();
    previousShortcutPath.clear();
    if (!logPath)
        return;
    FileHandle file(*logPath, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    if (!file.Valid())
        return;

    LineReader reader(file.Get());
    long long version = 0;
    int lineNumber = 0;
    std::wstring line;
    for (;;) {
        if (reader.Next(line) != LineReader::Result::line)
            return;
        if (!line.empty()) {
            TrimEnd(line);
            if (line.compare(0, 2, L"//") != 0) {
                if (version != formatVersion)
                    return;
                JournalEntry entry;
                if (!ParseEntry(line, entry))
                    return;
                previousEntries.push_back(std::move(entry));
            } else {
                std::size_t start = line.find_first_not_of(L'/');
                std::wstring text = start == std::wstring::npos ? L"" : line.substr(start);
                TrimStart(text);
                if (!ReadHeaderLine(*this, lineNumber, std::move(text), version))
                    return;
            }
            ++lineNumber;
        }
        if (reader.AtEnd())
            return;
    }
}
