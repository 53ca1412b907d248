/*
 * Asks the processor once, during static initialisation, whether it can run AVX2 code.
 */
#include "jpeg/decoder/cpu_features.h"

namespace {

bool ProcessorHasAvx2() {
#if KEL_HAVE_AVX2_PATHS
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

} // namespace

bool UseAvx2 = ProcessorHasAvx2();
