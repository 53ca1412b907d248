// The encoder's three inner loops, each in plain C++ and, on x86-64, with AVX2 (the entropy
// coder: its quantisation with AVX2, its bit handling with BMI1 and BMI2). Both forms of a loop
// give the same bits; the AVX2 ones are chosen once, when the processor has all three.
#pragma once
#include <cstddef>
#include <cstdint>

#include "os2/os2types.h"

struct EncoderKernels {
    void (*convertMcu)(const BYTE* topLeft, ptrdiff_t rowStep, int32_t* blocks);
    void (*forwardDct)(int32_t* blocks);
    void (*encodeMcu)();
};

extern const EncoderKernels PortableKernels;
// The AVX2 loops where the processor has AVX2, else the portable ones.
extern const EncoderKernels FastestKernels;

// The loops the encoder uses: FastestKernels unless a test has chosen otherwise.
const EncoderKernels& SelectedKernels();
void SelectKernels(const EncoderKernels& kernels);
