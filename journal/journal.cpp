#include "journal/journal.h"

#include "dv/security.h"
#include "identity/product.h"
#include "journal/files.h"
#include "win32/error.h"
#include "win32/files.h"
#include "win32/registry.h"
#include "win32/shellnotify.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace win32;
using namespace journal_detail;

namespace {

// Operations copy a path into a MAX_PATH working buffer; a longer one is cut.
std::wstring WorkingCopy(const std::wstring& path) {
    std::wstring copy = path.substr(0, MAX_PATH - 1);
    // A path never holds a NUL; a buffer would end there.
    auto nul = copy.find(L'\0');
    if (nul != std::wstring::npos)
        copy.resize(nul);
    return copy;
}

bool IsSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

// Length of the root that CreateFolders never examines: "C:\", "C:", "\\server\share\", "\".
std::size_t RootLength(const std::wstring& path) {
    if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
        std::size_t pos = 2;
        for (int part = 0; part < 2 && pos < path.size(); ++part) {
            while (pos < path.size() && !IsSeparator(path[pos]))
                ++pos;
            if (pos < path.size())
                ++pos;
        }
        return pos;
    }
    if (path.size() >= 2 && path[1] == L':')
        return path.size() >= 3 && IsSeparator(path[2]) ? 3 : 2;
    if (!path.empty() && IsSeparator(path[0]))
        return 1;
    return 0;
}

// Only a shell link is ever taken aside as an earlier shortcut: the earlier path comes from a
// log file, and a damaged one must not make the installer move (and, once the installation
// is done, delete) any other file.
bool IsLinkFile(const std::wstring& path) {
    constexpr std::wstring_view ext = L".lnk";
    if (path.size() <= ext.size())
        return false;
    for (std::size_t i = 0; i < ext.size(); ++i) {
        wchar_t c = path[path.size() - ext.size() + i];
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
        if (c != ext[i])
            return false;
    }
    return true;
}

// Names drawn for one backup when others take them first.
constexpr int backupAttempts = 16;

constexpr wchar_t backupPrivilege[] = L"SeBackupPrivilege";
constexpr wchar_t restorePrivilege[] = L"SeRestorePrivilege";

// Lets go of a backup and deletes it; whatever took its name meanwhile goes too: it was put
// in a name of this installation, and nothing restores from it.
void DiscardBackup(const JournalEntry& entry) {
    if (entry.backupHold)
        entry.backupHold->Release();
    SetFileAttributesW(entry.backupPath.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(entry.backupPath.c_str());
}

// Whether the backup's name still leads to the file that was put aside. Another file there
// holds someone else's content, which is never put into the installation's places.
bool BackupIntact(const JournalEntry& entry) {
    return entry.backupHold && entry.backupHold->IsAt(entry.backupPath);
}

// Moves the held backup to `target`: it has to be let go for the move, so the moved file is
// checked to be it once more, and one that took its name in that moment is removed again.
bool PutBackupBack(const JournalEntry& entry, const std::wstring& target) {
    entry.backupHold->Release();
    if (!MoveFileW(entry.backupPath.c_str(), target.c_str()))
        return false;
    if (entry.backupHold->IsAt(target))
        return true;
    SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(target.c_str());
    return false;
}

void RollbackUninstallKey(const JournalEntry& entry) {
    dv::enable_privilege(restorePrivilege, true);
    HKEY uninstall = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, uninstallKeyParent, 0, KEY_ALL_ACCESS, &uninstall) ==
        ERROR_SUCCESS) {
        const std::wstring name = productDisplayName();
        if (!entry.backupPath.empty()) {
            // A hive file that is not the one saved would put foreign values under the
            // machine's key: the key then stays as the installation left it.
            HKEY product = nullptr;
            if (BackupIntact(entry) && RegOpenKeyExW(uninstall, name.c_str(), 0, KEY_ALL_ACCESS,
                                                     &product) == ERROR_SUCCESS) {
                RegRestoreKeyW(product, entry.backupPath.c_str(), 0);
                RegCloseKey(product);
            }
            DiscardBackup(entry);
        } else {
            SHDeleteKeyW(uninstall, name.c_str());
        }
        RegCloseKey(uninstall);
    }
    dv::enable_privilege(restorePrivilege, false);
}

