// The UI script played in a real process (DV_UI_SCRIPT) and the log of what the process
// showed (DV_UI_LOG), so whole programs can be tested and demonstrated under Xvfb.
//
// Steps run from a short one-shot timer, restarted at every tick: a timer source that is
// still dispatching cannot fire again in a nested loop, a fresh one can, so steps reach a
// dialog opened modally by the step before. A step never runs inside the action of an earlier
// step in the same modal loop (the program may pump messages there, as the wizard does while
// it installs): it waits until that action returns or opens a modal dialog of its own. Boxes
// are answered by a modal hook, without being shown. A watchdog thread ends the process
// when a step waits too long, so a script never hangs, even when the program stops pumping.
#include "ui/internal/autopilot.h"
#include "ui/internal/driving.h"
#include "ui/internal/message_box.h"
#include "ui/internal/toolkit.h"
#include "ui/internal/window_table.h"
#include "ui/script.h"

#include "win32/text.h"

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <wx/timer.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

namespace ui::detail {

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kTickMs = 10;

// ---- the log ---------------------------------------------------------------------------------

std::mutex& log_mutex() {
    static auto* m = new std::mutex;
    return *m;
}
FILE* g_log = nullptr;

// Fields are separated by tabs, one event a line; line breaks and tabs inside texts are
// written as \n and \t (a box's CR LF is one \n, as the box shows one break).
std::string field(const std::wstring& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        wchar_t c = text[i];
        if (c == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n')
            continue;
        if (c == L'\r')
            out += "\\r";
        else if (c == L'\n')
            out += "\\n";
        else if (c == L'\t')
            out += "\\t";
        else
            out += win32::to_utf8(std::wstring_view(&text[i], 1));
    }
    return out;
}

void log_line(const std::string& line) {
    std::lock_guard lock(log_mutex());
    if (!g_log)
        return;
    std::fputs(line.c_str(), g_log);
    std::fputc('\n', g_log);
    std::fflush(g_log);
}

std::string hex(UINT value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08X", value);
    return buffer;
}

// ---- the player ------------------------------------------------------------------------------

std::atomic<bool> g_failing{false};

[[noreturn]] void fail(int code, const std::string& message) {
    if (!g_failing.exchange(true)) {
        log_line("error\t" + std::to_string(code) + "\t" + message);
        std::fprintf(stderr, "UI script: %s\n", message.c_str());
    }
    std::fflush(nullptr);
    ::_exit(code);
}

// Whether the window and every container up to its top-level window are shown.
bool shown_now(const Record* r) {
    for (wxWindow* w = r ? r->wx : nullptr; w; w = w->IsTopLevel() ? nullptr : w->GetParent())
        if (!w->IsShown())
            return false;
    return r != nullptr;
}

Record* top_of(Record* r) {
    while (r && r->kind != Kind::TopLevel)
        r = find(r->parent);
    return r;
}

class Player : public wxEvtHandler, public wxModalDialogHook {
public:
    std::vector<ScriptStep> steps;
    std::filesystem::path shots;

    void start() {
        Register();
        timer_ = std::make_unique<wxTimer>(this);
        Bind(wxEVT_TIMER, [this](wxTimerEvent&) { on_timer(); });
        {
            std::lock_guard lock(watch_);
            arm(Clock::now());
        }
        timer_->StartOnce(kTickMs);
        std::thread([this] { watch(); }).detach();
    }

    int Enter(wxDialog* dialog) override {
        BoxInfo* box = box_for(dialog);
        if (!box)
            return wxID_NONE; // the program's dialogs run for real
        // A box can come before any tick (in the static start): time-outs set before it
        // apply to it.
        while (next_ < steps.size() && steps[next_].kind == ScriptStep::Timeout)
            play(steps[next_]);
        auto refuse = [&](int code, const std::string& why) {
            autopilot_box(*box, 0);
            fail(code, at() + why);
        };
        if (next_ >= steps.size() || steps[next_].kind != ScriptStep::Box)
            refuse(ScriptUnexpectedBox,
                   "a message box the script did not expect: \"" + field(box->text) + "\"");
        const ScriptStep& s = steps[next_];
        if (box->text.find(win32::from_utf8(s.text)) == std::wstring::npos)
            refuse(ScriptUnexpectedBox, "the message box \"" + field(box->text) +
                                            "\" where one with \"" + s.text + "\" was expected");
        auto it = box->to_wx.find(s.answer);
        if (it == box->to_wx.end()) {
            std::string offered;
            for (int b : box->buttons)
                offered += std::string(offered.empty() ? "" : " ") + answer_name(b);
            refuse(ScriptAnswerNotOffered, "the message box \"" + field(box->text) +
                                               "\" has no button " + answer_name(s.answer) +
                                               " (it offers " + offered + ")");
        }
        advance();
        return it->second;
    }
    void Exit(wxDialog*) override {}

private:
    std::size_t next_ = 0;
    int timeout_s_ = 60;
    Clock::time_point since_ = Clock::now();
    HWND current_ = nullptr;
    std::vector<std::size_t> busy_; // the modal depths where a step's action is running
    std::size_t actions_ = 0;
    std::unique_ptr<wxTimer> timer_; // made once the toolkit runs
    // Shared with the watchdog.
    std::mutex watch_;
    Clock::time_point deadline_;
    int armed_s_ = 60; // the time-out the deadline was set with
    std::string waiting_;

