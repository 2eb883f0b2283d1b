// The installation journal: every change the installation makes to the machine, in the
// order it happens, with the outcome of its step and a backup of what it replaced. It undoes
// a failed installation (Rollback), becomes the uninstall log of a completed one (WriteLog),
// and carries the records of an earlier installation read from its log (ReadLog).
#pragma once

#include "win32/files.h"
#include "win32/types.h"

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace journal_detail {
class HeldFile;
}

struct JournalEntry {
    enum Kind : std::int32_t {
        folder = 0,
        file = 1,
        menu_shortcut = 2,
        uninstall_shortcut = 3,
        desktop_shortcut = 4,
        uninstall_key = 5,
        registration = 6,
        directx_setup = 7,
    };

    std::int32_t kind = folder;
    std::wstring path;       // what was changed; may be empty
    std::wstring backupPath; // temporary backup of what was there before; empty for none
    std::uint8_t succeeded = 0;
    std::int32_t detail = -1; // package entry kind of a file; -1 otherwise
    // Where a shortcut's backup was taken from (the earlier installation's link), when that
    // is not `path`; kept in memory only, for the rollback.
    std::wstring backupOrigin;
    // The backup, held from its making until it is put back or deleted; it is put back only
    // while `backupPath` still leads to it. Kept in memory only.
    std::shared_ptr<journal_detail::HeldFile> backupHold;

    // An existing file that the installation keeps where it is (its backup, when one could be
    // made, is a copy), as it was before: the rollback puts it back in place rather than
    // deleting it, since the installation never wrote it. Kept in memory only.
    struct KeptFile {
        win32::DWORD attributes = 0;
        // Self-relative descriptor holding the access list; empty when it could not be read.
        std::vector<std::uint8_t> accessList;
    };
    std::optional<KeptFile> kept;
    // The attributes of the file that was at `path` when a `file` entry was recorded
    // (INVALID_FILE_ATTRIBUTES for none). When that file could not be put aside (another
    // process holds it) it is still there, and a rollback that cannot delete it gives it
    // these back, whatever the extraction did to them. Kept in memory only.
    win32::DWORD formerAttributes = win32::INVALID_FILE_ATTRIBUTES;
};

// An existing file whose access list the installation changes and otherwise leaves alone
// (shared data the earlier installation wrote): a rollback puts it back, never the log.
struct AccessChange {
    std::wstring path;
    JournalEntry::KeptFile before;
};

// Entries are appended at the end, walked newest first, and earlier records are moved to the
// front: a doubly linked list, oldest first.
using JournalList = std::list<JournalEntry>;

class InstallJournal {
public:
    InstallJournal() = default;
    // The journal owns its backup files; a copy would delete or restore them twice.
    InstallJournal(const InstallJournal&) = delete;
    InstallJournal& operator=(const InstallJournal&) = delete;

    // Just before a package file is written, or for an existing file kept as it is. Creates
    // the missing folders (journaled), opens a `file` entry and puts an existing file aside:
    // copied when `keepInPlace`, else moved. A folder at `path` is never moved or changed:
    // false then (ERROR_DIRECTORY_NOT_SUPPORTED), with no entry opened, and the file fails.
    bool RecordFile(const std::wstring& path, std::uint32_t packageKind, bool keepInPlace);
    // Just before a shortcut is made: `which` 0 is the menu shortcut to the program, 1 the
    // menu shortcut to the uninstaller, anything else the desktop shortcut. The earlier
    // installation's link of the same kind is moved aside.
    void RecordShortcut(int which, const std::wstring& folder);
    // Puts the complete new link `staged`, written beside `link`, in place for the open
    // shortcut entry. Only now is the earlier installation's link of that kind (or another
    // file at `link`) moved aside, so a link that could not be written leaves the earlier one
    // where it was; one that cannot be put in place brings it back. False (the staged link
    // deleted, the Windows error in GetLastError) on failure; on success the entry names
    // `link`.
    bool PlaceShortcut(const std::wstring& staged, const std::wstring& link);
    // Just before the access list of an existing file changes while nothing else records it
    // (the Users grant on shared data the earlier installation wrote): a rollback puts the
    // access list and attributes back.
    void RecordAccessChange(const std::wstring& path);
    // Right after the product's uninstall key was created or opened; `existingKey` is the
    // open key when it existed before (saved to a hive file), else null.
    void RecordUninstallKey(win32::HKEY existingKey);
    void RecordRegistration();
    void RecordDirectXSetup();
    // Sets the outcome (and, when given, the path) of the open entry; nothing when none is
    // open.
    void CloseEntry(bool succeeded, const std::optional<std::wstring>& path = std::nullopt);
    // Creates the missing folders of `path`, one closed `folder` entry each; stops at the
    // first that cannot be created.
    void CreateFolders(const std::wstring& path);
    // Whether the earlier installation wrote this file successfully (exact, case-sensitive).
    bool ContainsInstalledFile(const std::wstring& path) const;
    // Undoes every entry, newest first, then the recorded access changes; no failure stops
    // it. The earlier records stay.
    void Rollback();

    // Loads an earlier uninstall log; without a path only the two folders are cleared.
    void ReadLog(const std::optional<std::wstring>& logPath);
    // Writes the uninstall log, the earlier records merged in, under a new name beside
    // `logPath` and puts it in place of the earlier log only once it is complete. True when
    // it is in place: the merge is then made in `entries` and every backup deleted. False
    // (the Windows error in GetLastError) leaves the earlier log as it was and the journal
    // untouched, backups included, so that the installation can still be rolled back.
    bool WriteLog(const std::wstring& logPath, const std::wstring& installFolder,
                  const std::wstring& shortcutFolder);

    std::wstring previousInstallPath;
    std::wstring previousShortcutPath;
    JournalList previousEntries;
    JournalList entries;
    bool entryOpen = false;
    std::wstring previousTitle;
    std::vector<AccessChange> accessChanges;
    // Where backups are made: the run's own temporary folder, which nobody else could have
    // prepared; the user's temporary folder when empty.
    std::wstring backupFolder;

private:
    JournalEntry& Append(std::int32_t kind);
};

struct Backup {
    std::wstring path; // empty when no backup could be made
    // The backup held open, sharing reading only; null for a name only.
    std::shared_ptr<journal_detail::HeldFile> held;
};

// Puts `file` aside in `folder` (the user's temporary folder when empty) under a "dv" name
// that nothing had, copied or moved, its attributes kept; the copy or move makes the backup
// as a new file and never writes through whatever another program put at the name, which
// only makes another name be drawn. The backup is held from then on, and checked to be the
// file put aside. Without a file, only a name that is free is returned: the caller makes the
// file new under it.
Backup MakeBackup(const std::optional<std::wstring>& file, bool copy,
                  const std::wstring& folder = {});

// Whether two paths name the same file or folder: the same elements as written, else the
// same object on disk, else (when neither exists) the same full path ignoring case.
bool SamePath(const std::wstring& a, const std::wstring& b);
