#include "ExactMaths.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
 #include <immintrin.h>
 #define QUILMA_EXACT_MATHS_X86 1
#else
 #define QUILMA_EXACT_MATHS_X86 0
#endif

// Every operation below must round exactly where the library's does: this file is compiled without
// contraction of multiplications and additions into fused multiply-adds (-ffp-contract=off), and the
// fused ones the library's FMA build has are written out as such.

namespace ExactMaths
{
namespace
{
std::uint32_t bitsOf (float f) noexcept
{
    std::uint32_t b;
    std::memcpy (&b, &f, sizeof (b));
    return b;
}

float floatFromBits (std::uint32_t b) noexcept
{
    float f;
    std::memcpy (&f, &b, sizeof (f));
    return f;
}

constexpr std::uint32_t signBit = 0x80000000u;
constexpr std::uint32_t magnitudeBits = 0x7fffffffu;

/*  expf (x): x = (k + r) ln2 / 32 with an integer k and |r| <= 1/2, so that
    exp (x) = 2^(k / 32) * 2^(r / 32). The first factor is a table entry with k / 32 added to its
    exponent, the second a cubic in r. Everything is in double precision; the product is rounded
    to float once, at the end.
*/
namespace Exp
{
constexpr double tableSize = 32.0;
constexpr std::int64_t tableIndexMask = 31;
constexpr int exponentShift = 52 - 5; // adds k / 32 to the exponent of an entry, k % 32 being its index

// 32 / ln 2.
constexpr double scaledInverseLn2 = 0x1.71547652b82fep+0 * tableSize;

// Adding 1.5 * 2^52 to a double of magnitude below 2^51 rounds it to an integer (ties to even),
// which then sits in the low bits of the sum; subtracting it again gives the integer as a double.
constexpr double roundingShift = 0x1.8p+52;

// 2^(r / 32) ~ 1 + c2 r + c1 r^2 + c0 r^3.
constexpr double c0 = 0x1.c6af84b912394p-5 / (tableSize * tableSize * tableSize);
constexpr double c1 = 0x1.ebfce50fac4f3p-3 / (tableSize * tableSize);
constexpr double c2 = 0x1.62e42ff0c52d6p-1 / tableSize;

// The bits of 2^(i / 32), rounded to double, minus i << exponentShift, so that adding k << exponentShift
// for k = 32 q + i gives 2^(k / 32).
alignas (64) constexpr std::int64_t table[32] = {
    0x3ff0000000000000, 0x3fefd9b0d3158574, 0x3fefb5586cf9890f, 0x3fef9301d0125b51,
    0x3fef72b83c7d517b, 0x3fef54873168b9aa, 0x3fef387a6e756238, 0x3fef1e9df51fdee1,
    0x3fef06fe0a31b715, 0x3feef1a7373aa9cb, 0x3feedea64c123422, 0x3feece086061892d,
    0x3feebfdad5362a27, 0x3feeb42b569d4f82, 0x3feeab07dd485429, 0x3feea47eb03a5585,
    0x3feea09e667f3bcd, 0x3fee9f75e8ec5f74, 0x3feea11473eb0187, 0x3feea589994cce13,
    0x3feeace5422aa0db, 0x3feeb737b0cdc5e5, 0x3feec49182a3f090, 0x3feed503b23e255d,
    0x3feee89f995ad3ad, 0x3feeff76f2fb5e47, 0x3fef199bdd85529c, 0x3fef3720dcef9069,
    0x3fef5818dcfba487, 0x3fef7c97337b9b5f, 0x3fefa4afa2a490da, 0x3fefd0765b6e4540
};

// From |x| = 88 on (and for infinities and NaN) the library takes branches of its own for overflow
// and underflow; such inputs go to the library.
constexpr std::uint32_t firstLibraryMagnitude = 0x42b00000u;

// The library chooses at load between a build with fused multiply-adds and one without. The two
// differ on these two inputs only, by one unit in the last place; they go to the library, so the
// vector code agrees with whichever build it chose.
constexpr std::uint32_t buildDependentInputs[] = { 0x4202422fu, 0xc27c65d9u };
} // namespace Exp

/*  tanhf (x), for 2^-55 <= |x| < 22: with t = expm1 (2|x|), tanh |x| = 1 - 2 / (t + 2) from |x| = 1
    on; below, with t = expm1 (-2|x|), tanh |x| = -t / (t + 2). The sign of x is put back at the end.
    Everything is in single precision.
*/
namespace Tanh
{
constexpr std::uint32_t saturatedMagnitude = 0x41b00000u;  // 22: from here on tanh is +-1
constexpr std::uint32_t firstExpm1Magnitude = 0x24000000u; // 2^-55: below, tanh (x) is x (1 + x)
constexpr std::uint32_t oneMagnitude = 0x3f800000u;        // 1: from here on the first formula
constexpr std::uint32_t infinityMagnitude = 0x7f800000u;   // infinities and NaN go to the library
} // namespace Tanh

/*  expm1f (a) for the arguments tanh gives it: 2 <= a < 44 and -2 < a < 0.
    a = k ln2 + x with an integer k and |x| <= ln2 / 2, the reduction carried in two parts
    (hi - lo, with the rounding error c), so that expm1 (a) = 2^k (expm1 (x) + 1) - 1, with
    expm1 (x) from a rational approximation in x^2 / 2 whose numerator is the polynomial in q1...q5.
*/
namespace Expm1
{
constexpr std::uint32_t halfLn2Magnitude = 0x3eb17218u;        // up to ln2 / 2: no reduction, k = 0
constexpr std::uint32_t threeHalvesLn2Magnitude = 0x3f851592u; // below 1.5 ln2: k = +-1
constexpr std::uint32_t tinyMagnitude = 0x33000000u;           // below 2^-25, expm1 (a) is a

constexpr float ln2Hi = 0x1.62e3p-1f;    // ln 2 to 16 bits, so that k ln2Hi is exact for the k used here
constexpr float ln2Lo = 0x1.2fefa2p-17f; // ln 2 - ln2Hi
constexpr float inverseLn2 = 0x1.715476p+0f;

constexpr float q1 = -0x1.111112p-5f;
constexpr float q2 = 0x1.a01a02p-10f;
constexpr float q3 = -0x1.4ce19ap-14f;
constexpr float q4 = 0x1.0cfca8p-18f;
constexpr float q5 = -0x1.afdb76p-23f;

// The three ways of putting 2^k back: by k (below 23, from 23 to 56, the rest).
constexpr int lastSmallK = 22;
constexpr int lastMiddleK = 56;
constexpr int exponentShift = 23;
constexpr int exponentBias = 127;
} // namespace Expm1

/*  Where the network's tanh arguments nearly all lie: 2^-26 <= |x| <= ln2 / 4, where expm1 (-2|x|)
    is neither tiny nor reduced and comes straight from the rational approximation. Vectors made of
    such inputs only take that branch and skip the selection among the others.
*/
namespace TanhNearZero
{
constexpr std::uint32_t halving = 1u << 23; // subtracted from the bits of a normal float, halves it
constexpr std::uint32_t firstMagnitude = Expm1::tinyMagnitude - halving;
constexpr std::uint32_t lastMagnitude = Expm1::halfLn2Magnitude - halving;
} // namespace TanhNearZero

//==============================================================================
float sigmoidOfExponential (float e) noexcept
{
    return static_cast<float> (1.0 / (1.0 + static_cast<double> (e)));
}

void libraryExponentials (const float* x, float* out, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        out[i] = ::expf (x[i]);
}

void libraryHyperbolicTangents (const float* x, float* out, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        out[i] = ::tanhf (x[i]);
}

void librarySigmoids (const float* v, float* out, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        out[i] = sigmoidOfExponential (::expf (-v[i]));
}

#if QUILMA_EXACT_MATHS_X86
// The library calls for the inputs the vector code does not cover; with sigmoid, x holds the v of
// sigmoids rather than the arguments of the exponentials.
template <bool sigmoid>
void exponentialsLeftToTheLibrary (const float* x, float* out, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        const float v = sigmoid ? -x[i] : x[i];
        const auto bits = bitsOf (v);

        if ((bits & magnitudeBits) >= Exp::firstLibraryMagnitude || bits == Exp::buildDependentInputs[0] || bits == Exp::buildDependentInputs[1])
            out[i] = sigmoid ? sigmoidOfExponential (::expf (v)) : ::expf (v);
    }
}

void hyperbolicTangentsLeftToTheLibrary (const float* x, float* out, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        if ((bitsOf (x[i]) & magnitudeBits) >= Tanh::infinityMagnitude)
            out[i] = ::tanhf (x[i]);
}

//==============================================================================
// SSE2: the library's generic build, two doubles or four floats at a time.

inline __m128 selectSse2 (__m128i mask, __m128 ifTrue, __m128 ifFalse) noexcept
{
    const __m128 m = _mm_castsi128_ps (mask);
    return _mm_or_ps (_mm_and_ps (m, ifTrue), _mm_andnot_ps (m, ifFalse));
}

inline __m128i selectSse2 (__m128i mask, __m128i ifTrue, __m128i ifFalse) noexcept
{
    return _mm_or_si128 (_mm_and_si128 (mask, ifTrue), _mm_andnot_si128 (mask, ifFalse));
}

inline __m128i int32sSse2 (std::uint32_t value) noexcept
{
    return _mm_set1_epi32 (static_cast<int> (value));
}

/** Lanes the vector code leaves to the library. */
inline __m128i expLibraryLanesSse2 (__m128 x) noexcept
{
    const __m128i bits = _mm_castps_si128 (x);
    const __m128i magnitude = _mm_and_si128 (bits, int32sSse2 (magnitudeBits));
    const __m128i outside = _mm_cmpgt_epi32 (magnitude, int32sSse2 (Exp::firstLibraryMagnitude - 1));
    const __m128i special = _mm_or_si128 (_mm_cmpeq_epi32 (bits, int32sSse2 (Exp::buildDependentInputs[0])),
                                          _mm_cmpeq_epi32 (bits, int32sSse2 (Exp::buildDependentInputs[1])));
    return _mm_or_si128 (outside, special);
}

inline __m128d expTwoSse2 (__m128d xd) noexcept
{
    const __m128d shift = _mm_set1_pd (Exp::roundingShift);
    const __m128d z = _mm_mul_pd (_mm_set1_pd (Exp::scaledInverseLn2), xd);
    const __m128d shifted = _mm_add_pd (z, shift);
    const __m128d r = _mm_sub_pd (z, _mm_sub_pd (shifted, shift));

    const __m128i k = _mm_castpd_si128 (shifted);
    const __m128i index = _mm_and_si128 (k, _mm_set1_epi64x (Exp::tableIndexMask));
    const auto low = _mm_cvtsi128_si64 (index);
    const auto high = _mm_cvtsi128_si64 (_mm_unpackhi_epi64 (index, index));
    const __m128i entries = _mm_set_epi64x (Exp::table[high], Exp::table[low]);
    const __m128d scale = _mm_castsi128_pd (_mm_add_epi64 (entries, _mm_slli_epi64 (k, Exp::exponentShift)));

    const __m128d cubicAndSquare = _mm_add_pd (_mm_mul_pd (_mm_set1_pd (Exp::c0), r), _mm_set1_pd (Exp::c1));
    const __m128d linear = _mm_add_pd (_mm_mul_pd (_mm_set1_pd (Exp::c2), r), _mm_set1_pd (1.0));
    const __m128d poly = _mm_add_pd (_mm_mul_pd (cubicAndSquare, _mm_mul_pd (r, r)), linear);
    return _mm_mul_pd (poly, scale);
}

/** expf of four floats; with sigmoid, 1 / (1 + e) of each exponential e instead. */
template <bool sigmoid>
inline __m128 expFourSse2 (__m128 x) noexcept
{
    const __m128d one = _mm_set1_pd (1.0);
    __m128 low = _mm_cvtpd_ps (expTwoSse2 (_mm_cvtps_pd (x)));
    __m128 high = _mm_cvtpd_ps (expTwoSse2 (_mm_cvtps_pd (_mm_movehl_ps (x, x))));

    if (sigmoid)
    {
        low = _mm_cvtpd_ps (_mm_div_pd (one, _mm_add_pd (one, _mm_cvtps_pd (low))));
        high = _mm_cvtpd_ps (_mm_div_pd (one, _mm_add_pd (one, _mm_cvtps_pd (high))));
    }

    return _mm_movelh_ps (low, high);
}

/** The correction term of expm1 (x) for |x| <= ln2 / 2, from the rational approximation;
    hfx = x / 2, hxs = x hfx. */
inline __m128 expm1CorrectionSse2 (__m128 x, __m128 hfx, __m128 hxs) noexcept
{
    using namespace Expm1;

    __m128 p = _mm_add_ps (_mm_mul_ps (hxs, _mm_set1_ps (q5)), _mm_set1_ps (q4));
    p = _mm_add_ps (_mm_mul_ps (hxs, p), _mm_set1_ps (q3));
    p = _mm_add_ps (_mm_mul_ps (hxs, p), _mm_set1_ps (q2));
    p = _mm_add_ps (_mm_mul_ps (hxs, p), _mm_set1_ps (q1));
    const __m128 r1 = _mm_add_ps (_mm_set1_ps (1.0f), _mm_mul_ps (hxs, p));
    const __m128 t = _mm_sub_ps (_mm_set1_ps (3.0f), _mm_mul_ps (r1, hfx));
    return _mm_mul_ps (hxs, _mm_div_ps (_mm_sub_ps (r1, t), _mm_sub_ps (_mm_set1_ps (6.0f), _mm_mul_ps (x, t))));
}

inline __m128 expm1ForTanhSse2 (__m128 tinyOrNot) noexcept
{
    using namespace Expm1;

    // Where expm1 (a) is a itself (|a| < 2^-25), the rest works on 1 instead, which keeps the
    // discarded lanes free of subnormal numbers (slow on many processors).
    const __m128 one = _mm_set1_ps (1.0f);
    const __m128 half = _mm_set1_ps (0.5f);
    const __m128i tiny = _mm_cmpgt_epi32 (int32sSse2 (tinyMagnitude), _mm_and_si128 (_mm_castps_si128 (tinyOrNot), int32sSse2 (magnitudeBits)));
    const __m128 tinyMask = _mm_castsi128_ps (tiny);
    const __m128 a = _mm_or_ps (_mm_andnot_ps (tinyMask, tinyOrNot), _mm_and_ps (tinyMask, one));
    const __m128i aBits = _mm_castps_si128 (a);
    const __m128i magnitude = _mm_and_si128 (aBits, int32sSse2 (magnitudeBits));
    const __m128 signOfA = _mm_castsi128_ps (_mm_and_si128 (aBits, int32sSse2 (signBit)));

    const __m128i rounded = _mm_cvttps_epi32 (_mm_add_ps (_mm_mul_ps (_mm_set1_ps (inverseLn2), a), _mm_or_ps (half, signOfA)));
    const __m128i plusOrMinusOne = _mm_or_si128 (_mm_srai_epi32 (aBits, 31), _mm_set1_epi32 (1));
    const __m128i nearOne = _mm_cmpgt_epi32 (int32sSse2 (threeHalvesLn2Magnitude), magnitude);
    const __m128i reduced = _mm_cmpgt_epi32 (magnitude, int32sSse2 (halfLn2Magnitude));
    const __m128i k = _mm_and_si128 (reduced, selectSse2 (nearOne, plusOrMinusOne, rounded));

    const __m128 kf = _mm_cvtepi32_ps (k);
    const __m128 hi = _mm_sub_ps (a, _mm_mul_ps (kf, _mm_set1_ps (ln2Hi)));
    const __m128 lo = _mm_mul_ps (kf, _mm_set1_ps (ln2Lo));
    const __m128 x = _mm_sub_ps (hi, lo);
    const __m128 c = _mm_sub_ps (_mm_sub_ps (hi, x), lo);

    const __m128 hfx = _mm_mul_ps (half, x);
    const __m128 hxs = _mm_mul_ps (x, hfx);
    const __m128 e = expm1CorrectionSse2 (x, hfx, hxs);

    // k = 0, k = -1 and the tiny a take results of their own.
    const __m128i kMinusOne = _mm_cmpeq_epi32 (k, _mm_set1_epi32 (-1));
    const __m128 unreduced = _mm_sub_ps (x, _mm_sub_ps (_mm_mul_ps (x, e), hxs));
    const __m128 ec = _mm_sub_ps (_mm_sub_ps (_mm_mul_ps (x, _mm_sub_ps (e, c)), c), hxs);
    const __m128 halved = _mm_sub_ps (_mm_mul_ps (half, _mm_sub_ps (x, ec)), half);
    const __m128 unscaledResult = selectSse2 (tiny, tinyOrNot, selectSse2 (kMinusOne, halved, unreduced));

    // Otherwise 2^k (1 + x - ec), formed so that it rounds as the library does for each range of k:
    // (1 - 2^-k) - (ec - x) for k from 2 to 22, (x - (ec + 2^-k)) + 1 from 23 to 56, else 1 - (ec - x)
    // and, after scaling, minus 1.
    const __m128 twoToMinusK = _mm_castsi128_ps (_mm_slli_epi32 (_mm_sub_epi32 (_mm_set1_epi32 (exponentBias), k), exponentShift));
    const __m128i smallK = _mm_and_si128 (_mm_cmpgt_epi32 (k, _mm_set1_epi32 (1)), _mm_cmpgt_epi32 (_mm_set1_epi32 (lastSmallK + 1), k));
    const __m128i middleK = _mm_and_si128 (_mm_cmpgt_epi32 (k, _mm_set1_epi32 (lastSmallK)), _mm_cmpgt_epi32 (_mm_set1_epi32 (lastMiddleK + 1), k));
    const __m128 minuend = selectSse2 (smallK, _mm_sub_ps (one, twoToMinusK), one);
    const __m128 unscaled = selectSse2 (middleK, _mm_add_ps (_mm_sub_ps (x, _mm_add_ps (ec, twoToMinusK)), one),
                                        _mm_sub_ps (minuend, _mm_sub_ps (ec, x)));
    const __m128 scaled = _mm_castsi128_ps (_mm_add_epi32 (_mm_castps_si128 (unscaled), _mm_slli_epi32 (k, exponentShift)));
    const __m128 scaledResult = selectSse2 (_mm_or_si128 (smallK, middleK), scaled, _mm_sub_ps (scaled, one));

    const __m128i kZero = _mm_cmpeq_epi32 (k, _mm_setzero_si128());
    return selectSse2 (_mm_or_si128 (_mm_or_si128 (kZero, kMinusOne), tiny), unscaledResult, scaledResult);
}

/** tanh; lanes with infinities or NaN are left to the library. */
inline __m128 tanhFourSse2 (__m128 x) noexcept
{
    using namespace Tanh;

    const __m128 one = _mm_set1_ps (1.0f);
    const __m128 two = _mm_set1_ps (2.0f);
    const __m128i bits = _mm_castps_si128 (x);
    const __m128i magnitude = _mm_and_si128 (bits, int32sSse2 (magnitudeBits));
    const __m128 sign = _mm_castsi128_ps (_mm_and_si128 (bits, int32sSse2 (signBit)));
    const __m128 negation = _mm_castsi128_ps (int32sSse2 (signBit));

    // Below 2^-55 tanh (x) is x (1 + x), from 22 on it is +-1; such lanes work on 1 instead, which
    // keeps expm1 in range and free of subnormal numbers (slow on many processors).
    const __m128i saturated = _mm_cmpgt_epi32 (magnitude, int32sSse2 (saturatedMagnitude - 1));
    const __m128i tiny = _mm_cmpgt_epi32 (int32sSse2 (firstExpm1Magnitude), magnitude);
    const __m128i special = _mm_or_si128 (saturated, tiny);
    const __m128 specialResult = selectSse2 (tiny, _mm_mul_ps (x, _mm_add_ps (one, x)), _mm_or_ps (one, sign));
    const __m128 absX = selectSse2 (special, one, _mm_castsi128_ps (magnitude));

    // t = expm1 (2|x|) from 1 on, expm1 (-2|x|) below.
    const __m128i large = _mm_cmpgt_epi32 (magnitude, int32sSse2 (oneMagnitude - 1));
    const __m128 negateBelowOne = _mm_andnot_ps (_mm_castsi128_ps (large), negation);
    const __m128 t = expm1ForTanhSse2 (_mm_xor_ps (_mm_add_ps (absX, absX), negateBelowOne));
    const __m128 quotient = _mm_div_ps (selectSse2 (large, two, _mm_xor_ps (t, negation)), _mm_add_ps (t, two));
    const __m128 z = selectSse2 (large, _mm_sub_ps (one, quotient), quotient);
    return selectSse2 (special, specialResult, _mm_xor_ps (z, sign));
}

/** tanh where every lane lies in the TanhNearZero range: -t / (t + 2) with t = expm1 (-2|x|)
    unreduced, then the sign of x. */
inline __m128 tanhNearZeroFourSse2 (__m128 x, __m128i magnitude) noexcept
{
    const __m128 negation = _mm_castsi128_ps (int32sSse2 (signBit));
    const __m128 absX = _mm_castsi128_ps (magnitude);
    const __m128 a = _mm_xor_ps (_mm_add_ps (absX, absX), negation);
    const __m128 hfx = _mm_mul_ps (_mm_set1_ps (0.5f), a);
    const __m128 hxs = _mm_mul_ps (a, hfx);
    const __m128 t = _mm_sub_ps (a, _mm_sub_ps (_mm_mul_ps (a, expm1CorrectionSse2 (a, hfx, hxs)), hxs));
    const __m128 z = _mm_div_ps (_mm_xor_ps (t, negation), _mm_add_ps (t, _mm_set1_ps (2.0f)));
    return _mm_xor_ps (z, _mm_xor_ps (x, absX));
}

inline bool allNearZeroSse2 (__m128i magnitude) noexcept
{
    const __m128i outside = _mm_or_si128 (_mm_cmpgt_epi32 (int32sSse2 (TanhNearZero::firstMagnitude), magnitude),
                                          _mm_cmpgt_epi32 (magnitude, int32sSse2 (TanhNearZero::lastMagnitude)));
    return _mm_movemask_epi8 (outside) == 0;
}

inline __m128i tanhLibraryLanesSse2 (__m128 x) noexcept
{
    const __m128i magnitude = _mm_and_si128 (_mm_castps_si128 (x), int32sSse2 (magnitudeBits));
    return _mm_cmpgt_epi32 (magnitude, int32sSse2 (Tanh::infinityMagnitude - 1));
}

/*  The drivers: whole vectors straight from the arrays, then a zero-padded copy of the rest. Lanes
    the vector code leaves to the library are done again afterwards, rarely enough that keeping the
    library calls out of the vector loop matters more. The exponentials compute such lanes from
    their own values, to no use but harmlessly (the table index is masked), so that the step's
    arguments do not wait for the test; the tanh values, whose general code is out of line anyway,
    from zero. With sigmoid, the exponentials are those of -x, and out receives 1 / (1 + e) instead. */
template <bool sigmoid>
__attribute__ ((always_inline)) inline int exponentialsFourSse2 (const float* x, float* out) noexcept
{
    const __m128 v = _mm_xor_ps (_mm_loadu_ps (x), _mm_castsi128_ps (int32sSse2 (sigmoid ? signBit : 0u)));
    const __m128i library = expLibraryLanesSse2 (v);
    _mm_storeu_ps (out, expFourSse2<sigmoid> (v));
    return _mm_movemask_ps (_mm_castsi128_ps (library));
}

__attribute__ ((always_inline)) inline int hyperbolicTangentsFourSse2 (const float* x, float* out) noexcept
{
    const __m128 v = _mm_loadu_ps (x);
    const __m128i magnitude = _mm_and_si128 (_mm_castps_si128 (v), int32sSse2 (magnitudeBits));

    if (allNearZeroSse2 (magnitude))
    {
        _mm_storeu_ps (out, tanhNearZeroFourSse2 (v, magnitude));
        return 0;
    }

    const __m128i library = tanhLibraryLanesSse2 (v);
    _mm_storeu_ps (out, tanhFourSse2 (_mm_andnot_ps (_mm_castsi128_ps (library), v)));
    return _mm_movemask_ps (_mm_castsi128_ps (library));
}

template <bool sigmoid>
void exponentialsSse2 (const float* x, float* out, int count) noexcept
{
    int library = 0, i = 0;

    for (; i + 4 <= count; i += 4)
        library |= exponentialsFourSse2<sigmoid> (x + i, out + i);

    if (i < count)
    {
        float rest[4] {};
        std::memcpy (rest, x + i, static_cast<size_t> (count - i) * sizeof (float));
        library |= exponentialsFourSse2<sigmoid> (rest, rest);
        std::memcpy (out + i, rest, static_cast<size_t> (count - i) * sizeof (float));
    }

    if (library != 0)
        exponentialsLeftToTheLibrary<sigmoid> (x, out, count);
}

void hyperbolicTangentsSse2 (const float* x, float* out, int count) noexcept
{
    int library = 0, i = 0;

    for (; i + 4 <= count; i += 4)
        library |= hyperbolicTangentsFourSse2 (x + i, out + i);

    if (i < count)
    {
        float rest[4] {};
        std::memcpy (rest, x + i, static_cast<size_t> (count - i) * sizeof (float));
        library |= hyperbolicTangentsFourSse2 (rest, rest);
        std::memcpy (out + i, rest, static_cast<size_t> (count - i) * sizeof (float));
    }

    if (library != 0)
        hyperbolicTangentsLeftToTheLibrary (x, out, count);
}

//==============================================================================
// AVX2: the library's FMA build, four doubles or eight floats at a time. tanhf has one build
// only, without fused operations, so its code is the SSE2 code on wider vectors.

