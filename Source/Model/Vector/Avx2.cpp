/*  The exact maths and the network's steps for AVX2 with FMA, on the 256-bit policy of Avx256.h
    with masks kept in vectors. Compiled with -mavx2 -mfma (see CMakeLists.txt); called only on
    processors that have both.
*/

#include "VectorCode.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
 #include "Avx256.h"
 #include "GruStepKernel.h"

namespace VectorCode
{
namespace
{
struct VectorMasks
{
    using Mask = __m256i;

    static Mask firstLanes (int n) noexcept { return _mm256_cmpgt_epi32 (_mm256_set1_epi32 (n), _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7)); }
    static __m256 loadFirst (const float* p, int n) noexcept { return _mm256_maskload_ps (p, firstLanes (n)); }
    static void storeFirst (float* p, __m256 v, int n) noexcept { _mm256_maskstore_ps (p, firstLanes (n), v); }

    static Mask greater (__m256i a, __m256i b) noexcept { return _mm256_cmpgt_epi32 (a, b); }
    static Mask equal (__m256i a, __m256i b) noexcept { return _mm256_cmpeq_epi32 (a, b); }
    static Mask either (Mask a, Mask b) noexcept { return _mm256_or_si256 (a, b); }
    static Mask both (Mask a, Mask b) noexcept { return _mm256_and_si256 (a, b); }
    static __m256i select (Mask m, __m256i a, __m256i b) noexcept { return _mm256_blendv_epi8 (b, a, m); }
    static __m256 select (Mask m, __m256 a, __m256 b) noexcept { return _mm256_blendv_ps (b, a, _mm256_castsi256_ps (m)); }
    static int laneBits (Mask m) noexcept { return _mm256_movemask_ps (_mm256_castsi256_ps (m)); }
};

using Avx2 = Avx256<VectorMasks>;
using Maths = ExactMaths::Kernels::ExactMathsKernels<Avx2>;
} // namespace

Code avx2() noexcept
{
    return { { Maths::exponentials<false>, Maths::hyperbolicTangents, Maths::exponentials<true> },
             GruStep::StepKernels<Avx2>::code() };
}
} // namespace VectorCode
#else
VectorCode::Code VectorCode::avx2() noexcept
{
    return {};
}
#endif
