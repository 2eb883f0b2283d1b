#include "journal/log_reader.h"

#include "identity/product.h"
#include "journal/files.h"
#include "journal/log_format.h"
#include "win32/error.h"
#include "win32/files.h"
#include "win32/locale.h"
#include "win32/message.h"
#include "win32/text.h"

#include <string_view>
#include <utility>

using namespace win32;

namespace journal_detail {

LineReader::Result LineReader::Next(std::wstring& line) {
    line.clear();
    if (first_) {
        first_ = false;
        int b0 = Byte(), b1 = b0 < 0 ? -1 : Byte();
        if (failed_)
            return Result::failed;
        if (b0 == 0xFF && b1 == 0xFE) {
            utf16_ = true;
            boms_ = 1;
        } else {
            Unget(b0, b1);
        }
    }
    Result r = utf16_ ? NextUtf16(line) : NextAnsi(line);
    boms_ = 0;
    if (r != Result::line)
        return r;
    auto nul = line.find(L'\0');
    if (nul != std::wstring::npos)
        line.resize(nul);
    return r;
}

bool LineReader::AtEnd() {
    if (!pending_.empty() || pos_ < len_)
        return false;
    return !Fill();
}

LineReader::Result LineReader::NextUtf16(std::wstring& line) {
    std::u16string units;
    std::size_t count = boms_;
    for (;;) {
        int lo = Byte();
        int hi = lo < 0 ? -1 : Byte();
        if (failed_)
            return Result::failed;
        if (hi < 0) // end of the file (a lone last byte is no code unit)
            break;
        auto unit = static_cast<char16_t>(lo | (hi << 8));
        units.push_back(unit);
        if (unit == u'\n')
            break;
        if (++count == maxUnitsPerLine && !AtEnd())
            return Result::failed; // over-long: nothing of it may pass for a line
    }
    if (units.empty())
        return Result::end;
    line = from_utf16(units);
    return Result::line;
}

LineReader::Result LineReader::NextAnsi(std::wstring& line) {
    std::string bytes;
    for (;;) {
        int b = Byte();
        if (failed_)
            return Result::failed;
        if (b < 0)
            break;
        bytes.push_back(static_cast<char>(b));
        if (b == '\n')
            break;
        if (bytes.size() == maxBytesPerLine && !AtEnd())
            return Result::failed; // over-long: nothing of it may pass for a line
    }
    if (failed_)
        return Result::failed;
    if (bytes.empty())
        return Result::end;
    int n = MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, bytes.data(),
                                static_cast<int>(bytes.size()), nullptr, 0);
    if (n <= 0)
        return Result::failed;
    std::vector<wchar_t> wide(static_cast<std::size_t>(n));
    n = MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, bytes.data(), static_cast<int>(bytes.size()),
                            wide.data(), n);
    if (n <= 0)
        return Result::failed;
    line.assign(wide.data(), static_cast<std::size_t>(n));
    return Result::line;
}

bool LineReader::Fill() {
    if (eof_ || failed_)
        return false;
    DWORD got = 0;
    if (!ReadFile(file_, buffer_, sizeof buffer_, &got, nullptr)) {
        failed_ = true;
        return false;
    }
    if (got == 0) {
        eof_ = true;
        return false;
    }
    pos_ = 0;
    len_ = got;
    return true;
}

int LineReader::Byte() {
    if (!pending_.empty()) {
        int b = pending_.back();
        pending_.pop_back();
        return b;
    }
    if (pos_ == len_ && !Fill())
        return -1;
    return static_cast<unsigned char>(buffer_[pos_++]);
}

void LineReader::Unget(int b0, int b1) {
    if (b1 >= 0)
        pending_.push_back(b1);
    if (b0 >= 0)
        pending_.push_back(b0);
}

} // namespace journal_detail

