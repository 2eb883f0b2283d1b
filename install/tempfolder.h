// The private working folder of one installation run under the user's temporary folder, and
// the list of temporary files removed with it when the run ends.
#pragma once

#include <string>
#include <vector>

class InstallSettings;

// Chooses a fresh folder "dravik_{uuid}" under the user's temporary folder and puts it in
// settings.tempFolder (the folder is made by the first file extracted into it). On failure
// `error` is "XXXXXXXX (GetTempPath)" with the last error and tempFolder is left as it was:
// no temporary folder, one longer than 246 characters, or one the name no longer fits after.
bool PrepareTempFolder(InstallSettings& settings, std::wstring& error);

// The temporary files of one run and their folder. While it exists, TempFileList::current()
// names it, so the handler of extracted redistributable pieces can add them. Destroying it
// deletes the files in the order they were added, then the folder if it is empty; failures
// are ignored.
class TempFileList {
public:
    explicit TempFileList(std::wstring folder);
    ~TempFileList();
    TempFileList(const TempFileList&) = delete;
    TempFileList& operator=(const TempFileList&) = delete;

    void Add(const std::wstring& path) { files_.push_back(path); }
    const std::vector<std::wstring>& files() const { return files_; }
    const std::wstring& folder() const { return folder_; }

    // The list of the run in progress; null outside a run.
    static TempFileList* current();

private:
    std::wstring folder_;
    std::vector<std::wstring> files_;
};
