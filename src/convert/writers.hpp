// Writing both outputs: each in large blocks from the conversion's buffer, in
// which every line is put together in place. The memory file: each word's
// byte lanes 3, 2, 1, 0, each followed by a blank, then a line end. The
// coefficient file: a radix header before the first value, a separator
// before every other, the words as the dump spells them, and a semicolon.
#pragma once

#include "convert.hpp"
#include "modes.hpp"
#include "scan.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace tolvane {

// An output file. Its lines are put together in its buffer, from `begin`
// on, at a place that the conversion's loop keeps in a local of its own;
// the buffer is written out as a block once it holds `capacity` characters,
// before the next step of the dump's scan. So a block always ends where a
// line of the memory file, or a value of the coefficient file, ends, and the
// buffer has room beyond `capacity` for what one step may bring. `failed` is
// set, and stays set, on the first write that does not go through; nothing
// is written after it.
struct output_file {
    static constexpr std::size_t capacity = converter::write_block;

    std::FILE* stream;
    char* data;
    char* begin;           // the first character of the block being put together
    std::uint64_t written; // characters of the blocks written in full
    bool failed;
    std::atomic<std::uint64_t>* whole; // `written`, for whoever must cut it back

    char* full() const { return data + capacity; }
};

// An output that writes to this stream, with `buffer` for its blocks; it
// tells `whole` how much of it has been written in full.
output_file start_output(std::FILE* stream, char* buffer, std::atomic<std::uint64_t>& whole);

// Writes the block put together, up to `end`, to the stream, and gives the
// place where the next begins. A write that does not go through in full
// sets `failed` and cuts the file back to the blocks written in full before
// it, where the file can be cut (a pipe or a device keeps what went
// through): part of a line would be a wrong byte to whoever reads the file.
char* write_block(output_file& out, const char* end);

// Writes out the block put together, up to `end`, and what the stream holds,
// and, for a file on a disk, flushes it to the disk; true when every
// character written so far has gone through. A file whose flush fails is cut
// back to empty: which of its blocks reached the disk is not known.
bool finish_output(output_file& out, const char* end);

// Before each step of the scan: a full buffer is written out, so that the
// step's lines fit. This is each output's one check of its room.
inline char* make_room(output_file& out, char* at)
{
    return at >= out.full() ? write_block(out, at) : at;
}

// --- Both outputs ------------------------------------------------------------

// The line of a word in the memory file: its four lanes in reverse order,
// each followed by a blank, then a line end. It is put together in two
// moves: first its shape, the blanks and the line end in their places,
// written from the first blank on in whole pieces of 16 characters (beyond
// the line's end the next line writes over them), then the four lanes.
template <dump_mode mode>
struct mem_line {
    static constexpr std::size_t lane = format_of(mode).lane_width;
    static constexpr std::size_t length = 4 * (lane + 1) + line_end.size();
    static constexpr std::size_t pieces = (length - lane + 15) / 16;
    // Characters written for a line, the shape's last piece included.
    static constexpr std::size_t stored = lane + 16 * pieces;

    static constexpr std::array<char, stored> shape()
    {
        std::array<char, stored> chars{};
        for (std::size_t k = 0; k < 4; ++k)
            chars[k * (lane + 1) + lane] = ' ';
        for (std::size_t c = 0; c < line_end.size(); ++c)
            chars[4 * (lane + 1) + c] = line_end[c];
        return chars;
    }
};

inline constexpr std::string_view radix_line = "memory_initialization_radix=";
inline constexpr std::string_view vector_line = "memory_initialization_vector=";
// Before each value but the first: a comma and a line end. It is written as
// four characters, one move, of which the value then writes over those
// beyond the separator.
inline constexpr std::size_t separator_length = 1 + line_end.size();

constexpr std::array<char, 4> separator()
{
    static_assert(separator_length <= 4, "the separator is one move of four characters");
    std::array<char, 4> chars{','};
    for (std::size_t c = 0; c < line_end.size(); ++c)
        chars[1 + c] = line_end[c];
    return chars;
}

// A word of 8 characters, held as one 64-bit number as it lies in memory,
// gives up its lanes one after the other, the first (characters 0 and 1)
// first, each as the 16 bits it spells in memory.
struct lanes_of_a_word {
    std::uint64_t left;

    std::uint16_t next()
    {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        left = left << 16 | left >> 48;
        return static_cast<std::uint16_t>(left);
#else
        const auto lane = static_cast<std::uint16_t>(left);
        left >>= 16;
        return lane;
#endif
    }
};