namespace {

using namespace journal_detail;

constexpr std::wstring_view headerStart = L"// ";
constexpr std::wstring_view lineEnd = L"\r\n";
constexpr std::wstring_view updateStart = L" -- Update (";

// The text of a header line between "// " and its CR LF; nothing when it is not so framed.
std::optional<std::wstring> HeaderText(const std::wstring& line) {
    if (!line.starts_with(headerStart) || !line.ends_with(lineEnd))
        return std::nullopt;
    return line.substr(headerStart.size(), line.size() - headerStart.size() - lineEnd.size());
}

// The text after a label that begins the header text, exactly as written (no trimming).
std::optional<std::wstring> AfterExactLabel(const std::optional<std::wstring>& text,
                                            std::wstring_view label) {
    if (!text || !text->starts_with(label))
        return std::nullopt;
    return text->substr(label.size());
}

bool ReadHeader(const std::vector<std::wstring>& lines, CompleteUninstallLog& log,
                std::string& problem) {
    std::optional<std::wstring> text[6];
    for (std::size_t i = 0; i < 6; ++i)
        text[i] = HeaderText(lines[i]);
    if (text[0] != std::wstring(versionLabel) + std::to_wstring(formatVersion)) {
        problem = "its first line is not that of a version 1 uninstall log";
        return false;
    }
    if (text[1] != std::wstring(warningText)) {
        problem = "its warning line differs";
        return false;
    }
    auto title = AfterExactLabel(text[2], std::wstring(installLabel) + L" ");
    if (!title || title->empty()) {
        problem = "its \"Install\" line is damaged";
        return false;
    }
    if (const auto update = title->find(updateStart); update != std::wstring::npos) {
        if (!title->ends_with(L')') || update + updateStart.size() + 1 >= title->size()) {
            problem = "its \"Install\" line is damaged";
            return false;
        }
        log.previousTitle = title->substr(update + updateStart.size(),
                                          title->size() - update - updateStart.size() - 1);
        title->resize(update);
    }
    log.title = *title;
    auto install = AfterExactLabel(text[3], installPathLabel);
    auto shortcut = AfterExactLabel(text[4], shortcutPathLabel);
    if (!install || install->empty() || !shortcut) {
        problem = "a folder line of its header is damaged";
        return false;
    }
    log.installPath = *install;
    log.shortcutPath = *shortcut;
    // The rule line is as long as the shortcut line, which is how a cut or an edit of the
    // header shows.
    if (text[5] != std::wstring(to_utf16(*text[4]).size(), L'-')) {
        problem = "the rule line of its header does not match the header";
        return false;
    }
    return true;
}

// One entry line as the writer makes it: parsed, then written again to the same text.
bool ReadEntryLine(const std::wstring& line, std::size_t index, JournalEntry& entry) {
    if (!line.ends_with(lineEnd))
        return false;
    const std::wstring_view body = std::wstring_view(line).substr(0, line.size() - 2);
    if (body.find_first_of(L"\r\n") != std::wstring_view::npos || !ParseEntry(body, entry))
        return false;
    // The installer's reading trims line ends: a path ending in a blank would read as another.
    if (!entry.path.empty() && IsBlank(entry.path.back()))
        return false;
    JournalEntry written = entry;
    if (entry.kind == JournalEntry::uninstall_key)
        written.path = L"HKEY_LOCAL_MACHINE\\" + uninstallKeyPath();
    else if (entry.kind == JournalEntry::registration)
        written.path = registrationText;
    return EntryLine(index, written) == line;
}

} // namespace

bool ReadCompleteLog(const std::wstring& path, CompleteUninstallLog& log, std::string& problem) {
    log = CompleteUninstallLog{};
    // Shared for reading only: nobody may write it while it is read.
    FileHandle file(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    BY_HANDLE_FILE_INFORMATION info{};
    LARGE_INTEGER size{};
    if (!file.Valid() || !GetFileInformationByHandle(file.Get(), &info) ||
        !GetFileSizeEx(file.Get(), &size)) {
        problem = "it cannot be opened: " + error_message(GetLastError());
        return false;
    }
    log.lastWrite = (static_cast<ULONGLONG>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                    info.ftLastWriteTime.dwLowDateTime;

    std::uint8_t bom[2] = {};
    DWORD got = 0;
    if (!ReadFile(file.Get(), bom, 2, &got, nullptr) || got != 2 || bom[0] != 0xFF ||
        bom[1] != 0xFE) {
        problem = "it is not a UTF-16 uninstall log";
        return false;
    }
    SetFilePointer(file.Get(), 0, nullptr, FILE_BEGIN);
    LineReader reader(file.Get());
    std::vector<std::wstring> lines;
    std::uint64_t units = 1; // the byte-order mark
    for (std::wstring line;;) {
        const auto result = reader.Next(line);
        if (result == LineReader::Result::end)
            break;
        if (result == LineReader::Result::failed) {
            problem = "a line cannot be read or is too long";
            return false;
        }
        units += to_utf16(line).size();
        lines.push_back(std::move(line));
    }
    // A NUL inside a line, or a lone last byte, leaves bytes no line accounts for.
    if (units * 2 != static_cast<std::uint64_t>(size.QuadPart)) {
        problem = "it holds bytes that belong to no line";
        return false;
    }
    if (lines.size() < 7) {
        problem = "it ends before its first record";
        return false;
    }
    if (!ReadHeader(lines, log, problem))
        return false;
    // The merge keeps one record of each kind but folders and files.
    bool seen[JournalEntry::directx_setup + 1] = {};
    for (std::size_t i = 6; i < lines.size(); ++i) {
        JournalEntry entry;
        if (!ReadEntryLine(lines[i], i - 6, entry)) {
            problem =
                "line " + std::to_string(i + 1) + " is not a record as the installer writes it";
            return false;
        }
        if (entry.kind > JournalEntry::file && std::exchange(seen[entry.kind], true)) {
            problem = "line " + std::to_string(i + 1) + " repeats a record of its kind";
            return false;
        }
        log.entries.push_back(std::move(entry));
    }
    // Every installation records its registration run last, after every file, shortcut and
    // key; a log that stops before it was cut.
    if (log.entries.back().kind != JournalEntry::registration) {
        problem = "it does not end with the installation's last record (it was cut or edited)";
        return false;
    }
    return true;
}
