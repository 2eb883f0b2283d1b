// Another process for a test to drive: a helper program started straight from the host with
// its standard input and output connected to the test, so that a test can hold an object in
// a second process, wait for its answers, read all it prints and kill it as a crash would.
// It inherits the environment, so it works on the machine in use (DV_MACHINE).
#pragma once

#include <cstdio>
#include <string>
#include <sys/types.h>
#include <vector>

namespace dvtest {

class HelperProcess {
public:
    // Starts `program` with `args` after its own name; standard error stays the test's.
    // Throws std::runtime_error when it cannot be started.
    explicit HelperProcess(const std::string& program, const std::vector<std::string>& args = {});
    // Kills the helper if it is still running (call wait() to let it finish on its own).
    ~HelperProcess();
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    // Sends one line and returns the helper's answer line ("" when it has gone).
    std::string ask(const std::string& line);
    // The two halves of ask(), for a command that blocks until the test acts.
    void send(const std::string& line);
    // The next line the helper printed, without its line end; "" when it has gone.
    std::string answer();
    // Everything the helper prints until it ends its output.
    std::string output();
    // Ends the helper's input: a helper that serves its input then finishes.
    void close_input();

    // Ends the helper's input and collects it: its exit status, or -1 when it did not exit
    // normally. What it prints from then on is dropped.
    int wait();
    // Sends "exit CODE" (the serving helpers' command) and collects the helper.
    int exit(int code);
    // Ends the helper at once, as a crash would, and collects it.
    void kill();

private:
    pid_t pid_ = -1;
    FILE* to_ = nullptr;
    FILE* from_ = nullptr;
};

// Runs a shell command (a helper program of the tests, with quoting and redirections) and
// returns what it printed; `status` receives its exit status (-1 when it did not exit
// normally).
std::string run(const std::string& command, int* status = nullptr);

} // namespace dvtest