// Puts a word of the dump together in both outputs: its line in the memory
// file, and its value, after a separator, in the coefficient file (the
// header takes the first one's place once the first value's mode is known:
// place_coe_header, so the loop never asks whether a value is the first).
// The word is read before anything is written (the compiler cannot know that
// the outputs never overlap the dump, and would read it again after each
// write), in the fewest moves: a word of 8 characters as one 64-bit number,
// whose lanes are its quarters; a wider one in pieces of 16 characters, in
// the vector registers where the CPU has SSE2, whose halves are its lanes.
template <dump_mode mode>
inline void put_word(char*& mem, char*& coe, const char* from)
{
    using line = mem_line<mode>;
    constexpr std::size_t width = format_of(mode).width;
    constexpr std::size_t lane = line::lane;
    static constexpr std::array<char, line::stored> shape = line::shape();
    constexpr std::array<char, 4> between = separator();

    for (std::size_t part = 0; part < line::pieces; ++part)
        std::memcpy(mem + lane + 16 * part, shape.data() + lane + 16 * part, 16);
    std::memcpy(coe, between.data(), 4);
    char* const lanes = mem;
    char* const value = coe + separator_length;
    mem += line::length;
    coe += separator_length + width;

    if constexpr (width == 8) {
        std::uint64_t word;
        std::memcpy(&word, from, 8);
        std::memcpy(value, &word, 8);
        lanes_of_a_word quarters{word};
        for (std::size_t k = 0; k < 4; ++k) {
            const std::uint16_t bits = quarters.next();
            std::memcpy(lanes + (3 - k) * (lane + 1), &bits, 2);
        }
    } else {
        static_assert(width == 32 && lane == 8, "a wide word is two pieces of 16 characters, of two lanes each");
#if defined(__SSE2__)
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(value), low);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(value + 16), high);
        _mm_storeh_pd(reinterpret_cast<double*>(lanes), _mm_castsi128_pd(high));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(lanes + 9), high);
        _mm_storeh_pd(reinterpret_cast<double*>(lanes + 18), _mm_castsi128_pd(low));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(lanes + 27), low);
#else
        char word[width];
        std::memcpy(word, from, width);
        std::memcpy(value, word, width);
        for (std::size_t k = 0; k < 4; ++k)
            std::memcpy(lanes + k * (lane + 1), word + (3 - k) * lane, lane);
#endif
    }
}

template <dump_mode mode>
constexpr std::size_t coe_header_length = radix_line.size() + format_of(mode).radix.size() + 1 + line_end.size()
    + vector_line.size() + line_end.size();

inline constexpr std::size_t longest_coe_header = std::max(coe_header_length<dump_mode::hexadecimal_text>,
                                                           coe_header_length<dump_mode::binary_text>);

// Where the coefficient file's first value is put together: after room for
// the longest header before its separator, which the header then takes over.
char* start_coe(output_file& coe);

// Once a step has put the first value together (the place has moved on from
// where start_coe left it): the header goes before it, in place of its
// separator, with the radix of the value's mode. Gives the header's length
// once it is there, and 0 before.
std::size_t place_coe_header(output_file& coe, const char* at);

// How many words of each mode went into both outputs, from how far each has
// come: every word of a mode adds the same to the memory file (its line) and
// to the coefficient file (its value and a separator, counting the first's
// too), and those of the two modes differ, so that the two lengths tell the
// two counts. `coe_values` is the coefficient file's length as if the first
// value had its separator instead of the header. So the loop counts nothing.
std::int64_t words_written(std::uint64_t mem_length, std::uint64_t coe_values);

// --- Room -------------------------------------------------------------------

// What one step of the scan may bring to each output: as many word lines as
// can end among its characters, each of the longest kind, and the shape of
// a memory file line written whole beyond the last; and the semicolon. The
// coefficient file's first block also holds the room for the header.
inline constexpr std::size_t words_in_a_step = scan_width / shortest_word_line + 1;
inline constexpr std::size_t longest_mem_line = mem_line<widest_mode()>::length;
inline constexpr std::size_t longest_coe_value = separator_length + format_of(widest_mode()).width;
static_assert(words_in_a_step * longest_mem_line + mem_line<widest_mode()>::stored <= converter::output_margin,
              "the buffer of the memory file holds a step beyond its capacity");
static_assert(longest_coe_header + words_in_a_step * longest_coe_value + 1 <= converter::output_margin,
              "the buffer of the coefficient file holds the header, a step and the semicolon beyond its capacity");

} // namespace tolvane
