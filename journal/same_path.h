// Whether two paths of the journal name the same file or folder (SamePath), and the same
// question asked of many paths at once when WriteLog merges an earlier log: each path's facts
// are learnt once, and a set of paths answers "does any of them name the same" in one look
// per rule.
#pragma once

#include "win32/types.h"

#include <compare>
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace journal_detail {

// What the file system reports of an existing file or folder.
struct FileIdentity {
    bool exists = false;
    win32::DWORD volume = 0;
    win32::DWORD indexHigh = 0, indexLow = 0;
    win32::DWORD sizeHigh = 0, sizeLow = 0;
    win32::DWORD writeHigh = 0, writeLow = 0;

    auto operator<=>(const FileIdentity&) const = default;
};

// What SamePath needs to know of one path, learnt once: its elements as written, its file
// identity, and (asked only when it does not exist) its full path's elements.
class PathFacts {
public:
    struct Facts {
        std::vector<std::wstring> written;
        FileIdentity identity;
        std::optional<std::vector<std::wstring>> full;
    };

    Facts& Get(const std::wstring& path);
    const std::vector<std::wstring>& Full(const std::wstring& path);
    bool Same(const std::wstring& a, const std::wstring& b);

private:
    std::map<std::wstring, Facts> cache_;
};

// The paths of one kind of entry: elements as written, file identity (for paths that exist),
// full path ignoring case (for paths that do not, grouped by the lengths of their elements,
// which the comparison needs equal).
class PathSet {
public:
    explicit PathSet(PathFacts& facts) : facts_(facts) {}

    // The file system is asked about the paths only when some path is not found by its
    // elements as written, which in an update is rare: most files keep their paths.
    void Add(const std::wstring& path);
    bool ContainsSame(const std::wstring& path);

private:
    PathFacts& facts_;
    std::set<std::vector<std::wstring>> written_;
    std::vector<std::wstring> pending_;
    std::set<FileIdentity> identities_;
    std::map<std::vector<std::size_t>, std::vector<std::vector<std::wstring>>> missing_;
};

} // namespace journal_detail
