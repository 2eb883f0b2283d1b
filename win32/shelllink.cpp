/*
 * Reads and writes Shell Link (.lnk) files and serves them through a COM object. encode_shell_link
 * turns a ShellLinkData into bytes: the fixed header, an optional LinkInfo, the counted strings
 * and an empty extra-data section. decode_shell_link walks the same layout with a bounds-checked
 * Reader and fills a ShellLinkData only when the whole file parses. ShellLink holds one
 * ShellLinkData; its setters edit it, Load replaces it through the decoder, and Save writes it
 * through the encoder, with GetACP as the ANSI code page. create_shell_link makes the object and
 * returns the requested interface.
 */
#include "win32/shelllink.h"

#include "win32/error.h"
#include "win32/handles.h"
#include "win32/locale.h"
#include "win32/text.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace win32 {

namespace {

// Link flags of the header.
constexpr DWORD HasLinkTargetIDList = 0x1;
constexpr DWORD HasLinkInfo = 0x2;
constexpr DWORD HasName = 0x4;
constexpr DWORD HasRelativePath = 0x8;
constexpr DWORD HasWorkingDir = 0x10;
constexpr DWORD HasArguments = 0x20;
constexpr DWORD HasIconLocation = 0x40;
constexpr DWORD IsUnicode = 0x80;
// The encoder clears it. When decoding, it leaves the LinkInfo checked but its target unused.
constexpr DWORD ForceNoLinkInfo = 0x100;

// The header's length in bytes, which is also the header's first field; the decoder requires
// exactly this value.
constexpr DWORD kHeaderSize = 0x4C;
// A 0x24-byte LinkInfo header adds the Unicode path offsets at 28 and 32 to the 0x1C-byte form.
constexpr DWORD kLinkInfoHeaderWithUnicode = 0x24;
constexpr DWORD kLinkInfoHeaderAnsiOnly = 0x1C;
constexpr DWORD VolumeIDAndLocalBasePath = 0x1;
constexpr DWORD kDriveFixed = 3;
// Far beyond any link: a larger file is not read into memory.
constexpr DWORD kMaxLinkFile = 1u << 20;

// Every field in the file is little-endian whatever the host: low byte first.
void put16(std::string& out, WORD v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}
void put32(std::string& out, DWORD v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
// The first three fields are little-endian numbers and Data4 is eight raw bytes, 16 bytes in all.
void put_guid(std::string& out, const GUID& g) {
    put32(out, g.Data1);
    put16(out, g.Data2);
    put16(out, g.Data3);
    out.append(reinterpret_cast<const char*>(g.Data4), 8);
}
void put_filetime(std::string& out, const FILETIME& t) {
    put32(out, t.dwLowDateTime);
    put32(out, t.dwHighDateTime);
}
// Overwrites four bytes already appended; fills LinkInfo header offsets once the data they point
// at is placed.
void set32(std::string& out, std::size_t at, DWORD v) {
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The first call asks for the length in bytes and the second converts; a failed length call gives
// an empty string.
std::string to_ansi(const std::wstring& text, UINT code_page) {
    if (text.empty())
        return {};
    const int n = WideCharToMultiByte(code_page, 0, text.c_str(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n : 0, '\0');
    if (n > 0)
        WideCharToMultiByte(code_page, 0, text.c_str(), static_cast<int>(text.size()), out.data(),
                            n, nullptr, nullptr);
    return out;
}

// Same two-call pattern as to_ansi, counting UTF-16 units instead of bytes.
std::wstring from_ansi(std::string_view text, UINT code_page) {
    if (text.empty())
        return {};
    const int n =
        MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(n > 0 ? n : 0, L'\0');
    if (n > 0)
        MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), out.data(),
                            n);
    return out;
}

// A string data item: its length in characters, then the characters, no terminator.
void put_counted(std::string& out, const std::wstring& text) {
    // The count is in UTF-16 code units, not wchar_t, and is capped at 0xFFFF so it fits its WORD.
    std::u16string units = to_utf16(text);
    units.resize(std::min<std::size_t>(units.size(), 0xFFFF));
    put16(out, static_cast<WORD>(units.size()));
    for (char16_t u : units)
        put16(out, static_cast<WORD>(u));
}

// Reads little-endian fields and refuses to step outside its bytes.
class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    // Written as a subtraction so a huge n cannot overflow at_ + n.
    bool has(std::size_t n) const { return n <= bytes_.size() - at_; }
    std::size_t at() const { return at_; }
    std::size_t left() const { return bytes_.size() - at_; }
    bool u16(WORD& v) {
        if (!has(2))
            return false;
        v = static_cast<WORD>(byte(0) | byte(1) << 8);
        at_ += 2;
        return true;
    }
    bool u32(DWORD& v) {
        if (!has(4))
            return false;
        // The top byte is widened to DWORD before the 24-bit shift, so it never lands in an int's
        // sign bit.
        v = byte(0) | byte(1) << 8 | byte(2) << 16 | static_cast<DWORD>(byte(3)) << 24;
        at_ += 4;
        return true;
    }
    bool filetime(FILETIME& t) { return u32(t.dwLowDateTime) && u32(t.dwHighDateTime); }
    bool skip(std::size_t n) {
        if (!has(n))
            return false;
        at_ += n;
        return true;
    }
    // Does no check of its own; each caller has already confirmed with has() that n bytes remain.
    std::string_view take(std::size_t n) {
        std::string_view v = bytes_.substr(at_, n);
        at_ += n;
        return v;
    }

private:
    // Goes through unsigned char so bytes of 0x80 and above are not sign-extended.
    DWORD byte(std::size_t i) const { return static_cast<unsigned char>(bytes_[at_ + i]); }
    std::string_view bytes_;
    std::size_t at_ = 0;
};

// Has no bounds check; every caller has already confirmed that four bytes exist at `at`.
DWORD le32(std::string_view b, std::size_t at) {
    DWORD v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(b[at + i]);
    return v;
}

// A zero-terminated 8-bit string starting at `at` inside `block`.
bool ansi_at(std::string_view block, DWORD at, std::string_view& out) {
    if (at >= block.size())
        return false;
    const std::size_t end = block.find('\0', at);
    if (end == std::string_view::npos)
        return false;
    out = block.substr(at, end - at);
    return true;
}

// A zero-terminated UTF-16LE string starting at `at` inside `block`.
bool unicode_at(std::string_view block, DWORD at, std::wstring& out) {
    // Scans whole 16-bit units from `at` for a zero unit; an odd tail or a missing terminator
    // gives false.
    for (std::size_t i = at; i + 1 < block.size(); i += 2)
        if (block[i] == 0 && block[i + 1] == 0) {
            out = from_utf16le(block.data() + at, i - at);
            return true;
        }
    return false;
}

// The target is the local base path followed by the common path suffix. Each part comes from the
// Unicode copy when the header has room for its offsets, otherwise from the ANSI copy converted
// with code_page. For example, base "C:\\Docs\\" and suffix "a.txt" give "C:\\Docs\\a.txt".
bool decode_link_info(std::string_view info, UINT code_page, std::wstring& target,
                      std::string& reason) {
    const DWORD header = le32(info, 4);
    // Accepts exactly 0x1C or anything from 0x24 up; sizes 0x1D through 0x23 are refused.
    if (header != kLinkInfoHeaderAnsiOnly && header < kLinkInfoHeaderWithUnicode) {
        reason = "LinkInfo header size " + std::to_string(header);
        return false;
    }
    if (header > info.size()) {
        reason = "LinkInfo header larger than the LinkInfo";
        return false;
    }
    const DWORD flags = le32(info, 8);
    if (!(flags & VolumeIDAndLocalBasePath))
        return true; // a network target: nothing local to report
    const DWORD volume = le32(info, 12);
    const DWORD base = le32(info, 16);
    const DWORD suffix = le32(info, 24);
    // The VolumeID must start after the header, have room for its size field, be larger than 0x10
    // bytes and end inside the LinkInfo.
    if (volume < header || volume > info.size() - 4 || le32(info, volume) <= 0x10 ||
        le32(info, volume) > info.size() - volume) {
        reason = "VolumeID outside the LinkInfo";
        return false;
    }
    std::string_view base_ansi, suffix_ansi;
    if (!ansi_at(info, base, base_ansi) || base < header) {
        reason = "local base path outside the LinkInfo or unterminated";
        return false;
    }
    if (!ansi_at(info, suffix, suffix_ansi) || suffix < header) {
        reason = "common path suffix outside the LinkInfo or unterminated";
        return false;
    }
    std::wstring base_text = from_ansi(base_ansi, code_page);
    std::wstring suffix_text = from_ansi(suffix_ansi, code_page);
    if (header >= kLinkInfoHeaderWithUnicode) {
        const DWORD base_u = le32(info, 28);
        const DWORD suffix_u = le32(info, 32);
        if (base_u < header || !unicode_at(info, base_u, base_text)) {
            reason = "Unicode local base path outside the LinkInfo or unterminated";
            return false;
        }
        // A zero Unicode suffix offset keeps the suffix taken from the ANSI copy.
        if (suffix_u != 0 && (suffix_u < header || !unicode_at(info, suffix_u, suffix_text))) {
            reason = "Unicode path suffix outside the LinkInfo or unterminated";
            return false;
        }
    }
    target = base_text + suffix_text;
    return true;
}

} // namespace

