// Runs a program only when this processor has the instruction sets of the
// given engine build; otherwise prints why and exits with 77, which CTest
// reports as a skipped test.
//
//   velidorn-cpucheck <variant> <program> [args...]
//   velidorn-cpucheck <variant>            (exit 0 when runnable, 77 when not)
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

constexpr int skipExitCode = 77;

bool supports(const char* variant, const char** missing) {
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
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <avx2|bmi2|avx512|vnni> [program args...]\n", argv[0]);
        return 2;
    }
    const char* missing = "";
    if (!supports(argv[1], &missing)) {
        std::printf("skipped: this processor cannot run the %s build (no %s)\n", argv[1], missing);
        return skipExitCode;
    }
    if (argc == 2) return 0;
    execv(argv[2], argv + 2);
    std::perror("exec");
    return 1;
}
