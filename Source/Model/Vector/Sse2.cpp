/*  The exact maths and the network's steps for SSE2, which every x86-64 processor has: four
    floats or two doubles a vector, without fused multiply-adds (as the library's generic build of
    expf). Compiled for the baseline instruction set.
*/

#include "VectorCode.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
 #include "GruStepKernel.h"

 #include <cstring>
 #include <immintrin.h>

namespace VectorCode
{
namespace
{
// Width policy that ExactMathsKernels and GruStep::StepKernels are instantiated with: each member
// wraps one SSE2 intrinsic or a short sequence of them, so the shared templates compile to vectors
// of four floats or two doubles.
struct Sse2
{
    // product() splits its columns into whole vectors of this width plus a remainder: half of the
    // 72 columns, 36, gives nine whole vectors and no remainder.
    static constexpr int width = 4;

    // Sixteen registers hold half of the columns' sums: splitting the product three ways, as the
    // wider sets do, made the step 4 % slower (RADedu24/paths: 334 against 321 ns).
    static constexpr bool productInOnePart = true;

    using Floats = __m128;
    using Ints = __m128i;
    using Doubles = __m128d;
    using Mask = __m128i;

    static Floats floats (float f) noexcept { return _mm_set1_ps (f); }
    static Ints ints (std::uint32_t i) noexcept { return _mm_set1_epi32 (static_cast<int> (i)); }
    static Doubles doubles (double d) noexcept { return _mm_set1_pd (d); }

    static Floats load (const float* p) noexcept { return _mm_loadu_ps (p); }
    static void store (float* p, Floats v) noexcept { _mm_storeu_ps (p, v); }

    static Floats broadcast (const float* p) noexcept { return _mm_load1_ps (p); }
    // Copies only n floats into a zeroed array before loading, so nothing past p + n is read;
    // lanes n to 3 are zero and add nothing to the sums.
    static Floats loadFirst (const float* p, int n) noexcept
    {
        float lanes[width] {};
        std::memcpy (lanes, p, static_cast<size_t> (n) * sizeof (float));
        return _mm_loadu_ps (lanes);
    }

    // Stores all four lanes to a local array and copies back only the first n, so memory past p +
    // n is left untouched.
    static void storeFirst (float* p, Floats v, int n) noexcept
    {
        float lanes[width];
        _mm_storeu_ps (lanes, v);
        std::memcpy (p, lanes, static_cast<size_t> (n) * sizeof (float));
    }

    static Floats add (Floats a, Floats b) noexcept { return _mm_add_ps (a, b); }
    static Floats sub (Floats a, Floats b) noexcept { return _mm_sub_ps (a, b); }
    static Floats mul (Floats a, Floats b) noexcept { return _mm_mul_ps (a, b); }
    static Floats div (Floats a, Floats b) noexcept { return _mm_div_ps (a, b); }
    static Floats min (Floats a, Floats b) noexcept { return _mm_min_ps (a, b); }
    static Floats bitAnd (Floats a, Floats b) noexcept { return _mm_and_ps (a, b); }
    static Floats bitOr (Floats a, Floats b) noexcept { return _mm_or_ps (a, b); }
    static Floats bitXor (Floats a, Floats b) noexcept { return _mm_xor_ps (a, b); }
    static Ints asInts (Floats a) noexcept { return _mm_castps_si128 (a); }
    static Floats asFloats (Ints a) noexcept { return _mm_castsi128_ps (a); }

    static Ints addInts (Ints a, Ints b) noexcept { return _mm_add_epi32 (a, b); }
    static Ints subInts (Ints a, Ints b) noexcept { return _mm_sub_epi32 (a, b); }
    static Ints andInts (Ints a, Ints b) noexcept { return _mm_and_si128 (a, b); }
    // The shift count is a template argument because the intrinsic needs an immediate.
    template <int n>
    static Ints shiftLeft (Ints a) noexcept
    {
        return _mm_slli_epi32 (a, n);
    }
    // Rounds toward zero.
    static Ints truncate (Floats a) noexcept { return _mm_cvttps_epi32 (a); }
    static Floats convert (Ints a) noexcept { return _mm_cvtepi32_ps (a); }

