/*
 * Ties the colour conversion, forward DCT and entropy coder of each instruction set into one table
 * and holds the pointer through which the encoder reaches the table in use.
 */
#include "jpeg/encoder/encoder_kernels.h"

#include "jpeg/cpu_features.h"
#include "jpeg/encoder/colour_conversion.h"
#include "jpeg/encoder/forward_dct.h"
#include "jpeg/encoder/huffman_encoder.h"

const EncoderKernels PortableKernels = {ConvertMcuPortable, ForwardDctPortable, EncodeMcuPortable};
#if defined(__x86_64__)
const EncoderKernels Avx2Kernels = {ConvertMcuAvx2, ForwardDctAvx2, EncodeMcuAvx2};
const EncoderKernels Avx512Kernels = {ConvertMcuAvx512, ForwardDctAvx512, EncodeMcuAvx512};
#else
const EncoderKernels Avx2Kernels = PortableKernels;
const EncoderKernels Avx512Kernels = PortableKernels;
#endif

namespace {

EncoderKernels ChooseFastest() {
    if (ProcessorHasAvx512()) {
        return Avx512Kernels;
    }
    return ProcessorHasAvx2() ? Avx2Kernels : PortableKernels;
}

} // namespace

// Copied from one of the tables above during static initialisation, so it has to stay below them.
const EncoderKernels FastestKernels = ChooseFastest();

namespace {
const EncoderKernels* Selected = &FastestKernels;
}

const EncoderKernels& SelectedKernels() {
    return *Selected;
}
// Keeps the address, not a copy, so `kernels` must outlive its use.
void SelectKernels(const EncoderKernels& kernels) {
    Selected = &kernels;
}
