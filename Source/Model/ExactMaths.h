#pragma once

/** Single-precision exp and tanh over arrays, several values at a time, returning for every input
    exactly the bits the system maths library's expf and tanhf return.

    The vector code follows the algorithms of the library this plug-in meets on Linux (glibc 2.36:
    expf from a 32-entry table of powers of two and a cubic in double precision, tanhf from the
    classic float expm1f), operation for operation, so it rounds wherever the library rounds. A path
    is only used after it has reproduced the library, bit for bit, on a fixed set of inputs across
    the whole range and around every branch of both algorithms; that check runs once, when the
    program loads. Where no path passes (another library, another processor), everything goes
    through the library calls.

    Inputs a path does not cover (overflow and underflow of expf, NaN and infinity) are handed to
    the library one by one.
*/
namespace ExactMaths
{
enum class Path
{
    library, // the library calls, one value at a time
    sse2,    // two doubles / four floats per vector: every x86-64 processor
    avx2,    // four doubles / eight floats per vector, with fused multiply-adds
    avx512   // as avx2, with AVX-512's mask registers and 32 vector registers
};

constexpr Path allPaths[] = { Path::library, Path::sse2, Path::avx2, Path::avx512 };

const char* nameOf (Path) noexcept;

/** True if this processor has the instructions the path needs. */
bool runsOnThisProcessor (Path) noexcept;

/** True if the processor runs the path and it reproduced the library when the program loaded.
    The library path is always available.
*/
bool isAvailable (Path) noexcept;

/** The available path the network runs fastest with: that of the latest instruction set. */
Path fastestPath() noexcept;

/** The functions of one path. Each works on count values from x (or v) into out, which may be the
    same array. The path must be available.

    exponentials:        out[i] = expf (x[i])
    hyperbolicTangents:  out[i] = tanhf (x[i])
    sigmoids:            the logistic sigmoid of v[i]: the exponential expf (-v[i]) in single
                         precision, then 1 / (1 + e) in double precision, rounded to single.
*/
struct Functions
{
    void (*exponentials) (const float* x, float* out, int count) noexcept;
    void (*hyperbolicTangents) (const float* x, float* out, int count) noexcept;
    void (*sigmoids) (const float* v, float* out, int count) noexcept;
};

Functions functionsOf (Path) noexcept;

/** Compares the path with the library on the given inputs, for all three functions (the sigmoid
    against its scalar form on the library's expf), and returns the number of inputs on which any
    of them differs. Used for the check at load and by the tests; the path must be supported by
    the processor.
*/
long countMismatches (Path, const float* inputs, long count) noexcept;
} // namespace ExactMaths
