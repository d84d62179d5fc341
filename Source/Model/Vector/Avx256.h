#pragma once

#include "ExactMathsKernels.h"

#include <immintrin.h>

/*  The width policy of the 256-bit instruction sets (eight floats or four doubles a vector, with
    fused multiply-adds as in the library's FMA build of expf), shared by Avx2.cpp and Avx512.cpp.
    They differ only in how lanes are masked, which each gives as Masks: AVX2 keeps a mask in a
    vector, AVX-512 in a mask register. Included only by those files, each compiled with its own
    flags; the anonymous namespace keeps the two builds apart.
*/
namespace VectorCode
{
namespace
{
template <class Masks>
struct Avx256 : Masks
{
    static constexpr int width = 8;
    static constexpr bool productInOnePart = false;

    using Floats = __m256;
    using Ints = __m256i;
    using Doubles = __m256d;

    static Floats floats (float f) noexcept { return _mm256_set1_ps (f); }
    static Ints ints (std::uint32_t i) noexcept { return _mm256_set1_epi32 (static_cast<int> (i)); }
    static Doubles doubles (double d) noexcept { return _mm256_set1_pd (d); }

    static Floats load (const float* p) noexcept { return _mm256_loadu_ps (p); }
    static void store (float* p, Floats v) noexcept { _mm256_storeu_ps (p, v); }
    static Floats broadcast (const float* p) noexcept { return _mm256_broadcast_ss (p); }

    static Floats add (Floats a, Floats b) noexcept { return _mm256_add_ps (a, b); }
    static Floats sub (Floats a, Floats b) noexcept { return _mm256_sub_ps (a, b); }
    static Floats mul (Floats a, Floats b) noexcept { return _mm256_mul_ps (a, b); }
    static Floats div (Floats a, Floats b) noexcept { return _mm256_div_ps (a, b); }
    static Floats min (Floats a, Floats b) noexcept { return _mm256_min_ps (a, b); }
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
} // namespace
} // namespace VectorCode
