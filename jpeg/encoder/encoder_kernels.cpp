#include "jpeg/encoder/encoder_kernels.h"

#include "jpeg/cpu_features.h"
#include "jpeg/encoder/colour_conversion.h"
#include "jpeg/encoder/forward_dct.h"
#include "jpeg/encoder/huffman_encoder.h"

namespace {

EncoderKernels ChooseFastest() {
#if defined(__x86_64__)
    if (ProcessorHasAvx2()) {
        return {ConvertMcuAvx2, ForwardDctAvx2, EncodeMcuAvx2};
    }
#endif
    return PortableKernels;
}

} // namespace

const EncoderKernels PortableKernels = {ConvertMcuPortable, ForwardDctPortable, EncodeMcuPortable};
const EncoderKernels FastestKernels = ChooseFastest();

namespace {
const EncoderKernels* Selected = &FastestKernels;
}

const EncoderKernels& SelectedKernels() {
    return *Selected;
}
void SelectKernels(const EncoderKernels& kernels) {
    Selected = &kernels;
}
