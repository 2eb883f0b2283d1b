// The uninstall log: the journal written as UTF-16LE text for the product's uninstaller, and
// read back when an earlier installation is updated. The text itself is log_format's, the
// lines log_reader's, and the path comparisons of the merge same_path's.
#include "journal/journal.h"

#include "app/product.h"
#include "journal/files.h"
#include "journal/log_format.h"
#include "journal/log_reader.h"
#include "journal/same_path.h"
#include "win32/files.h"
#include "win32/handles.h"
#include "win32/text.h"

#include <iterator>
#include <map>

using namespace win32;
using namespace journal_detail;

namespace {

// Earlier records go in front of `entries`, unless this installation has one that supersedes
// them; taking them newest first keeps only the newest of several alike.
void MergeEarlierEntries(JournalList& entries, JournalList& previousEntries) {
    PathFacts facts;
    PathSet folders(facts), files(facts);
    std::map<std::int32_t, std::size_t> kinds;
    auto add = [&](const JournalEntry& e) {
        if (e.kind == JournalEntry::folder)
            folders.Add(e.path);
        else if (e.kind == JournalEntry::file)
            files.Add(e.path);
        ++kinds[e.kind];
    };
    if (!previousEntries.empty())
        for (const JournalEntry& e : entries)
            add(e);
    while (!previousEntries.empty()) {
        auto earlier = std::prev(previousEntries.end());
        bool superseded;
        if (earlier->kind == JournalEntry::folder)
            superseded = folders.ContainsSame(earlier->path);
        else if (earlier->kind == JournalEntry::file)
            superseded = files.ContainsSame(earlier->path);
        else
            superseded = kinds[earlier->kind] != 0;
        if (superseded) {
            previousEntries.erase(earlier);
        } else {
            add(*earlier);
            entries.splice(entries.begin(), previousEntries, earlier);
        }
    }
}

bool WriteText(HANDLE file, std::wstring_view text) {
    std::string bytes;
    append_utf16le(bytes, text);
    DWORD written = 0;
    return WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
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

// The changes are final once the log is written (or could not be): the backups go.
void DeleteBackups(JournalList& entries) {
    for (JournalEntry& entry : entries) {
        if (entry.backupPath.empty())
            continue;
        SetFileAttributesW(entry.backupPath.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(entry.backupPath.c_str());
        entry.backupPath.clear();
        entry.backupOrigin.clear();
    }
}

} // namespace

bool InstallJournal::WriteLog(const std::wstring& logPath, const std::wstring& installFolder,
                              const std::wstring& shortcutFolder) {
    MergeEarlierEntries(entries, previousEntries);

    bool ok = false;
    SetFileAttributesW(logPath.c_str(), FILE_ATTRIBUTE_NORMAL);
    FileHandle file(logPath, GENERIC_WRITE, 0, CREATE_ALWAYS);
    if (file.Valid()) {
        ok = true;
        const char bom[2] = {'\xFF', '\xFE'};
        DWORD written = 0;
        ok &= WriteFile(file.Get(), bom, 2, &written, nullptr) && written == 2;
        for (const auto& line : HeaderLines(previousTitle, installFolder, shortcutFolder))
            ok &= WriteText(file.Get(), L"// " + line + L"\r\n");

        std::size_t index = 0;
        for (JournalEntry& entry : entries) {
            if (entry.kind == JournalEntry::uninstall_key)
                entry.path = L"HKEY_LOCAL_MACHINE\\" + uninstallKeyPath();
            else if (entry.kind == JournalEntry::registration)
                entry.path = registrationText;
            ok &= WriteText(file.Get(), EntryLine(index++, entry));
        }
        file.Close();
        SetFileAttributesW(logPath.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE |
                                                FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    }

    DeleteBackups(entries);
    return ok;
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
