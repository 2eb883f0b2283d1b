/*
 * Tests the progress text formatters, redraw_limiter's rate, progress_bar's output and
 * text_with_progress's mixing of text with a bar. All output goes to temporary files that contents
 * reads back. fake_clock supplies a time source that the test moves by hand, so redraw timing,
 * rates and time left come out exact. Bars constructed with the true argument draw to the file.
 * Those left to judge the temporary file write nothing.
 */
#include "tools/progress_bar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

using namespace std::chrono_literals;

TEST(ProgressFormat, BytesDurationsAndTheLine) {
    // Decimal units with three significant digits: 12,345,678 becomes 12.3 MB, and 999,999,999
    // rounds up to 1.00 GB rather than 1000 MB.
    const std::pair<std::uint64_t, const char*> bytes[] = {
        {0, "0 B"},
        {999, "999 B"},
        {1000, "1.00 kB"},
        {1500, "1.50 kB"},
        {12'345'678, "12.3 MB"},
        {999'999'999, "1.00 GB"},
        {600'000'000, "600 MB"},
        {1'200'000'000, "1.20 GB"},
    };
    for (auto [value, text] : bytes)
        EXPECT_EQ(tools::format_bytes(value), text) << value;
    EXPECT_EQ(tools::format_duration(7s), "0:07");
    EXPECT_EQ(tools::format_duration(754s), "12:34");
    // 3723 s is 1 h 2 min 3 s, and the hour field appears only when it is needed.
    EXPECT_EQ(tools::format_duration(3723s), "1:02:03");

    // 600 MB in 15 s is 40.0 MB/s. The remaining 600 MB at that rate takes 15 s, hence "0:15
    // left".
    EXPECT_EQ(tools::format_progress("build", 600'000'000, 1'200'000'000, 15s),
              "build [##########..........]  50%  600 MB of 1.20 GB  40.0 MB/s  0:15 left");
    // Nothing to go by yet, then the end.
    EXPECT_EQ(tools::format_progress("", 0, 100, 0s),
              "[....................]   0%  0 B of 100 B  --/s  -- left");
    EXPECT_EQ(tools::format_progress("", 100, 100, 2s),
              "[####################] 100%  100 B of 100 B  50 B/s  done");
    // Zero of zero counts as finished.
    EXPECT_EQ(tools::format_progress("", 0, 0, 0s).substr(0, 27), "[####################] 100%");
    // Counting steps drops the byte figures. 25 steps in 5 s leaves 75 steps, which take 15 s.
    EXPECT_EQ(tools::format_progress("", 25, 100, 5s, tools::progress_units::steps),
              "[#####...............]  25%  0:15 left");
    EXPECT_EQ(
        tools::format_progress("a long label", 1, 2, 1s, tools::progress_units::bytes, 20).size(),
        20u);
}

// A clock the test moves by hand.
struct fake_clock {
    tools::progress_clock::time_point now{};
    tools::progress_bar::clock_function function() {
        // The lambda captures `this`, so the clock must outlive any bar that uses it.
        return [this] { return now; };
    }
};

std::string contents(std::FILE* f) {
    // The file is flushed and rewound so that it can be read back from its start.
    std::fflush(f);
    std::rewind(f);
    std::string text;
    for (int c; (c = std::fgetc(f)) != EOF;)
        text += static_cast<char>(c);
    return text;
}

TEST(ProgressBar, RedrawsAtMostTenTimesASecondAndAlwaysTheEnd) {
    tools::redraw_limiter limiter;
    tools::progress_clock::time_point t{};
    // The first call is always due; after that, a redraw needs at least 100 ms since the last one:
    // 99 ms is refused, 100 ms accepted, 150 ms refused.
    EXPECT_TRUE(limiter.due(t));
    EXPECT_FALSE(limiter.due(t + 99ms));
    EXPECT_TRUE(limiter.due(t + 100ms));
    EXPECT_FALSE(limiter.due(t + 150ms));

    std::FILE* out = std::tmpfile();
    ASSERT_TRUE(out);
    fake_clock clock;
    {
        tools::progress_bar bar(out, "x", true, clock.function());
        // 64,878 updates over 10 seconds, as a file-by-file run makes them.
        const std::uint64_t total = 64'878;
        for (std::uint64_t i = 1; i <= total; ++i) {
            // Each update moves the clock 10 s / 64,878 of time, about 154 µs, so the loop spans
            // close to 10 s.
            clock.now += std::chrono::nanoseconds(10s) / total;
            bar.update(i, total);
        }
    }
    const std::string text = contents(out);
    std::fclose(out);
    // Every drawing starts with '\r', so counting those counts drawings. Ten seconds at ten a
    // second is about 100.
    const auto drawings = std::count(text.begin(), text.end(), '\r');
    // Ten a second, the end, and the erasure when the bar goes.
    EXPECT_GE(drawings, 95);
    EXPECT_LE(drawings, 103);
    // 64,878 bytes formats as 64.9 kB, and the final state is drawn even when it arrives too soon.
    EXPECT_NE(text.find("100%  64.9 kB of 64.9 kB"), std::string::npos);
    EXPECT_TRUE(text.ends_with("\r\x1b[K"));
}

TEST(ProgressBar, WritesNothingWhereItIsNotATerminal) {
    std::FILE* out = std::tmpfile();
    ASSERT_TRUE(out);
    {
        tools::progress_bar bar(out, "x");
        EXPECT_FALSE(bar.enabled());
        for (std::uint64_t i = 0; i <= 1000; ++i)
            bar.update(i, 1000);
        bar.clear();
    }
    EXPECT_EQ(contents(out), "");
    std::fclose(out);
}

// Text on the terminal with the bar under its unfinished line: the bar goes below and the
// cursor back to the text; before more text the bar is taken off again.
TEST(TextWithProgress, BarUnderTheUnfinishedLine) {
    std::FILE* out = std::tmpfile();
    ASSERT_TRUE(out);
    fake_clock clock;
    {
        tools::text_with_progress log(out, out, "", true, true, 80, clock.function(),
                                      tools::progress_units::steps);
        log.write("Copying...");
        log.progress(50, 100);
        // The clock has not moved since the last drawing.
        log.progress(60, 100); // too soon: not drawn
        log.write("OK\n");
        clock.now += 1s;
        log.progress(70, 100);
    }
    // The bar is drawn below "Copying...", and the cursor goes up and forward 10 columns, the
    // length of that text. Before "OK\n", the cursor moves down, erases the bar and comes back.
    // Once the line is finished the bar is drawn in place, and it is erased at the end.
    EXPECT_EQ(contents(out),
              "Copying...\n[##########..........]  50%  -- left\x1b[K\x1b[A\r\x1b[10C"
              "\x1b[B\r\x1b[K\x1b[A\r\x1b[10COK\n"
              "\r[##############......]  70%  0:01 left\x1b[K\r\r\x1b[K");
    std::fclose(out);

    // Neither is a terminal: the text as it is, nothing else.
    std::FILE* text = std::tmpfile();
    std::FILE* bar = std::tmpfile();
    {
        // Without the flags, temporary files are not terminals, so only the text is written.
        tools::text_with_progress log(text, bar, "");
        log.write("a\n");
        log.progress(1, 2);
        log.write("b");
    }
    EXPECT_EQ(contents(text), "a\nb");
    EXPECT_EQ(contents(bar), "");
    std::fclose(text);
    std::fclose(bar);
}

} // namespace
