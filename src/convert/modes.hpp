// The two text modes MARS dumps words in, said once for every reader and
// writer: the width of a word line, the characters that spell a byte, and
// the coefficient file's radix.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace tolvane {

// The line end written to both outputs: what a text file has on this
// platform, so that the files look native to the editors beside them.
#ifdef _WIN32
inline constexpr std::string_view line_end = "\r\n";
#else
inline constexpr std::string_view line_end = "\n";
#endif

// The two text modes, told apart by the width of a line.
enum class dump_mode { hexadecimal_text, binary_text, none };

struct mode_format {
    std::size_t width;      // characters of a word line
    std::size_t lane_width; // characters that spell one byte
    std::string_view radix; // of the coefficient file, as it writes it
};

inline constexpr mode_format mode_formats[] = {
    {8, 2, "16"}, // Hexadecimal Text
    {32, 8, "2"}, // Binary Text
};
static_assert(std::size(mode_formats) == static_cast<std::size_t>(dump_mode::none),
              "one format for each mode, in the order of dump_mode");

constexpr const mode_format& format_of(dump_mode mode)
{
    return mode_formats[static_cast<std::size_t>(mode)];
}

// The mode of a word line of this width, or none: the one decision that
// every line of a dump passes.
constexpr dump_mode dump_mode_of(std::int64_t width)
{
    for (std::size_t m = 0; m < std::size(mode_formats); ++m) {
        if (width == static_cast<std::int64_t>(mode_formats[m].width))
            return static_cast<dump_mode>(m);
    }
    return dump_mode::none;
}

constexpr bool every_word_is_four_lanes()
{
    for (const mode_format& format : mode_formats) {
        if (format.width != 4 * format.lane_width)
            return false;
    }
    return true;
}
static_assert(every_word_is_four_lanes(), "a word is four bytes");

// The mode whose words are widest, and so are the longest pieces written,
// and the one whose are narrowest, and so end most often.
constexpr dump_mode widest_mode()
{
    std::size_t widest = 0;
    for (std::size_t m = 1; m < std::size(mode_formats); ++m) {
        if (mode_formats[m].width > mode_formats[widest].width)
            widest = m;
    }
    return static_cast<dump_mode>(widest);
}

constexpr dump_mode narrowest_mode()
{
    std::size_t narrowest = 0;
    for (std::size_t m = 1; m < std::size(mode_formats); ++m) {
        if (mode_formats[m].width < mode_formats[narrowest].width)
            narrowest = m;
    }
    return static_cast<dump_mode>(narrowest);
}

// The most characters a word line takes in the dump, with a CR LF line end:
// no line longer than this is a word, and the start of a line is kept from
// one block of the dump to the next only up to this length.
inline constexpr std::size_t longest_word_line = format_of(widest_mode()).width + 2;

// The fewest characters a word line takes, with its LF.
inline constexpr std::size_t shortest_word_line = format_of(narrowest_mode()).width + 1;

} // namespace tolvane
