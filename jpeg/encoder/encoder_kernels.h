// The encoder's three inner loops, each in plain C++ and, on x86-64, with AVX2 (the entropy
// coder: its quantisation with AVX2, its bit handling with BMI1 and BMI2), and where the
// processor has AVX-512 as well, with it: the colour conversion two rows at a time, the forward
// DCT two blocks at a time and the quantisation sixteen coefficients at a time. Every form of a
// loop gives the same bits; the fastest the processor has are chosen once.
#pragma once
#include <cstddef>
#include <cstdint>

#include "jpeg/cpu_features.h"
#include "os2/os2types.h"

struct EncoderKernels {
    void (*convertMcu)(const BYTE* topLeft, ptrdiff_t rowStep, int32_t* blocks);
    void (*forwardDct)(int32_t* blocks);
    void (*encodeMcu)();
};

extern const EncoderKernels PortableKernels;
// The loops of each instruction set, for a processor that has it (ProcessorHasAvx2 and
// ProcessorHasAvx512 say); the portable ones again where the build has no such loops.
extern const EncoderKernels Avx2Kernels;
extern const EncoderKernels Avx512Kernels;
// The AVX-512 loops where the processor has AVX-512 (F, BW, DQ and VL) besides AVX2, BMI1 and
// BMI2; else the AVX2 loops where it has those; else the portable ones.
extern const EncoderKernels FastestKernels;

// The loops the encoder uses: FastestKernels unless a test has chosen otherwise.
const EncoderKernels& SelectedKernels();
void SelectKernels(const EncoderKernels& kernels);
