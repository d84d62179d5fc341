/*  The exact maths and the network's steps for AVX-512 (the foundation instructions): sixteen
    floats or eight doubles a vector, with the fused multiply-adds of the library's FMA build of
    expf. Compiled with -mavx512f -mfma (see CMakeLists.txt); called only on processors that have
    both. The foundation set has no bitwise operations on floats, so those go through integers.
*/

#include "VectorCode.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
 #include "GruStepKernel.h"

 #include <immintrin.h>

namespace VectorCode
{
namespace
{
struct Avx512
{
    static constexpr int width = 16;
    static constexpr bool productInOnePart = false;

    using Floats = __m512;
    using Ints = __m512i;
    using Doubles = __m512d;
    using Mask = __mmask16;

    static Floats floats (float f) noexcept { return _mm512_set1_ps (f); }
    static Ints ints (std::uint32_t i) noexcept { return _mm512_set1_epi32 (static_cast<int> (i)); }
    static Doubles doubles (double d) noexcept { return _mm512_set1_pd (d); }

    static Floats load (const float* p) noexcept { return _mm512_loadu_ps (p); }
    static void store (float* p, Floats v) noexcept { _mm512_storeu_ps (p, v); }
    static Mask firstLanes (int n) noexcept { return static_cast<Mask> ((1u << n) - 1u); }
    static Floats broadcast (const float* p) noexcept { return _mm512_set1_ps (*p); }
    static Floats loadFirst (const float* p, int n) noexcept { return _mm512_maskz_loadu_ps (firstLanes (n), p); }
    static void storeFirst (float* p, Floats v, int n) noexcept { _mm512_mask_storeu_ps (p, firstLanes (n), v); }

    static Floats add (Floats a, Floats b) noexcept { return _mm512_add_ps (a, b); }
    static Floats sub (Floats a, Floats b) noexcept { return _mm512_sub_ps (a, b); }
    static Floats mul (Floats a, Floats b) noexcept { return _mm512_mul_ps (a, b); }
    static Floats div (Floats a, Floats b) noexcept { return _mm512_div_ps (a, b); }
    static Floats bitAnd (Floats a, Floats b) noexcept { return asFloats (_mm512_and_si512 (asInts (a), asInts (b))); }
    static Floats bitOr (Floats a, Floats b) noexcept { return asFloats (_mm512_or_si512 (asInts (a), asInts (b))); }
    static Floats bitXor (Floats a, Floats b) noexcept { return asFloats (_mm512_xor_si512 (asInts (a), asInts (b))); }
    static Ints asInts (Floats a) noexcept { return _mm512_castps_si512 (a); }
    static Floats asFloats (Ints a) noexcept { return _mm512_castsi512_ps (a); }

    static Ints addInts (Ints a, Ints b) noexcept { return _mm512_add_epi32 (a, b); }
    static Ints subInts (Ints a, Ints b) noexcept { return _mm512_sub_epi32 (a, b); }
    static Ints andInts (Ints a, Ints b) noexcept { return _mm512_and_si512 (a, b); }
    template <int n>
    static Ints shiftLeft (Ints a) noexcept
    {
        return _mm512_slli_epi32 (a, n);
    }
    static Ints truncate (Floats a) noexcept { return _mm512_cvttps_epi32 (a); }
    static Floats convert (Ints a) noexcept { return _mm512_cvtepi32_ps (a); }

    static Mask greater (Ints a, Ints b) noexcept { return _mm512_cmpgt_epi32_mask (a, b); }
    static Mask equal (Ints a, Ints b) noexcept { return _mm512_cmpeq_epi32_mask (a, b); }
    static Mask either (Mask a, Mask b) noexcept { return _mm512_kor (a, b); }
    static Mask both (Mask a, Mask b) noexcept { return _mm512_kand (a, b); }
    static Ints select (Mask m, Ints a, Ints b) noexcept { return _mm512_mask_blend_epi32 (m, b, a); }
    static Floats select (Mask m, Floats a, Floats b) noexcept { return _mm512_mask_blend_ps (m, b, a); }
    static int laneBits (Mask m) noexcept { return static_cast<int> (m); }

    static Doubles lowHalf (Floats a) noexcept { return _mm512_cvtps_pd (_mm512_castps512_ps256 (a)); }
    static Doubles highHalf (Floats a) noexcept
    {
        return _mm512_cvtps_pd (_mm256_castpd_ps (_mm512_extractf64x4_pd (_mm512_castps_pd (a), 1)));
    }
    static Floats fromHalves (Doubles low, Doubles high) noexcept
    {
        const __m512d lowFloats = _mm512_castps_pd (_mm512_castps256_ps512 (_mm512_cvtpd_ps (low)));
        return _mm512_castpd_ps (_mm512_insertf64x4 (lowFloats, _mm256_castps_pd (_mm512_cvtpd_ps (high)), 1));
    }

    static Doubles roundedToFloat (Doubles a) noexcept { return _mm512_cvtps_pd (_mm512_cvtpd_ps (a)); }

    static Doubles add (Doubles a, Doubles b) noexcept { return _mm512_add_pd (a, b); }
    static Doubles sub (Doubles a, Doubles b) noexcept { return _mm512_sub_pd (a, b); }
    static Doubles mul (Doubles a, Doubles b) noexcept { return _mm512_mul_pd (a, b); }
    static Doubles div (Doubles a, Doubles b) noexcept { return _mm512_div_pd (a, b); }
    static Doubles mulAdd (Doubles a, Doubles b, Doubles c) noexcept { return _mm512_fmadd_pd (a, b, c); }
    static Doubles mulSub (Doubles a, Doubles b, Doubles c) noexcept { return _mm512_fmsub_pd (a, b, c); }

    // The whole table fits four registers: two permutes pick from each half, bit 4 of the index
    // between them.
    static Doubles scaleOf (Doubles shifted) noexcept
    {
        using namespace ExactMaths::Kernels::Exp;
        const __m512i k = _mm512_castpd_si512 (shifted);
        const __m512i lower = _mm512_permutex2var_epi64 (_mm512_load_si512 (table), k, _mm512_load_si512 (table + 8));
        const __m512i upper = _mm512_permutex2var_epi64 (_mm512_load_si512 (table + 16), k, _mm512_load_si512 (table + 24));
        const __m512i entries = _mm512_mask_blend_epi64 (_mm512_test_epi64_mask (k, _mm512_set1_epi64 (16)), lower, upper);
        return _mm512_castsi512_pd (_mm512_add_epi64 (entries, _mm512_slli_epi64 (k, exponentShift)));
    }
};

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
