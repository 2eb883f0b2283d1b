/*
 * Wraps the shell's folder-browse dialog so that the user can pick a folder, optionally with a
 * proposed suffix that is appended to whatever folder is chosen and shown in an edit box. browse()
 * builds a FolderBrowser and, for menu folders, roots it at the common programs menu. Browse then
 * initialises COM, Prepare computes the starting `currentFolder`, and the dialog calls back
 * through browse_callback into OnNotice. OnNotice tracks the selection and validates typed text.
 * When a root is set, ApplyProposal holds `currentFolder` relative to the root's parent. The
 * `state` flags record COM initialisation, dialog readiness and an accepted typed path. After the
 * dialog closes, FolderWithoutProposal and RelativeFolder derive the caller's results from
 * `currentFolder`.
 */
#include "dv/folder_browser.h"

#include "dv/messages.h"
#include "dv/paths.h"
#include "dv/shell.h"
#include "win32/com.h"
#include "win32/error.h"
#include "win32/files.h"
#include "win32/locale.h"
#include "win32/machine.h"
#include "win32/shlwapi.h"
#include "win32/sysinfo.h"

#include <cwchar>
#include <vector>

namespace dv {

using namespace win32;

namespace {

using Buffer = wchar_t[MAX_PATH];

// Joins parts[from, to) with single backslashes, and an empty range gives an empty string. For
// example, join({A, B, C}, 1, 3) gives "B\C".
std::wstring join(const std::vector<std::wstring>& parts, std::size_t from, std::size_t to) {
    std::wstring out;
    for (std::size_t i = from; i < to; ++i) {
        if (!out.empty())
            out += L'\\';
        out += parts[i];
    }
    return out;
}

// The lengths are compared first because StrIsIntlEqualW only compares the given count. FALSE
// makes the comparison case-insensitive.
bool same_name(const std::wstring& a, const std::wstring& b) {
    return a.size() == b.size() &&
           StrIsIntlEqualW(FALSE, a.c_str(), b.c_str(), static_cast<int>(a.size())) != FALSE;
}

// This is the EnumChildWindows callback. The comparison covers 5 characters, the terminator
// included, so only a class named exactly "Edit" (in any case) matches. Returning FALSE stops the
// enumeration at the first edit box found.
BOOL take_edit_box(HWND window, LPARAM param) {
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    if (StrIsIntlEqualW(FALSE, name, L"Edit", 5)) {
        *reinterpret_cast<HWND*>(param) = window;
        return FALSE;
    }
    return TRUE;
}

// `data` is the lParam that Browse sets to `this`. The dialog is modal inside Browse, so the
// object outlives every call.
int browse_callback(HWND dialog, UINT notice, LPARAM lParam, LPARAM data) {
    return reinterpret_cast<FolderBrowser*>(data)->OnNotice(dialog, notice, lParam);
}

// Only spaces are trimmed, and text made only of blanks becomes empty.
std::wstring trim_blanks(const std::wstring& text) {
    std::size_t first = text.find_first_not_of(L' ');
    if (first == std::wstring::npos)
        return {};
    return text.substr(first, text.find_last_not_of(L' ') - first + 1);
}

} // namespace

// The non-empty components between backslashes: a doubled or trailing backslash separates
// nothing.
std::vector<std::wstring> path_components(const std::wstring& path) {
    std::vector<std::wstring> out;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(L'\\', start);
        if (end == std::wstring::npos)
            end = path.size();
        if (end > start)
            out.push_back(path.substr(start, end - start));
        // Steps past the backslash. When `end` is the string's length, `start` passes it and the
        // loop ends, so "\A" gives {A} and an empty path gives no components.
        start = end + 1;
    }
    return out;
}

// Rejects any character that is invalid in a path or a wildcard such as * or ?. Empty text passes.
bool is_path_text(std::wstring_view text) {
    for (wchar_t c : text) {
        UINT type = PathGetCharTypeW(c);
        if (type == GCT_INVALID || (type & GCT_WILD))
            return false;
    }
    return true;
}

