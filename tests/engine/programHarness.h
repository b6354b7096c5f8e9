// Runs the engine program (or one of the build's tools) as a child process:
// feeds it standard input, reads everything it prints, and returns its exit
// status.  What the program writes to standard error is kept; a sanitizer
// report in it fails the test.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifndef VELIDORN_PROGRAM
#error "VELIDORN_PROGRAM must name the engine program of this build"
#endif

// The AddressSanitizer build (the "asan" preset): its programs need far more
// address space than a plain build for the sanitizer's shadow memory.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool addressSanitizerBuild = true;
#else
inline constexpr bool addressSanitizerBuild = false;
#endif

struct programRun {
    std::string output;
    std::string errors;   // standard error
    int exitStatus = -1;  // -1: killed by a signal or timed out
    bool timedOut = false;

    std::vector<std::string> lines() const {
        std::vector<std::string> result;
        size_t start = 0;
        while (start < output.size()) {
            size_t end = output.find('\n', start);
            if (end == std::string::npos) end = output.size();
            result.push_back(output.substr(start, end - start));
            start = end + 1;
        }
        return result;
    }
    bool hasLine(const std::string& line) const {
        for (const std::string& l : lines())
            if (l == line) return true;
        return false;
    }
};

// Scratch files go where TMPDIR says (/tmp without it).
inline std::filesystem::path temporaryFolder() { return std::filesystem::temp_directory_path(); }

// A fresh directory of the test's own, removed afterwards: a working
// directory for one run, or a folder that holds nothing.
struct scratchDirectory {
    std::filesystem::path path;
    scratchDirectory() {
        std::string name = (temporaryFolder() / "velidorn-test-XXXXXX").string();
        if (mkdtemp(name.data()))
            path = name;
        else
            ADD_FAILURE() << "no scratch directory could be made in " << temporaryFolder();
    }
    scratchDirectory(const scratchDirectory&) = delete;
    scratchDirectory& operator=(const scratchDirectory&) = delete;
    ~scratchDirectory() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
};

// An unnamed scratch file open for reading and writing; null on failure.
inline std::FILE* unnamedScratchFile() {
    std::string name = (temporaryFolder() / "velidorn-file-XXXXXX").string();
    const int descriptor = mkstemp(name.data());
    if (descriptor < 0) return nullptr;
    unlink(name.c_str());
    std::FILE* file = fdopen(descriptor, "w+");
    if (!file) close(descriptor);
    return file;
}

// Writes a file for the program to find (a network, a check or tuning file).
inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

struct runOptions {
    std::vector<std::string> arguments;
    std::string program = VELIDORN_PROGRAM;  // or one of the build's tools
    int timeoutMs = 60000;
    bool keepInputOpen = false;        // leave standard input open after the input text
    uint64_t addressSpaceLimit = 0;    // bytes; 0 = no limit
};

// The engine program started as a child process in a working directory, its
// standard input and output on pipes and its standard error in an unnamed
// file.  pid is -1 when it could not be started.
struct childProgram {
    pid_t pid = -1;
    int input = -1;   // the child's standard input
    int output = -1;  // the child's standard output
    std::FILE* errorFile = nullptr;
};

inline childProgram startProgram(const std::filesystem::path& workingDirectory,
                                 const std::vector<std::string>& arguments = {}, uint64_t addressSpaceLimit = 0,
                                 std::string program = VELIDORN_PROGRAM) {
    childProgram child;
    int toChild[2], fromChild[2];
    child.errorFile = unnamedScratchFile();
    if (!child.errorFile) return child;
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) {
        std::fclose(child.errorFile);
        child.errorFile = nullptr;
        return child;
    }
    child.pid = fork();
    if (child.pid == 0) {
        dup2(toChild[0], 0);
        dup2(fromChild[1], 1);
        dup2(fileno(child.errorFile), 2);
        close(toChild[1]);
        close(fromChild[0]);
        if (chdir(workingDirectory.c_str()) != 0) _exit(126);
        if (addressSpaceLimit) {
            rlimit limit{addressSpaceLimit, addressSpaceLimit};
            setrlimit(RLIMIT_AS, &limit);
        }
        std::vector<char*> argv;
        argv.push_back(program.data());
        std::vector<std::string> args = arguments;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    signal(SIGPIPE, SIG_IGN);
    child.input = toChild[1];
    child.output = fromChild[0];
    return child;
}

// What the ended child wrote to standard error; the file is closed.  In the
// sanitised builds a report in it fails the test, whatever else the test
// checks.
inline std::string collectErrors(childProgram& child) {
    std::string errors;
    if (!child.errorFile) return errors;
    std::rewind(child.errorFile);
    char buffer[4096];
    for (size_t r; (r = std::fread(buffer, 1, sizeof buffer, child.errorFile)) > 0;) errors.append(buffer, r);
    std::fclose(child.errorFile);
    child.errorFile = nullptr;
    if (errors.find("Sanitizer") != std::string::npos || errors.find("runtime error:") != std::string::npos)
        ADD_FAILURE() << "sanitizer report from the engine program:\n" << errors;
    return errors;
}

inline programRun runProgram(const std::string& text, const std::filesystem::path& workingDirectory,
                             const runOptions& options = {}) {
    programRun run;
    childProgram child = startProgram(workingDirectory, options.arguments, options.addressSpaceLimit, options.program);
    if (child.pid < 0) {
        if (child.errorFile) std::fclose(child.errorFile);
        return run;
    }
    const pid_t pid = child.pid;
    int input = child.input;
    const int output = child.output;
    fcntl(input, F_SETFL, O_NONBLOCK);
    size_t written = 0;
    if (text.empty() && !options.keepInputOpen) {
        close(input);
        input = -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.timeoutMs);
    char buffer[65536];
    for (;;) {
        pollfd fds[2] = {{output, POLLIN, 0}, {input, POLLOUT, 0}};
        const bool feeding = input >= 0 && written < text.size();
        const int n = poll(fds, feeding ? 2 : 1, 100);
        if (std::chrono::steady_clock::now() > deadline) {
            run.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        if (n <= 0) continue;
        if (input >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t w = write(input, text.data() + written, text.size() - written);
            if (w > 0) written += static_cast<size_t>(w);
            if (w < 0 || (written == text.size() && !options.keepInputOpen)) {
                close(input);
                input = -1;
            }
        }
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            const ssize_t r = read(output, buffer, sizeof buffer);
            if (r <= 0) break;
            run.output.append(buffer, static_cast<size_t>(r));
        }
    }
    if (input >= 0) close(input);
    close(output);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!run.timedOut && WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
    run.errors = collectErrors(child);
    return run;
}
