// The one place that says which of the four engine builds is being compiled.
// The build system defines VELIDORN_VARIANT; everything else reads the
// constants below instead of testing macros of its own.
#pragma once

#ifndef VELIDORN_VARIANT
#error "VELIDORN_VARIANT must be defined by the build (1 avx2, 2 bmi2, 3 avx512, 4 vnni)"
#endif

enum class buildKind { avx2 = 1, bmi2 = 2, avx512 = 3, vnni = 4 };

inline constexpr buildKind thisBuild = static_cast<buildKind>(VELIDORN_VARIANT);

// Sliding attacks are indexed by parallel bit extraction everywhere but in the
// plain AVX2 build, which multiplies by magic numbers.
inline constexpr bool usePextIndexing = thisBuild != buildKind::avx2;

// Width in bits of the vectors the network code works with.
inline constexpr int vectorBits = (thisBuild == buildKind::avx512 || thisBuild == buildKind::vnni) ? 512 : 256;

// The VNNI build sums the hidden layer's byte products exactly.
inline constexpr bool useVnni = thisBuild == buildKind::vnni;

// The AVX2 build fuses the multiply-adds of the root search's time factors.
inline constexpr bool fusedTimeFactors = thisBuild == buildKind::avx2;

// Suffix of the engine's name line.
inline constexpr const char* buildSuffix = thisBuild == buildKind::avx2     ? " AVX2"
                                           : thisBuild == buildKind::bmi2   ? " BMI2 AVX2"
                                           : thisBuild == buildKind::avx512 ? " AVX512"
                                                                            : " AVX512 VNNI";

// Short name of the build, as used in program and test names.
inline constexpr const char* buildName = thisBuild == buildKind::avx2     ? "avx2"
                                         : thisBuild == buildKind::bmi2   ? "bmi2"
                                         : thisBuild == buildKind::avx512 ? "avx512"
                                                                          : "vnni";