// Compares components from the end and returns how many suffix components matched, or 0. For
// example, folder C:\P\App\Lang with suffix app\lang gives 2, and an empty suffix always gives 0.
std::size_t suffix_match(const std::wstring& folder, const std::wstring& suffix) {
    const auto f = path_components(folder);
    const auto s = path_components(suffix);
    if (s.empty() || f.size() < s.size())
        return 0;
    for (std::size_t i = 1; i <= s.size(); ++i)
        if (!same_name(f[f.size() - i], s[s.size() - i]))
            return 0;
    return s.size();
}

std::wstring append_suffix(const std::wstring& folder, const std::wstring& suffix) {
    const auto s = path_components(suffix);
    if (s.empty() || suffix_match(folder, suffix))
        return folder;
    // The folder may already end with the first components (C:\X\A for A\B): add the rest.
    std::wstring rest = suffix;
    // Tries the longest proper prefix of the suffix first, down to one component. For folder
    // C:\X\A and suffix A\B\C, "A\B" fails, "A" matches, and the rest, B\C, gives C:\X\A\B\C. A
    // one-component suffix skips the loop because `keep` starts at 0.
    for (std::size_t keep = s.size() - 1; keep >= 1; --keep)
        if (suffix_match(folder, join(s, 0, keep))) {
            rest = join(s, keep, s.size());
            break;
        }
    Buffer buffer;
    // If the folder does not fit in MAX_PATH or the append overflows, the folder comes back
    // unchanged.
    if (!copy_path(folder, buffer) || !PathAppendW(buffer, rest.c_str()))
        return folder;
    return buffer;
}

// Removes the suffix only when all of it ends the folder; otherwise the folder is returned as is.
std::wstring remove_suffix(const std::wstring& folder, const std::wstring& suffix) {
    std::size_t count = suffix_match(folder, suffix);
    Buffer buffer;
    if (count == 0 || !copy_path(folder, buffer))
        return folder;
    for (std::size_t n = std::wcslen(buffer);
         n > 0 && buffer[n - 1] == L'\\' && !PathIsRootW(buffer);)
        buffer[--n] = L'\0';
    // One removal per matched component, so C:\P\App\Lang with suffix App\Lang gives C:\P.
    for (std::size_t i = 0; i < count; ++i)
        PathRemoveFileSpecW(buffer);
    PathRemoveBackslashW(buffer);
    return buffer;
}

// Returns `to` relative to `from`. Returns nullopt when either path is too long, the two are
// unrelated, or `to` lies outside `from`. The same folder gives an empty string.
std::optional<std::wstring> relative_folder(const std::wstring& from, const std::wstring& to) {
    Buffer relative = {};
    if (from.size() >= MAX_PATH || to.size() >= MAX_PATH ||
        !PathRelativePathToW(relative, from.c_str(), FILE_ATTRIBUTE_DIRECTORY, to.c_str(),
                             FILE_ATTRIBUTE_DIRECTORY))
        return std::nullopt;
    const std::wstring_view text = relative;
    if (text == L".")
        return std::wstring();
    if (text == L".." || text.starts_with(L"..\\"))
        return std::nullopt;
    Buffer canonical = {};
    // Canonicalising drops the leading ".\" of the relative form, so from C:\M to C:\M\Prod\A the
    // result ".\Prod\A" becomes "Prod\A".
    if (!PathCanonicalizeW(canonical, relative))
        return std::nullopt;
    return std::wstring(canonical);
}

// PathCombineW returns `text` itself when `text` is absolute. Overlong input or a failed combine
// gives an empty string.
std::wstring folder_below(const std::wstring& from, const std::wstring& text) {
    if (from.size() >= MAX_PATH || text.size() >= MAX_PATH)
        return {};
    wchar_t combined[MAX_PATH] = {};
    if (!PathCombineW(combined, from.c_str(), text.c_str()))
        return {};
    return combined;
}