 #define QUILMA_AVX2 __attribute__ ((target ("avx2,fma")))

QUILMA_AVX2 inline __m256 selectAvx2 (__m256i mask, __m256 ifTrue, __m256 ifFalse) noexcept
{
    return _mm256_blendv_ps (ifFalse, ifTrue, _mm256_castsi256_ps (mask));
}

QUILMA_AVX2 inline __m256i selectAvx2 (__m256i mask, __m256i ifTrue, __m256i ifFalse) noexcept
{
    return _mm256_blendv_epi8 (ifFalse, ifTrue, mask);
}

QUILMA_AVX2 inline __m256i int32sAvx2 (std::uint32_t value) noexcept
{
    return _mm256_set1_epi32 (static_cast<int> (value));
}

QUILMA_AVX2 inline __m256i expLibraryLanesAvx2 (__m256 x) noexcept
{
    const __m256i bits = _mm256_castps_si256 (x);
    const __m256i magnitude = _mm256_and_si256 (bits, int32sAvx2 (magnitudeBits));
    const __m256i outside = _mm256_cmpgt_epi32 (magnitude, int32sAvx2 (Exp::firstLibraryMagnitude - 1));
    const __m256i special = _mm256_or_si256 (_mm256_cmpeq_epi32 (bits, int32sAvx2 (Exp::buildDependentInputs[0])),
                                             _mm256_cmpeq_epi32 (bits, int32sAvx2 (Exp::buildDependentInputs[1])));
    return _mm256_or_si256 (outside, special);
}

QUILMA_AVX2 inline __m256d expFourAvx2 (__m256d xd) noexcept
{
    const __m256d shift = _mm256_set1_pd (Exp::roundingShift);
    const __m256d inverseLn2 = _mm256_set1_pd (Exp::scaledInverseLn2);
    const __m256d shifted = _mm256_fmadd_pd (inverseLn2, xd, shift);
    const __m256d r = _mm256_fmsub_pd (inverseLn2, xd, _mm256_sub_pd (shifted, shift));

    const __m256i k = _mm256_castpd_si256 (shifted);
    const __m256i index = _mm256_and_si256 (k, _mm256_set1_epi64x (Exp::tableIndexMask));
    const __m256i entries = _mm256_i64gather_epi64 (reinterpret_cast<const long long*> (Exp::table), index, 8);
    const __m256d scale = _mm256_castsi256_pd (_mm256_add_epi64 (entries, _mm256_slli_epi64 (k, Exp::exponentShift)));

    const __m256d cubicAndSquare = _mm256_fmadd_pd (_mm256_set1_pd (Exp::c0), r, _mm256_set1_pd (Exp::c1));
    const __m256d linear = _mm256_fmadd_pd (r, _mm256_set1_pd (Exp::c2), _mm256_set1_pd (1.0));
    const __m256d poly = _mm256_fmadd_pd (cubicAndSquare, _mm256_mul_pd (r, r), linear);
    return _mm256_mul_pd (poly, scale);
}

template <bool sigmoid>
QUILMA_AVX2 inline __m256 expEightAvx2 (__m256 x) noexcept
{
    const __m256d one = _mm256_set1_pd (1.0);
    __m128 low = _mm256_cvtpd_ps (expFourAvx2 (_mm256_cvtps_pd (_mm256_castps256_ps128 (x))));
    __m128 high = _mm256_cvtpd_ps (expFourAvx2 (_mm256_cvtps_pd (_mm256_extractf128_ps (x, 1))));

    if (sigmoid)
    {
        low = _mm256_cvtpd_ps (_mm256_div_pd (one, _mm256_add_pd (one, _mm256_cvtps_pd (low))));
        high = _mm256_cvtpd_ps (_mm256_div_pd (one, _mm256_add_pd (one, _mm256_cvtps_pd (high))));
    }

    return _mm256_insertf128_ps (_mm256_castps128_ps256 (low), high, 1);
}

QUILMA_AVX2 inline __m256 expm1CorrectionAvx2 (__m256 x, __m256 hfx, __m256 hxs) noexcept
{
    using namespace Expm1;

    __m256 p = _mm256_add_ps (_mm256_mul_ps (hxs, _mm256_set1_ps (q5)), _mm256_set1_ps (q4));
    p = _mm256_add_ps (_mm256_mul_ps (hxs, p), _mm256_set1_ps (q3));
    p = _mm256_add_ps (_mm256_mul_ps (hxs, p), _mm256_set1_ps (q2));
    p = _mm256_add_ps (_mm256_mul_ps (hxs, p), _mm256_set1_ps (q1));
    const __m256 r1 = _mm256_add_ps (_mm256_set1_ps (1.0f), _mm256_mul_ps (hxs, p));
    const __m256 t = _mm256_sub_ps (_mm256_set1_ps (3.0f), _mm256_mul_ps (r1, hfx));
    return _mm256_mul_ps (hxs, _mm256_div_ps (_mm256_sub_ps (r1, t), _mm256_sub_ps (_mm256_set1_ps (6.0f), _mm256_mul_ps (x, t))));
}

QUILMA_AVX2 inline __m256 expm1ForTanhAvx2 (__m256 tinyOrNot) noexcept
{
    using namespace Expm1;

    // Where expm1 (a) is a itself (|a| < 2^-25), the rest works on 1 instead, which keeps the
    // discarded lanes free of subnormal numbers (slow on many processors).
    const __m256 one = _mm256_set1_ps (1.0f);
    const __m256 half = _mm256_set1_ps (0.5f);
    const __m256i tiny = _mm256_cmpgt_epi32 (int32sAvx2 (tinyMagnitude), _mm256_and_si256 (_mm256_castps_si256 (tinyOrNot), int32sAvx2 (magnitudeBits)));
    const __m256 tinyMask = _mm256_castsi256_ps (tiny);
    const __m256 a = _mm256_or_ps (_mm256_andnot_ps (tinyMask, tinyOrNot), _mm256_and_ps (tinyMask, one));
    const __m256i aBits = _mm256_castps_si256 (a);
    const __m256i magnitude = _mm256_and_si256 (aBits, int32sAvx2 (magnitudeBits));
    const __m256 signOfA = _mm256_castsi256_ps (_mm256_and_si256 (aBits, int32sAvx2 (signBit)));

    const __m256i rounded = _mm256_cvttps_epi32 (_mm256_add_ps (_mm256_mul_ps (_mm256_set1_ps (inverseLn2), a), _mm256_or_ps (half, signOfA)));
    const __m256i plusOrMinusOne = _mm256_or_si256 (_mm256_srai_epi32 (aBits, 31), _mm256_set1_epi32 (1));
    const __m256i nearOne = _mm256_cmpgt_epi32 (int32sAvx2 (threeHalvesLn2Magnitude), magnitude);
    const __m256i reduced = _mm256_cmpgt_epi32 (magnitude, int32sAvx2 (halfLn2Magnitude));
    const __m256i k = _mm256_and_si256 (reduced, selectAvx2 (nearOne, plusOrMinusOne, rounded));

    const __m256 kf = _mm256_cvtepi32_ps (k);
    const __m256 hi = _mm256_sub_ps (a, _mm256_mul_ps (kf, _mm256_set1_ps (ln2Hi)));
    const __m256 lo = _mm256_mul_ps (kf, _mm256_set1_ps (ln2Lo));
    const __m256 x = _mm256_sub_ps (hi, lo);
    const __m256 c = _mm256_sub_ps (_mm256_sub_ps (hi, x), lo);

    const __m256 hfx = _mm256_mul_ps (half, x);
    const __m256 hxs = _mm256_mul_ps (x, hfx);
    const __m256 e = expm1CorrectionAvx2 (x, hfx, hxs);

    // k = 0, k = -1 and the tiny a take results of their own.
    const __m256i kMinusOne = _mm256_cmpeq_epi32 (k, _mm256_set1_epi32 (-1));
    const __m256 unreduced = _mm256_sub_ps (x, _mm256_sub_ps (_mm256_mul_ps (x, e), hxs));
    const __m256 ec = _mm256_sub_ps (_mm256_sub_ps (_mm256_mul_ps (x, _mm256_sub_ps (e, c)), c), hxs);
    const __m256 halved = _mm256_sub_ps (_mm256_mul_ps (half, _mm256_sub_ps (x, ec)), half);
    const __m256 unscaledResult = selectAvx2 (tiny, tinyOrNot, selectAvx2 (kMinusOne, halved, unreduced));

    // Otherwise 2^k (1 + x - ec), formed so that it rounds as the library does for each range of k:
    // (1 - 2^-k) - (ec - x) for k from 2 to 22, (x - (ec + 2^-k)) + 1 from 23 to 56, else 1 - (ec - x)
    // and, after scaling, minus 1.
    const __m256 twoToMinusK = _mm256_castsi256_ps (_mm256_slli_epi32 (_mm256_sub_epi32 (_mm256_set1_epi32 (exponentBias), k), exponentShift));
    const __m256i smallK = _mm256_and_si256 (_mm256_cmpgt_epi32 (k, _mm256_set1_epi32 (1)), _mm256_cmpgt_epi32 (_mm256_set1_epi32 (lastSmallK + 1), k));
    const __m256i middleK = _mm256_and_si256 (_mm256_cmpgt_epi32 (k, _mm256_set1_epi32 (lastSmallK)), _mm256_cmpgt_epi32 (_mm256_set1_epi32 (lastMiddleK + 1), k));
    const __m256 minuend = selectAvx2 (smallK, _mm256_sub_ps (one, twoToMinusK), one);
    const __m256 unscaled = selectAvx2 (middleK, _mm256_add_ps (_mm256_sub_ps (x, _mm256_add_ps (ec, twoToMinusK)), one),
                                        _mm256_sub_ps (minuend, _mm256_sub_ps (ec, x)));
    const __m256 scaled = _mm256_castsi256_ps (_mm256_add_epi32 (_mm256_castps_si256 (unscaled), _mm256_slli_epi32 (k, exponentShift)));
    const __m256 scaledResult = selectAvx2 (_mm256_or_si256 (smallK, middleK), scaled, _mm256_sub_ps (scaled, one));

    const __m256i kZero = _mm256_cmpeq_epi32 (k, _mm256_setzero_si256());
    return selectAvx2 (_mm256_or_si256 (_mm256_or_si256 (kZero, kMinusOne), tiny), unscaledResult, scaledResult);
}

/** tanh; lanes with infinities or NaN are left to the library. */
QUILMA_AVX2 inline __m256 tanhEightAvx2 (__m256 x) noexcept
{
    using namespace Tanh;

    const __m256 one = _mm256_set1_ps (1.0f);
    const __m256 two = _mm256_set1_ps (2.0f);
    const __m256i bits = _mm256_castps_si256 (x);
    const __m256i magnitude = _mm256_and_si256 (bits, int32sAvx2 (magnitudeBits));
    const __m256 sign = _mm256_castsi256_ps (_mm256_and_si256 (bits, int32sAvx2 (signBit)));
    const __m256 negation = _mm256_castsi256_ps (int32sAvx2 (signBit));

    // Below 2^-55 tanh (x) is x (1 + x), from 22 on it is +-1; such lanes work on 1 instead, which
    // keeps expm1 in range and free of subnormal numbers (slow on many processors).
    const __m256i saturated = _mm256_cmpgt_epi32 (magnitude, int32sAvx2 (saturatedMagnitude - 1));
    const __m256i tiny = _mm256_cmpgt_epi32 (int32sAvx2 (firstExpm1Magnitude), magnitude);
    const __m256i special = _mm256_or_si256 (saturated, tiny);
    const __m256 specialResult = selectAvx2 (tiny, _mm256_mul_ps (x, _mm256_add_ps (one, x)), _mm256_or_ps (one, sign));
    const __m256 absX = selectAvx2 (special, one, _mm256_castsi256_ps (magnitude));

    // t = expm1 (2|x|) from 1 on, expm1 (-2|x|) below.
    const __m256i large = _mm256_cmpgt_epi32 (magnitude, int32sAvx2 (oneMagnitude - 1));
    const __m256 negateBelowOne = _mm256_andnot_ps (_mm256_castsi256_ps (large), negation);
    const __m256 t = expm1ForTanhAvx2 (_mm256_xor_ps (_mm256_add_ps (absX, absX), negateBelowOne));
    const __m256 quotient = _mm256_div_ps (selectAvx2 (large, two, _mm256_xor_ps (t, negation)), _mm256_add_ps (t, two));
    const __m256 z = selectAvx2 (large, _mm256_sub_ps (one, quotient), quotient);
    return selectAvx2 (special, specialResult, _mm256_xor_ps (z, sign));
}

QUILMA_AVX2 inline __m256 tanhNearZeroEightAvx2 (__m256 x, __m256i magnitude) noexcept
{
    const __m256 negation = _mm256_castsi256_ps (int32sAvx2 (signBit));
    const __m256 absX = _mm256_castsi256_ps (magnitude);
    const __m256 a = _mm256_xor_ps (_mm256_add_ps (absX, absX), negation);
    const __m256 hfx = _mm256_mul_ps (_mm256_set1_ps (0.5f), a);
    const __m256 hxs = _mm256_mul_ps (a, hfx);
    const __m256 t = _mm256_sub_ps (a, _mm256_sub_ps (_mm256_mul_ps (a, expm1CorrectionAvx2 (a, hfx, hxs)), hxs));
    const __m256 z = _mm256_div_ps (_mm256_xor_ps (t, negation), _mm256_add_ps (t, _mm256_set1_ps (2.0f)));
    return _mm256_xor_ps (z, _mm256_xor_ps (x, absX));
}

/** tanh where every lane has 2^-26 <= |x| < 1: as near zero, but expm1 (-2|x|) takes k = 0, -1,
    -2 or -3, and for the last two puts 2^k back as it does for every k below 2. */
QUILMA_AVX2 inline __m256 tanhBelowOneEightAvx2 (__m256 x, __m256i magnitude) noexcept
{
    using namespace Expm1;

    const __m256 one = _mm256_set1_ps (1.0f);
    const __m256 half = _mm256_set1_ps (0.5f);
    const __m256 negation = _mm256_castsi256_ps (int32sAvx2 (signBit));
    const __m256 absX = _mm256_castsi256_ps (magnitude);
    const __m256 twiceAbsX = _mm256_add_ps (absX, absX);
    const __m256 a = _mm256_xor_ps (twiceAbsX, negation);

    const __m256i reduced = _mm256_cmpgt_epi32 (_mm256_castps_si256 (twiceAbsX), int32sAvx2 (halfLn2Magnitude));
    const __m256i nearOne = _mm256_cmpgt_epi32 (int32sAvx2 (threeHalvesLn2Magnitude), _mm256_castps_si256 (twiceAbsX));
    const __m256i rounded = _mm256_cvttps_epi32 (_mm256_add_ps (_mm256_mul_ps (_mm256_set1_ps (inverseLn2), a), _mm256_set1_ps (-0.5f)));
    const __m256i k = _mm256_and_si256 (reduced, selectAvx2 (nearOne, _mm256_set1_epi32 (-1), rounded));

    const __m256 kf = _mm256_cvtepi32_ps (k);
    const __m256 hi = _mm256_sub_ps (a, _mm256_mul_ps (kf, _mm256_set1_ps (ln2Hi)));
    const __m256 lo = _mm256_mul_ps (kf, _mm256_set1_ps (ln2Lo));
    const __m256 r = _mm256_sub_ps (hi, lo);
    const __m256 c = _mm256_sub_ps (_mm256_sub_ps (hi, r), lo);

    const __m256 hfx = _mm256_mul_ps (half, r);
    const __m256 hxs = _mm256_mul_ps (r, hfx);
    const __m256 e = expm1CorrectionAvx2 (r, hfx, hxs);
    const __m256 unreduced = _mm256_sub_ps (r, _mm256_sub_ps (_mm256_mul_ps (r, e), hxs));
    const __m256 ec = _mm256_sub_ps (_mm256_sub_ps (_mm256_mul_ps (r, _mm256_sub_ps (e, c)), c), hxs);
    const __m256 halved = _mm256_sub_ps (_mm256_mul_ps (half, _mm256_sub_ps (r, ec)), half);
    const __m256 unscaled = _mm256_sub_ps (one, _mm256_sub_ps (ec, r));
    const __m256 scaled = _mm256_castsi256_ps (_mm256_add_epi32 (_mm256_castps_si256 (unscaled), _mm256_slli_epi32 (k, exponentShift)));
    const __m256 t = selectAvx2 (reduced, selectAvx2 (nearOne, halved, _mm256_sub_ps (scaled, one)), unreduced);

    const __m256 z = _mm256_div_ps (_mm256_xor_ps (t, negation), _mm256_add_ps (t, _mm256_set1_ps (2.0f)));
    return _mm256_xor_ps (z, _mm256_xor_ps (x, absX));
}

QUILMA_AVX2 inline bool allBelowOneAvx2 (__m256i magnitude) noexcept
{
    const __m256i outside = _mm256_or_si256 (_mm256_cmpgt_epi32 (int32sAvx2 (TanhNearZero::firstMagnitude), magnitude),
                                             _mm256_cmpgt_epi32 (magnitude, int32sAvx2 (Tanh::oneMagnitude - 1)));
    return _mm256_testz_si256 (outside, outside) != 0;
}

QUILMA_AVX2 inline bool allNearZeroAvx2 (__m256i magnitude) noexcept
{
    const __m256i outside = _mm256_or_si256 (_mm256_cmpgt_epi32 (int32sAvx2 (TanhNearZero::firstMagnitude), magnitude),
                                             _mm256_cmpgt_epi32 (magnitude, int32sAvx2 (TanhNearZero::lastMagnitude)));
    return _mm256_testz_si256 (outside, outside) != 0;
}

QUILMA_AVX2 inline __m256i tanhLibraryLanesAvx2 (__m256 x) noexcept
{
    const __m256i magnitude = _mm256_and_si256 (_mm256_castps_si256 (x), int32sAvx2 (magnitudeBits));
    return _mm256_cmpgt_epi32 (magnitude, int32sAvx2 (Tanh::infinityMagnitude - 1));
}

template <bool sigmoid>
QUILMA_AVX2 __attribute__ ((always_inline)) inline int exponentialsEightAvx2 (const float* x, float* out) noexcept
{
    const __m256 v = _mm256_xor_ps (_mm256_loadu_ps (x), _mm256_castsi256_ps (int32sAvx2 (sigmoid ? signBit : 0u)));
    const __m256i library = expLibraryLanesAvx2 (v);
    _mm256_storeu_ps (out, expEightAvx2<sigmoid> (v));
    return _mm256_movemask_ps (_mm256_castsi256_ps (library));
}

// Out of line, so that the loop over the vectors near zero keeps its few constants in registers
// instead of loading the many of this code at every call.
QUILMA_AVX2 __attribute__ ((noinline)) int hyperbolicTangentsAnyEightAvx2 (const float* x, float* out) noexcept
{
    const __m256 v = _mm256_loadu_ps (x);
    const __m256i magnitude = _mm256_and_si256 (_mm256_castps_si256 (v), int32sAvx2 (magnitudeBits));

    if (allBelowOneAvx2 (magnitude))
    {
        _mm256_storeu_ps (out, tanhBelowOneEightAvx2 (v, magnitude));
        return 0;
    }

    const __m256i library = tanhLibraryLanesAvx2 (v);
    _mm256_storeu_ps (out, tanhEightAvx2 (_mm256_andnot_ps (_mm256_castsi256_ps (library), v)));
    return _mm256_movemask_ps (_mm256_castsi256_ps (library));
}

QUILMA_AVX2 __attribute__ ((always_inline)) inline int hyperbolicTangentsEightAvx2 (const float* x, float* out) noexcept
{
    const __m256 v = _mm256_loadu_ps (x);
    const __m256i magnitude = _mm256_and_si256 (_mm256_castps_si256 (v), int32sAvx2 (magnitudeBits));

    if (! allNearZeroAvx2 (magnitude))
        return hyperbolicTangentsAnyEightAvx2 (x, out);

    _mm256_storeu_ps (out, tanhNearZeroEightAvx2 (v, magnitude));
    return 0;
}

// The last few values of an array, through a zero-padded copy; out of line, like the general tanh.
template <bool sigmoid>
QUILMA_AVX2 __attribute__ ((noinline)) int exponentialsRestAvx2 (const float* x, float* out, int count) noexcept
{
    float rest[8] {};
    std::memcpy (rest, x, static_cast<size_t> (count) * sizeof (float));
    const int library = exponentialsEightAvx2<sigmoid> (rest, rest);
    std::memcpy (out, rest, static_cast<size_t> (count) * sizeof (float));
    return library;
}

QUILMA_AVX2 __attribute__ ((noinline)) int hyperbolicTangentsRestAvx2 (const float* x, float* out, int count) noexcept
{
    float rest[8] {};
    std::memcpy (rest, x, static_cast<size_t> (count) * sizeof (float));
    const int library = hyperbolicTangentsEightAvx2 (rest, rest);
    std::memcpy (out, rest, static_cast<size_t> (count) * sizeof (float));
    return library;
}

template <bool sigmoid>
QUILMA_AVX2 void exponentialsAvx2 (const float* x, float* out, int count) noexcept
{
    int library = 0, i = 0;

    for (; i + 8 <= count; i += 8)
        library |= exponentialsEightAvx2<sigmoid> (x + i, out + i);

    if (i < count)
        library |= exponentialsRestAvx2<sigmoid> (x + i, out + i, count - i);

    if (library != 0)
        exponentialsLeftToTheLibrary<sigmoid> (x, out, count);
}

QUILMA_AVX2 void hyperbolicTangentsAvx2 (const float* x, float* out, int count) noexcept
{
    int library = 0, i = 0;

    for (; i + 8 <= count; i += 8)
        library |= hyperbolicTangentsEightAvx2 (x + i, out + i);

    if (i < count)
        library |= hyperbolicTangentsRestAvx2 (x + i, out + i, count - i);

    if (library != 0)
        hyperbolicTangentsLeftToTheLibrary (x, out, count);
}

