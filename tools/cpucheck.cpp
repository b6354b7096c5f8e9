// Runs a program only when this processor has the instruction sets of the
// given engine build; otherwise prints why and exits with 77, which CTest
// reports as a skipped test.
//
//   velidorn-cpucheck BUILD PROGRAM [ARGS...]
//   velidorn-cpucheck BUILD            (exit 0 when runnable, 77 when not)
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/arguments.h"

namespace {

constexpr int skipExitCode = 77;

// Checks the build's instruction sets cumulatively and stops at the first one absent, storing its
// name in *missing. Every build needs avx2, fma and popcnt; bmi2 adds bmi2; avx512 adds the four
// avx512 sets on top of bmi2; vnni adds avx512vnni on top of those. For example, an avx512 build
// on a processor with avx2 and bmi2 but no avx512f fails with "avx512f".
bool supports(const char* variant, const char** missing) {
    // Fills in the processor data that __builtin_cpu_supports reads, so it comes before the
    // tables.
    __builtin_cpu_init();
    struct feature { const char* name; bool present; };
    const feature avx2[] = {{"avx2", __builtin_cpu_supports("avx2") != 0},
                            {"fma", __builtin_cpu_supports("fma") != 0},
                            {"popcnt", __builtin_cpu_supports("popcnt") != 0}};
    const feature bmi2[] = {{"bmi2", __builtin_cpu_supports("bmi2") != 0}};
    const feature avx512[] = {{"avx512f", __builtin_cpu_supports("avx512f") != 0},
                              {"avx512bw", __builtin_cpu_supports("avx512bw") != 0},
                              {"avx512vl", __builtin_cpu_supports("avx512vl") != 0},
                              {"avx512dq", __builtin_cpu_supports("avx512dq") != 0}};
    const feature vnni[] = {{"avx512vnni", __builtin_cpu_supports("avx512vnni") != 0}};

    // n is the table's length, passed by hand, so it must match the table above.
    auto check = [&](const feature* list, int n) {
        for (int i = 0; i < n; ++i)
            if (!list[i].present) { *missing = list[i].name; return false; }
        return true;
    };
    const bool isBmi2 = std::strcmp(variant, "bmi2") == 0;
    const bool isAvx512 = std::strcmp(variant, "avx512") == 0;
    const bool isVnni = std::strcmp(variant, "vnni") == 0;
    if (!check(avx2, 3)) return false;
    if ((isBmi2 || isAvx512 || isVnni) && !check(bmi2, 1)) return false;
    if ((isAvx512 || isVnni) && !check(avx512, 4)) return false;
    if (isVnni && !check(vnni, 1)) return false;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string build;
    std::vector<std::string> command;
    const commandLine line{
        "Runs a program only when this processor has the instruction sets of the given engine build;\n"
        "otherwise prints why and exits with 77, which CTest reports as a skipped test.  Without a\n"
        "program: exit 0 when the build can run here, 77 when not.",
        {{.name = "BUILD", .target = &build, .help = "the engine build", .choices = {"avx2", "bmi2", "avx512", "vnni"},
          .required = true},
         {.name = "PROGRAM", .target = &command, .help = "the program and its arguments, run when the build can"}}};
    // A status here means --help was printed (0) or the arguments were wrong (2).
    if (const auto status = readArguments(argc, argv, line)) return *status;
    const char* missing = "";
    if (!supports(build.c_str(), &missing)) {
        std::printf("skipped: this processor cannot run the %s build (no %s)\n", build.c_str(), missing);
        return skipExitCode;
    }
    // With no program, reaching here means the build can run, so the answer is exit 0.
    if (command.empty()) return 0;
    // execv takes a null-terminated array of mutable C strings; these point into command, which
    // must outlive the call.
    std::vector<char*> words;
    for (std::string& word : command) words.push_back(word.data());
    words.push_back(nullptr);
    // execv does not search PATH, so PROGRAM has to be a path. It returns only on failure.
    execv(words[0], words.data());
    std::perror("exec");
    return 1;
}
