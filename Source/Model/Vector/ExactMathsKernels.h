#pragma once

#include <cstdint>

/*  The exact expf, tanhf and sigmoid of ExactMaths, written once for every vector width.

    Each instruction set has a file of its own (Sse2.cpp, Avx2.cpp, Avx512.cpp), compiled with that
    set's flags, which defines a width policy P and instantiates these templates with it. A policy
    gives the types (Floats: P::width floats; Ints: as many 32-bit integers; Doubles: half as many
    doubles; Mask: one flag per float lane) and the primitives below, as static functions.

    Only templates over P, constants and plain declarations live here: every function compiled from
    this header depends on a policy defined in an anonymous namespace, so the linker never merges
    code built for one instruction set with the same function built for another.

    Every operation rounds exactly where the library's does: the files are compiled without
    contraction into fused multiply-adds (-ffp-contract=off), and P::mulAdd fuses only where the
    library's build of expf does (P::fused).
*/
namespace ExactMaths::Kernels
{
constexpr std::uint32_t signBit = 0x80000000u;
constexpr std::uint32_t magnitudeBits = 0x7fffffffu;

/*  expf (x): x = (k + r) ln2 / 32 with an integer k and |r| <= 1/2, so that
    exp (x) = 2^(k / 32) * 2^(r / 32). The first factor is a table entry with k / 32 added to its
    exponent (P::scaleOf), the second a cubic in r. Everything is in double precision; the product
    is rounded to float once, at the end.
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
constexpr std::uint32_t firstPossibleLibraryMagnitude = buildDependentInputs[0];
static_assert (firstPossibleLibraryMagnitude <= (buildDependentInputs[1] & magnitudeBits)
               && firstPossibleLibraryMagnitude <= firstLibraryMagnitude);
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

/*  Where the network's tanh arguments lie at quiet levels: 2^-26 <= |x| <= ln2 / 4, where
    expm1 (-2|x|) is neither tiny nor reduced and comes straight from the rational approximation.
*/
namespace TanhNearZero
{
constexpr std::uint32_t halving = 1u << 23; // subtracted from the bits of a normal float, halves it
constexpr std::uint32_t firstMagnitude = Expm1::tinyMagnitude - halving;
constexpr std::uint32_t lastMagnitude = Expm1::halfLn2Magnitude - halving;
} // namespace TanhNearZero

/** The library calls for the lanes the vector code leaves to it (defined in ExactMaths.cpp, for
    the baseline instruction set). With sigmoid, x holds the v of sigmoids. */
void exponentialsLeftToTheLibrary (const float* x, float* out, int count, bool sigmoid) noexcept;
void hyperbolicTangentsLeftToTheLibrary (const float* x, float* out, int count) noexcept;

//==============================================================================
/*  The primitives a policy P gives, on its Floats (F), Ints (I), Doubles (D) and Mask (M):
      F floats (float), I ints (std::uint32_t), D doubles (double)        broadcast constants
      F load (const float*), store (float*, F)                            unaligned, whole vectors
      F broadcast (const float*)                                          one value loaded into every lane
      F loadFirst (const float*, int n), storeFirst (float*, F, int n)     the first n lanes (0 < n < width),
                                                                          the rest of the load zero
      F add, sub, mul, div, min (F, F)                                    min: the second operand where either is NaN
      F bitAnd, bitOr, bitXor (F, F); I asInts (F); F asFloats (I)
      I addInts, subInts, andInts (I, I); I shiftLeft<n> (I)
      I truncate (F) (towards zero); F convert (I)
      M greater (I, I), equal (I, I) (signed); M either, both (M, M)
      F select (M, F ifTrue, F ifFalse); I select (M, I, I); int laneBits (M) (bit i for lane i)
      D lowHalf (F), highHalf (F); F fromHalves (D, D)                    float <-> double, each half
      D roundedToFloat (D)                                                each double rounded to float
      D add, sub, mul, div (D, D); D mulAdd (a, b, c), mulSub (a, b, c)   a b + c, a b - c: fused or not
      D scaleOf (D shifted)                                               2^(k / 32) from Exp's table
*/

template <class P>
struct ExactMathsKernels
{
    using F = typename P::Floats;
    using I = typename P::Ints;
    using D = typename P::Doubles;
    using M = typename P::Mask;

    static F fromInts (std::uint32_t bits) noexcept { return P::asFloats (P::ints (bits)); }