    // Compares the lanes as signed 32-bit integers.
    static Mask greater (Ints a, Ints b) noexcept { return _mm_cmpgt_epi32 (a, b); }
    static Mask equal (Ints a, Ints b) noexcept { return _mm_cmpeq_epi32 (a, b); }
    static Mask either (Mask a, Mask b) noexcept { return _mm_or_si128 (a, b); }
    static Mask both (Mask a, Mask b) noexcept { return _mm_and_si128 (a, b); }
    // SSE2 has no blend, so this is done with bitwise operations: a where a mask lane is all ones,
    // b where it is all zeros. Masks from greater and equal are always one or the other.
    static Ints select (Mask m, Ints a, Ints b) noexcept { return _mm_or_si128 (_mm_and_si128 (m, a), _mm_andnot_si128 (m, b)); }
    static Floats select (Mask m, Floats a, Floats b) noexcept { return asFloats (select (m, asInts (a), asInts (b))); }
    // Bit i of the result is the sign bit of lane i, so the result is 0 to 15.
    static int laneBits (Mask m) noexcept { return _mm_movemask_ps (_mm_castsi128_ps (m)); }

    static Doubles lowHalf (Floats a) noexcept { return _mm_cvtps_pd (a); }
    // movehl moves lanes 2 and 3 down so that they can be widened like the low pair.
    static Doubles highHalf (Floats a) noexcept { return _mm_cvtps_pd (_mm_movehl_ps (a, a)); }
    // Narrows each pair back to floats and joins them in their original lane order, undoing
    // lowHalf and highHalf.
    static Floats fromHalves (Doubles low, Doubles high) noexcept { return _mm_movelh_ps (_mm_cvtpd_ps (low), _mm_cvtpd_ps (high)); }

    // The round trip through float rounds each lane to float precision while keeping it a double.
    static Doubles roundedToFloat (Doubles a) noexcept { return _mm_cvtps_pd (_mm_cvtpd_ps (a)); }

    static Doubles add (Doubles a, Doubles b) noexcept { return _mm_add_pd (a, b); }
    static Doubles sub (Doubles a, Doubles b) noexcept { return _mm_sub_pd (a, b); }
    static Doubles mul (Doubles a, Doubles b) noexcept { return _mm_mul_pd (a, b); }
    static Doubles div (Doubles a, Doubles b) noexcept { return _mm_div_pd (a, b); }
    // A multiply and then an add, rounded twice, since SSE2 has no fused multiply-add.
    static Doubles mulAdd (Doubles a, Doubles b, Doubles c) noexcept { return _mm_add_pd (_mm_mul_pd (a, b), c); }
    static Doubles mulSub (Doubles a, Doubles b, Doubles c) noexcept { return _mm_sub_pd (_mm_mul_pd (a, b), c); }

    // Per 64-bit lane, uses the low bits of the bit pattern as a table index and adds the entry to
    // the bits shifted left by exponentShift, as integers. The two indices are fetched by scalar
    // extraction because SSE2 has no gather. _mm_set_epi64x takes the high lane first.
    static Doubles scaleOf (Doubles shifted) noexcept
    {
        using namespace ExactMaths::Kernels::Exp;
        const __m128i k = _mm_castpd_si128 (shifted);
        const __m128i index = _mm_and_si128 (k, _mm_set1_epi64x (tableIndexMask));
        const __m128i entries = _mm_set_epi64x (table[_mm_cvtsi128_si64 (_mm_unpackhi_epi64 (index, index))], table[_mm_cvtsi128_si64 (index)]);
        return _mm_castsi128_pd (_mm_add_epi64 (entries, _mm_slli_epi64 (k, exponentShift)));
    }
};

using Maths = ExactMaths::Kernels::ExactMathsKernels<Sse2>;
} // namespace

Code sse2() noexcept
{
    // The maths, in the order of ExactMaths::Functions, together with both variants of the steps.
    return { { Maths::exponentials<false>, Maths::hyperbolicTangents, Maths::exponentials<true> },
             GruStep::StepKernels<Sse2>::code() };
}
} // namespace VectorCode
#else
// On other targets every function pointer in the returned Code is null.
VectorCode::Code VectorCode::sse2() noexcept
{
    return {};
}
#endif