std::wstring start_menu_folder() {
    // The all-users menu is tried before the current user's, and the result is empty if both
    // lookups fail.
    for (int csidl : {CSIDL_COMMON_STARTMENU, CSIDL_STARTMENU}) {
        wchar_t path[MAX_PATH] = {};
        if (SUCCEEDED(SHGetFolderPathW(nullptr, csidl, nullptr, 0, path)))
            return path;
    }
    return {};
}

void show_browse_error(HWND owner, DWORD code) {
    UINT type = MB_ICONEXCLAMATION;
    if (reads_right_to_left(owner))
        type |= MB_RTLREADING;
    // A null caption leaves MessageBoxW to its default title.
    MessageBoxW(owner, get_message_text(code).c_str(), nullptr, type);
}

// ---- FolderBrowser ----------------------------------------------------------------------------

FolderBrowser::FolderBrowser(std::wstring title) : title(std::move(title)) {}

// CoTaskMemFree accepts a null root. CoUninitialize is called only when the flag set by Browse
// shows that COM was initialised.
FolderBrowser::~FolderBrowser() {
    CoTaskMemFree(root);
    if (state & comInitialised)
        CoUninitialize();
}

// The cached parent is cleared so that RootParent recomputes it for the new root.
bool FolderBrowser::SetRoot(int csidl) {
    CoTaskMemFree(root);
    root = nullptr;
    rootParent.reset();
    return SUCCEEDED(SHGetSpecialFolderLocation(nullptr, csidl, &root));
}

// Computes the parent once and caches it. An empty string is cached to mean "no parent", so a root
// without a file-system path is not looked up again, and null is returned for it.
const std::wstring* FolderBrowser::RootParent() {
    if (!rootParent) {
        Buffer path = {};
        if (root && SHGetPathFromIDListW(root, path)) {
            PathRemoveFileSpecW(path);
            rootParent = path;
        } else {
            rootParent = std::wstring();
        }
    }
    return rootParent->empty() ? nullptr : &*rootParent;
}

void FolderBrowser::Prepare(const std::wstring& start, const std::wstring& proposedSuffix) {
    // The start folder is tried first, then the root's path, then the documents folder.
    currentFolder = PathIsRelativeW(start.c_str()) ? std::wstring() : start;
    Buffer rootPath = {};
    if (currentFolder.empty() && root && SHGetPathFromIDListW(root, rootPath))
        currentFolder = rootPath;
    // A bare drive such as D: becomes D:\, so that it names the drive's root.
    if (!currentFolder.empty() && currentFolder.back() == L':')
        currentFolder += L'\\';
    if (currentFolder.empty())
        currentFolder = get_documents_folder();
    // A suffix with invalid or wildcard characters is dropped, and then Browse asks for no edit
    // box.
    suffix = is_path_text(proposedSuffix) ? proposedSuffix : std::wstring();
    ApplyProposal();
}

void FolderBrowser::ApplyProposal() {
    if (suffix.empty())
        return;
    // Appends the suffix, then, when a root is set, makes the result relative to the root's
    // parent. A folder outside that parent stays absolute.
    currentFolder = append_suffix(currentFolder, suffix);
    if (const std::wstring* parent = RootParent())
        if (auto relative = relative_folder(*parent, currentFolder))
            currentFolder = *relative;
}