    //==============================================================================
    static D expOfHalf (D x) noexcept
    {
        using namespace Exp;
        const D shift = P::doubles (roundingShift);
        const D inverseLn2 = P::doubles (scaledInverseLn2);
        const D shifted = P::mulAdd (inverseLn2, x, shift);
        const D r = P::mulSub (inverseLn2, x, P::sub (shifted, shift));
        const D cubicAndSquare = P::mulAdd (P::doubles (c0), r, P::doubles (c1));
        const D linear = P::mulAdd (P::doubles (c2), r, P::doubles (1.0));
        const D poly = P::mulAdd (cubicAndSquare, P::mul (r, r), linear);
        return P::mul (poly, P::scaleOf (shifted));
    }

    /** 1 / (1 + e) in double precision, of an exponential e already rounded to float. */
    static D sigmoidOfHalf (D e) noexcept
    {
        const D one = P::doubles (1.0);
        return P::div (one, P::add (one, e));
    }

    /** expf of each lane; with sigmoid, 1 / (1 + e) of each exponential e instead. */
    template <bool sigmoid>
    static F exp (F x) noexcept
    {
        const D low = expOfHalf (P::lowHalf (x));
        const D high = expOfHalf (P::highHalf (x));

        if constexpr (! sigmoid)
            return P::fromHalves (low, high);
        else
            return P::fromHalves (sigmoidOfHalf (P::roundedToFloat (low)), sigmoidOfHalf (P::roundedToFloat (high)));
    }

    /** Lanes that may be the library's: from the smallest magnitude it takes on, 32.56, which the
        network's arguments hardly reach. One comparison here; the library calls find the lanes that
        really are theirs. */
    static M expLibraryCandidates (F x) noexcept
    {
        const I magnitude = P::andInts (P::asInts (x), P::ints (magnitudeBits));
        return P::greater (magnitude, P::ints (Exp::firstPossibleLibraryMagnitude - 1));
    }

    //==============================================================================
    /** The correction term of expm1 (x) for |x| <= ln2 / 2, from the rational approximation;
        hfx = x / 2, hxs = x hfx. */
    static F expm1Correction (F x, F hfx, F hxs) noexcept
    {
        using namespace Expm1;
        F p = P::add (P::mul (hxs, P::floats (q5)), P::floats (q4));
        p = P::add (P::mul (hxs, p), P::floats (q3));
        p = P::add (P::mul (hxs, p), P::floats (q2));
        p = P::add (P::mul (hxs, p), P::floats (q1));
        const F r1 = P::add (P::floats (1.0f), P::mul (hxs, p));
        const F t = P::sub (P::floats (3.0f), P::mul (r1, hfx));
        return P::mul (hxs, P::div (P::sub (r1, t), P::sub (P::floats (6.0f), P::mul (x, t))));
    }

    /** a = k ln2 + x, and what expm1 (a) is made of: ec, the correction less the reduction's
        error, and the results for k = 0 (unreduced) and k = -1 (halved). */
    struct Reduction
    {
        F x, ec, unreduced, halved;
    };

    static Reduction reduce (F a, I k) noexcept
    {
        using namespace Expm1;
        const F half = P::floats (0.5f);
        const F kf = P::convert (k);
        const F hi = P::sub (a, P::mul (kf, P::floats (ln2Hi)));
        const F lo = P::mul (kf, P::floats (ln2Lo));
        const F x = P::sub (hi, lo);
        const F c = P::sub (P::sub (hi, x), lo);

        const F hfx = P::mul (half, x);
        const F hxs = P::mul (x, hfx);
        const F e = expm1Correction (x, hfx, hxs);
        const F ec = P::sub (P::sub (P::mul (x, P::sub (e, c)), c), hxs);
        return { x, ec, P::sub (x, P::sub (P::mul (x, e), hxs)), P::sub (P::mul (half, P::sub (x, ec)), half) };
    }

