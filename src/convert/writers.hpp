// Writing both outputs: each in large blocks from the conversion's buffer, in
// which every line is put together in place. The memory file: each word's
// byte lanes 3, 2, 1, 0, each followed by a blank, then a line end. The
// coefficient file: a radix header before the first value, a separator
// before every other, the words as the dump spells them, and a semicolon.
#pragma once

#include "convert.hpp"
#include "modes.hpp"
#include "scan.hpp"

#include <algorithm>
#include <array>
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

    char* full() const { return data + capacity; }
};

// An output that writes to this stream, with `buffer` for its blocks.
output_file start_output(std::FILE* stream, char* buffer);

// Writes the block put together, up to `end`, to the stream, and gives the
// place where the next begins. A write that does not go through in full
// sets `failed` and cuts the file back to the blocks written in full before
// it, where the file can be cut (a pipe or a device keeps what went
// through): part of a line would be a wrong byte to whoever reads the file.
char* write_block(output_file& out, const char* end);

// Writes out the block put together, up to `end`, and what the stream holds;
// true when every character written so far has gone through.
bool finish_output(output_file& out, const char* end);

// Before each step of the scan: a full buffer is written out, so that the
// step's lines fit. This is each output's one check of its room.
inline char* make_room(output_file& out, char* at)
{
    return at >= out.full() ? write_block(out, at) : at;
}

// --- The memory file -------------------------------------------------------

// The line of a word of a mode, as it is put together: first its shape, the
// blanks and the line end in their places, written as whole pieces of 16
// characters (beyond the line's end they are written over by the next), then
// the four lanes copied in.
template <dump_mode mode>
struct mem_line {
    static constexpr std::size_t lane = format_of(mode).lane_width;
    static constexpr std::size_t length = 4 * (lane + 1) + line_end.size();
    static constexpr std::size_t stored = (length + 15) / 16 * 16;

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

template <dump_mode mode>
inline char* put_mem_line(char* to, const char* word)
{
    using line = mem_line<mode>;
    static constexpr std::array<char, line::stored> shape = line::shape();
    std::memcpy(to, shape.data(), line::stored);
    for (std::size_t k = 0; k < 4; ++k)
        std::memcpy(to + k * (line::lane + 1), word + (3 - k) * line::lane, line::lane);
    return to + line::length;
}

// --- The coefficient file ----------------------------------------------------

inline constexpr std::string_view radix_line = "memory_initialization_radix=";
inline constexpr std::string_view vector_line = "memory_initialization_vector=";
// Before each value but the first: a comma and a line end.
inline constexpr std::size_t separator_length = 1 + line_end.size();

template <dump_mode mode>
constexpr std::size_t coe_header_length = radix_line.size() + format_of(mode).radix.size() + 1 + line_end.size()
    + vector_line.size() + line_end.size();

inline constexpr std::size_t longest_coe_header = std::max(coe_header_length<dump_mode::hexadecimal_text>,
                                                           coe_header_length<dump_mode::binary_text>);

// Every value, the first too, is put together after a separator; the header
// takes the first one's place once the first value's mode is known
// (place_coe_header). So the loop never asks whether a value is the first.
template <dump_mode mode>
inline char* put_coe_value(char* to, const char* word)
{
    to[0] = ',';
    std::memcpy(to + 1, line_end.data(), line_end.size());
    std::memcpy(to + separator_length, word, format_of(mode).width);
    return to + separator_length + format_of(mode).width;
}

// Where the coefficient file's first value is put together: after room for
// the longest header before its separator, which the header then takes over.
char* start_coe(output_file& coe);

// Once a step has put the first value together (the place has moved on from
// where start_coe left it): the header goes before it, in place of its
// separator, with the radix of the value's mode. True once it is there.
bool place_coe_header(output_file& coe, const char* at);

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
