// Which of the decoder's paths run on this processor.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#define KEL_HAVE_AVX2_PATHS 1
#else
#define KEL_HAVE_AVX2_PATHS 0
#endif

// Whether the inverse DCT and the colour conversion take their AVX2 forms, which give the same
// bits as the portable ones. Set at start-up from the processor; tests clear it to compare.
extern bool UseAvx2;