void RollbackFile(const JournalEntry& entry) {
    // A backup that is no longer the file put aside is not put back, and the new file it
    // would have replaced stays: the installation's content rather than a foreign one.
    if (!entry.backupPath.empty() && !BackupIntact(entry)) {
        DiscardBackup(entry);
        return;
    }
    if (!entry.path.empty()) {
        const DWORD before = GetFileAttributesW(entry.path.c_str());
        SetFileAttributesW(entry.path.c_str(), FILE_ATTRIBUTE_NORMAL);
        // A file that cannot go (another process holds it) stays as it was, read-only and
        // all: the installation never got to write it. When it is the earlier file that could
        // not be put aside, its attributes are the ones it had then: the extraction opened it
        // up before its write failed.
        if (!DeleteFileW(entry.path.c_str())) {
            const DWORD restore =
                entry.backupPath.empty() && entry.formerAttributes != INVALID_FILE_ATTRIBUTES
                    ? entry.formerAttributes
                    : before;
            if (restore != INVALID_FILE_ATTRIBUTES)
                SetFileAttributesW(entry.path.c_str(), restore);
        }
    }
    if (entry.backupPath.empty())
        return;
    // A shortcut's backup is the earlier installation's link, which goes back where it was
    // (the new link may have another name, or none yet when its step never closed).
    const std::wstring& target = entry.backupOrigin.empty() ? entry.path : entry.backupOrigin;
    DWORD attributes = GetFileAttributesW(entry.backupPath.c_str());
    SetFileAttributesW(entry.backupPath.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (PutBackupBack(entry, target) && attributes != INVALID_FILE_ATTRIBUTES)
        SetFileAttributesW(target.c_str(), attributes);
}

// The access list and attributes a file had, put back; an access list that could not be read
// then is left as it is found.
void RestoreAccess(const std::wstring& path, const JournalEntry::KeptFile& kept) {
    if (!kept.accessList.empty()) {
        try {
            std::vector<std::uint8_t> descriptor = kept.accessList;
            dv::advapi32::SetFileSecurityW(path.c_str(), descriptor.data());
        } catch (const dv::hresult_error&) {
            // Left as the installation made it: nothing else can be done here.
        }
    }
    if (kept.attributes != INVALID_FILE_ATTRIBUTES)
        SetFileAttributesW(path.c_str(), kept.attributes);
}

// A kept file as it was: the file itself stays (the installation only opened it up), its
// bytes come back from the copy when they differ, then its access list and attributes. A copy
// that cannot be put back stays in the temporary folder: it may be the only one left.
void RollbackKeptFile(const JournalEntry& entry) {
    const JournalEntry::KeptFile& kept = *entry.kept;
    const wchar_t* path = entry.path.c_str();
    if (!entry.backupPath.empty()) {
        bool restored = true;
        if (!BackupIntact(entry)) {
            // Foreign bytes are never written into the kept file: it stays as it is.
            DiscardBackup(entry);
            restored = false;
        } else if (!FileExists(entry.path)) {
            restored = PutBackupBack(entry, entry.path);
        } else if (!SameBytes(entry.backupHold->Get(), entry.path)) {
            SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
            restored = OverwriteInPlace(entry.backupHold->Get(), entry.path);
        }
        if (restored)
            DiscardBackup(entry);
    }
    RestoreAccess(entry.path, kept);
}

// What a kept file is like before the installation changes its access list.
JournalEntry::KeptFile DescribeKeptFile(const std::wstring& path) {
    JournalEntry::KeptFile kept;
    kept.attributes = GetFileAttributesW(path.c_str());
    try {
        const DWORD size = dv::advapi32::GetFileSecurityW(path.c_str(), nullptr, 0);
        std::vector<std::uint8_t> descriptor(size);
        dv::advapi32::GetFileSecurityW(path.c_str(), descriptor.data(), size);
        kept.accessList = std::move(descriptor);
    } catch (const dv::hresult_error&) {
        // Unreadable: the rollback then leaves the access list as it finds it.
    }
    return kept;
}

} // namespace

JournalEntry& InstallJournal::Append(std::int32_t kind) {
    JournalEntry& entry = entries.emplace_back();
    entry.kind = kind;
    return entry;
}

bool InstallJournal::RecordFile(const std::wstring& path, std::uint32_t packageKind,
                                bool keepInPlace) {
    // A folder where the package puts a file is someone's: moving it aside would take it
    // from its owner (a rollback or the end of the installation would not bring it back).
    if (IsExistingFolder(path)) {
        entryOpen = false;
        SetLastError(ERROR_DIRECTORY_NOT_SUPPORTED);
        return false;
    }
    entryOpen = true;
    std::wstring folder = WorkingCopy(path);
    std::size_t root = RootLength(folder);
    std::size_t cut = folder.size();
    while (cut > root && !IsSeparator(folder[cut - 1]))
        --cut;
    while (cut > root && IsSeparator(folder[cut - 1]))
        --cut;
    folder.resize(cut);
    CreateFolders(folder);

    JournalEntry& entry = Append(JournalEntry::file);
    entry.path = path;
    entry.detail = static_cast<std::int32_t>(packageKind);
    if (!FileExists(path))
        return true;
    entry.formerAttributes = GetFileAttributesW(path.c_str());
    if (keepInPlace)
        entry.kept = DescribeKeptFile(path);
    Backup backup = MakeBackup(path, keepInPlace, backupFolder);
    entry.backupPath = std::move(backup.path);
    entry.backupHold = std::move(backup.held);
    return true;
}

