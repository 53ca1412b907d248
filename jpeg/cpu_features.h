// Which forms of the coders' inner loops run on this processor: one check for both coders.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#define KEL_HAVE_AVX2_PATHS 1
#else
#define KEL_HAVE_AVX2_PATHS 0
#endif

// Whether the processor has AVX2 and the BMI1 and BMI2 bit instructions, which the AVX2 forms
// of the decoder's and the encoder's loops use (every processor with AVX2 but a few has both).
bool ProcessorHasAvx2();

// Whether the processor has AVX-512 (F, BW, DQ and VL) besides AVX2, BMI1 and BMI2, which the
// AVX-512 forms of the coders' loops use.
bool ProcessorHasAvx512();

// Whether the processor has AVX-512's byte permutes (VBMI) besides ProcessorHasAvx512's features,
// which the AVX-512 form of the designed layout's colour conversion uses.
bool ProcessorHasAvx512Vbmi();

// Whether the decoder's inverse DCT and colour conversion take their AVX2 forms, which give the
// same bits as the portable ones. Set at start-up from ProcessorHasAvx2; tests clear it to compare.
extern bool UseAvx2;

// Whether the decoder's inverse DCT and its colour conversions take their AVX-512 forms (only
// together with UseAvx2, and for the designed layout only where ProcessorHasAvx512Vbmi), which
// give the same bits again. Set at start-up from ProcessorHasAvx512; tests clear it to compare.
extern bool UseAvx512;
