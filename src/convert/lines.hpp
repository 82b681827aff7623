// Word lines and the pieces written for them, character by character: what
// every line of a dump goes through, inline so that the conversion's loop is
// one piece of code. Internal to the conversion library.
#pragma once

#include "convert.hpp"

#include <cstring>
#include <iterator>
#include <type_traits>
#include <utility>

namespace tolvane::lines {

// --- Reading --------------------------------------------------------------

// The mode of the widest word, which is also the one whose pieces are longest.
constexpr dump_mode widest_mode = static_cast<dump_mode>(std::size(mode_formats) - 1);

constexpr std::size_t longest_word = format_of(widest_mode).width;

// Characters a word line takes at most, with a CR LF line end.
constexpr std::size_t longest_word_line = longest_word + 2;

constexpr std::uint64_t ones = 0x0101010101010101;

inline std::uint64_t load8(const char* from)
{
    std::uint64_t chunk;
    std::memcpy(&chunk, from, sizeof chunk);
    return chunk;
}

// The LFs among eight characters: a byte of the result has its high bit set
// where the chunk held an LF, and, on a little-endian machine, the lowest such
// byte marks the first (bytes above it may be marked wrongly).
inline std::uint64_t line_feeds_in(std::uint64_t chunk)
{
    chunk ^= ones * '\n';
    return (chunk - ones) & ~chunk & (ones * 0x80);
}

constexpr bool modes_fit_the_quick_way()
{
    std::size_t before = 0;
    for (const mode_format& format : mode_formats) {
        if (format.width <= before || format.width % 8 != 0 || format.width != 4 * format.lane_width)
            return false;
        before = format.width;
    }
    return true;
}
static_assert(modes_fit_the_quick_way(),
              "words of four lanes, the widest last, tested eight characters at a time");

// Sixteen characters at a time, in a vector register where the machine has
// them and in two ordinary ones where it has not.
using chunk16 = signed char __attribute__((vector_size(16)));

// Whether the `width` characters at `from` hold an LF.
template <std::size_t width>
bool line_feed_among(const char* from)
{
    if constexpr (width % 16 == 0) {
        chunk16 found{};
        for (std::size_t at = 0; at < width; at += 16) {
            chunk16 chunk;
            std::memcpy(&chunk, from + at, sizeof chunk);
            found |= chunk == '\n';
        }
        std::uint64_t halves[2];
        std::memcpy(halves, &found, sizeof halves);
        return (halves[0] | halves[1]) != 0;
    } else {
        std::uint64_t found = 0;
        for (std::size_t at = 0; at < width; at += 8)
            found |= line_feeds_in(load8(from + at));
        return found != 0;
    }
}

// A word line recognised where it stands: its mode, and the characters it
// takes with its line end (none when it is no word line).
struct word_at {
    dump_mode mode = dump_mode::none;
    std::size_t length = 0;
};

enum class step { found, other_width, no_word };

// Whether the characters at `from` are a word line of the m-th mode: a line
// end after exactly its width, and no LF before.
template <std::size_t m>
step word_of_mode(const char* from, word_at& word)
{
    constexpr std::size_t width = mode_formats[m].width;
    // An LF right after a CR ends a line one character shorter.
    std::size_t ending = 0;
    if (from[width] == '\n' && from[width - 1] != '\r')
        ending = 1;
    else if (from[width] == '\r' && from[width + 1] == '\n')
        ending = 2;
    if (ending == 0)
        return step::other_width;
    if (line_feed_among<width>(from))
        return step::no_word;
    word = {static_cast<dump_mode>(m), width + ending};
    return step::found;
}

template <std::size_t... m>
word_at recognise(const char* from, std::index_sequence<m...>)
{
    word_at word;
    static_cast<void>(((word_of_mode<m>(from, word) == step::other_width) && ...));
    return word;
}

// The word line at `from`, where at least `longest_word_line` characters lie:
// a line of exactly a word's width, ended by LF or CR LF. Any other line,
// even one that is a word, is left to the reader's long way.
inline word_at word_line_at(const char* from)
{
    return recognise(from, std::make_index_sequence<std::size(mode_formats)>{});
}

// Does `act` for the mode, given as a constant of the compiler's
// (std::integral_constant), so that every piece for it is of a fixed length;
// nothing for no mode.
template <class Act>
void with_mode(dump_mode mode, Act&& act)
{
    switch (mode) {
    case dump_mode::hexadecimal_text:
        return act(std::integral_constant<dump_mode, dump_mode::hexadecimal_text>{});
    case dump_mode::binary_text:
        return act(std::integral_constant<dump_mode, dump_mode::binary_text>{});
    case dump_mode::none:
        return;
    }
}

// --- Writing --------------------------------------------------------------

template <std::size_t length>
char* put(char* to, const char* from)
{
    std::memcpy(to, from, length);
    return to + length;
}

inline char* put_line_end(char* to)
{
    return put<line_end.size()>(to, line_end.data());
}

template <dump_mode mode>
constexpr std::size_t lane_width = format_of(mode).lane_width;

template <dump_mode mode>
constexpr std::size_t mem_line_length = 4 * (lane_width<mode> + 1) + line_end.size();

template <dump_mode mode, std::size_t... k>
char* put_lanes_reversed(char* __restrict to, const char* word, std::index_sequence<k...>)
{
    constexpr std::size_t lane = lane_width<mode>;
    ((put<lane>(to + k * (lane + 1), word + (3 - k) * lane), to[k * (lane + 1) + lane] = ' '), ...);
    return to + 4 * (lane + 1);
}

// The memory file's line for a word: byte lanes 3, 2, 1, 0, each followed
// by a blank, then a line end. Every copy goes to a fixed place from `to`,
// so that where the caller has made room the compiler sees that it fits.
template <dump_mode mode>
char* put_mem_line(char* __restrict to, const char* word)
{
    return put_line_end(put_lanes_reversed<mode>(to, word, std::make_index_sequence<4>{}));
}

template <dump_mode mode>
constexpr std::size_t coe_value_length = 1 + line_end.size() + format_of(mode).width;

// A value of the coefficient file after the first: a separator, then the
// word as the dump spells it.
template <dump_mode mode>
char* put_coe_value(char* __restrict to, const char* word)
{
    *to = ',';
    return put<format_of(mode).width>(put_line_end(to + 1), word);
}

// The most that one word line writes to each output.
constexpr std::size_t longest_mem_line = mem_line_length<widest_mode>;
constexpr std::size_t longest_coe_value = coe_value_length<widest_mode>;

} // namespace tolvane::lines
