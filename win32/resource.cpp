/*
 * Reads resource directories out of executable files and answers Win32-style resource lookups from
 * them. Each host file is memory-mapped read-only and parsed either as a directory located through
 * a trailer with this library's own magic, or as a PE image's resource tree. Either way the result
 * is a flat vector of entries whose data pointers point into the mapping. Images are cached per
 * module handle and host path in a process-wide map under a mutex, and forget_module_resources
 * drops a module's image. The handles the Windows calls return are entry addresses, and they are
 * checked against the module's current image before use.
 */
#include "win32/internal/resource.h"

#include "win32/error.h"
#include "win32/locale.h"
#include "win32/resformat.h"
#include "win32/sysinfo.h"
#include "win32/text.h"

#if __has_include("win32/module.h")
#include "win32/internal/module.h"
#define DV_HAVE_MODULES 1
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace win32 {

using namespace resformat;

// ---- keys ---------------------------------------------------------------------------------------

ResourceKey ResourceKey::from(LPCWSTR p) {
    // An integer resource keeps its low word as the id. "#" followed by one to five digits is also
    // an id when it fits in 16 bits. So "#12" gives id 12, while "#70000" and "#1a" stay string
    // names.
    ResourceKey k;
    if (IS_INTRESOURCE(p)) {
        k.id = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(p));
        return k;
    }
    std::wstring_view s(p);
    if (s.size() > 1 && s[0] == L'#') {
        unsigned long v = 0;
        bool digits = s.size() <= 6;
        for (wchar_t c : s.substr(1)) {
            if (c < L'0' || c > L'9')
                digits = false;
            else
                v = v * 10 + static_cast<unsigned long>(c - L'0');
        }
        if (digits && v <= 0xFFFF) {
            k.id = static_cast<WORD>(v);
            return k;
        }
    }
    k.is_string = true;
    k.name = std::wstring(s);
    return k;
}

// A string key never matches a numeric one. Names compare through iequals, and ids compare
// exactly.
bool ResourceKey::matches(const ResourceKey& other) const {
    if (is_string != other.is_string)
        return false;
    return is_string ? iequals(name, other.name) : id == other.id;
}

std::string ResourceKey::text() const {
    // Gives a quoted UTF-8 name such as "ICON", or a decimal id such as 5.
    return is_string ? "\"" + to_utf8(name) + "\"" : std::to_string(id);
}

// ---- reading a directory ------------------------------------------------------------------------

namespace {

constexpr std::size_t kMaxEntries = 1 << 16;

// A u16-length-prefixed UTF-16LE name at `offset` of a table of `size` bytes.
bool read_counted_name(const BYTE* table, std::size_t size, std::size_t offset, std::wstring& out) {
    // Needs two bytes for the count, then count*2 bytes. For example, size 10 and offset 4 leave 4
    // bytes, so at most 2 units are allowed.
    if (offset > size || size - offset < 2)
        return false;
    std::size_t units = get16(table + offset);
    if ((size - offset - 2) / 2 < units)
        return false;
    out = from_utf16le(table + offset + 2, units * 2);
    return true;
}

} // namespace

