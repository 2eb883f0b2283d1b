#include "package/tokens.h"

#include "package/errors.h"
#include "win32/machine.h"
#include "win32/sysinfo.h"
#include "win32/text.h"

#include <cstdio>
#include <string_view>
#include <system_error>
#include <vector>

namespace dv {
namespace {

[[noreturn]] void unexpected(const std::string& what) {
    throw std::system_error(make_error_code(compress_error::unexpected_error), what);
}

std::wstring desktop_folder() {
    return folder_path(win32::CSIDL_COMMON_DESKTOPDIRECTORY, win32::CSIDL_DESKTOPDIRECTORY);
}

// Absolute in the Windows sense: a drive or server part and a root backslash.
bool is_absolute(const std::wstring& p) {
    bool drive_rooted = p.size() >= 3 && p[1] == L':' && (p[2] == L'\\' || p[2] == L'/');
    bool unc = p.size() >= 3 && (p[0] == L'\\' || p[0] == L'/') && (p[1] == L'\\' || p[1] == L'/');
    return drive_rooted || unc;
}

std::wstring sample_folder(const std::wstring& configured) {
    if (configured.empty())
        return desktop_folder();
    if (is_absolute(configured))
        return configured;
    return join_path(desktop_folder(), configured);
}

// Where each token's folder comes from: a shell folder (with its fallback), or one of the
// folders the installation supplies.
enum class token_source { shell, install, sample, temporary };

struct token_rule {
    std::wstring_view name;
    token_source source;
    int csidl = 0;
    std::optional<int> fallback;
};

const token_rule token_rules[] = {
    {L"<InstallPath>", token_source::install},
    {L"<SamplePath>", token_source::sample},
    {L"<ProgramFiles>", token_source::shell, win32::CSIDL_PROGRAM_FILES},
    {L"<ProgramCommon>", token_source::shell, win32::CSIDL_PROGRAM_FILES_COMMON},
    {L"<CommonData>", token_source::shell, win32::CSIDL_COMMON_APPDATA, win32::CSIDL_APPDATA},
    {L"<UserData>", token_source::shell, win32::CSIDL_APPDATA},
    {L"<CommonDocuments>", token_source::shell, win32::CSIDL_COMMON_DOCUMENTS,
     win32::CSIDL_PERSONAL},
    {L"<Documents>", token_source::shell, win32::CSIDL_PERSONAL},
    {L"<CommonDesktop>", token_source::shell, win32::CSIDL_COMMON_DESKTOPDIRECTORY,
     win32::CSIDL_DESKTOPDIRECTORY},
    {L"<Desktop>", token_source::shell, win32::CSIDL_DESKTOPDIRECTORY},
    {L"<WinDir>", token_source::shell, win32::CSIDL_WINDOWS},
    {L"<System>", token_source::shell, win32::CSIDL_SYSTEM},
    {L"<Temporary>", token_source::temporary},
};

const token_rule* find_token(std::wstring_view token) {
    for (const token_rule& rule : token_rules)
        if (rule.name == token)
            return &rule;
    return nullptr;
}

std::wstring token_folder(std::wstring_view token, const path_table& paths) {
    const token_rule* rule = find_token(token);
    // An unknown token would leave a path relative to whatever the current folder is; a
    // package that names one is damaged, so nothing of it is written.
    if (!rule)
        unexpected("unknown destination token");
    switch (rule->source) {
    case token_source::install:
        return paths[0];
    case token_source::sample:
        return sample_folder(paths[1]);
    case token_source::temporary:
        return paths[2].empty() ? paths[0] : paths[2];
    case token_source::shell:
        break;
    }
    return folder_path(rule->csidl, rule->fallback);
}

std::wstring query_folder(int csidl) {
    wchar_t buffer[win32::MAX_PATH] = {};
    // Only the buffer counts: a folder the shell cannot give leaves it empty. These folders
    // never need the shell to ask the user anything, so no owner window is passed.
    win32::SHGetFolderPathW(nullptr, csidl, nullptr, win32::SHGFP_TYPE_CURRENT, buffer);
    buffer[win32::MAX_PATH - 1] = L'\0';
    return buffer;
}

} // namespace

std::vector<std::wstring> path_elements(std::wstring_view path) {
    std::vector<std::wstring> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find_first_of(L"\\/", start);
        if (end == std::wstring_view::npos)
            end = path.size();
        // Doubled or trailing separators make no element of their own.
        if (end > start)
            parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

bool is_destination_token(std::wstring_view element) {
    return find_token(element) != nullptr;
}

std::wstring join_path(const std::wstring& folder, const std::wstring& name) {
    if (folder.empty())
        return name;
    if (folder.back() == L'\\' || folder.back() == L'/')
        return folder + name;
    return folder + L'\\' + name;
}

std::wstring folder_path(int csidl, std::optional<int> fallback) {
    std::wstring path = query_folder(csidl);
    if (path.empty() && fallback)
        path = query_folder(*fallback);
    if (path.empty()) {
        char number[16];
        std::snprintf(number, sizeof number, "0x%02X", static_cast<unsigned>(csidl));
        unexpected(std::string("shell folder ") + number + " is not available");
    }
    return path;
}

std::wstring expand_destination(const std::wstring& templ, const path_table& paths) {
    std::vector<std::wstring> parts = path_elements(templ);
    if (parts.empty())
        return templ;
    const std::wstring& first = parts.front();
    if (first.size() < 2 || first.front() != L'<' || first.back() != L'>')
        return templ;
    std::wstring result;
    try {
        result = token_folder(first, paths);
    } catch (const std::system_error& e) {
        if (e.code() != compress_error::unexpected_error)
            throw;
        // Named as the package spells it, control characters (a NUL would end the text) shown
        // as '?'.
        std::wstring shown = first;
        for (wchar_t& c : shown)
            if (c < L' ')
                c = L'?';
        unexpected(win32::to_utf8(shown) + ": " + failure_text(e));
    }
    for (std::size_t i = 1; i < parts.size(); ++i)
        result = join_path(result, parts[i]);
    return result;
}

} // namespace dv