std::string encode_shell_link(const ShellLinkData& link, UINT code_page) {
    // The flags for the parts written here are rebuilt from which fields are non-empty, and other
    // bits pass through. IsUnicode is always set, and no target id list is written.
    DWORD flags =
        (link.linkFlags & ~(HasLinkTargetIDList | HasLinkInfo | HasName | HasRelativePath |
                            HasWorkingDir | HasArguments | HasIconLocation | ForceNoLinkInfo)) |
        IsUnicode;
    if (!link.target.empty())
        flags |= HasLinkInfo;
    if (!link.name.empty())
        flags |= HasName;
    if (!link.relativePath.empty())
        flags |= HasRelativePath;
    if (!link.workingDirectory.empty())
        flags |= HasWorkingDir;
    if (!link.arguments.empty())
        flags |= HasArguments;
    if (!link.iconLocation.empty())
        flags |= HasIconLocation;

    std::string out;
    put32(out, kHeaderSize);
    put_guid(out, CLSID_ShellLink);
    put32(out, flags);
    put32(out, link.fileAttributes);
    put_filetime(out, link.creationTime);
    put_filetime(out, link.accessTime);
    put_filetime(out, link.writeTime);
    put32(out, link.fileSize);
    put32(out, static_cast<DWORD>(link.iconIndex));
    put32(out, link.showCommand);
    // No hot key is stored; the two DWORDs after the reserved word are reserved as well.
    put16(out, 0); // hot key
    put16(out, 0);
    put32(out, 0);
    put32(out, 0);

    if (flags & HasLinkInfo) {
        // The whole target is the local base path; the suffix is empty. Both in the ANSI code
        // page and, since the header is 0x24 bytes, in UTF-16 as well.
        const std::size_t start = out.size();
        // Reserves the header first. Each part is then appended, and its offset from the
        // LinkInfo's start is written back into the header; the total size goes in last.
        out.append(kLinkInfoHeaderWithUnicode, '\0');
        set32(out, start + 4, kLinkInfoHeaderWithUnicode);
        set32(out, start + 8, VolumeIDAndLocalBasePath);
        set32(out, start + 12, static_cast<DWORD>(out.size() - start));
        put32(out, 0x11); // VolumeID: size, drive type, serial, label offset, empty label
        put32(out, kDriveFixed);
        put32(out, 0);
        put32(out, 0x10);
        out.push_back('\0');
        set32(out, start + 16, static_cast<DWORD>(out.size() - start));
        out += to_ansi(link.target, code_page);
        out.push_back('\0');
        set32(out, start + 24, static_cast<DWORD>(out.size() - start));
        // The ANSI common path suffix is empty, so only its null is written.
        out.push_back('\0');
        set32(out, start + 28, static_cast<DWORD>(out.size() - start));
        append_utf16le(out, link.target);
        put16(out, 0);
        set32(out, start + 32, static_cast<DWORD>(out.size() - start));
        put16(out, 0);
        // Worked example: target L"C:\\a" in a single-byte code page gives VolumeID at 36, base at
        // 53, suffix at 58, Unicode base at 59 and Unicode suffix at 69, for a total of 71 bytes.
        set32(out, start, static_cast<DWORD>(out.size() - start));
    }
    // String data follows the LinkInfo in this fixed order, which decode_shell_link reads back
    // flag by flag in the same order.
    const std::wstring* const strings[] = {&link.name, &link.relativePath, &link.workingDirectory,
                                           &link.arguments, &link.iconLocation};
    for (const std::wstring* s : strings)
        if (!s->empty())
            put_counted(out, *s);
    put32(out, 0); // terminal block of the extra data
    return out;
}