// Handles text typed into the edit box. It returns 0 and stores the fully qualified path in
// `currentFolder`, or returns an error code for show_browse_error.
DWORD FolderBrowser::Validate(const std::wstring& typed) {
    if (typed.size() >= MAX_PATH)
        return static_cast<DWORD>(HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE));
    std::wstring text = trim_blanks(typed);
    // One trailing backslash is removed, and a bare drive gets it back: "D:\" becomes "D:" and
    // then "D:\" again.
    if (!text.empty() && text.back() == L'\\')
        text.pop_back();
    if (text.size() == 2 && text[1] == L':')
        text += L'\\';
    Buffer buffer = {};
    // Empty text stands for the current directory.
    if (text.empty()) {
        DWORD n = GetCurrentDirectoryW(MAX_PATH, buffer);
        if (n == 0 || n >= MAX_PATH)
            return n == 0 ? GetLastError() : ERROR_FILENAME_EXCED_RANGE;
        text = buffer;
    }

    const std::wstring* parent = RootParent();
    Buffer saved = {};
    // Relative text is qualified against the root's parent by switching the current directory for
    // the duration of the PathSearchAndQualifyW call. The saved directory is restored before any
    // check that follows.
    if (parent) {
        DWORD n = GetCurrentDirectoryW(MAX_PATH, saved);
        if (n == 0 || n >= MAX_PATH)
            return n == 0 ? GetLastError() : ERROR_FILENAME_EXCED_RANGE;
        if (!SetCurrentDirectoryW(parent->c_str()))
            return GetLastError();
    }
    Buffer full = {};
    bool ok = PathSearchAndQualifyW(text.c_str(), full, MAX_PATH) != FALSE;
    if (parent)
        SetCurrentDirectoryW(saved);

    // The common prefix must be the whole parent. For parent C:\M, the path C:\M\Prod passes with
    // length 4, while D:\X gives 0 and is refused.
    if (ok && parent)
        ok = static_cast<std::size_t>(PathCommonPrefixW(full, parent->c_str(), nullptr)) ==
             parent->size();
    if (!ok || !is_path_text(full))
        return ERROR_BAD_PATHNAME;
    currentFolder = full;
    state |= typedPathAccepted;
    return 0;
}

int FolderBrowser::OnNotice(HWND dialog, UINT notice, LPARAM lParam) {
    switch (notice) {
    case BFFM_INITIALIZED:
        OnInitialized(dialog);
        return 0;
    case BFFM_SELCHANGED:
        OnSelectionChanged(dialog, reinterpret_cast<PCIDLIST_ABSOLUTE>(lParam));
        return 0;
    // Returning 1 keeps the dialog open after the error message, and returning 0 lets it close
    // with the accepted path.
    case BFFM_VALIDATEFAILEDW: {
        const auto* text = reinterpret_cast<const wchar_t*>(lParam);
        DWORD code = Validate(text ? text : L"");
        if (code == 0)
            return 0;
        show_browse_error(dialog, code);
        return 1;
    }
    default:
        return 0;
    }
}

void FolderBrowser::OnInitialized(HWND dialog) {
    // From here on, OnSelectionChanged acts on the selection notices it receives.
    state |= dialogReady;
    Buffer path = {};
    const std::wstring* parent = RootParent();
    // A `currentFolder` relative to the root's parent is combined with that parent. An absolute
    // one passes through PathCombineW unchanged.
    if (parent ? !PathCombineW(path, parent->c_str(), currentFolder.c_str())
               : !copy_path(currentFolder, path))
        path[0] = L'\0';
    // A folder that does not exist yet opens the tree on its nearest existing ancestor.
    bool found = false;
    // Walks upward until an existing directory is found. PathRemoveFileSpecW returns FALSE once
    // nothing is left to remove, which ends the walk. For C:\P\New\Sub where only C:\P exists,
    // C:\P is selected.
    while (path[0] && !(found = PathIsDirectoryW(path) != FALSE))
        if (!PathRemoveFileSpecW(path))
            break;
    if (found) {
        SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(path));
        SendMessageW(dialog, BFFM_SETEXPANDED, TRUE, reinterpret_cast<LPARAM>(path));
    }
    // The edit box is only requested when there is a suffix, so it is only searched for then.
    if (!suffix.empty())
        EnumChildWindows(dialog, take_edit_box, reinterpret_cast<LPARAM>(&editWindow));
    if (found && editWindow)
        ShowInEdit();
}