    std::string at() const {
        if (next_ >= steps.size())
            return "after the script's last step: ";
        return "line " + std::to_string(steps[next_].line) + " (" + steps[next_].source + "): ";
    }

    void arm(Clock::time_point now) {
        armed_s_ = timeout_s_;
        deadline_ = now + std::chrono::seconds(timeout_s_);
        if (next_ < steps.size() && steps[next_].kind == ScriptStep::Sleep)
            deadline_ += std::chrono::milliseconds(steps[next_].number);
        waiting_ = next_ < steps.size() ? "not reached yet"
                                        : "the program did not end after the script's last step";
    }

    void advance() {
        std::lock_guard lock(watch_);
        ++next_;
        since_ = Clock::now();
        if (next_ == steps.size())
            log_line("done");
        arm(since_);
    }

    void wait(std::string why) {
        std::lock_guard lock(watch_);
        waiting_ = std::move(why);
    }

    void watch() {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            std::string message;
            {
                std::lock_guard lock(watch_);
                if (Clock::now() < deadline_)
                    continue;
                message = at() + "waited more than " + std::to_string(armed_s_) + " s: " + waiting_;
            }
            fail(ScriptTimedOut, message);
        }
    }

    void on_timer() {
        timer_->StartOnce(kTickMs); // a fresh source: it also fires inside loops the step opens
        std::size_t depth = modal_depth();
        if (!busy_.empty() && depth <= busy_.back()) {
            wait("the action of the step before has not returned");
            return;
        }
        // One action a tick: an action may have ended a modal loop, which only ends once
        // this handler returns to it; the steps after it belong to the loop outside.
        while (next_ < steps.size()) {
            std::size_t before = actions_;
            if (!play(steps[next_]) || actions_ != before)
                return;
        }
    }

    // Runs `action` as the current step's, after moving on to the next step (so a box the
    // action shows meets the step after it).
    template <class F> void act(F action) {
        ++actions_;
        advance();
        busy_.push_back(modal_depth());
        action();
        busy_.pop_back();
    }

    Dialog* current_dialog(std::string& why) {
        Record* r = find(current_);
        if (!r || !r->dialog || !shown_now(r)) {
            why = current_ ? "the dialog of the last dialog step is not shown any more"
                           : "no dialog step came before";
            return nullptr;
        }
        return r->dialog;
    }

    // The control `id` in the current dialog or in its shown child dialogs (the wizard's
    // pages), and the dialog holding it.
    Record* control(unsigned id, Dialog*& holder, std::string& why) {
        Dialog* top = current_dialog(why);
        if (!top)
            return nullptr;
        Record* found = nullptr;
        auto search = [&](auto& self, HWND dialog) -> void {
            for (Record* r : children_of(dialog))
                if (!found && r->kind != Kind::Child && r->id == static_cast<int>(id)) {
                    found = r;
                    holder = find(dialog)->dialog;
                }
            for (Record* r : children_of(dialog))
                if (!found && r->kind == Kind::Child && r->dialog && r->wx->IsShown())
                    self(self, r->hwnd);
        };
        search(search, current_);
        if (!found)
            why = "no control " + std::to_string(id) + " in the dialog or its shown pages";
        else if (!shown_now(found))
            why = "control " + std::to_string(id) + " is hidden";
        else if (!found->wx->IsEnabled())
            why = "control " + std::to_string(id) + " is disabled";
        else
            return found;
        return nullptr;
    }

    // One step; false when it has to wait.
    bool play(const ScriptStep& s) {
        std::string why;
        switch (s.kind) {
        case ScriptStep::Box:
            wait("no message box came");
            return false;
        case ScriptStep::Timeout:
            timeout_s_ = s.number;
            advance();
            return true;
        case ScriptStep::Sleep:
            if (Clock::now() - since_ < std::chrono::milliseconds(s.number))
                return false;
            advance();
            return true;
        case ScriptStep::Dialog:
            return find_dialog(s.id);
        case ScriptStep::WaitEnabled:
        case ScriptStep::Click:
        case ScriptStep::Select:
        case ScriptStep::Type: {
            Dialog* holder = nullptr;
            Record* r = control(s.id, holder, why);
            if (r && s.kind == ScriptStep::Select &&
                static_cast<std::size_t>(s.number) >= r->items.size()) {
                why =
                    "control " + std::to_string(s.id) + " has no item " + std::to_string(s.number);
                r = nullptr;
            }
            if (!r) {
                wait(why);
                return false;
            }
            int id = static_cast<int>(s.id);
            if (s.kind == ScriptStep::WaitEnabled)
                advance();
            else if (s.kind == ScriptStep::Click)
                act([&] { click(*holder, id); });
            else if (s.kind == ScriptStep::Select)
                act([&, index = s.number] { select(*holder, id, index); });
            else
                act([&, text = win32::from_utf8(s.text)] { type(*holder, id, text); });
            return true;
        }
        case ScriptStep::Key: {
            Dialog* d = current_dialog(why);
            if (d && !find(current_)->wx->IsEnabled()) {
                why = "the dialog is disabled";
                d = nullptr;
            }
            if (!d) {
                wait(why);
                return false;
            }
            act([&, key = s.number] { press_key(*d, key); });
            return true;
        }
        case ScriptStep::SysMenu:
            return system_menu(s.id);
        case ScriptStep::Shot:
            return shot(s.file);
        }
        return false;
    }