// Returns false only when the trailer magic is absent, so the caller can try another format. Once
// the magic is found it returns true even when the rest is damaged. In that case error is left as
// not found and entries_ is not touched.
bool ResourceImage::read_ours(const BYTE* bytes, std::size_t size, DWORD& error) {
    if (size < kTrailerSize || std::memcmp(bytes + size - kTrailerSize, kTrailerMagic, 8) != 0)
        return false;
    const BYTE* trailer = bytes + size - kTrailerSize;
    std::uint64_t at = get64(trailer + 8), length = get64(trailer + 16);
    error = ERROR_RESOURCE_DATA_NOT_FOUND; // from here on the file is ours but damaged
    // The directory must lie wholly before the trailer and be at least a header long. The checks
    // are written as subtractions so that no sum can overflow.
    if (at > size - kTrailerSize || length > size - kTrailerSize - at || length < kHeaderSize)
        return true;
    const BYTE* dir = bytes + at;
    if (std::memcmp(dir, kMagic, 8) != 0)
        return true;
    std::uint64_t count = get32(dir + 8), entries_at = get32(dir + 12), names_at = get32(dir + 16),
                  names_size = get32(dir + 20);
    // Caps the entry count, then requires the entry table and the name table to fit inside the
    // directory's length.
    if (count > kMaxEntries || entries_at > length || (length - entries_at) / kEntrySize < count ||
        names_at > length || names_size > length - names_at)
        return true;
    std::vector<Entry> entries;
    // With kStringFlag set, the low bits are an offset into the name table. Without it, the value
    // is a numeric id that must fit in 16 bits.
    auto key = [&](std::uint32_t raw, ResourceKey& k) {
        if (!(raw & kStringFlag)) {
            if (raw > 0xFFFF)
                return false;
            k.id = static_cast<WORD>(raw);
            return true;
        }
        k.is_string = true;
        return read_counted_name(dir + names_at, names_size, raw & ~kStringFlag, k.name);
    };
    for (std::uint64_t i = 0; i < count; ++i) {
        // Each entry holds type at 0, name at 4, language at 8, and the data offset and size at 16
        // and 24. All offsets are relative to the directory start.
        const BYTE* e = dir + entries_at + i * kEntrySize;
        Entry entry;
        std::uint64_t data_at = get64(e + 16), data_size = get64(e + 24);
        // One bad entry rejects the whole directory rather than just skipping that entry.
        if (!key(get32(e), entry.type) || !key(get32(e + 4), entry.name) || data_at > length ||
            data_size > length - data_at)
            return true;
        entry.language = get16(e + 8);
        entry.data = dir + data_at;
        entry.size = data_size;
        entries.push_back(std::move(entry));
    }
    entries_ = std::move(entries);
    // A well-formed directory with no entries still reports not found.
    error = entries_.empty() ? ERROR_RESOURCE_DATA_NOT_FOUND : ERROR_SUCCESS;
    return true;
}