void FolderBrowser::OnSelectionChanged(HWND dialog, PCIDLIST_ABSOLUTE item) {
    if (!(state & dialogReady))
        return;
    Buffer path = {};
    // An item without a file-system path leaves `currentFolder` as it was.
    const bool isFolder = SHGetPathFromIDListW(item, path) != FALSE;
    if (isFolder) {
        currentFolder = path;
        ApplyProposal();
    }
    if (editWindow)
        ShowInEdit();
    // Without a suffix, OK is enabled only on file-system folders.
    if (suffix.empty())
        SendMessageW(dialog, BFFM_ENABLEOK, 0, isFolder ? 1 : 0);
}

void FolderBrowser::ShowInEdit() {
    SetWindowTextW(editWindow, currentFolder.c_str());
    // The whole text is selected, so typing replaces it.
    SendMessageW(editWindow, EM_SETSEL, 0, -1);
}

bool FolderBrowser::Browse(HWND owner, const std::wstring& start,
                           const std::wstring& proposedSuffix) {
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(hr)) {
        show_browse_error(owner, static_cast<DWORD>(hr));
        return false;
    }
    state |= comInitialised;
    // The flags of an earlier Browse call are cleared so that they cannot carry into this dialog.
    state &= ~(dialogReady | typedPathAccepted);
    Prepare(start, proposedSuffix);

    BROWSEINFOW info = {};
    info.hwndOwner = owner;
    info.pidlRoot = root;
    info.lpszTitle = title.empty() ? nullptr : title.c_str();
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_RETURNFSANCESTORS | BIF_NEWDIALOGSTYLE;
    if (!suffix.empty())
        info.ulFlags |= BIF_EDITBOX | BIF_VALIDATE;
    info.lpfn = browse_callback;
    info.lParam = reinterpret_cast<LPARAM>(this);
    // A null item means the dialog was cancelled.
    PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&info);
    if (!item)
        return false;
    Buffer path = {};
    const bool isFolder = SHGetPathFromIDListW(item, path) != FALSE;
    CoTaskMemFree(item);
    if (!isFolder)
        return false;
    // A typed path that Validate accepted wins over the returned item's path.
    if (!(state & typedPathAccepted))
        currentFolder = path;
    return true;
}

// The suffix is stripped only when it still ends the folder.
std::wstring FolderBrowser::FolderWithoutProposal() const {
    return suffix.empty() ? currentFolder : remove_suffix(currentFolder, suffix);
}

// Falls back to `currentFolder` unchanged when there is no root parent or when the folder lies
// outside it.
std::wstring FolderBrowser::RelativeFolder() {
    const std::wstring* parent = RootParent();
    if (!parent)
        return currentFolder;
    return relative_folder(*parent, currentFolder).value_or(currentFolder);
}

// ---- the browse operations ------------------------------------------------------------------

namespace {

// On cancel this returns an empty string and leaves `folder` untouched. Otherwise `folder`
// receives the chosen folder without the suffix, and the return value is the folder with it.
std::wstring browse(std::wstring& folder, const std::wstring& suffix, const std::wstring& title,
                    std::wstring* relative) {
    FolderBrowser browser(title);
    if (relative)
        browser.SetRoot(CSIDL_COMMON_PROGRAMS);
    if (!browser.Browse(get_owner_window(), folder, suffix))
        return {};
    folder = browser.FolderWithoutProposal();
    if (relative)
        *relative = browser.RelativeFolder();
    return browser.currentFolder;
}

} // namespace

std::wstring browse_for_folder(std::wstring& folder, const std::wstring& suffix,
                               const std::wstring& title) {
    // Browses with no root, so no relative folder is computed.
    return browse(folder, suffix, title, nullptr);
}

std::wstring browse_for_menu_folder(std::wstring& folder, const std::wstring& suffix,
                                    const std::wstring& title, std::wstring& relative) {
    // Roots the dialog at the common programs menu and fills `relative` from its parent folder.
    return browse(folder, suffix, title, &relative);
}

} // namespace dv
