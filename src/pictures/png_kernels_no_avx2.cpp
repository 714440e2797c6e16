// Processors other than x86-64's have no AVX2: the PNG coder's kernels are the SSE2 file's.
#include "pictures/png_deflate.h"

namespace zidura {

const PngKernels& png_avx2_kernels() {
    return png_sse2_kernels();
}

const bool kPngAvx2Built = false;

} // namespace zidura