// Follows the DOS header's pointer at 0x3C to the "PE" signature and the 20-byte file header. The
// section count is at +6 and the optional header size at +20.
bool ResourceImage::read_pe(const BYTE* bytes, std::size_t size, DWORD& error) {
    if (size < 0x40 || bytes[0] != 'M' || bytes[1] != 'Z')
        return false;
    std::size_t pe = get32(bytes + 0x3C);
    if (pe > size || size - pe < 24 || std::memcmp(bytes + pe, "PE\0\0", 4) != 0)
        return false;
    error = ERROR_RESOURCE_DATA_NOT_FOUND;
    std::size_t sections = get16(bytes + pe + 6);
    std::size_t optional_size = get16(bytes + pe + 20);
    std::size_t opt = pe + 24;
    if (optional_size > size - opt || optional_size < 2)
        return true;
    WORD magic = get16(bytes + opt);
    // The data directories start at 96 in a PE32 optional header and at 112 in PE32+. The dword
    // just before them is their count, which must be at least 3 so that the resource entry (index
    // 2, at dirs+16) exists.
    std::size_t dirs = magic == 0x10B ? 96 : magic == 0x20B ? 112 : 0;
    if (!dirs || optional_size < dirs + 3 * 8 || get32(bytes + opt + dirs - 4) < 3)
        return true;
    std::uint32_t rsrc_rva = get32(bytes + opt + dirs + 16),
                  rsrc_size = get32(bytes + opt + dirs + 20);
    std::size_t table = opt + optional_size;
    // The section table follows the optional header at 40 bytes per section, with its count capped
    // at 96.
    if (rsrc_rva == 0 || sections > 96 || table > size || (size - table) / 40 < sections)
        return true;

    // Where a relative virtual address lies in the file, with at least `need` bytes there.
    auto file_offset = [&](std::uint32_t rva, std::size_t need, std::size_t& out) {
        for (std::size_t s = 0; s < sections; ++s) {
            const BYTE* sec = bytes + table + s * 40;
            std::uint32_t va = get32(sec + 12), raw_size = get32(sec + 16),
                          raw_at = get32(sec + 20);
            // The section span is the larger of the virtual and raw sizes, but the bytes requested
            // must lie inside the raw data. For example, va 0x1000, raw_at 0x400 and rva 0x1010
            // give file offset 0x410.
            std::uint32_t span = std::max(get32(sec + 8), raw_size);
            if (rva < va || rva - va >= span)
                continue;
            std::uint64_t inside = rva - va;
            if (inside > raw_size || raw_size - inside < need || raw_at > size ||
                size - raw_at < raw_size)
                return false;
            out = static_cast<std::size_t>(raw_at + inside);
            return true;
        }
        return false;
    };
    std::size_t root = 0;
    if (!file_offset(rsrc_rva, 16, root))
        return true;
    // Offsets inside the tree are relative to root. They are bounded by the rest of the file,
    // narrowed to the directory size when that size is nonzero.
    std::size_t limit = std::min<std::size_t>(size - root, rsrc_size ? rsrc_size : size - root);
    const BYTE* rsrc = bytes + root;

    std::vector<Entry> entries;
    auto key_of = [&](std::uint32_t raw, ResourceKey& k) {
        // With the high bit clear, the entry is a numeric id. With it set, the low 31 bits are the
        // offset of a counted name from the resource root.
        if (!(raw & 0x80000000u)) {
            k.id = static_cast<WORD>(raw & 0xFFFF);
            return true;
        }
        k.is_string = true;
        return read_counted_name(rsrc, limit, raw & 0x7FFFFFFFu, k.name);
    };
    // Three levels: type, name, language. Anything out of bounds ends the walk of that branch.
    struct Level {
        std::size_t at;
        int depth;
        ResourceKey type, name;
    };
    // Uses an explicit stack with depth 0 for type, 1 for name and 2 for language. Only depths 0
    // and 1 push, so even self-referencing offsets end the walk.
    std::vector<Level> todo{{0, 0, {}, {}}};
    while (!todo.empty() && entries.size() < kMaxEntries) {
        Level lv = todo.back();
        todo.pop_back();
        if (lv.at > limit || limit - lv.at < 16)
            continue;
        // Named and id entry counts sit at +12 and +14. The 8-byte entries follow the 16-byte
        // directory header.
        std::size_t n =
            static_cast<std::size_t>(get16(rsrc + lv.at + 12)) + get16(rsrc + lv.at + 14);
        if ((limit - lv.at - 16) / 8 < n)
            continue;
        for (std::size_t i = n; i-- > 0;) { // pushed in reverse so that entries keep file order
            const BYTE* e = rsrc + lv.at + 16 + i * 8;
            std::uint32_t id = get32(e), target = get32(e + 4);
            ResourceKey k;
            if (!key_of(id, k))
                continue;
            bool is_dir = target & 0x80000000u;
            std::size_t off = target & 0x7FFFFFFFu;
            if (lv.depth < 2) {
                if (!is_dir)
                    continue;
                // The child carries the keys found so far. The current key fills the type at depth
                // 0 or the name at depth 1.
                Level next{off, lv.depth + 1, lv.type, lv.name};
                (lv.depth == 0 ? next.type : next.name) = k;
                todo.push_back(std::move(next));
            } else if (!is_dir && off <= limit && limit - off >= 16) {
                std::size_t data_at = 0;
                std::uint32_t data_size = get32(rsrc + off + 4);
                if (!file_offset(get32(rsrc + off), data_size, data_at))
                    continue;
                Entry entry{lv.type, lv.name, k.id, bytes + data_at, data_size};
                entries.push_back(std::move(entry));
            }
        }
    }
    entries_ = std::move(entries);
    error = entries_.empty() ? ERROR_RESOURCE_DATA_NOT_FOUND : ERROR_SUCCESS;
    return true;
}

// Presets ERROR_BAD_FORMAT, then tries the trailer format first and the PE format second.
std::shared_ptr<ResourceImage> ResourceImage::parse(const BYTE* bytes, std::size_t size,
                                                    DWORD& error) {
    std::shared_ptr<ResourceImage> image(new ResourceImage);
    error = ERROR_BAD_FORMAT;
    if (!image->read_ours(bytes, size, error) && !image->read_pe(bytes, size, error)) {
        // One of our programs or modules without an attached directory has no resources.
        bool elf = size >= 4 && std::memcmp(bytes,
                                            "\x7F"
                                            "ELF",
                                            4) == 0;
        error = elf ? ERROR_RESOURCE_DATA_NOT_FOUND : ERROR_BAD_FORMAT;
    }
    // Only ERROR_SUCCESS returns an image, and the readers set that only when at least one entry
    // was read.
    return error ? nullptr : image;
}

std::shared_ptr<ResourceImage> ResourceImage::open(const fs::path& host, DWORD& error) {
    int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = error_from_errno(errno);
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) {
        ::close(fd);
        error = ERROR_BAD_FORMAT;
        return nullptr;
    }
    auto size = static_cast<std::size_t>(st.st_size);
    // The descriptor can be closed once the mapping exists. errno is saved first because close may
    // change it.
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    int e = errno;
    ::close(fd);
    if (map == MAP_FAILED) {
        error = error_from_errno(e);
        return nullptr;
    }
    auto image = parse(static_cast<const BYTE*>(map), size, error);
    // On success the image owns the mapping and the destructor unmaps it. Entry data therefore
    // stays valid as long as the image's shared_ptr lives.
    if (!image) {
        ::munmap(map, size);
        return nullptr;
    }
    image->mapping_ = map;
    image->mapping_size_ = size;
    return image;
}