    /** expm1 (a) for 2 <= a < 44 and for -2 < a < 0. */
    static F expm1ForTanh (F tinyOrNot) noexcept
    {
        using namespace Expm1;

        // Where expm1 (a) is a itself (|a| < 2^-25), the rest works on 1 instead, which keeps the
        // discarded lanes free of subnormal numbers (slow on many processors).
        const F one = P::floats (1.0f);
        const F half = P::floats (0.5f);
        const M tiny = P::greater (P::ints (tinyMagnitude), P::andInts (P::asInts (tinyOrNot), P::ints (magnitudeBits)));
        const F a = P::select (tiny, one, tinyOrNot);
        const I magnitude = P::andInts (P::asInts (a), P::ints (magnitudeBits));
        const F signOfA = P::bitAnd (a, fromInts (signBit));

        // Only negative arguments come near zero, so k = -1 wherever |a| < 1.5 ln2.
        const I rounded = P::truncate (P::add (P::mul (P::floats (inverseLn2), a), P::bitOr (half, signOfA)));
        const M nearOne = P::greater (P::ints (threeHalvesLn2Magnitude), magnitude);
        const M reduced = P::greater (magnitude, P::ints (halfLn2Magnitude));
        const I k = P::select (reduced, P::select (nearOne, P::ints (~0u), rounded), P::ints (0));

        const Reduction r = reduce (a, k);
        const F x = r.x, ec = r.ec;

        // k = 0 and k = -1 take results of their own.
        const M kMinusOne = P::equal (k, P::ints (~0u));
        const M kZero = P::equal (k, P::ints (0));

        // Otherwise 2^k (1 + x - ec), formed so that it rounds as the library does for each range of k:
        // (1 - 2^-k) - (ec - x) for k from 2 to 22, (x - (ec + 2^-k)) + 1 from 23 to 56, else 1 - (ec - x)
        // and, after scaling, minus 1.
        const F twoToMinusK = P::asFloats (P::template shiftLeft<exponentShift> (P::subInts (P::ints (exponentBias), k)));
        const M smallK = P::both (P::greater (k, P::ints (1)), P::greater (P::ints (lastSmallK + 1), k));
        const M middleK = P::both (P::greater (k, P::ints (lastSmallK)), P::greater (P::ints (lastMiddleK + 1), k));
        const F minuend = P::select (smallK, P::sub (one, twoToMinusK), one);
        const F unscaled = P::select (middleK, P::add (P::sub (x, P::add (ec, twoToMinusK)), one), P::sub (minuend, P::sub (ec, x)));
        const F scaled = P::asFloats (P::addInts (P::asInts (unscaled), P::template shiftLeft<exponentShift> (k)));
        const F scaledResult = P::select (P::either (smallK, middleK), scaled, P::sub (scaled, one));

        const F result = P::select (P::either (kZero, kMinusOne), P::select (kMinusOne, r.halved, r.unreduced), scaledResult);
        return P::select (tiny, tinyOrNot, result);
    }

    /** tanh of each lane, infinities and NaN excepted (their lanes give something, to be replaced). */
    static F tanh (F x) noexcept
    {
        using namespace Tanh;
        const F one = P::floats (1.0f);
        const F two = P::floats (2.0f);
        const F negation = fromInts (signBit);
        const I magnitude = P::andInts (P::asInts (x), P::ints (magnitudeBits));
        const F sign = P::bitAnd (x, negation);

        // Below 2^-55 tanh (x) is x (1 + x), from 22 on it is +-1; such lanes work on 1 instead, which
        // keeps expm1 in range and free of subnormal numbers (slow on many processors).
        const M saturated = P::greater (magnitude, P::ints (saturatedMagnitude - 1));
        const M tiny = P::greater (P::ints (firstExpm1Magnitude), magnitude);
        const M special = P::either (saturated, tiny);
        const F specialResult = P::select (tiny, P::mul (x, P::add (one, x)), P::bitOr (one, sign));
        const F absX = P::select (special, one, P::asFloats (magnitude));

        // t = expm1 (2|x|) from 1 on, expm1 (-2|x|) below.
        const M large = P::greater (magnitude, P::ints (oneMagnitude - 1));
        const F t = expm1ForTanh (P::bitXor (P::add (absX, absX), P::select (large, P::floats (0.0f), negation)));
        const F quotient = P::div (P::select (large, two, P::bitXor (t, negation)), P::add (t, two));
        const F z = P::select (large, P::sub (one, quotient), quotient);
        return P::select (special, specialResult, P::bitXor (z, sign));
    }

    /** tanh where the lane lies in the TanhNearZero range: -t / (t + 2) with t = expm1 (-2|x|)
        unreduced, then the sign of x. */
    static F tanhNearZero (F x) noexcept
    {
        const F negation = fromInts (signBit);
        const F absX = P::asFloats (P::andInts (P::asInts (x), P::ints (magnitudeBits)));
        const F a = P::bitXor (P::add (absX, absX), negation);
        const F hfx = P::mul (P::floats (0.5f), a);
        const F hxs = P::mul (a, hfx);
        const F t = P::sub (a, P::sub (P::mul (a, expm1Correction (a, hfx, hxs)), hxs));
        const F z = P::div (P::bitXor (t, negation), P::add (t, P::floats (2.0f)));
        return P::bitXor (z, P::bitAnd (x, negation));
    }

