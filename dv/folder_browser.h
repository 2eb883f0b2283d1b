// The folder dialog of the library's browse operations (dv/shell.h): the shell's folder
// dialog, extended so that it proposes a sub-folder below whatever the user selects and
// validates a folder typed by hand. One FolderBrowser per dialog shown.
//
// Errors: the dialog's own failures (COM, a typed folder refused) are shown to the user in a
// warning box without caption, owned by the dialog (or the browse's owner), reading right to
// left where the owner does; to the caller they are a false or empty result. The path steps
// work in MAX_PATH buffers and skip a step whose text does not fit, as said at each.
#pragma once

#include "win32/shellfolder.h"
#include "win32/types.h"
#include "win32/window.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dv {

// Whether every character may stand in a path by the shell's character types: none invalid,
// no wildcard (separators are fine).
bool is_path_text(std::wstring_view text);

// The non-empty components of `path` between backslashes: a doubled or trailing backslash
// separates nothing.
std::vector<std::wstring> path_components(const std::wstring& path);

// How many trailing components of `folder` are the components of `suffix`, compared without
// regard to case and trailing backslashes: all of the suffix's, or 0.
std::size_t suffix_match(const std::wstring& folder, const std::wstring& suffix);

// `folder` with `suffix` appended, except for the longest leading part of the suffix that
// the folder already ends with (nothing when it ends with the whole suffix). Unchanged when
// the result would not fit MAX_PATH or `suffix` is empty.
std::wstring append_suffix(const std::wstring& folder, const std::wstring& suffix);

// `folder` without the trailing components that match `suffix` (and without a trailing
// backslash, a root's apart); `folder` itself when they do not match.
std::wstring remove_suffix(const std::wstring& folder, const std::wstring& suffix);

// The path of folder `to` relative to folder `from`, canonical ("Programs\X"; "" for the same
// folder). None when the shell finds no relative path (another drive), it does not fit, or
// `to` lies outside `from`: canonicalising "..\X" would drop the ".." and name a folder below
// `from` instead.
std::optional<std::wstring> relative_folder(const std::wstring& from, const std::wstring& to);
// The way back: `text` below folder `from` (`from` itself for an empty text, `text` as it is
// when absolute); empty when the result does not fit a path buffer.
std::wstring folder_below(const std::wstring& from, const std::wstring& text);
// The Start Menu that shortcut folders are shown relative to: all users', else the user's;
// empty when the machine has neither.
std::wstring start_menu_folder();

// The error box of the browse operations: the system's message for `code` (a system error
// or an HRESULT), no caption, warning icon, right to left by dv's reading rule.
void show_browse_error(win32::HWND owner, win32::DWORD code);

class FolderBrowser {
public:
    // Bits of `state`.
    static constexpr unsigned comInitialised = 0x1;
    static constexpr unsigned dialogReady = 0x2;
    static constexpr unsigned typedPathAccepted = 0x4;

    explicit FolderBrowser(std::wstring title);
    ~FolderBrowser(); // frees `root`; uninitialises COM when this object initialised it
    FolderBrowser(const FolderBrowser&) = delete;
    FolderBrowser& operator=(const FolderBrowser&) = delete;

    // Replaces `root` by the shell folder `csidl`; false (no root) when the shell has none.
    bool SetRoot(int csidl);
    // The path of `root` without its last component, made on first use; null without a
    // root or when the root has no file-system path.
    const std::wstring* RootParent();

    // Starting folder and suffix taken as the dialog starts from them, the proposal applied.
    void Prepare(const std::wstring& start, const std::wstring& proposedSuffix);
    // The proposal on `currentFolder`, then relative to the root's parent when there is one.
    void ApplyProposal();
    // A folder typed in the edit box: 0 and `currentFolder` the full path when accepted,
    // else the error to show (0x800700CE too long, 161 unusable, or a current-folder error).
    win32::DWORD Validate(const std::wstring& text);
    // The dialog's callback (BFFM_* notices); the answer the dialog gets.
    int OnNotice(win32::HWND dialog, win32::UINT notice, win32::LPARAM lParam);

    // The whole dialog: COM, preparation, the shell's dialog and its result. False when COM
    // failed (after the error box), the user cancelled or no file-system folder resulted.
    bool Browse(win32::HWND owner, const std::wstring& start, const std::wstring& proposedSuffix);

    // After a successful Browse: the chosen folder without the proposal, and (rooted) the
    // chosen folder relative to the root's parent ("" for the parent itself, the folder
    // itself when no relative path exists).
    std::wstring FolderWithoutProposal() const;
    std::wstring RelativeFolder();

    std::wstring currentFolder;
    std::wstring suffix;
    std::wstring title;
    win32::PIDLIST_ABSOLUTE root = nullptr;
    std::optional<std::wstring> rootParent; // cache of RootParent (empty text: none)
    unsigned state = 0;
    win32::HWND editWindow = nullptr;

private:
    void OnInitialized(win32::HWND dialog);
    void OnSelectionChanged(win32::HWND dialog, win32::PCIDLIST_ABSOLUTE item);
    void ShowInEdit();
};

} // namespace dv
