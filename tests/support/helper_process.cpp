/*
 * Starts a helper program with posix_spawn and connects its standard input and output to two
 * close-on-exec pipes, keeping the test's ends as stdio streams. send, answer and ask exchange
 * single lines with the helper, and output drains whatever is left. close_input, wait, exit and
 * kill end the helper; wait closes both streams before reaping it, so the helper is never left
 * blocked on a full pipe. The destructor kills and reaps a helper that is still running. run uses
 * the class to execute one shell command and collect what it printed.
 */
#include "tests/support/helper_process.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace dvtest {

HelperProcess::HelperProcess(const std::string& program, const std::vector<std::string>& args) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        throw std::runtime_error("pipe");
    }
    // dup2 clears close-on-exec on the helper's own ends; every other end stays shut in the
    // helper, and in helpers started later, so each sees the end of its input when asked to.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    // posix_spawn does not search PATH, so `program` must be a path. The argv pointers point into
    // `words`, which lives until the call returns.
    int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    if (rc != 0) {
        ::close(in[1]);
        ::close(out[0]);
        pid_ = -1;
        throw std::runtime_error("cannot start " + program);
    }
    to_ = ::fdopen(in[1], "w");
    from_ = ::fdopen(out[0], "r");
}

HelperProcess::~HelperProcess() {
    if (pid_ > 0)
        ::kill(pid_, SIGKILL);
    wait();
}

void HelperProcess::send(const std::string& line) {
    if (!to_)
        return;
    std::fprintf(to_, "%s\n", line.c_str());
    // Flushing after every line lets the helper see the command at once rather than when the stdio
    // buffer fills.
    std::fflush(to_);
}

std::string HelperProcess::answer() {
    std::string line;
    if (!from_)
        return line;
    // Reads byte by byte up to the newline or end of file, so an empty result can be a blank line
    // as well as a helper that has gone.
    for (int c; (c = std::fgetc(from_)) != EOF && c != '\n';)
        line.push_back(static_cast<char>(c));
    // A helper that ends its lines with "\r\n" gives the same answer as one that ends them with
    // "\n".
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

std::string HelperProcess::ask(const std::string& line) {
    send(line);
    return answer();
}

std::string HelperProcess::output() {
    std::string out;
    if (!from_)
        return out;
    char buf[4096];
    // fread returns 0 only at end of file or on error, so this blocks until the helper closes its
    // output.
    while (std::size_t n = std::fread(buf, 1, sizeof buf, from_))
        out.append(buf, n);
    return out;
}

void HelperProcess::close_input() {
    if (to_)
        std::fclose(to_);
    to_ = nullptr;
}

int HelperProcess::wait() {
    close_input();
    // What the helper still prints is not wanted: closing our end keeps it from blocking on
    // a full pipe while we wait for it.
    if (from_)
        std::fclose(from_);
    from_ = nullptr;
    // A pid of -1 means the helper never started or was already reaped, so a second wait(), for
    // example from the destructor, returns -1 without calling waitpid.
    if (pid_ <= 0)
        return -1;
    int status = 0;
    pid_t got;
    do
        got = ::waitpid(pid_, &status, 0);
    while (got < 0 && errno == EINTR);
    pid_ = -1;
    // For example, "exit 3" gives WEXITSTATUS 3, while a helper ended by SIGKILL is not WIFEXITED
    // and gives -1.
    return got > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int HelperProcess::exit(int code) {
    send("exit " + std::to_string(code));
    return wait();
}

void HelperProcess::kill() {
    if (pid_ > 0)
        ::kill(pid_, SIGKILL);
    wait();
}

std::string run(const std::string& command, int* status) {
    HelperProcess shell("/bin/sh", {"-c", command});
    // Input is closed first, so a command that reads standard input sees end of file instead of
    // waiting forever.
    shell.close_input();
    std::string out = shell.output();
    int rc = shell.wait();
    if (status)
        *status = rc;
    return out;
}

} // namespace dvtest