 #undef QUILMA_AVX2

#endif

/*  The inputs of the check at load: the whole range in coarse steps, the range the network uses
    densely, and a few units in the last place on either side of every boundary of both algorithms. */
std::vector<float> checkInputs()
{
    std::vector<float> inputs;

    for (std::uint64_t b = 0; b <= 0xffffffffu; b += 0x100000u - 7u)
        inputs.push_back (floatFromBits (static_cast<std::uint32_t> (b)));

    for (int i = 0; i <= 4096; ++i)
        inputs.push_back (-105.0f + 200.0f * static_cast<float> (i) / 4096.0f);

    const float ln2 = 0.693147180559945f;
    std::vector<float> boundaries {
        0.0f, 1.0e-45f, 1.17549435e-38f, floatFromBits (Exp::firstLibraryMagnitude), 0x1.62e42ep6f, -0x1.9fe368p6f,
        -0x1.9d1d9ep6f, floatFromBits (Exp::buildDependentInputs[0]), floatFromBits (Exp::buildDependentInputs[1]),
        floatFromBits (Tanh::saturatedMagnitude), floatFromBits (Tanh::firstExpm1Magnitude), floatFromBits (Tanh::oneMagnitude),
        floatFromBits (Tanh::infinityMagnitude), 0.5f * floatFromBits (Expm1::halfLn2Magnitude),
        0.5f * floatFromBits (Expm1::threeHalvesLn2Magnitude), 0.5f * floatFromBits (Expm1::tinyMagnitude)
    };

    // Where expm1's k changes (tanh takes expm1 of 2|x| or -2|x|) and where expf's k changes.
    for (int k = -3; k <= 64; ++k)
        boundaries.push_back ((static_cast<float> (k) + 0.5f) * ln2 / 2.0f);

    for (int k = -150 * 32; k <= 128 * 32; k += 97)
        boundaries.push_back ((static_cast<float> (k) + 0.5f) * ln2 / 32.0f);

    for (float b : boundaries)
    {
        for (std::int32_t step = -12; step <= 12; ++step)
        {
            const std::uint32_t bits = bitsOf (std::abs (b)) + static_cast<std::uint32_t> (step);

            if ((bits & magnitudeBits) == bits)
            {
                inputs.push_back (floatFromBits (bits));
                inputs.push_back (floatFromBits (bits | signBit));
            }
        }
    }

    return inputs;
}

struct Availability
{
    bool available[3] { true, false, false };
};

Availability checkPaths() noexcept
{
    Availability result;
    const auto inputs = checkInputs();

    for (Path path : { Path::sse2, Path::avx2 })
        result.available[static_cast<int> (path)] = runsOnThisProcessor (path)
                                                    && countMismatches (path, inputs.data(), static_cast<long> (inputs.size())) == 0;

    return result;
}

// Checked once, while the program loads, before any audio runs.
const Availability availability = checkPaths();
} // namespace

