/*  The exact maths and the network's steps for AVX-512 with FMA, on the 256-bit policy of
    Avx256.h with masks in mask registers: selects and partial loads take one instruction each,
    and the 32 vector registers keep the constants out of memory. Compiled with -mavx512f
    -mavx512vl -mfma (see CMakeLists.txt); called only on processors that have all three.

    Why not 512-bit vectors: on the Xeon this was measured on they run on fewer ports, and a
    sixteen-wide step took longer than an eight-wide one (RADedu24/level: 238 against 171 ns a
    step at quiet levels, 266 against 227 at heavy drive).
*/

#include "VectorCode.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
 #include "Avx256.h"
 #include "GruStepKernel.h"

namespace VectorCode
{
namespace
{
struct MaskRegisters
{
    using Mask = __mmask8;

    static Mask firstLanes (int n) noexcept { return static_cast<Mask> ((1u << n) - 1u); }
    static __m256 loadFirst (const float* p, int n) noexcept { return _mm256_maskz_loadu_ps (firstLanes (n), p); }
    static void storeFirst (float* p, __m256 v, int n) noexcept { _mm256_mask_storeu_ps (p, firstLanes (n), v); }

    static Mask greater (__m256i a, __m256i b) noexcept { return _mm256_cmpgt_epi32_mask (a, b); }
    static Mask equal (__m256i a, __m256i b) noexcept { return _mm256_cmpeq_epi32_mask (a, b); }
    static Mask either (Mask a, Mask b) noexcept { return static_cast<Mask> (a | b); }
    static Mask both (Mask a, Mask b) noexcept { return static_cast<Mask> (a & b); }
    static __m256i select (Mask m, __m256i a, __m256i b) noexcept { return _mm256_mask_blend_epi32 (m, b, a); }
    static __m256 select (Mask m, __m256 a, __m256 b) noexcept { return _mm256_mask_blend_ps (m, b, a); }
    static int laneBits (Mask m) noexcept { return m; }
};

using Avx512 = Avx256<MaskRegisters>;
using Maths = ExactMaths::Kernels::ExactMathsKernels<Avx512>;
} // namespace

Code avx512() noexcept
{
    return { { Maths::exponentials<false>, Maths::hyperbolicTangents, Maths::exponentials<true> },
             GruStep::StepKernels<Avx512>::code() };
}
} // namespace VectorCode
#else
VectorCode::Code VectorCode::avx512() noexcept
{
    return {};
}
#endif