    /** tanh where the lane has 2^-26 <= |x| < 1: as near zero, but expm1 (-2|x|) takes k = 0, -1,
        -2 or -3, and for the last two puts 2^k back as it does for every k below 2. */
    static F tanhBelowOne (F x) noexcept
    {
        using namespace Expm1;
        const F one = P::floats (1.0f);
        const F negation = fromInts (signBit);
        const F absX = P::asFloats (P::andInts (P::asInts (x), P::ints (magnitudeBits)));
        const F twiceAbsX = P::add (absX, absX);
        const F a = P::bitXor (twiceAbsX, negation);

        const M reduced = P::greater (P::asInts (twiceAbsX), P::ints (halfLn2Magnitude));
        const M nearOne = P::greater (P::ints (threeHalvesLn2Magnitude), P::asInts (twiceAbsX));
        const I rounded = P::truncate (P::add (P::mul (P::floats (inverseLn2), a), P::floats (-0.5f)));
        const I k = P::select (reduced, P::select (nearOne, P::ints (~0u), rounded), P::ints (0));

        const Reduction r = reduce (a, k);
        const F unscaled = P::sub (one, P::sub (r.ec, r.x));
        const F scaled = P::asFloats (P::addInts (P::asInts (unscaled), P::template shiftLeft<exponentShift> (k)));
        const F t = P::select (reduced, P::select (nearOne, r.halved, P::sub (scaled, one)), r.unreduced);

        const F z = P::div (P::bitXor (t, negation), P::add (t, P::floats (2.0f)));
        return P::bitXor (z, P::bitAnd (x, negation));
    }

    /** tanh where the lane has 2^-26 <= |x| and is finite: below one as tanhBelowOne; from one on
        t = expm1 (2|x|) with k from 3 to 63 (|x| clamped to 22, where tanh rounds to 1), put back
        as the library does for k up to 56. From 57 on it puts 2^k back differently, but t is
        then beyond 2^56 and the result 1 either way. */
    static F tanhBounded (F x) noexcept
    {
        using namespace Expm1;
        const F one = P::floats (1.0f);
        const F two = P::floats (2.0f);
        const F negation = fromInts (signBit);
        const I magnitude = P::andInts (P::asInts (x), P::ints (magnitudeBits));
        const F absX = P::min (P::asFloats (magnitude), P::floats (22.0f));
        const F twiceAbsX = P::add (absX, absX);
        const M large = P::greater (magnitude, P::ints (Tanh::oneMagnitude - 1));
        const F signOfA = P::select (large, P::floats (0.0f), negation);
        const F a = P::bitXor (twiceAbsX, signOfA);

        // Only lanes below one come near zero, so k = -1 wherever |a| < 1.5 ln2.
        const M reduced = P::greater (P::asInts (twiceAbsX), P::ints (halfLn2Magnitude));
        const M nearOne = P::greater (P::ints (threeHalvesLn2Magnitude), P::asInts (twiceAbsX));
        const I rounded = P::truncate (P::add (P::mul (P::floats (inverseLn2), a), P::bitOr (P::floats (0.5f), signOfA)));
        const I k = P::select (reduced, P::select (nearOne, P::ints (~0u), rounded), P::ints (0));

        const Reduction r = reduce (a, k);

        // 2^k (1 + x - ec): (1 - 2^-k) - (ec - x) for k from 3 to 22, (x - (ec + 2^-k)) + 1 from 23
        // on; below one 1 - (ec - x) and, after scaling, minus 1.
        const F twoToMinusK = P::asFloats (P::template shiftLeft<exponentShift> (P::subInts (P::ints (exponentBias), k)));
        const M middleK = P::greater (k, P::ints (lastSmallK));
        const F minuend = P::select (large, P::sub (one, twoToMinusK), one);
        const F unscaled = P::select (middleK, P::add (P::sub (r.x, P::add (r.ec, twoToMinusK)), one), P::sub (minuend, P::sub (r.ec, r.x)));
        const F scaled = P::asFloats (P::addInts (P::asInts (unscaled), P::template shiftLeft<exponentShift> (k)));
        const F t = P::select (reduced, P::select (nearOne, r.halved, P::select (large, scaled, P::sub (scaled, one))), r.unreduced);

        const F quotient = P::div (P::select (large, two, P::bitXor (t, negation)), P::add (t, two));
        const F z = P::select (large, P::sub (one, quotient), quotient);
        return P::bitXor (z, P::bitAnd (x, negation));
    }

    static int lanesBeyond (F x, std::uint32_t lastMagnitude) noexcept
    {
        const I magnitude = P::andInts (P::asInts (x), P::ints (magnitudeBits));
        return P::laneBits (P::either (P::greater (P::ints (TanhNearZero::firstMagnitude), magnitude),
                                       P::greater (magnitude, P::ints (lastMagnitude))));
    }

