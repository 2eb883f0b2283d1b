/*
 * Decides whether two journal paths name the same file or folder by three rules, in order: equal
 * elements as written; equal file identity when either path exists; otherwise equal full paths,
 * ignoring case. PathFacts learns each path's elements and identity once, and its full path only
 * when asked. PathSet shares one PathFacts and puts off these lookups for added paths until a
 * query misses its written set.
 */
#include "journal/same_path.h"

#include "journal/files.h"
#include "journal/journal.h"
#include "win32/files.h"
#include "win32/locale.h"

#include <algorithm>
#include <climits>

using namespace win32;

namespace journal_detail {

namespace {

// Elements of a path as written: its root, then every non-empty element.
std::vector<std::wstring> Elements(const std::wstring& path) {
    std::vector<std::wstring> out;
    std::size_t pos = 0;
    auto sep = [](wchar_t c) { return c == L'\\' || c == L'/'; };
    // A drive prefix is its own element, and a run of leading separators becomes one root element:
    // "\\" for two or more, "\" for one. For example, "C:\a//b\" gives "C:", "\", "a", "b".
    if (path.size() >= 2 && path[1] == L':') {
        out.push_back(path.substr(0, 2));
        pos = 2;
    }
    if (pos < path.size() && sep(path[pos])) {
        std::size_t end = pos;
        while (end < path.size() && sep(path[end]))
            ++end;
        out.push_back(end - pos >= 2 ? L"\\\\" : L"\\");
        pos = end;
    }
    while (pos < path.size()) {
        std::size_t end = pos;
        while (end < path.size() && !sep(path[end]))
            ++end;
        if (end > pos)
            out.push_back(path.substr(pos, end - pos));
        // Stepping past one separator leaves empty elements between repeated separators, and the
        // check above drops them.
        pos = end + 1;
    }
    return out;
}

FileIdentity IdentityOf(const std::wstring& path) {
    FileIdentity id;
    // Access 0, all sharing modes and backup semantics let folders as well as files be opened just
    // to read their information; any failure leaves exists false.
    FileHandle h(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
                 FILE_FLAG_BACKUP_SEMANTICS);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!h.Valid() || !GetFileInformationByHandle(h.Get(), &info))
        return id;
    id.exists = true;
    id.volume = info.dwVolumeSerialNumber;
    id.indexHigh = info.nFileIndexHigh;
    id.indexLow = info.nFileIndexLow;
    id.sizeHigh = info.nFileSizeHigh;
    id.sizeLow = info.nFileSizeLow;
    id.writeHigh = info.ftLastWriteTime.dwHighDateTime;
    id.writeLow = info.ftLastWriteTime.dwLowDateTime;
    return id;
}

// The full path's elements, "." and ".." resolved.
std::vector<std::wstring> FullElements(const std::wstring& path) {
    std::vector<wchar_t> buffer(MAX_PATH);
    DWORD n =
        GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    // When the buffer is too small, GetFullPathNameW returns the size it needs, terminator
    // included, so one retry is made; on failure the elements as written are used.
    if (n >= buffer.size()) {
        buffer.resize(n + 1);
        n = GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(),
                             nullptr);
    }
    if (n == 0 || n >= buffer.size())
        return Elements(path);
    return Elements(std::wstring(buffer.data(), n));
}

bool SameIgnoringCase(const std::vector<std::wstring>& a, const std::vector<std::wstring>& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The lengths must be equal first because StrIsIntlEqualW compares exactly that many
        // characters of both, with case ignored (FALSE).
        if (a[i].size() != b[i].size() || a[i].size() > static_cast<std::size_t>(INT_MAX) ||
            !StrIsIntlEqualW(FALSE, a[i].c_str(), b[i].c_str(), static_cast<int>(a[i].size())))
            return false;
    }
    return true;
}

std::vector<std::size_t> Lengths(const std::vector<std::wstring>& elements) {
    std::vector<std::size_t> out;
    for (const auto& e : elements)
        out.push_back(e.size());
    return out;
}

} // namespace

PathFacts::Facts& PathFacts::Get(const std::wstring& path) {
    // References into std::map stay valid across later inserts, so callers may keep a returned
    // Facts while asking about other paths.
    auto [it, added] = cache_.try_emplace(path);
    if (added) {
        it->second.written = Elements(path);
        it->second.identity = IdentityOf(path);
    }
    return it->second;
}

const std::vector<std::wstring>& PathFacts::Full(const std::wstring& path) {
    Facts& facts = Get(path);
    if (!facts.full)
        facts.full = FullElements(path);
    return *facts.full;
}

bool PathFacts::Same(const std::wstring& a, const std::wstring& b) {
    const Facts& fa = Get(a);
    const Facts& fb = Get(b);
    // If only one of the two paths exists, they differ; full paths are compared only when neither
    // exists.
    if (fa.written == fb.written)
        return true;
    if (fa.identity.exists || fb.identity.exists)
        return fa.identity.exists && fb.identity.exists && fa.identity == fb.identity;
    return SameIgnoringCase(Full(a), Full(b));
}

void PathSet::Add(const std::wstring& path) {
    // Only queued here; the path's identity or full path is learnt at the first ContainsSame that
    // misses the written set.
    written_.insert(Elements(path));
    pending_.push_back(path);
}

bool PathSet::ContainsSame(const std::wstring& path) {
    if (written_.count(Elements(path)))
        return true;
    for (const std::wstring& added : pending_) {
        const PathFacts::Facts& f = facts_.Get(added);
        if (f.identity.exists) {
            identities_.insert(f.identity);
        } else {
            const auto& full = facts_.Full(added);
            missing_[Lengths(full)].push_back(full);
        }
    }
    pending_.clear();
    const PathFacts::Facts& f = facts_.Get(path);
    // An existing path matches by identity alone; a missing one matches only missing paths whose
    // element lengths are the same.
    if (f.identity.exists)
        return identities_.count(f.identity) != 0;
    const auto& full = facts_.Full(path);
    auto bucket = missing_.find(Lengths(full));
    if (bucket == missing_.end())
        return false;
    return std::any_of(bucket->second.begin(), bucket->second.end(),
                       [&](const auto& other) { return SameIgnoringCase(full, other); });
}

} // namespace journal_detail

bool SamePath(const std::wstring& a, const std::wstring& b) {
    // A fresh PathFacts is made for each call, so nothing is cached between calls.
    journal_detail::PathFacts facts;
    return facts.Same(a, b);
}
