// A one-line progress bar for the tools' long work, drawn on a terminal only: bytes done of the
// whole, the rate and the time left, redrawn at most ten times a second. On anything that is
// not a terminal (a pipe, a file, a log) it writes nothing at all.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace tools {

using progress_clock = std::chrono::steady_clock;

// The width of the terminal `out` is, 80 when it cannot be told.
std::size_t terminal_columns(std::FILE* out);

// "0 B", "999 B", "1.5 kB", "12.3 MB", "1.20 GB" (powers of 1000).
std::string format_bytes(std::uint64_t bytes);
// "0:07", "12:34", "1:02:03".
std::string format_duration(std::chrono::seconds duration);

// What the bar counts: bytes (shown with their rate), or steps of a whole that only says how
// far it is (an installation's progress bar position).
enum class progress_units { bytes, steps };

// The bar's line for `done` of `total` after `elapsed`: a bar, the percentage, for bytes the
// bytes and the average rate, and the time left, e.g.
// "[##########..........]  50%  600 MB of 1.20 GB  40.0 MB/s  0:15 left". Rate and time left
// show as "--" until there is something to go by. At most `width` characters.
std::string format_progress(std::string_view label, std::uint64_t done, std::uint64_t total,
                            std::chrono::duration<double> elapsed,
                            progress_units units = progress_units::bytes, std::size_t width = 79);

// Says yes at most once per `interval`; the first question is always due.
class redraw_limiter {
public:
    explicit redraw_limiter(std::chrono::milliseconds interval = std::chrono::milliseconds(100))
        : interval_(interval) {}
    bool due(progress_clock::time_point now);

private:
    std::chrono::milliseconds interval_;
    bool drawn_ = false;
    progress_clock::time_point last_{};
};

class progress_bar {
public:
    using clock_function = std::function<progress_clock::time_point()>;

    // Draws on `out` only when it is a terminal.
    progress_bar(std::FILE* out, std::string label, progress_units units = progress_units::bytes);
    // Draws on `out` when `enabled`, reading the time from `now` (tests).
    progress_bar(std::FILE* out, std::string label, bool enabled, clock_function now,
                 progress_units units = progress_units::bytes);
    ~progress_bar();
    progress_bar(const progress_bar&) = delete;
    progress_bar& operator=(const progress_bar&) = delete;

    static bool is_terminal(std::FILE* out);
    bool enabled() const { return enabled_; }

    // Redraws when the last drawing is old enough, and always at the end (done == total).
    void update(std::uint64_t done, std::uint64_t total);
    // The line update would draw now, without drawing it; empty when it is not time (or the
    // bar is off). For a caller that places the line itself.
    std::string line_if_due(std::uint64_t done, std::uint64_t total);
    // Takes the bar off the line, so that a line of text can be written; the next update
    // draws it again.
    void clear();

private:
    std::FILE* out_;
    std::string label_;
    progress_units units_;
    bool enabled_;
    clock_function now_;
    progress_clock::time_point start_{};
    bool started_ = false;
    std::uint64_t last_done_ = 0;
    redraw_limiter limiter_;
    bool shown_ = false;
    bool finished_ = false;
};

// Text that grows line by line on `text_out`, with a progress bar kept on the line under it on
// `bar_out` when that is a terminal. The bar is drawn only by progress (at most ten times a
// second) and is taken off before text is written, so text that runs fast is not slowed by it
// and a pause in the text (a long step whose line is not finished yet) shows the bar under
// that line. When `text_out` is not the terminal, the bar keeps its own line on `bar_out`.
class text_with_progress {
public:
    text_with_progress(std::FILE* text_out, std::FILE* bar_out, std::string label,
                       progress_units units = progress_units::bytes);
    // For tests: whether to draw, whether the text shares the terminal, its width, the clock.
    text_with_progress(std::FILE* text_out, std::FILE* bar_out, std::string label, bool enabled,
                       bool text_on_terminal, std::size_t columns, progress_bar::clock_function now,
                       progress_units units);
    ~text_with_progress();
    text_with_progress(const text_with_progress&) = delete;
    text_with_progress& operator=(const text_with_progress&) = delete;

    void write(std::string_view text);
    void progress(std::uint64_t done, std::uint64_t total);
    // Takes the bar off (until the next progress that is due).
    void clear();

private:
    std::FILE* text_out_;
    std::FILE* bar_out_;
    bool text_on_terminal_;
    std::size_t columns_;
    progress_bar bar_;
    std::size_t column_ = 0; // of the text's cursor
    bool shown_ = false;
    bool below_ = false; // the bar is on the line under an unfinished text line
};

} // namespace tools
