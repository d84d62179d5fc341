/*  The exact maths and the network's steps for AVX2 with FMA: eight floats or four doubles a
    vector, with the fused multiply-adds of the library's FMA build of expf. Compiled with -mavx2
    -mfma (see CMakeLists.txt); called only on processors that have both.
*/

#include "VectorCode.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
 #include "GruStepKernel.h"

 #include <immintrin.h>

namespace VectorCode
{
namespace
{
struct Avx2
{
    static constexpr int width = 8;
    static constexpr bool productInOnePart = false;

    using Floats = __m256;
    using Ints = __m256i;
    using Doubles = __m256d;
    using Mask = __m256i;

    static Floats floats (float f) noexcept { return _mm256_set1_ps (f); }
    static Ints ints (std::uint32_t i) noexcept { return _mm256_set1_epi32 (static_cast<int> (i)); }
    static Doubles doubles (double d) noexcept { return _mm256_set1_pd (d); }

    static Floats load (const float* p) noexcept { return _mm256_loadu_ps (p); }
    static void store (float* p, Floats v) noexcept { _mm256_storeu_ps (p, v); }
    static Ints firstLanes (int n) noexcept { return _mm256_cmpgt_epi32 (_mm256_set1_epi32 (n), _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7)); }
    static Floats broadcast (const float* p) noexcept { return _mm256_broadcast_ss (p); }
    static Floats loadFirst (const float* p, int n) noexcept { return _mm256_maskload_ps (p, firstLanes (n)); }
    static void storeFirst (float* p, Floats v, int n) noexcept { _mm256_maskstore_ps (p, firstLanes (n), v); }

    static Floats add (Floats a, Floats b) noexcept { return _mm256_add_ps (a, b); }
    static Floats sub (Floats a, Floats b) noexcept { return _mm256_sub_ps (a, b); }
    static Floats mul (Floats a, Floats b) noexcept { return _mm256_mul_ps (a, b); }
    static Floats div (Floats a, Floats b) noexcept { return _mm256_div_ps (a, b); }
    static Floats bitAnd (Floats a, Floats b) noexcept { return _mm256_and_ps (a, b); }
    static Floats bitOr (Floats a, Floats b) noexcept { return _mm256_or_ps (a, b); }
    static Floats bitXor (Floats a, Floats b) noexcept { return _mm256_xor_ps (a, b); }
    static Ints asInts (Floats a) noexcept { return _mm256_castps_si256 (a); }
    static Floats asFloats (Ints a) noexcept { return _mm256_castsi256_ps (a); }

    static Ints addInts (Ints a, Ints b) noexcept { return _mm256_add_epi32 (a, b); }
    static Ints subInts (Ints a, Ints b) noexcept { return _mm256_sub_epi32 (a, b); }
    static Ints andInts (Ints a, Ints b) noexcept { return _mm256_and_si256 (a, b); }
    template <int n>
    static Ints shiftLeft (Ints a) noexcept
    {
        return _mm256_slli_epi32 (a, n);
    }
    static Ints truncate (Floats a) noexcept { return _mm256_cvttps_epi32 (a); }
    static Floats convert (Ints a) noexcept { return _mm256_cvtepi32_ps (a); }

    static Mask greater (Ints a, Ints b) noexcept { return _mm256_cmpgt_epi32 (a, b); }
    static Mask equal (Ints a, Ints b) noexcept { return _mm256_cmpeq_epi32 (a, b); }
    static Mask either (Mask a, Mask b) noexcept { return _mm256_or_si256 (a, b); }
    static Mask both (Mask a, Mask b) noexcept { return _mm256_and_si256 (a, b); }
    static Ints select (Mask m, Ints a, Ints b) noexcept { return _mm256_blendv_epi8 (b, a, m); }
    static Floats select (Mask m, Floats a, Floats b) noexcept { return _mm256_blendv_ps (b, a, _mm256_castsi256_ps (m)); }
    static int laneBits (Mask m) noexcept { return _mm256_movemask_ps (_mm256_castsi256_ps (m)); }

    static Doubles lowHalf (Floats a) noexcept { return _mm256_cvtps_pd (_mm256_castps256_ps128 (a)); }
    static Doubles highHalf (Floats a) noexcept { return _mm256_cvtps_pd (_mm256_extractf128_ps (a, 1)); }
    static Floats fromHalves (Doubles low, Doubles high) noexcept
    {
        return _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm256_cvtpd_ps (low)), _mm256_cvtpd_ps (high), 1);
    }

    static Doubles roundedToFloat (Doubles a) noexcept { return _mm256_cvtps_pd (_mm256_cvtpd_ps (a)); }

    static Doubles add (Doubles a, Doubles b) noexcept { return _mm256_add_pd (a, b); }
    static Doubles sub (Doubles a, Doubles b) noexcept { return _mm256_sub_pd (a, b); }
    static Doubles mul (Doubles a, Doubles b) noexcept { return _mm256_mul_pd (a, b); }
    static Doubles div (Doubles a, Doubles b) noexcept { return _mm256_div_pd (a, b); }
    static Doubles mulAdd (Doubles a, Doubles b, Doubles c) noexcept { return _mm256_fmadd_pd (a, b, c); }
    static Doubles mulSub (Doubles a, Doubles b, Doubles c) noexcept { return _mm256_fmsub_pd (a, b, c); }

    static Doubles scaleOf (Doubles shifted) noexcept
    {
        using namespace ExactMaths::Kernels::Exp;
        const __m256i k = _mm256_castpd_si256 (shifted);
        const __m256i index = _mm256_and_si256 (k, _mm256_set1_epi64x (tableIndexMask));
        const __m256i entries = _mm256_i64gather_epi64 (reinterpret_cast<const long long*> (table), index, 8);
        return _mm256_castsi256_pd (_mm256_add_epi64 (entries, _mm256_slli_epi64 (k, exponentShift)));
    }
};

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