// Parses into a local copy and moves it into link only at the end, so any failure leaves link as
// it was.
bool decode_shell_link(std::string_view bytes, UINT code_page, ShellLinkData& link,
                       std::string& reason) {
    ShellLinkData got;
    Reader r(bytes);
    DWORD header_size = 0;
    // Checking the rest of the header (0x48 bytes) up front lets the fixed fields below be read
    // without testing each result.
    if (!r.u32(header_size) || header_size != kHeaderSize || !r.has(kHeaderSize - 4)) {
        reason = "not a shell link header";
        return false;
    }
    GUID clsid{};
    r.u32(clsid.Data1);
    r.u16(clsid.Data2);
    r.u16(clsid.Data3);
    std::memcpy(clsid.Data4, r.take(8).data(), 8);
    if (!(clsid == CLSID_ShellLink)) {
        reason = "not the shell link class";
        return false;
    }
    DWORD icon = 0, reserved = 0;
    WORD hotkey = 0, reserved16 = 0;
    r.u32(got.linkFlags);
    r.u32(got.fileAttributes);
    r.filetime(got.creationTime);
    r.filetime(got.accessTime);
    r.filetime(got.writeTime);
    r.u32(got.fileSize);
    r.u32(icon);
    got.iconIndex = static_cast<std::int32_t>(icon);
    r.u32(got.showCommand);
    r.u16(hotkey);
    r.u16(reserved16);
    r.u32(reserved);
    r.u32(reserved);

    // The target id list is skipped, not kept, so a link that is loaded and saved again has none.
    if (got.linkFlags & HasLinkTargetIDList) {
        WORD size = 0;
        if (!r.u16(size) || !r.skip(size)) {
            reason = "item id list runs past the end";
            return false;
        }
    }
    if (got.linkFlags & HasLinkInfo) {
        DWORD size = 0;
        // The size is peeked without advancing, so take(size) includes the size field itself. 28
        // bytes is the least that covers the header fields decode_link_info reads.
        if (!r.has(8) || (size = le32(bytes, r.at())) < 8 + 20 || !r.has(size)) {
            reason = "LinkInfo runs past the end";
            return false;
        }
        const std::string_view info = r.take(size);
        std::wstring target;
        if (!decode_link_info(info, code_page, target, reason))
            return false;
        // The LinkInfo must still be well formed; only its target is dropped.
        if (!(got.linkFlags & ForceNoLinkInfo))
            got.target = std::move(target);
    }
    const struct {
        DWORD flag;
        std::wstring* field;
    } strings[] = {{HasName, &got.name},
                   {HasRelativePath, &got.relativePath},
                   {HasWorkingDir, &got.workingDirectory},
                   {HasArguments, &got.arguments},
                   {HasIconLocation, &got.iconLocation}};
    const bool unicode = got.linkFlags & IsUnicode;
    for (const auto& s : strings) {
        if (!(got.linkFlags & s.flag))
            continue;
        WORD count = 0;
        // count is in characters: 2 bytes each when IsUnicode is set, 1 byte in code_page
        // otherwise.
        if (!r.u16(count) || !r.has(unicode ? 2u * count : count)) {
            reason = "string data runs past the end";
            return false;
        }
        const std::string_view text = r.take(unicode ? 2u * count : count);
        *s.field = unicode ? from_utf16le(text.data(), text.size()) : from_ansi(text, code_page);
    }
    // Each extra-data block starts with a size that counts itself. A size under 4 is the terminal
    // block; sizes 4 to 7 cannot hold a size and a signature and are refused.
    for (;;) {
        DWORD size = 0;
        if (!r.u32(size)) {
            reason = "extra data without its terminal block";
            return false;
        }
        if (size < 4)
            break;
        if (size < 8 || !r.skip(size - 4)) {
            reason = "extra data block runs past the end";
            return false;
        }
    }
    link = std::move(got);
    return true;
}