//==============================================================================
const char* nameOf (Path path) noexcept
{
    switch (path)
    {
        case Path::library: return "library";
        case Path::sse2: return "sse2";
        case Path::avx2: return "avx2";
    }

    return "?";
}

bool runsOnThisProcessor (Path path) noexcept
{
#if QUILMA_EXACT_MATHS_X86
    __builtin_cpu_init();

    switch (path)
    {
        case Path::library: return true;
        case Path::sse2: return true;
        case Path::avx2: return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
    }

    return false;
#else
    return path == Path::library;
#endif
}

bool isAvailable (Path path) noexcept
{
    return availability.available[static_cast<int> (path)];
}

Path fastestPath() noexcept
{
    for (Path path : { Path::avx2, Path::sse2 })
        if (isAvailable (path))
            return path;

    return Path::library;
}

Functions functionsOf (Path path) noexcept
{
    switch (path)
    {
#if QUILMA_EXACT_MATHS_X86
        case Path::sse2: return { exponentialsSse2<false>, hyperbolicTangentsSse2, exponentialsSse2<true> };
        case Path::avx2: return { exponentialsAvx2<false>, hyperbolicTangentsAvx2, exponentialsAvx2<true> };
#endif
        case Path::library:
        default: return { libraryExponentials, libraryHyperbolicTangents, librarySigmoids };
    }
}

long countMismatches (Path path, const float* inputs, long count) noexcept
{
    constexpr int chunk = 256;
    const auto f = functionsOf (path);
    long mismatches = 0;

    for (long start = 0; start < count; start += chunk)
    {
        const int n = static_cast<int> (count - start < chunk ? count - start : chunk);
        const float* x = inputs + start;
        float expected[3][chunk], actual[3][chunk];

        for (int i = 0; i < n; ++i)
        {
            expected[0][i] = ::expf (x[i]);
            expected[1][i] = ::tanhf (x[i]);
            expected[2][i] = static_cast<float> (1.0 / (1.0 + static_cast<double> (::expf (-x[i]))));
        }

        f.exponentials (x, actual[0], n);
        f.hyperbolicTangents (x, actual[1], n);
        f.sigmoids (x, actual[2], n);

        for (int i = 0; i < n; ++i)
            if (bitsOf (expected[0][i]) != bitsOf (actual[0][i]) || bitsOf (expected[1][i]) != bitsOf (actual[1][i])
                || bitsOf (expected[2][i]) != bitsOf (actual[2][i]))
                ++mismatches;
    }

    return mismatches;
}
} // namespace ExactMaths