    enum Way
    {
        nearZero, // every value within 2^-26 <= |x| <= ln2 / 4
        belowOne, // every value within 2^-26 <= |x| < 1
        bounded,  // every value finite with 2^-26 <= |x|
        general
    };

    /** The shortest way that computes the first lanes of x. */
    static Way wayFor (F x, int lanes) noexcept
    {
        const int used = lanes == P::width ? ~0 : (1 << lanes) - 1;

        if ((lanesBeyond (x, TanhNearZero::lastMagnitude) & used) == 0)
            return nearZero;

        if ((lanesBeyond (x, Tanh::oneMagnitude - 1) & used) == 0)
            return belowOne;

        return (lanesBeyond (x, Tanh::infinityMagnitude - 1) & used) == 0 ? bounded : general;
    }

    static Way wayFor (const float* x, int count) noexcept
    {
        Way way = nearZero;

        for (int i = 0; i < count; i += P::width)
        {
            const int lanes = count - i < P::width ? count - i : P::width;
            const Way w = wayFor (lanes == P::width ? P::load (x + i) : P::loadFirst (x + i, lanes), lanes);
            way = w > way ? w : way;
        }

        return way;
    }

    template <F (*kernel) (F)>
    static void apply (const float* x, float* out, int count) noexcept
    {
        int i = 0;

        for (; i + P::width <= count; i += P::width)
            P::store (out + i, kernel (P::load (x + i)));

        if (i < count)
            P::storeFirst (out + i, kernel (P::loadFirst (x + i, count - i)), count - i);
    }

    static M tanhLibraryLanes (F x) noexcept
    {
        return P::greater (P::andInts (P::asInts (x), P::ints (magnitudeBits)), P::ints (Tanh::infinityMagnitude - 1));
    }

    //==============================================================================
    /*  The drivers: whole vectors straight from the arrays, then the first lanes of one more.
        Lanes the vector code leaves to the library are done again afterwards, rarely enough that
        keeping the library calls out of the vector loop matters more. The exponentials compute such
        lanes from their own values, to no use but harmlessly (the table index is masked), so that
        the step's arguments do not wait for the test; the tanh values from zero. Within a call, every
        lane takes the same operations, whatever its range. */
    template <bool sigmoid>
    static int expVector (F x, F& out) noexcept
    {
        const F v = sigmoid ? P::bitXor (x, fromInts (signBit)) : x;
        out = exp<sigmoid> (v);
        return P::laneBits (expLibraryCandidates (v));
    }

    static int tanhVector (F x, F& out) noexcept
    {
        const M library = tanhLibraryLanes (x);
        out = tanh (P::select (library, P::floats (0.0f), x));
        return P::laneBits (library);
    }

    template <bool sigmoid>
    static void exponentials (const float* x, float* out, int count) noexcept
    {
        int library = 0, i = 0;
        F result;

        for (; i + P::width <= count; i += P::width)
        {
            library |= expVector<sigmoid> (P::load (x + i), result);
            P::store (out + i, result);
        }

        if (i < count)
        {
            library |= expVector<sigmoid> (P::loadFirst (x + i, count - i), result);
            P::storeFirst (out + i, result, count - i);
        }

        if (library != 0)
            exponentialsLeftToTheLibrary (x, out, count, sigmoid);
    }

    /** The tanh values take one of four ways per call, the shortest that computes all of them:
        near zero, as at quiet levels; below one; bounded, as at heavy drive; or the general way,
        for calls with tiny values, infinities or NaN. So the
        branch changes its way only where the level does, not from vector to vector, and within a
        call every lane takes the same operations. */
    static void hyperbolicTangents (const float* x, float* out, int count) noexcept
    {
        switch (wayFor (x, count))
        {
            case nearZero: return apply<tanhNearZero> (x, out, count);
            case belowOne: return apply<tanhBelowOne> (x, out, count);
            case bounded: return apply<tanhBounded> (x, out, count);
            case general: break;
        }

        int library = 0, i = 0;
        F result;

        for (; i + P::width <= count; i += P::width)
        {
            library |= tanhVector (P::load (x + i), result);
            P::store (out + i, result);
        }

        if (i < count)
        {
            library |= tanhVector (P::loadFirst (x + i, count - i), result);
            P::storeFirst (out + i, result, count - i);
        }

        if (library != 0)
            hyperbolicTangentsLeftToTheLibrary (x, out, count);
    }
};
} // namespace ExactMaths::Kernels
