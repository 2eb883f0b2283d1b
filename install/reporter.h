// What the installation run shows while it works. The progress page implements it with its
// status line, log edit and progress bar; unattended runs and tests have their own.
#pragma once

#include "win32/types.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class InstallReporter {
public:
    virtual ~InstallReporter() = default;

    // Replaces the status line.
    virtual void SetStatus(const std::wstring& text) = 0;
    // Replaces the status line with a text that names a path; a page shortens it to fit.
    virtual void SetStatusPath(const std::wstring& text) { SetStatus(text); }
    // Adds to the log. A plain text goes in exactly as given, without a line end, so a step
    // and its outcome share one line. With `banner`, or for an empty text, the text becomes a
    // full-width line of hyphens with the text centred in it, ended by CR LF.
    virtual void AppendLog(const std::wstring& text, bool banner = false) = 0;
    // Progress bar position, 0 to 100.
    virtual void SetProgress(int percent) = 0;
    // How far the check that reads the whole package before the extraction has come, in
    // archive bytes. The progress bar follows the extraction only; a text run shows this.
    virtual void SetCheckProgress(std::uint64_t /*done*/, std::uint64_t /*total*/) {}
    virtual void ShowProgress(bool show) = 0;
    virtual void BeginWaitCursor() {}
    virtual void EndWaitCursor() {}
    // Dispatches the window messages waiting, so that the window stays alive during long work.
    virtual void PumpMessages() {}
    // The window that owns what the run shows (the DirectX setup's own windows).
    virtual win32::HWND OwnerWindow() { return nullptr; }
};

// Whether AppendLog makes a banner of `text`: when asked to, and for an empty text always.
inline bool IsBanner(std::wstring_view text, bool banner) {
    return banner || text.empty();
}
// The banner line with `count` hyphens: count / 2 hyphens, " text ", (count + 1) / 2
// hyphens, CR LF; for an empty text `count` hyphens and CR LF. A negative count gives none.
std::wstring BannerLine(std::wstring_view text, std::ptrdiff_t count);
// A banner line for a log `width` characters wide: the hyphens fill what the text and its two
// blanks leave. A text wider than the log gets no hyphens.
std::wstring MakeBannerLine(const std::wstring& text, std::ptrdiff_t width);

// A log kept as text, banners `width` characters wide (the unattended installer prints it).
class TextReporter : public InstallReporter {
public:
    explicit TextReporter(std::ptrdiff_t width = 64) : width_(width) {}
    void SetStatus(const std::wstring& text) override { status_ = text; }
    void AppendLog(const std::wstring& text, bool banner = false) override;
    void SetProgress(int percent) override { progress_ = percent; }
    void ShowProgress(bool show) override { progressShown_ = show; }

    const std::wstring& log() const { return log_; }
    const std::wstring& status() const { return status_; }
    int progress() const { return progress_; }
    bool progressShown() const { return progressShown_; }

protected:
    std::ptrdiff_t width_;
    std::wstring log_;
    std::wstring status_;
    int progress_ = 0;
    bool progressShown_ = false;
};
