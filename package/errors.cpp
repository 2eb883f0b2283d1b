/*
 * Gives the engine's "compress" error category its texts, turns bzip2 decoder error values into
 * sentences for people, trims a system_error's text down to its own words, and formats any
 * error_code the way the installer shows it. compress_category returns one function-local static,
 * so every code that make_error_code builds compares equal by category with it, and
 * error_code_text depends on that comparison to choose the compress format.
 */
#include "package/errors.h"

#include <boost/iostreams/filter/bzip2.hpp>

#include <bzlib.h>
#include <cstdio>

namespace dv {
namespace {

class compress_category_impl final : public std::error_category {
public:
    const char* name() const noexcept override { return "compress"; }
    // Values 3 to 7 are the compress_error values; any other value, 0 included, reads "unknown
    // error".
    std::string message(int value) const override {
        switch (value) {
        case 3:
            return "invalid checksum";
        case 4:
            return "package check failed";
        case 5:
            return "interrupted";
        case 6:
            return "bzip2 error";
        case 7:
            return "unexpected error";
        default:
            return "unknown error";
        }
    }
};

} // namespace

const std::error_category& compress_category() noexcept {
    static const compress_category_impl category;
    return category;
}

std::error_code make_error_code(compress_error e) noexcept {
    return {static_cast<int>(e), compress_category()};
}

std::string failure_text(const std::system_error& e) {
    std::string text = e.what();
    // For example, a what() of "package check failed: package check failed" keeps only "package
    // check failed"; a what() that is nothing but the code's message becomes empty.
    std::string tail = ": " + e.code().message();
    if (text.ends_with(tail))
        text.resize(text.size() - tail.size());
    else if (text == e.code().message())
        text.clear();
    return text;
}

std::string bzip2_error_text(int error) {
    switch (error) {
    case BZ_DATA_ERROR:
        return "corrupt compressed data";
    case BZ_DATA_ERROR_MAGIC:
        return "not a package (the file is not bzip2 data); give a package that mkpackage built";
    case bzip2_trailing_data:
        return "the package has data after its end (something was appended to it, or it was "
               "copied wrongly); get the package again";
    case BZ_MEM_ERROR:
        return "out of memory";
    default:
        // Boost's unexpected end of stream is matched here; any other value is shown as its
        // number.
        if (error == boost::iostreams::bzip2::unexpected_eof)
            return "compressed stream is truncated";
        return "bzip2 error " + std::to_string(error);
    }
}

// Windows codes live in the system category, as they do in a Windows build; the program
// never asks that category for its text (messages come from FormatMessageW).
std::error_code system_error_code(unsigned long windows_code) noexcept {
    return {static_cast<int>(windows_code), std::system_category()};
}

std::wstring error_code_text(const std::error_code& code) {
    wchar_t text[32];
    // The value is cast to unsigned, so a negative errno-style value such as -1 prints as
    // "2:FFFFFFFF".
    if (code.category() == std::system_category())
        std::swprintf(text, 32, L"1:%08X", static_cast<unsigned>(code.value()));
    else if (code.category() == std::generic_category())
        std::swprintf(text, 32, L"2:%08X", static_cast<unsigned>(code.value()));
    else if (code.category() == compress_category())
        std::swprintf(text, 32, L"%d", code.value());
    else
        std::swprintf(text, 32, L"%d", 7);
    return text;
}

} // namespace dv