ResourceImage::~ResourceImage() {
    if (mapping_)
        ::munmap(mapping_, mapping_size_);
}

// Accepts only a pointer inside entries_ that falls on an Entry boundary. std::less compares the
// pointers without relying on them coming from the same array.
bool ResourceImage::owns(const void* entry) const {
    auto* p = static_cast<const Entry*>(entry);
    return !entries_.empty() && std::less_equal<const Entry*>()(entries_.data(), p) &&
           std::less<const Entry*>()(p, entries_.data() + entries_.size()) &&
           (reinterpret_cast<const BYTE*>(p) - reinterpret_cast<const BYTE*>(entries_.data())) %
                   sizeof(Entry) ==
               0;
}

// Gathers the entries matching both type and name. The error tells whether the type was missing or
// only the name.
const ResourceImage::Entry* ResourceImage::find(const ResourceKey& type, const ResourceKey& name,
                                                WORD language, bool any_language,
                                                DWORD& error) const {
    std::vector<const Entry*> candidates;
    bool type_seen = false;
    for (const auto& e : entries_) {
        if (!e.type.matches(type))
            continue;
        type_seen = true;
        if (e.name.matches(name))
            candidates.push_back(&e);
    }
    if (candidates.empty()) {
        error = type_seen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND;
        return nullptr;
    }
    // A name stored in one language only (every string block) needs no language order.
    if (language == 0 && any_language && candidates.size() == 1)
        return candidates.front();
    std::vector<WORD> order;
    // With no language requested, tries neutral 0, the thread locale, the user default and the
    // user's primary language with sublanguage 1, then fixed values. Otherwise it tries the
    // language, its primary with sublanguage 0, then fallbacks. For example, 0x0407 gives 0x0407,
    // 0x0007, 0, 0x0400.
    if (language == 0 && any_language) {
        LANGID thread = LANGIDFROMLCID(GetThreadLocale());
        LANGID user = GetUserDefaultLangID();
        order = {0, thread, user, MAKELANGID(PRIMARYLANGID(user), 1), 0x0400, 0x0800, 0x0409};
    } else {
        order = {language, MAKELANGID(PRIMARYLANGID(language), 0), 0, 0x0400};
    }
    // The outer loop runs over preferences, so preference order beats file order.
    for (WORD want : order)
        for (const Entry* e : candidates)
            if (e->language == want)
                return e;
    // Only a request with no language falls back to the first candidate.
    if (language == 0 && any_language)
        return candidates.front();
    error = ERROR_RESOURCE_LANG_NOT_FOUND;
    return nullptr;
}

// ---- modules
// ----------------------------------------------------------------------------------------

namespace {

struct Images {
    std::mutex mutex;
    // With the file it was read from: a handle value can come back for another module.
    std::map<HMODULE, std::pair<fs::path, std::shared_ptr<ResourceImage>>> by_module;
};

Images& images() {
    static Images* i = new Images; // never destroyed: resource pointers outlive static destructors
    return *i;
}

bool host_path_of(HMODULE module, fs::path& out) {
#ifdef DV_HAVE_MODULES
    if (!module) {
        // The running program's file does not change; the text layer asks for it constantly.
        static const fs::path self = [] {
            fs::path p;
            return module_host_path(nullptr, p) ? p : fs::path();
        }();
        out = self;
        return !out.empty();
    }
    return module_host_path(module, out);
#else
    if (module)
        return false;
    out = "/proc/self/exe";
    return true;
#endif
}

} // namespace

// Returns the cached image when the handle's recorded path still matches. Otherwise it opens the
// file again and replaces the cache entry. Failed opens are not cached.
std::shared_ptr<ResourceImage> module_resources(HMODULE module, DWORD& error) {
    // The loader's lock is never taken inside ours: FreeLibrary calls in with its own held.
    fs::path path;
    if (!host_path_of(module, path)) {
        error = ERROR_MOD_NOT_FOUND;
        return nullptr;
    }
    Images& all = images();
    std::lock_guard lock(all.mutex);
    if (auto it = all.by_module.find(module);
        it != all.by_module.end() && it->second.first == path) {
        error = ERROR_SUCCESS;
        return it->second.second;
    }
    auto image = ResourceImage::open(path, error);
    if (image)
        all.by_module[module] = {path, image};
    return image;
}

