/*
 * Formats progress lines and draws them on a terminal. `format_bytes` and `format_duration` build
 * the parts that `format_progress` puts together. `progress_bar::line_if_due` times the run and
 * throttles redrawing through `redraw_limiter`. Its result is drawn in one of two ways: by
 * `progress_bar::update` as a single line that overwrites itself, or by `text_with_progress`,
 * which mixes ordinary text with the bar. To do that, `text_with_progress` tracks the text's
 * cursor column: the bar either takes over the current empty line or sits below an unfinished one,
 * and it is cleared before any text is written.
 */
#include "tools/progress_bar.h"

#include <algorithm>
#include <cmath>
#include <sys/ioctl.h>
#include <unistd.h>

namespace tools {
namespace {

std::string printf_string(const char* format, double a, const char* unit) {
    char text[32];
    std::snprintf(text, sizeof text, format, a, unit);
    return text;
}

} // namespace

// Falls back to 80 when `out` is null, is not a terminal, or reports a width of zero.
std::size_t terminal_columns(std::FILE* out) {
    winsize size{};
    if (out && ::ioctl(::fileno(out), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

// For example, 1 234 567 bytes becomes 1234.567 kB, then 1.234567 MB, then "1.23 MB". Because the
// cut-offs are 999.95 and not 1000, 999 950 bytes gives "1.00 MB" rather than "1000 kB".
std::string format_bytes(std::uint64_t bytes) {
    if (bytes < 1000)
        return std::to_string(bytes) + " B";
    static const char* const units[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
    double value = static_cast<double>(bytes);
    std::size_t unit = 0;
    value /= 1000;
    // Stops at EB, which already covers the full range of a 64-bit count.
    while (value >= 999.95 && unit + 1 < std::size(units)) {
        value /= 1000;
        ++unit;
    }
    // Three significant digits: "1.20 GB", "12.3 MB", "600 MB".
    const char* format = value < 9.995 ? "%.2f %s" : value < 99.95 ? "%.1f %s" : "%.0f %s";
    return printf_string(format, value, units[unit]);
}

// Negative durations show as 0:00. For example, 125 s gives "2:05" and 3725 s gives "1:02:05".
std::string format_duration(std::chrono::seconds duration) {
    long long s = std::max<long long>(duration.count(), 0);
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    return text;
}

std::string format_progress(std::string_view label, std::uint64_t done, std::uint64_t total,
                            std::chrono::duration<double> elapsed, progress_units units,
                            std::size_t width) {
    // Clamping means a count above the total shows as complete. A total of 0 also counts as
    // complete, which avoids dividing by zero.
    done = std::min(done, total);
    const double fraction =
        total == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total);
    constexpr std::size_t cells = 20;
    // The bar's cells and the percentage are truncated, not rounded. For example, 3 of 8 gives 7
    // cells (from 7.5) and 37 %.
    const auto full = static_cast<std::size_t>(fraction * cells);
    std::string line(label);
    if (!line.empty())
        line += ' ';
    line += '[' + std::string(full, '#') + std::string(cells - full, '.') + ']';
    char percent[8];
    std::snprintf(percent, sizeof percent, " %3d%%", static_cast<int>(fraction * 100));
    line += percent;
    // The average since the start: steady enough to read, and what the time left follows.
    const double seconds = elapsed.count();
    // Under 0.2 s, or with nothing done yet, a rate from the first sample would be wild, so the
    // rate is shown as unknown.
    const bool known = done > 0 && seconds >= 0.2;
    const double rate = known ? static_cast<double>(done) / seconds : 0;
    if (units == progress_units::bytes) {
        line += "  " + format_bytes(done) + " of " + format_bytes(total);
        line += "  " + (known ? format_bytes(static_cast<std::uint64_t>(rate)) + "/s" : "--/s");
    }
    if (done == total)
        line += "  done";
    else if (known)
        line += "  " +
                format_duration(std::chrono::seconds(
                    static_cast<long long>(std::ceil(static_cast<double>(total - done) / rate)))) +
                " left";
    else
        line += "  -- left";
    if (line.size() > width)
        line.resize(width);
    return line;
}

// The first call is always due; after that, a call is due only once the interval has passed since
// the last drawing.
bool redraw_limiter::due(progress_clock::time_point now) {
    if (drawn_ && now - last_ < interval_)
        return false;
    drawn_ = true;
    last_ = now;
    return true;
}

// Drawing is enabled only when `out` is a terminal.
progress_bar::progress_bar(std::FILE* out, std::string label, progress_units units)
    : progress_bar(out, std::move(label), is_terminal(out), progress_clock::now, units) {}

progress_bar::progress_bar(std::FILE* out, std::string label, bool enabled, clock_function now,
                           progress_units units)
    : out_(out), label_(std::move(label)), units_(units), enabled_(enabled), now_(std::move(now)) {}

progress_bar::~progress_bar() {
    clear();
}

bool progress_bar::is_terminal(std::FILE* out) {
    return out && ::isatty(::fileno(out)) == 1;
}

// Returns an empty string when drawing is disabled or not due; `update` and
// `text_with_progress::progress` both rely on this.
std::string progress_bar::line_if_due(std::uint64_t done, std::uint64_t total) {
    if (!enabled_)
        return {};
    const progress_clock::time_point now = now_();
    // Timed from the first step; a count that goes back is a new pass, timed anew.
    if (!started_ || done < last_done_)
        start_ = now;
    started_ = true;
    last_done_ = done;
    const bool end = done >= total;
    // The last state is drawn once even when it comes right after another drawing.
    const bool due = limiter_.due(now) || (end && !finished_);
    finished_ = end;
    return due ? format_progress(label_, done, total, now - start_, units_) : std::string();
}

void progress_bar::update(std::uint64_t done, std::uint64_t total) {
    const std::string line = line_if_due(done, total);
    if (line.empty())
        return;
    // Back to the line's start, the line, and the rest of an older, longer line erased.
    std::fprintf(out_, "\r%s\x1b[K", line.c_str());
    std::fflush(out_);
    shown_ = true;
}

void progress_bar::clear() {
    if (!shown_)
        return;
    std::fputs("\r\x1b[K", out_);
    std::fflush(out_);
    shown_ = false;
    // Reset so that the final state can be forced onto the screen again after the bar has been
    // cleared.
    finished_ = false;
}

text_with_progress::text_with_progress(std::FILE* text_out, std::FILE* bar_out, std::string label,
                                       progress_units units)
    : text_with_progress(text_out, bar_out, std::move(label), progress_bar::is_terminal(bar_out),
                         progress_bar::is_terminal(text_out), terminal_columns(bar_out),
                         progress_clock::now, units) {}

text_with_progress::text_with_progress(std::FILE* text_out, std::FILE* bar_out, std::string label,
                                       bool enabled, bool text_on_terminal, std::size_t columns,
                                       progress_bar::clock_function now, progress_units units)
    : text_out_(text_out), bar_out_(bar_out), text_on_terminal_(text_on_terminal),
      columns_(std::max<std::size_t>(columns, 20)),
      bar_(bar_out, std::move(label), enabled, std::move(now), units) {}

text_with_progress::~text_with_progress() {
    clear();
}

// The bar is cleared first so that the text does not land on the bar's line.
void text_with_progress::write(std::string_view text) {
    clear();
    std::fwrite(text.data(), 1, text.size(), text_out_);
    std::fflush(text_out_);
    for (char c : text) {
        if (c == '\n' || c == '\r')
            column_ = 0;
        else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) // one per character
            ++column_;
    }
}

void text_with_progress::progress(std::uint64_t done, std::uint64_t total) {
    std::string line = bar_.line_if_due(done, total);
    if (line.empty())
        return;
    // Kept one column short of the terminal's width.
    line.resize(std::min(line.size(), columns_ - 1));
    // The column within the terminal line where the text ends, taking wrapping into account; for
    // example, 100 characters on 80 columns leaves the cursor at column 20.
    const std::size_t column = text_on_terminal_ ? column_ % columns_ : 0;
    // Removes the previous bar from wherever it was drawn before it is drawn again.
    clear();
    if (column == 0) {
        // The text's cursor is at a line start: the bar takes that line until text comes.
        std::fprintf(bar_out_, "\r%s\x1b[K\r", line.c_str());
        below_ = false;
    } else {
        // Under the unfinished line (a new line at the screen's foot scrolls it up), then
        // back to where the text goes on.
        std::fprintf(bar_out_, "\n%s\x1b[K\x1b[A\r\x1b[%zuC", line.c_str(), column);
        below_ = true;
    }
    std::fflush(bar_out_);
    shown_ = true;
}

void text_with_progress::clear() {
    if (!shown_)
        return;
    const std::size_t column = text_on_terminal_ ? column_ % columns_ : 0;
    // Moves down to the bar's line, erases it, then returns up to the text's column.
    if (below_)
        std::fprintf(bar_out_, "\x1b[B\r\x1b[K\x1b[A\r\x1b[%zuC", column);
    else
        std::fputs("\r\x1b[K", bar_out_);
    std::fflush(bar_out_);
    shown_ = false;
}

} // namespace tools
