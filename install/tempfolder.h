// The private working folder of one installation run under the user's temporary folder, and
// the list of temporary files removed with it when the run ends.
#pragma once

#include "win32/types.h"

#include <functional>
#include <string>
#include <vector>

class InstallSettings;

// Creates a fresh folder "dravik_{uuid}" under the user's temporary folder and puts it in
// settings.tempFolder. A name that is taken (by a folder, a file or a link) is never used:
// whatever is there was not made by this run, so another UUID is drawn, at most
// tempFolderAttempts names in all. On failure `error` is "XXXXXXXX (GetTempPath)" with the
// last error (no temporary folder, one longer than 246 characters, or one the name no longer
// fits after) or "XXXXXXXX (CreateDirectory)" (183 when every name drawn was taken), and
// tempFolder is left as it was.
bool PrepareTempFolder(InstallSettings& settings, std::wstring& error);

inline constexpr int tempFolderAttempts = 16;

// Where the UUID texts of folder names come from: the process's random generator, unless a
// caller (a test) gives its own source; an empty function gives the generator back.
void SetTempFolderUuidSource(std::function<std::wstring()> source);

// The temporary files of one run and their folder. While it exists, TempFileList::current()
// names it, so the handler of extracted redistributable pieces can add them, and hand over
// the handles that keep them from being changed until the run is over; the folder itself is
// held open so that it cannot be moved away meanwhile. Destroying it closes those handles,
// then deletes the files in the order they were added, then the folder if it is empty;
// failures are ignored.
class TempFileList {
public:
    explicit TempFileList(std::wstring folder);
    ~TempFileList();
    TempFileList(const TempFileList&) = delete;
    TempFileList& operator=(const TempFileList&) = delete;

    void Add(const std::wstring& path) { files_.push_back(path); }
    // Takes over an open handle of one of the files; it is closed before the files go.
    void Hold(win32::HANDLE file) { held_.push_back(file); }
    const std::vector<std::wstring>& files() const { return files_; }
    const std::wstring& folder() const { return folder_; }

    // The list of the run in progress; null outside a run.
    static TempFileList* current();

private:
    std::wstring folder_;
    std::vector<std::wstring> files_;
    std::vector<win32::HANDLE> held_;
    win32::HANDLE folderHandle_ = win32::INVALID_HANDLE_VALUE;
};