namespace {

// The object behind CLSID_ShellLink: one reference count for both interfaces.
class ShellLink final : public IShellLinkW, public IPersistFile {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (!object)
            return E_POINTER;
        // IUnknown is answered with the IShellLinkW base, so every IUnknown query gives the same
        // pointer.
        if (riid == IID_IUnknown || riid == IID_IShellLinkW)
            *object = static_cast<IShellLinkW*>(this);
        else if (riid == IID_IPersistFile || riid == IID_IPersist)
            *object = static_cast<IPersistFile*>(this);
        else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    // Deletes at zero; the destructor is private, so this is the only way the object is freed.
    ULONG Release() override {
        const ULONG left = --refs_;
        if (left == 0)
            delete this;
        return left;
    }

    HRESULT GetPath(LPWSTR file, int chars, WIN32_FIND_DATAW* find_data, DWORD) override {
        if (find_data) {
            *find_data = WIN32_FIND_DATAW{};
            find_data->dwFileAttributes = data_.fileAttributes;
            find_data->ftCreationTime = data_.creationTime;
            find_data->ftLastAccessTime = data_.accessTime;
            find_data->ftLastWriteTime = data_.writeTime;
            find_data->nFileSizeLow = data_.fileSize;
            // Takes what follows the last backslash. With no backslash, find_last_of gives npos,
            // and npos + 1 wraps to 0, so the whole target is used.
            copy_out(data_.target.substr(data_.target.find_last_of(L'\\') + 1),
                     find_data->cFileName, MAX_PATH);
        }
        if (HRESULT hr = copy_out(data_.target, file, chars); FAILED(hr))
            return hr;
        // S_FALSE tells the caller there is no target; file then holds an empty string.
        return data_.target.empty() ? S_FALSE : S_OK;
    }
    HRESULT SetPath(LPCWSTR file) override {
        if (!file)
            return E_INVALIDARG;
        data_.target = file;
        // Stale attributes from an earlier target are cleared first, so they never survive a
        // target that cannot be opened.
        data_.fileAttributes = 0;
        data_.creationTime = data_.accessTime = data_.writeTime = FILETIME{};
        data_.fileSize = 0;
        dirty_ = true;
        // The link remembers what the target was when it was made, as the shell's does.
        HANDLE h = CreateFileW(file, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return S_FALSE; // a target that does not exist yet is still taken
        BY_HANDLE_FILE_INFORMATION info{};
        if (GetFileInformationByHandle(h, &info)) {
            data_.fileAttributes = info.dwFileAttributes;
            data_.creationTime = info.ftCreationTime;
            data_.accessTime = info.ftLastAccessTime;
            data_.writeTime = info.ftLastWriteTime;
            // Only the low 32 bits of the size are kept, since the link header has a single DWORD
            // for it.
            data_.fileSize = info.nFileSizeLow;
        }
        CloseHandle(h);
        return S_OK;
    }
    HRESULT GetWorkingDirectory(LPWSTR dir, int chars) override {
        return copy_out(data_.workingDirectory, dir, chars);
    }
    HRESULT SetWorkingDirectory(LPCWSTR dir) override { return set(data_.workingDirectory, dir); }
    HRESULT GetArguments(LPWSTR args, int chars) override {
        return copy_out(data_.arguments, args, chars);
    }
    HRESULT SetArguments(LPCWSTR args) override { return set(data_.arguments, args); }
    HRESULT GetDescription(LPWSTR name, int chars) override {
        return copy_out(data_.name, name, chars);
    }
    HRESULT SetDescription(LPCWSTR name) override { return set(data_.name, name); }

    HRESULT GetClassID(CLSID* clsid) override {
        if (!clsid)
            return E_POINTER;
        *clsid = CLSID_ShellLink;
        return S_OK;
    }
    HRESULT IsDirty() override { return dirty_ ? S_OK : S_FALSE; }
    // Reads the whole file and decodes it before touching data_, so a failed open, read or parse
    // leaves the object unchanged.
    HRESULT Load(LPCOLESTR file, DWORD) override {
        if (!file)
            return E_INVALIDARG;
        HANDLE h = CreateFileW(file, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return HRESULT_FROM_WIN32(GetLastError());
        std::string bytes;
        DWORD size_high = 0;
        const DWORD size = GetFileSize(h, &size_high);
        HRESULT hr = S_OK;
        // INVALID_FILE_SIZE is also a valid low word for a large file; only GetLastError tells the
        // two apart.
        if (size == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS)
            hr = HRESULT_FROM_WIN32(GetLastError());
        else if (size_high != 0 || size > kMaxLinkFile)
            hr = HRESULT_FROM_WIN32(ERROR_BAD_FORMAT);
        else {
            bytes.resize(size);
            DWORD read = 0;
            if (!ReadFile(h, bytes.data(), size, &read, nullptr))
                hr = HRESULT_FROM_WIN32(GetLastError());
            // Keeps only the bytes actually read; a short file is left for the decoder to reject.
            bytes.resize(read);
        }
        CloseHandle(h);
        if (FAILED(hr))
            return hr;
        ShellLinkData loaded;
        std::string reason;
        if (!decode_shell_link(bytes, GetACP(), loaded, reason))
            return HRESULT_FROM_WIN32(ERROR_BAD_FORMAT);
        data_ = std::move(loaded);
        // Recorded so that Save with a null file writes back to this path.
        current_ = file;
        dirty_ = false;
        return S_OK;
    }
    HRESULT Save(LPCOLESTR file, BOOL remember) override {
        // A null file means current_; a load or remembered save must have set it, or the call
        // fails.
        const std::wstring path = file ? std::wstring(file) : current_;
        if (path.empty())
            return E_INVALIDARG;
        const std::string bytes = encode_shell_link(data_, GetACP());
        HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return HRESULT_FROM_WIN32(GetLastError());
        DWORD written = 0;
        // A short write counts as failure even when WriteFile reports success.
        BOOL ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                  written == bytes.size();
        DWORD error = ok ? ERROR_SUCCESS : GetLastError();
        // A failing CloseHandle after a good write also fails the save, with the close's error.
        if (!CloseHandle(h) && ok) {
            ok = FALSE;
            error = GetLastError();
        }
        if (!ok) {
            DeleteFileW(path.c_str());
            // When no error code was set, ERROR_WRITE_FAULT is reported.
            return HRESULT_FROM_WIN32(error ? error : ERROR_WRITE_FAULT);
        }
        // A save to another file without `remember` leaves the current file and the dirty flag as
        // they were.
        if (remember || !file) {
            current_ = path;
            dirty_ = false;
        }
        return S_OK;
    }
    HRESULT SaveCompleted(LPCOLESTR) override { return S_OK; }

private:
    ~ShellLink() = default;

    // Cuts to chars - 1 characters and always terminates: with chars 4 and L"abcdef", out receives
    // L"abc".
    static HRESULT copy_out(const std::wstring& text, LPWSTR out, int chars) {
        if (!out || chars <= 0)
            return E_INVALIDARG;
        const std::size_t n = std::min<std::size_t>(text.size(), chars - 1);
        std::copy_n(text.begin(), n, out);
        out[n] = L'\0';
        return S_OK;
    }
    // Null clears the field; every call marks the object dirty, even if the value is unchanged.
    HRESULT set(std::wstring& field, LPCWSTR text) {
        field = text ? text : L"";
        dirty_ = true;
        return S_OK;
    }

    // Starts at 1 for the creator's reference, which create_shell_link drops after QueryInterface.
    std::atomic<ULONG> refs_{1};
    ShellLinkData data_;
    std::wstring current_;
    bool dirty_ = false;
};

} // namespace

HRESULT create_shell_link(REFIID riid, void** object) {
    // QueryInterface adds the caller's reference and Release drops the creator's. With an unknown
    // riid the count reaches zero, the object is deleted, and *object is null.
    auto* link = new ShellLink;
    const HRESULT hr = link->QueryInterface(riid, object);
    link->Release();
    return hr;
}

} // namespace win32
