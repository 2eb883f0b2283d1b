/*
 * Judges each package entry from the index alone and reports why it could never be installed.
 * find_entry_faults passes every entry through entry_fault_of, which checks the kind, the
 * destination and the file name and builds comparison keys: one for each folder on the way and one
 * for the whole target. Those keys are then matched against maps of the targets and folders
 * claimed by earlier entries that passed. Only entries without a fault are added to the maps, so
 * each collision is reported on the later entry and names the first one. describe_entry_fault
 * turns a fault into text, numbering entries from 1.
 */
#include "package/validate.h"

#include "package/tokens.h"
#include "win32/machine.h"
#include "win32/text.h"

#include <map>
#include <string_view>

namespace dv {
namespace {

// Named as the package spells it, control characters (a NUL would end the text) shown as '?'.
std::string shown(std::wstring_view text) {
    std::wstring copy(text);
    for (wchar_t& c : copy)
        if (c < L' ')
            c = L'?';
    return win32::to_utf8(copy);
}

// Windows drops the dots and blanks that end a name.
std::wstring_view as_stored(std::wstring_view name) {
    // Trimming the trailing dots and blanks makes "a. " and "a" compare as the same stored name.
    // It also reduces "." and ".." to empty.
    while (!name.empty() && (name.back() == L'.' || name.back() == L' '))
        name.remove_suffix(1);
    return name;
}

bool is_drive(std::wstring_view element) {
    return element.size() == 2 && element[1] == L':' &&
           ((element[0] >= L'A' && element[0] <= L'Z') ||
            (element[0] >= L'a' && element[0] <= L'z'));
}

bool is_token_shaped(std::wstring_view element) {
    return element.size() >= 2 && element.front() == L'<' && element.back() == L'>';
}

// Why one folder or file name cannot be made, empty when it can.
std::string name_fault(std::wstring_view name, const char* what) {
    // An empty stored name is tested before Windows' own name check, so "." and ".." get the
    // message that they name no folder of their own.
    if (as_stored(name).empty())
        return std::string(what) + " '" + shown(name) + "' names no folder of its own";
    if (win32::is_invalid_name(name))
        return std::string(what) + " '" + shown(name) + "' is a name Windows refuses";
    return {};
}

// Why the entry can never be installed, empty when it can; `folders` receives the target's
// folders as compared (the token or drive first), `target` the whole target.
std::string entry_fault_of(const package_entry& e, std::vector<std::wstring>& folders,
                           std::wstring& target) {
    if (e.kind >= known_kinds)
        return "unknown kind " + std::to_string(e.kind) + " (the kinds are 0 to " +
               std::to_string(known_kinds - 1) + ")";
    std::vector<std::wstring> parts = path_elements(e.destination);
    if (parts.empty())
        return "empty destination";
    const std::wstring& first = parts.front();
    // The drive must be followed by a separator. "D:\Data" is a full path, while "D:Data" depends
    // on that drive's current folder and is refused below.
    bool full_path = is_drive(first) && e.destination.size() > 2 &&
                     (e.destination[2] == L'\\' || e.destination[2] == L'/');
    // This test comes before the general one so that a bracketed name that is no known token gets
    // its own message.
    if (is_token_shaped(first) && !is_destination_token(first))
        return "unknown destination token " + shown(first);
    if (!is_destination_token(first) && !full_path)
        return "destination '" + shown(e.destination) +
               "' neither begins with a token such as <InstallPath> nor is a full path";
    // Tokens match exactly; a drive letter is a name like any other.
    std::wstring key = full_path ? win32::upper(first) : std::wstring(first);
    folders.push_back(key);
    for (std::size_t i = 1; i < parts.size(); ++i) {
        std::string fault = name_fault(parts[i], "destination folder");
        if (!fault.empty())
            return fault;
        // Each key extends the one before it, so `folders` holds every prefix, for example
        // <InstallPath>, <InstallPath>\BIN and <InstallPath>\BIN\X.
        key += L'\\' + win32::upper(as_stored(parts[i]));
        folders.push_back(key);
    }
    if (!names_a_file(e.source))
        return "source has no file name";
    std::wstring name = file_name_of(e.source);
    std::string fault = name_fault(name, "file name");
    if (!fault.empty())
        return fault;
    target = key + L'\\' + win32::upper(as_stored(name));
    return {};
}

std::string entry_name(const std::vector<package_entry>& entries, std::size_t i) {
    return "entry " + std::to_string(i + 1) + " (" + shown(entries[i].source) + ")";
}

} // namespace

std::vector<entry_fault> find_entry_faults(const std::vector<package_entry>& entries) {
    std::vector<entry_fault> faults;
    std::map<std::wstring, std::size_t> targets; // target -> entry
    std::map<std::wstring, std::size_t> folders; // folder -> first entry that needs it
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::vector<std::wstring> needed;
        std::wstring target;
        std::string fault = entry_fault_of(entries[i], needed, target);
        if (!fault.empty()) {
            faults.push_back({i, std::move(fault), std::nullopt});
            continue;
        }
        const std::string spelled =
            shown(join_path(entries[i].destination, file_name_of(entries[i].source)));
        if (auto same = targets.find(target); same != targets.end()) {
            faults.push_back({i, "its target " + spelled + " is also the target of", same->second});
            continue;
        }
        // This is a file target that an earlier accepted entry needs as a folder.
        if (auto folder = folders.find(target); folder != folders.end()) {
            faults.push_back(
                {i, "its target " + spelled + " is a folder on the way to", folder->second});
            continue;
        }
        bool collided = false;
        // This is the other direction: a folder this entry needs is already an earlier entry's
        // file target.
        for (const std::wstring& f : needed) {
            if (auto file = targets.find(f); file != targets.end()) {
                faults.push_back(
                    {i, "it needs a folder where a file goes, the target of", file->second});
                collided = true;
                break;
            }
        }
        if (collided)
            continue;
        targets.emplace(std::move(target), i);
        // emplace leaves an existing key in place, so each folder stays mapped to the first entry
        // that needed it.
        for (std::wstring& f : needed)
            folders.emplace(std::move(f), i);
    }
    return faults;
}

std::string describe_entry_fault(const entry_fault& fault,
                                 const std::vector<package_entry>& entries) {
    std::string text = entry_name(entries, fault.entry) + ": " + fault.message;
    if (fault.other)
        text += " " + entry_name(entries, *fault.other);
    return text;
}

} // namespace dv
