// Lines of an uninstall log as the reader takes them: the encoding told by the byte-order
// mark (UTF-16LE, else 8-bit text of the ANSI code page), lines ending at LF, and the line
// limits of the format.
#pragma once

#include "journal/journal.h"
#include "win32/types.h"

#include <cstddef>
#include <string>
#include <vector>

namespace journal_detail {

// Line limits as read: UTF-16 code units (line end and, on the first line, the byte-order
// mark included), or bytes of 8-bit text.
inline constexpr std::size_t maxUnitsPerLine = 511;
inline constexpr std::size_t maxBytesPerLine = 1023;

// Reads the log line by line; ends at the end of the file, at a read error, or at a line
// over the limit.
class LineReader {
public:
    explicit LineReader(win32::HANDLE file) : file_(file) {}

    enum class Result { line, end, failed };

    // One line as the program sees it: UTF-16 code units converted to text, or 8-bit text
    // converted from the ANSI code page; cut at a NUL as a string buffer would be.
    Result Next(std::wstring& line);
    // Whether the file has no byte left (reads ahead when it must).
    bool AtEnd();

private:
    Result NextUtf16(std::wstring& line);
    Result NextAnsi(std::wstring& line);
    bool Fill();
    int Byte(); // the next byte, or -1 at the end of the file or after a read error
    void Unget(int b0, int b1);

    win32::HANDLE file_;
    char buffer_[16384];
    std::size_t pos_ = 0, len_ = 0;
    std::vector<int> pending_;
    bool first_ = true, utf16_ = false, eof_ = false, failed_ = false;
    std::size_t boms_ = 0;
};

} // namespace journal_detail

// The uninstall log as the uninstaller needs it: complete and exactly as an installation
// writes it. Taken in part it would remove part of a product and report success.
struct CompleteUninstallLog {
    std::wstring title;         // after "Install ", without the update part
    std::wstring previousTitle; // inside " -- Update (...)"; empty when none
    std::wstring installPath;
    std::wstring shortcutPath; // empty when none
    JournalList entries;       // oldest first; kinds 5 and 6 keep no path, as ReadLog
    win32::ULONGLONG lastWrite = 0;
};

// Reads the whole log; false, with what is wrong (an English phrase), unless the file is what
// WriteLog writes: the byte-order mark, the six header lines, entry lines numbered from 0 with
// every item in its written form, each line ended by CR LF, and the registration entry (the
// installation's last record) last, with nothing after it.
bool ReadCompleteLog(const std::wstring& path, CompleteUninstallLog& log, std::string& problem);
