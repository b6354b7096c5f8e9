// A conversation with the engine program running as a child process: lines
// are sent one at a time and its output is read as it comes, so that a test
// can wait for a reply, check what has not been printed yet, and time it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#ifndef VELIDORN_PROGRAM
#error "VELIDORN_PROGRAM must name the engine program of this build"
#endif

using sessionClock = std::chrono::steady_clock;

struct engineSession {
    pid_t pid = -1;
    int input = -1;   // the child's standard input
    int output = -1;  // the child's standard output
    std::string pending;                // output after the last complete line
    std::vector<std::string> lines;     // every complete line so far
    size_t consumed = 0;                // lines already handed out by nextLine
    int exitStatus = -1;

    explicit engineSession(const std::filesystem::path& workingDirectory) {
        int toChild[2], fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0) return;
        pid = fork();
        if (pid == 0) {
            dup2(toChild[0], 0);
            dup2(fromChild[1], 1);
            const int devNull = open("/dev/null", O_WRONLY);
            dup2(devNull, 2);
            close(toChild[1]);
            close(fromChild[0]);
            if (chdir(workingDirectory.c_str()) != 0) _exit(126);
            std::string program = VELIDORN_PROGRAM;
            char* argv[] = {program.data(), nullptr};
            execv(program.c_str(), argv);
            _exit(127);
        }
        close(toChild[0]);
        close(fromChild[1]);
        signal(SIGPIPE, SIG_IGN);
        input = toChild[1];
        output = fromChild[0];
    }
    engineSession(const engineSession&) = delete;
    engineSession& operator=(const engineSession&) = delete;

    ~engineSession() {
        if (pid > 0 && exitStatus < 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (input >= 0) close(input);
        if (output >= 0) close(output);
    }

    void send(const std::string& line) {
        const std::string text = line + "\n";
        if (input >= 0) [[maybe_unused]] ssize_t ignored = write(input, text.data(), text.size());
    }

    // Ends the child's standard input (end of input reads as quit).
    void closeInput() {
        if (input >= 0) close(input);
        input = -1;
    }

    // Reads what the child prints until the deadline or until it closes its
    // output; false when the output is closed.
    bool readUntil(sessionClock::time_point deadline) {
        for (;;) {
            const auto now = sessionClock::now();
            if (now >= deadline) return true;
            const int waitMs =
                static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count()) + 1;
            pollfd fd{output, POLLIN, 0};
            if (poll(&fd, 1, waitMs) <= 0) continue;
            char buffer[65536];
            const ssize_t n = read(output, buffer, sizeof buffer);
            if (n <= 0) return false;
            pending.append(buffer, static_cast<size_t>(n));
            for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
                lines.push_back(pending.substr(0, end));
                pending.erase(0, end + 1);
            }
            if (consumed < lines.size()) return true;
        }
    }

    // The next line not yet handed out, waiting at most timeoutMs.
    std::optional<std::string> nextLine(int timeoutMs) {
        const auto deadline = sessionClock::now() + std::chrono::milliseconds(timeoutMs);
        while (consumed == lines.size())
            if (sessionClock::now() >= deadline || !readUntil(deadline)) return std::nullopt;
        return lines[consumed++];
    }

    // Hands out lines until one satisfies the test; that line, or nothing
    // after timeoutMs.
    std::optional<std::string> waitFor(const std::function<bool(const std::string&)>& test, int timeoutMs) {
        const auto deadline = sessionClock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const int left =
                static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - sessionClock::now())
                                     .count());
            if (left <= 0) return std::nullopt;
            const std::optional<std::string> line = nextLine(left);
            if (!line) return std::nullopt;
            if (test(*line)) return line;
        }
    }
    std::optional<std::string> waitForPrefix(const std::string& prefix, int timeoutMs) {
        return waitFor([&](const std::string& l) { return l.rfind(prefix, 0) == 0; }, timeoutMs);
    }

    // Reads output for the given time and hands out every line not handed
    // out before.
    std::vector<std::string> collect(int ms) {
        const size_t from = consumed;
        const auto deadline = sessionClock::now() + std::chrono::milliseconds(ms);
        while (sessionClock::now() < deadline && readUntil(deadline)) {
        }
        consumed = lines.size();
        return {lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end()};
    }

    // Closes standard input (unless done already), reads the rest of the
    // output and returns the exit status; -1 when the child did not end in
    // time (it is then killed) or died by a signal.
    int finish(int timeoutMs = 20000) {
        closeInput();
        const auto deadline = sessionClock::now() + std::chrono::milliseconds(timeoutMs);
        while (readUntil(deadline) && sessionClock::now() < deadline) {
        }
        if (sessionClock::now() >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            exitStatus = -2;
            return -1;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return exitStatus;
    }
};

// Milliseconds since a moment.
inline long long millisecondsSince(sessionClock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(sessionClock::now() - start).count();
}
