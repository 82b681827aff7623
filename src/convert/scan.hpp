// The one scan of a dump: where its line ends stand, 64 characters at a
// time, as one bit for each character, as simdjson's first stage marks the
// structure of a document and coreutils' wc counts lines. Every line is then
// a little arithmetic on the places of two line ends.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tolvane {

// Characters looked at in one step of the scan: one bit of a mask each.
inline constexpr std::size_t scan_width = 64;

// The line ends (LF) among the 64 characters at `from`, which stands at a
// multiple of 16 in memory (a step of a block): bit k is set where from[k]
// is an LF. On every CPU alike: sixteen characters at a time in the
// vector registers of SSE2, which every x86-64 has, and elsewhere in the
// vectors of GCC and Clang, which the compiler maps onto the CPU's own (or
// onto ordinary registers where it has none). The weights of the second
// form are given by place in memory and summed, so the byte order of the CPU
// does not matter.
inline std::uint64_t line_ends_in(const char* from)
{
    std::uint64_t ends = 0;
#if defined(__SSE2__)
    const __m128i line_feed = _mm_set1_epi8('\n');
#pragma GCC unroll 4
    for (int part = 0; part < 4; ++part) {
        const __m128i chars = _mm_load_si128(reinterpret_cast<const __m128i*>(from + 16 * part));
        const auto found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chars, line_feed)));
        ends |= std::uint64_t{found} << (16 * part);
    }
#else
    using bytes16 = unsigned char __attribute__((vector_size(16)));
    using words2 = std::uint64_t __attribute__((vector_size(16)));
    const bytes16 weights = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    for (int part = 0; part < 4; ++part) {
        bytes16 chars;
        std::memcpy(&chars, from + 16 * part, sizeof chars);
        const bytes16 marked = reinterpret_cast<bytes16>(chars == static_cast<unsigned char>('\n')) & weights;
        words2 halves;
        std::memcpy(&halves, &marked, sizeof halves);
        // The eight weights of each half, all distinct bits, summed into
        // its top byte.
        constexpr std::uint64_t sum = 0x0101010101010101;
        ends |= ((halves[0] * sum) >> 56) << (16 * part);
        ends |= ((halves[1] * sum) >> 56) << (16 * part + 8);
    }
#endif
    return ends;
}

} // namespace tolvane