void InstallJournal::RecordShortcut(int which, const std::wstring& folder) {
    entryOpen = true;
    CreateFolders(folder);
    const std::int32_t kind = which == 0   ? JournalEntry::menu_shortcut
                              : which == 1 ? JournalEntry::uninstall_shortcut
                                           : JournalEntry::desktop_shortcut;
    JournalEntry& entry = Append(kind);
    // The earlier link stays where it is until a complete new one takes its place.
    auto earlier = std::find_if(previousEntries.begin(), previousEntries.end(),
                                [&](const JournalEntry& e) { return e.kind == kind; });
    if (earlier != previousEntries.end() && IsLinkFile(earlier->path))
        entry.backupOrigin = earlier->path;
}

bool InstallJournal::PlaceShortcut(const std::wstring& staged, const std::wstring& link) {
    auto refuse = [&](DWORD error) {
        SetFileAttributesW(staged.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(staged.c_str());
        SetLastError(error);
        return false;
    };
    if (!entryOpen || entries.empty())
        return refuse(ERROR_INVALID_FUNCTION);
    JournalEntry& entry = entries.back();
    // What the new link replaces: the earlier installation's link of its kind, else whatever
    // already has the link's name. Either is moved aside (it comes back on a rollback).
    std::wstring origin = entry.backupOrigin;
    if (!FileExists(origin))
        origin.clear();
    const bool occupied = FileExists(link);
    if (origin.empty() && occupied)
        origin = link;
    entry.backupOrigin.clear();
    if (!origin.empty()) {
        Backup backup = MakeBackup(origin, false, backupFolder);
        if (backup.path.empty())
            return refuse(ERROR_ACCESS_DENIED);
        entry.backupPath = std::move(backup.path);
        entry.backupHold = std::move(backup.held);
        entry.backupOrigin = origin;
    }
    // A file of the link's name that is not the link replaced: taken over as before.
    if (occupied && origin != link && FileExists(link)) {
        SetFileAttributesW(link.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(link.c_str());
    }
    if (!MoveFileW(staged.c_str(), link.c_str())) {
        const DWORD error = GetLastError();
        if (!entry.backupPath.empty()) {
            JournalEntry putBack; // no new link to delete: only the earlier one comes back
            putBack.backupPath = std::exchange(entry.backupPath, {});
            putBack.backupOrigin = std::exchange(entry.backupOrigin, {});
            putBack.backupHold = std::exchange(entry.backupHold, {});
            RollbackFile(putBack);
        }
        return refuse(error);
    }
    entry.path = link;
    return true;
}

void InstallJournal::RecordAccessChange(const std::wstring& path) {
    if (FileExists(path))
        accessChanges.push_back({path, DescribeKeptFile(path)});
}

void InstallJournal::RecordUninstallKey(HKEY existingKey) {
    entryOpen = true;
    JournalEntry& entry = Append(JournalEntry::uninstall_key);
    if (!existingKey)
        return;
    dv::enable_privilege(backupPrivilege, true);
    for (int attempt = 0; attempt < backupAttempts; ++attempt) {
        const std::wstring name = MakeBackup(std::nullopt, false, backupFolder).path;
        if (name.empty())
            break;
        // The hive file is made new; a name taken meanwhile only makes another be drawn.
        const LSTATUS saved = RegSaveKeyW(existingKey, name.c_str(), nullptr);
        if (saved == ERROR_ALREADY_EXISTS || saved == ERROR_ACCESS_DENIED)
            continue;
        if (saved == ERROR_SUCCESS) {
            // The registry writes it without sharing; it is held from right after.
            entry.backupHold = HeldFile::Open(name);
            if (entry.backupHold) {
                entry.backupPath = name;
                break;
            }
        }
        SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(name.c_str());
        break;
    }
    dv::enable_privilege(backupPrivilege, false);
}

void InstallJournal::RecordRegistration() {
    entryOpen = true;
    Append(JournalEntry::registration);
}

void InstallJournal::RecordDirectXSetup() {
    entryOpen = true;
    Append(JournalEntry::directx_setup);
}

void InstallJournal::CloseEntry(bool succeeded, const std::optional<std::wstring>& path) {
    if (!entryOpen || entries.empty())
        return;
    entryOpen = false;
    JournalEntry& entry = entries.back();
    entry.succeeded = succeeded ? 1 : 0;
    if (path)
        entry.path = *path;
}

void InstallJournal::CreateFolders(const std::wstring& path) {
    const std::wstring buffer = WorkingCopy(path);
    std::size_t pos = RootLength(buffer);
    while (pos < buffer.size()) {
        std::size_t end = pos;
        while (end < buffer.size() && !IsSeparator(buffer[end]))
            ++end;
        if (end > pos) {
            const std::wstring prefix = buffer.substr(0, end);
            if (!IsExistingFolder(prefix)) {
                if (!CreateDirectoryW(prefix.c_str(), nullptr))
                    return;
                SHChangeNotify(SHCNE_MKDIR, SHCNF_PATHW, prefix.c_str(), nullptr);
                JournalEntry& entry = Append(JournalEntry::folder);
                entry.path = prefix;
                entry.succeeded = 1;
            }
        }
        pos = end + 1;
    }
}

bool InstallJournal::ContainsInstalledFile(const std::wstring& path) const {
    return std::any_of(previousEntries.begin(), previousEntries.end(), [&](const JournalEntry& e) {
        return e.kind == JournalEntry::file && e.succeeded == 1 && e.path == path;
    });
}

void InstallJournal::Rollback() {
    while (!entries.empty()) {
        const JournalEntry& entry = entries.back();
        switch (entry.kind) {
        case JournalEntry::folder:
            RemoveDirectoryW(entry.path.c_str());
            break;
        case JournalEntry::uninstall_key:
            RollbackUninstallKey(entry);
            break;
        case JournalEntry::file:
            if (entry.kept)
                RollbackKeptFile(entry);
            else
                RollbackFile(entry);
            break;
        case JournalEntry::menu_shortcut:
        case JournalEntry::uninstall_shortcut:
        case JournalEntry::desktop_shortcut:
            RollbackFile(entry);
            break;
        default: // the registration run and the DirectX setup cannot be undone
            break;
        }
        entries.pop_back();
    }
    for (auto change = accessChanges.rbegin(); change != accessChanges.rend(); ++change)
        RestoreAccess(change->path, change->before);
    accessChanges.clear();
    entryOpen = false;
}

Backup MakeBackup(const std::optional<std::wstring>& file, bool copy, const std::wstring& folder) {
    wchar_t base[MAX_PATH] = {};
    if (folder.empty()) {
        const DWORD length = GetTempPathW(MAX_PATH, base);
        // GetTempFileNameW needs room for the prefix, four digits and ".tmp" within MAX_PATH.
        if (length == 0 || length > MAX_PATH - 14)
            return {};
    } else {
        if (folder.size() > MAX_PATH - 15)
            return {};
        std::copy(folder.begin(), folder.end(), base);
    }

    // The file that is moved aside, to tell it from whatever ends up under the backup's name.
    FileHandle source(file && !copy ? *file : std::wstring(), 0,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING);
    if (file && !copy && !source.Valid())
        return {};
    const DWORD attributes = file ? GetFileAttributesW(file->c_str()) : INVALID_FILE_ATTRIBUTES;
    const bool known = attributes != INVALID_FILE_ATTRIBUTES;
    if (file)
        SetFileAttributesW(file->c_str(), FILE_ATTRIBUTE_NORMAL);
    auto fail = [&]() -> Backup {
        if (known)
            SetFileAttributesW(file->c_str(), attributes);
        return {};
    };

    for (int attempt = 0; attempt < backupAttempts; ++attempt) {
        // The name is free once its empty file is gone; made new below, never through
        // whatever may take it in between.
        wchar_t name[MAX_PATH] = {};
        if (GetTempFileNameW(base, L"dv", 0, name) == 0)
            return fail();
        DeleteFileW(name);
        if (!file)
            return {name, nullptr};

        const BOOL made =
            copy ? CopyFileW(file->c_str(), name, TRUE) : MoveFileW(file->c_str(), name);
        if (!made) {
            const DWORD error = GetLastError();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
                error == ERROR_ACCESS_DENIED)
                continue;
            return fail();
        }
        std::shared_ptr<HeldFile> held = HeldFile::Open(name);
        // What is held has to be what was put aside: the moved file itself, or a copy with
        // the bytes of the file that stays.
        const bool same = held && (copy ? SameBytes(held->Get(), *file) : held->Is(source.Get()));
        if (!same) {
            if (held)
                held->Release();
            if (copy) {
                SetFileAttributesW(name, FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(name);
            }
            return fail();
        }
        if (known) {
            if (copy)
                SetFileAttributesW(file->c_str(), attributes);
            SetFileAttributesW(name, attributes);
        }
        return {name, std::move(held)};
    }
    return fail();
}
