#include "journal/log_reader.h"

#include "win32/files.h"
#include "win32/locale.h"
#include "win32/text.h"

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