    bool find_dialog(unsigned id) {
        Record* best = nullptr;
        for (Record* r : all_records())
            if (r->dialog && r->dialog->GetTemplateId() == id && shown_now(r) &&
                (!best || r->order > best->order))
                best = r;
        if (!best) {
            wait("no dialog " + std::to_string(id) + " is shown");
            return false;
        }
        current_ = top_of(best)->hwnd;
        advance();
        return true;
    }

    bool system_menu(unsigned id) {
        std::string why;
        Dialog* d = current_dialog(why);
        if (!d) {
            wait(why);
            return false;
        }
        bool chosen = false;
        d->TrackSystemMenu([&](const Menu& menu) -> UINT {
            UINT state = menu.GetMenuState(id, win32::MF_BYCOMMAND);
            if (state == static_cast<UINT>(-1)) {
                why = "no command " + std::to_string(id) + " in the system menu";
                return 0;
            }
            if (state & (win32::MF_GRAYED | win32::MF_DISABLED)) {
                why = "command " + std::to_string(id) + " of the system menu is greyed";
                return 0;
            }
            // The command runs after this returns, inside TrackSystemMenu: it is the action.
            ++actions_;
            advance();
            busy_.push_back(modal_depth());
            chosen = true;
            return id;
        });
        if (!chosen) {
            wait(why);
            return false;
        }
        busy_.pop_back();
        return true;
    }

    bool shot(const std::string& file) {
        std::string why;
        Dialog* d = current_dialog(why);
        if (!d) {
            wait(why);
            return false;
        }
        std::filesystem::path path = shots / file;
        std::error_code ec;
        if (path.has_parent_path())
            std::filesystem::create_directories(path.parent_path(), ec);
        bool saved = false;
        act([&] { saved = save_screenshot(*d, path.string()); });
        if (!saved)
            fail(ScriptStepFailed, "line " + std::to_string(steps[next_ - 1].line) +
                                       ": the screenshot " + path.string() +
                                       " could not be written");
        log_line("shot\t" + path.string());
        return true;
    }
};

Player* g_player = nullptr;

} // namespace

void autopilot_load() {
    static bool loaded = false;
    if (loaded)
        return;
    loaded = true;
    // Read once, and not passed on: programs this one starts (the product's registration run)
    // would otherwise play the same script, or write into the same log.
    const char* log = std::getenv("DV_UI_LOG");
    if (log && *log) {
        g_log = std::fopen(log, "a");
        if (!g_log)
            std::fprintf(stderr, "dialog log %s cannot be written\n", log);
    }
    const char* script = std::getenv("DV_UI_SCRIPT");
    const char* shots = std::getenv("DV_UI_SHOTS");
    std::string script_path = script ? script : "";
    std::filesystem::path shots_dir = shots && *shots ? shots : "";
    ::unsetenv("DV_UI_SCRIPT");
    ::unsetenv("DV_UI_LOG");
    ::unsetenv("DV_UI_SHOTS");
    log_line("start\t" + std::to_string(::getpid()) + "\t" + script_path);
    if (script_path.empty())
        return;
    std::ifstream in(script_path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (!in)
        fail(ScriptMalformed, script_path + ": cannot be read");
    std::string problem;
    auto steps = read_ui_script(text.str(), problem);
    if (!steps)
        fail(ScriptMalformed, script_path + ": " + problem);
    g_player = new Player; // lives as long as the process: windows may outlive main
    g_player->steps = std::move(*steps);
    if (shots_dir.empty())
        shots_dir = std::filesystem::absolute(script_path).parent_path();
    g_player->shots = shots_dir;
}

void autopilot_start() {
    if (g_player)
        g_player->start();
}

void autopilot_no_display() {
    if (g_player)
        fail(ScriptStepFailed, "no display: the script cannot be played (run under xvfb-run)");
}

void autopilot_box(const BoxInfo& box, int answer) {
    if (g_log)
        log_line("box\t" + hex(box.type) + "\t" + field(box.caption) + "\t" + field(box.text) +
                 "\t" + (answer ? answer_name(answer) : "none"));
}

void autopilot_dialog(const Dialog& dialog, bool child, const char* event, int result) {
    if (!g_log)
        return;
    std::string line = std::string(child ? "page\t" : "dialog\t") +
                       std::to_string(dialog.GetTemplateId()) + "\t" + event;
    if (std::string(event) == "ended")
        line += "\t" + std::to_string(result);
    log_line(line);
}

} // namespace ui::detail