void forget_module_resources(HMODULE module) {
    // doomed is declared before the lock, so it is destroyed after the mutex is released. The
    // image, and any unmapping it triggers, goes outside the lock.
    std::shared_ptr<ResourceImage> doomed;
    Images& all = images();
    std::lock_guard lock(all.mutex);
    if (auto it = all.by_module.find(module); it != all.by_module.end()) {
        doomed = std::move(it->second.second);
        all.by_module.erase(it);
    }
}

// ---- the Windows operations
// -----------------------------------------------------------------------

namespace {

// Takes type before name, while FindResourceW takes name first.
HRSRC find(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language, bool any_language) {
    if (!type || !name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    DWORD error = 0;
    auto image = module_resources(module, error);
    if (!image) {
        // A file in no known format is reported as having no resource data.
        SetLastError(error == ERROR_BAD_FORMAT ? ERROR_RESOURCE_DATA_NOT_FOUND : error);
        return nullptr;
    }
    const auto* entry = image->find(ResourceKey::from(type), ResourceKey::from(name), language,
                                    any_language, error);
    if (!entry) {
        SetLastError(error);
        return nullptr;
    }
    // The returned handle is the entry's address in the cached image.
    return const_cast<ResourceImage::Entry*>(entry);
}

const ResourceImage::Entry* entry_of(HMODULE module, HRSRC resource) {
    DWORD error = 0;
    auto image = module_resources(module, error);
    // Checking against the module's current image rejects handles from another module or from an
    // image that was replaced.
    if (!image || !resource || !image->owns(resource)) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    return static_cast<const ResourceImage::Entry*>(resource);
}

} // namespace

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
    return find(module, type, name, 0, true);
}

HRSRC FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language) {
    // An explicit language of 0 enables both the default order and the first-candidate fallback.
    return find(module, type, name, language, language == 0);
}

HGLOBAL LoadResource(HMODULE module, HRSRC resource) {
    const auto* e = entry_of(module, resource);
    // The handle is the data pointer into the mapping, which LockResource returns unchanged.
    return e ? const_cast<BYTE*>(e->data) : nullptr;
}

LPVOID LockResource(HGLOBAL data) {
    return data;
}

DWORD SizeofResource(HMODULE module, HRSRC resource) {
    const auto* e = entry_of(module, resource);
    // Sizes are clamped to 32 bits.
    return e ? static_cast<DWORD>(std::min<std::size_t>(e->size, 0xFFFFFFFFu)) : 0;
}

int LoadStringW(HINSTANCE module, UINT id, LPWSTR buffer, int chars) {
    if (!buffer || chars <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    buffer[0] = 0;
    // Strings are stored 16 to a block whose id is id/16+1. For example, id 35 is string 3 of
    // block 3.
    HRSRC block = FindResourceW(module, MAKEINTRESOURCEW(static_cast<WORD>((id & 0xFFFF) / 16 + 1)),
                                RT_STRING);
    if (!block)
        return 0;
    const auto* e = static_cast<const ResourceImage::Entry*>(block);
    // Skip to the entry; a block cut short simply lacks the later ones.
    std::size_t at = 0;
    // Each string is a u16 unit count followed by its units, and the loop skips the id%16 strings
    // before the wanted one.
    for (UINT k = 0; k < id % 16; ++k) {
        if (e->size - at < 2)
            return 0;
        at += 2 + std::size_t{get16(e->data + at)} * 2;
        if (at > e->size)
            return 0;
    }
    if (e->size - at < 2)
        return 0;
    std::size_t units = get16(e->data + at);
    if ((e->size - at - 2) / 2 < units)
        return 0;
    std::wstring text = from_utf16le(e->data + at + 2, units * 2);
    // Copies at most chars-1 units and always terminates. An empty string returns 0 with
    // ERROR_RESOURCE_NAME_NOT_FOUND.
    std::size_t n = std::min(text.size(), static_cast<std::size_t>(chars - 1));
    std::wmemcpy(buffer, text.data(), n);
    buffer[n] = 0;
    if (text.empty())
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return static_cast<int>(n);
}

} // namespace win32
