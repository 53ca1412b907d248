/*
 * Asks the processor which instruction sets it has, the wider checks including the narrower, and
 * keeps two of the answers in writable flags.
 */
#include "jpeg/cpu_features.h"

bool ProcessorHasAvx2() {
#if KEL_HAVE_AVX2_PATHS
    __builtin_cpu_init(); // this may run among the static constructors
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("bmi2");
#else
    return false;
#endif
}

bool ProcessorHasAvx512() {
#if KEL_HAVE_AVX2_PATHS
    return ProcessorHasAvx2() && // which reads the processor's features first
           __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
#else
    return false;
#endif
}

bool ProcessorHasAvx512Vbmi() {
#if KEL_HAVE_AVX2_PATHS
    return ProcessorHasAvx512() && __builtin_cpu_supports("avx512vbmi");
#else
    return false;
#endif
}

// Static constructors in other source files may run before these two initialisers and would then
// still read false.
bool UseAvx2 = ProcessorHasAvx2();
bool UseAvx512 = ProcessorHasAvx512();
