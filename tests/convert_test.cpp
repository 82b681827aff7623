// The conversion, driven through real files: how the reader measures lines,
// both outputs of dumps that convert, lines that are no word wherever they
// stand, and dumps laid out against the edges of every block.
#include "convert/convert.hpp"
#include "convert/modes.hpp"
#include "convert/reader.hpp"
#include "convert/writers.hpp"
#include "messages.hpp"
#include "modelled.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <vector>

namespace tolvane::testing {
namespace {

using tolvane::testing::operator<<;

const std::string hex_word = "2008000a";
const std::string bin_word = "00100000000010000000000000001010";

std::string repeated(std::size_t count, char c)
{
    return std::string(count, c);
}

std::string times(std::size_t count, const std::string& text)
{
    std::string all;
    all.reserve(count * text.size());
    for (std::size_t i = 0; i < count; ++i)
        all += text;
    return all;
}

// The blocks every conversion of these tests works in, one after the other.
converter& work()
{
    static const auto blocks = std::make_unique<converter>();
    return *blocks;
}

// Converts the bytes of a dump through real files in a scratch folder.
converted_files convert_bytes(const std::string& dump)
{
    scratch_folder folder;
    return convert_through_files(work(), folder.path(), "dump.txt", dump);
}

// Converts the dump and holds the result to the model of the format.
void expect_as_modelled(const std::string& dump)
{
    tolvane::testing::expect_as_modelled(convert_bytes(dump), dump);
}

// --- Line widths -----------------------------------------------------------

// The widths of the lines the reader hands out, to the end of the dump.
std::vector<std::int64_t> widths_of(const std::string& dump)
{
    scratch_folder folder;
    write_file(folder / "dump.txt", dump);
    std::FILE* in = std::fopen((folder / "dump.txt").string().c_str(), "rb");
    dump_reader reader = start_reading(in, work());
    std::vector<std::int64_t> widths;
    const walk_end ended = walk_lines(
        reader,
        [&](const char*, std::int64_t, std::int64_t width, std::int64_t) {
            widths.push_back(width);
            return true;
        },
        [] { return true; });
    std::fclose(in);
    EXPECT_EQ(ended, walk_end::end_of_dump);
    return widths;
}

struct width_case {
    const char* name;
    std::string dump;
    std::vector<std::int64_t> widths;
};

class line_widths : public ::testing::TestWithParam<width_case> {};

TEST_P(line_widths, are_measured_without_the_line_end)
{
    EXPECT_EQ(widths_of(GetParam().dump), GetParam().widths);
}

constexpr std::size_t block = dump_reader::block_size;

INSTANTIATE_TEST_SUITE_P(
    reader, line_widths,
    ::testing::Values(
        width_case{"hex_word", hex_word + "\n", {8}}, width_case{"binary_word", bin_word + "\n", {32}},
        width_case{"empty_dump", "", {}}, width_case{"one_line_end", "\n", {0}},
        width_case{"crlf_line_end", hex_word + "\r\n" + bin_word + "\r\n", {8, 32}},
        width_case{"last_line_without_line_end_keeps_all", hex_word + "\n" + hex_word, {8, 8}},
        width_case{"nine_characters_without_line_end", hex_word + "b", {9}},
        width_case{"cr_without_lf_at_the_end", hex_word + "\r", {9}},
        width_case{"cr_inside_a_line", "2008\r000a\n", {9}}, width_case{"two_crs_before_lf", hex_word + "\r\r\n", {9}},
        width_case{"lone_cr_is_no_line_end", hex_word + "\r" + hex_word + "\n", {17}},
        width_case{"nul_is_a_character", hex_word + std::string{"\0zz\n", 4}, {11}},
        width_case{"line_starting_with_nul", std::string{"\0", 1} + "2008000\n", {8}},
        width_case{"trailing_blank", hex_word + " \n", {9}},
        width_case{"blank_line_at_the_end", hex_word + "\n\n", {8, 0}},
        // A line of a CR alone is a blank line with a CR LF line end.
        width_case{"cr_alone_on_a_line", hex_word + "\r\n\r\n" + hex_word + "\r\n", {8, 0, 8}},
        width_case{"short_lines_among_words", "abc\n1234\n" + hex_word + "\n", {3, 4, 8}},
        width_case{"long_line", repeated(300, 'a') + "\n" + hex_word + "\n", {300, 8}},
        width_case{"long_line_with_crlf", repeated(300, 'a') + "\r\n", {300}},
        width_case{"longer_than_a_block", repeated(2 * block + 7, '1') + "\n" + hex_word + "\n", {2 * block + 7, 8}},
        width_case{"cr_ends_a_block_lf_starts_the_next", repeated(block - 1, '0') + "\r\n", {block - 1}},
        width_case{"long_last_line_without_line_end", repeated(block + 3, 'f'), {block + 3}},
        width_case{"word_across_a_block_boundary",
                   repeated(block - 4, 'x') + "\n" + hex_word + "\r\n" + bin_word,
                   {block - 4, 8, 32}}),
    case_name{});

TEST(dump_mode_of, knows_only_the_two_word_widths)
{
    EXPECT_EQ(dump_mode_of(8), dump_mode::hexadecimal_text);
    EXPECT_EQ(dump_mode_of(32), dump_mode::binary_text);
    for (std::int64_t width : std::vector<std::int64_t>{-1, 0, 7, 9, 16, 31, 33, 64, 1LL << 32 | 8})
        EXPECT_EQ(dump_mode_of(width), dump_mode::none) << width;
    EXPECT_EQ(format_of(dump_mode::hexadecimal_text).lane_width, 2u);
    EXPECT_EQ(format_of(dump_mode::binary_text).lane_width, 8u);
    EXPECT_EQ(format_of(dump_mode::hexadecimal_text).radix, "16");
    EXPECT_EQ(format_of(dump_mode::binary_text).radix, "2");
}

TEST(bad_line_message, tells_any_width_in_full)
{
    for (const std::int64_t width :
         {std::int64_t{0}, std::int64_t{-1}, std::int64_t{9}, std::int64_t{2147483656}, std::int64_t{10000000000},
          std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()}) {
        std::string said;
        say_message({outcome::bad_line, width}, {}, [&](std::string_view piece) { said += piece; });
        EXPECT_EQ(said, "Error in file! " + std::to_string(width));
    }
}

// --- Both outputs of dumps that convert --------------------------------------

struct output_case {
    const char* name;
    std::string dump;
    std::string mem;
    std::string coe;
};

class converted_dumps : public ::testing::TestWithParam<output_case> {};

TEST_P(converted_dumps, give_both_outputs)
{
    const converted_files output = convert_bytes(GetParam().dump);
    EXPECT_EQ(output.result.result, outcome::done);
    EXPECT_EQ(output.mem, native_text(GetParam().mem));
    EXPECT_EQ(output.coe, native_text(GetParam().coe));
}

INSTANTIATE_TEST_SUITE_P(
    writers, converted_dumps,
    ::testing::Values(
        output_case{"three_hex_words", "2008000a\n2009fffb\n01095020\n", "0a 00 08 20 \nfb ff 09 20 \n20 50 09 01 \n",
                    hex_header + "2008000a,\n2009fffb,\n01095020;"},
        output_case{"one_binary_word", bin_word + "\n", "00001010 00000000 00001000 00100000 \n",
                    bin_header + bin_word + ";"},
        output_case{"one_hex_word_has_no_comma", hex_word + "\n", "0a 00 08 20 \n", hex_header + hex_word + ";"},
        output_case{"empty_dump", "", "", ";"},
        output_case{"crlf_dump", "2008000a\r\n2009fffb\r\n", "0a 00 08 20 \nfb ff 09 20 \n",
                    hex_header + "2008000a,\n2009fffb;"},
        output_case{"last_line_without_line_end", "2008000a\n2009fffb", "0a 00 08 20 \nfb ff 09 20 \n",
                    hex_header + "2008000a,\n2009fffb;"},
        output_case{"last_binary_line_without_line_end", hex_word + "\n" + bin_word,
                    "0a 00 08 20 \n00001010 00000000 00001000 00100000 \n",
                    hex_header + hex_word + ",\n" + bin_word + ";"},
        output_case{"characters_copied_as_they_are", "ABcdEF01\nxxxxxxxx\n", "01 EF cd AB \nxx xx xx xx \n",
                    hex_header + "ABcdEF01,\nxxxxxxxx;"},
        // Bytes of 0x80 and above, UTF-8 letters among them, are characters
        // like any other, whatever they hold in their low bits.
        output_case{"bytes_beyond_ascii", "200800\xc3\xa4\n\x8a\x80\xff\x0b\x8b\x89\xfe\xc3\n",
                    "\xc3\xa4 00 08 20 \n\xfe\xc3 \x8b\x89 \xff\x0b \x8a\x80 \n",
                    hex_header + "200800\xc3\xa4,\n\x8a\x80\xff\x0b\x8b\x89\xfe\xc3;"},
        output_case{"binary_then_hex_keeps_radix_2", bin_word + "\n" + hex_word + "\n",
                    "00001010 00000000 00001000 00100000 \n0a 00 08 20 \n",
                    bin_header + bin_word + ",\n" + hex_word + ";"},
        output_case{"hex_then_binary_keeps_radix_16", hex_word + "\n" + bin_word + "\n",
                    "0a 00 08 20 \n00001010 00000000 00001000 00100000 \n",
                    hex_header + hex_word + ",\n" + bin_word + ";"}),
    case_name{});

// --- Lines that are no word --------------------------------------------------

struct rejected_case {
    const char* name;
    std::string dump;
    std::int64_t width;
    std::int64_t line_number;
    std::int64_t line_offset;
    std::string mem;
    std::string coe;
};

class rejected_lines : public ::testing::TestWithParam<rejected_case> {};

TEST_P(rejected_lines, stop_the_run_and_keep_earlier_words)
{
    const rejected_case& row = GetParam();
    const converted_files output = convert_bytes(row.dump);
    EXPECT_EQ(output.result.result, outcome::bad_line);
    EXPECT_EQ(output.result.width, row.width);
    EXPECT_EQ(output.result.line_number, row.line_number);
    EXPECT_EQ(output.result.line_offset, row.line_offset);
    EXPECT_EQ(output.mem, native_text(row.mem));
    EXPECT_EQ(output.coe, native_text(row.coe));
}

const std::string ten_more = times(10, "2009fffb\n");

INSTANTIATE_TEST_SUITE_P(
    reader, rejected_lines,
    ::testing::Values(
        rejected_case{"third_line_too_wide", "2008000a\n2009fffb\n01095020 \n2008000a\n", 9, 3, 18,
                      "0a 00 08 20 \nfb ff 09 20 \n", hex_header + "2008000a,\n2009fffb"},
        rejected_case{"first_line_rejected_leaves_both_empty", "2008000\n2008000a\n", 7, 1, 0, "", ""},
        rejected_case{"one_line_end", "\n", 0, 1, 0, "", ""},
        rejected_case{"blank_line_at_the_end", "2008000a\n\n", 0, 2, 9, "0a 00 08 20 \n", hex_header + "2008000a"},
        rejected_case{"blank_line_with_crlf_at_the_end", "2008000a\r\n2009fffb\r\n\r\n", 0, 3, 20,
                      "0a 00 08 20 \nfb ff 09 20 \n", hex_header + "2008000a,\n2009fffb"},
        rejected_case{"nine_characters_at_the_end", "2008000a\n2008000ab", 9, 2, 9, "0a 00 08 20 \n",
                      hex_header + "2008000a"},
        rejected_case{"one_character_at_the_end", "2008000a\nx", 1, 2, 9, "0a 00 08 20 \n", hex_header + "2008000a"},
        rejected_case{"letter_beyond_ascii_makes_nine", "2008000\xc3\xa4\n", 9, 1, 0, "", ""},
        rejected_case{"nul_inside_a_word", std::string{"2008000a\0zz\n", 12}, 11, 1, 0, "", ""},
        rejected_case{"line_of_300", repeated(300, '0') + "\n", 300, 1, 0, "", ""},
        // A CR LF line one short of a word: the LF right after the CR ends it.
        rejected_case{"short_line_with_crlf", "2008000a\n2008000\r\n" + ten_more, 7, 2, 9, "0a 00 08 20 \n",
                      hex_header + "2008000a"},
        // A CR without an LF after it ends nothing.
        rejected_case{"lone_cr_after_a_word", "2008000a\n2008000a\rX2009fffb\n" + ten_more, 18, 2, 9, "0a 00 08 20 \n",
                      hex_header + "2008000a"},
        // An LF within a word's width ends the line there.
        rejected_case{"line_feed_within_a_hex_width", "2008000a\nabc\n1234\n" + ten_more, 3, 2, 9, "0a 00 08 20 \n",
                      hex_header + "2008000a"},
        rejected_case{"line_feed_within_a_binary_width",
                      "2008000a\n" + repeated(12, '0') + "\n" + repeated(19, '0') + "\n" + ten_more, 12, 2, 9,
                      "0a 00 08 20 \n", hex_header + "2008000a"},
        rejected_case{"line_feed_late_in_a_binary_width",
                      "2008000a\n" + repeated(28, '0') + "\n" + repeated(3, '0') + "\n" + ten_more, 28, 2, 9,
                      "0a 00 08 20 \n", hex_header + "2008000a"},
        // A last line without an LF keeps its CR, however long it is.
        rejected_case{"long_last_line_keeps_a_trailing_cr", "2008000a\n" + repeated(40, 'x') + "\r", 41, 2, 9,
                      "0a 00 08 20 \n", hex_header + "2008000a"},
        // A line longer than a block is placed by its first character.
        rejected_case{"line_longer_than_a_block",
                      "2008000a\n" + repeated(10, 'x') + repeated(block * 5 / 2, 'y') + "\n",
                      static_cast<std::int64_t>(10 + block * 5 / 2), 2, 9, "0a 00 08 20 \n", hex_header + "2008000a"}),
    case_name{});

// --- Odd lines wherever they stand -------------------------------------------

// Lines that are no word, or words of an unusual shape, each placed in a
// dump: first, after a few words, and starting at every place near the end of
// a step of the scan mid-block and near the end of the reader's first block,
// where the line runs into the next.
// Those that end the dump have no words after them.
struct odd_line {
    const char* name;
    std::string text;
    bool ends_the_dump;
};

const odd_line odd_lines[] = {
    {"short_line", "2008000\n", false},
    {"short_line_with_crlf", "2008000\r\n", false},
    {"lone_cr", "2008000a\rX2009fffb\n", false},
    {"cr_cr_lf", "2008000a\r\r\n", false},
    {"trailing_blank", "2008000a \n", false},
    {"blank_line", "\n", false},
    {"blank_line_with_crlf", "\r\n", false},
    {"line_feed_within_a_hex_width", "abc\n1234\n", false},
    {"line_feed_within_a_binary_width", repeated(12, '0') + "\n" + repeated(19, '0') + "\n", false},
    {"one_wider_than_binary", repeated(33, '1') + "\n", false},
    {"one_narrower_than_binary_with_crlf", repeated(31, '1') + "\r\n", false},
    {"long_line", repeated(300, 'f') + "\n", false},
    {"nul_inside", std::string{"2008000a\0zz\n", 12}, false},
    {"binary_word_with_crlf", bin_word + "\r\n", false},
    {"hex_word_with_crlf", hex_word + "\r\n", false},
    {"last_binary_word_and_a_cr", bin_word + "\r", true},
    {"last_hex_word_and_a_cr", hex_word + "\r", true},
    {"last_hex_word_without_line_end", hex_word, true},
    {"last_binary_word_without_line_end", bin_word, true},
    {"last_short_line_without_line_end", "2008000", true},
    {"last_short_line_and_a_cr", "2008000\r", true},
    {"last_line_between_the_widths_and_a_cr", repeated(20, '0') + "\r", true},
    {"last_long_line_and_a_cr", repeated(40, 'x') + "\r", true},
    {"last_long_line_without_line_end", repeated(40, 'x'), true},
};

// Word lines of 9 and 10 characters (LF and CR LF) that fill `length`
// characters exactly: none, one or more lines of 9, and every length from 72
// on.
std::string filler(std::size_t length)
{
    for (std::size_t crlf = 0; crlf * 10 <= length; ++crlf) {
        if ((length - crlf * 10) % 9 == 0)
            return times((length - crlf * 10) / 9, "2009fffb\n") + times(crlf, "2009fffb\r\n");
    }
    throw std::logic_error{"no filler of that length"};
}

class odd_lines_anywhere : public ::testing::TestWithParam<odd_line> {};

TEST_P(odd_lines_anywhere, convert_as_the_format_says)
{
    const odd_line& line = GetParam();
    // First, a little in, at every place near the end of a step of the scan
    // within the block, and near the end of the block.
    std::vector<std::size_t> places{0, 27};
    const std::size_t step_edge = 101 * scan_width;
    for (std::size_t short_of = 0; short_of <= longest_word_line + 2; ++short_of) {
        places.push_back(step_edge - short_of);
        places.push_back(block - short_of);
    }
    for (const std::size_t before : places) {
        SCOPED_TRACE(std::to_string(before) + " characters of words before it");
        expect_as_modelled(filler(before) + line.text + (line.ends_the_dump ? "" : ten_more));
    }
}

INSTANTIATE_TEST_SUITE_P(reader, odd_lines_anywhere, ::testing::ValuesIn(odd_lines), case_name{});

// --- Dumps laid out against the block boundaries -----------------------------

constexpr std::size_t write_block = output_file::capacity;
const std::size_t eol = line_end.size();
// What each line or value takes in the outputs.
const std::size_t hex_mem_line = 12 + eol;
const std::size_t bin_mem_line = 36 + eol;
const std::size_t hex_coe_value = 1 + eol + 8;
const std::size_t bin_coe_value = 1 + eol + 32;
const std::size_t hex_coe_start = native_text(hex_header).size() + 8;

// Counts of two line lengths that fill `target` bytes exactly, with at least
// `least` of the second length: the lines that put the next one exactly where
// a test wants it.
std::optional<std::pair<std::size_t, std::size_t>> try_fill(std::size_t target, std::size_t first, std::size_t second,
                                                            std::size_t least)
{
    for (std::size_t seconds = least; seconds * second <= target; ++seconds) {
        if ((target - seconds * second) % first == 0)
            return std::pair{(target - seconds * second) / first, seconds};
    }
    return std::nullopt;
}

// A Binary Text word whose CR is the last character of a read block, its LF
// the first of the next.
std::string cr_at_the_end_of_a_block()
{
    const std::string dump = filler(block - 33) + bin_word + "\r\n2009fffb\n";
    if (dump.substr(block - 1, 2) != "\r\n")
        throw std::logic_error{"the CR is not at the end of the block"};
    return dump;
}

// Lines enough to fill the blocks of both outputs again after a test's
// layout, so that a line written beyond a block's end cannot go unseen.
const std::string more_lines = times(20000, "2009fffb\n");

// Many blocks of words of both modes with both line ends, straddling every
// kind of boundary.
std::string mixed_words_across_many_blocks()
{
    std::string dump;
    std::mt19937 random{7};
    const char* digits = "0123456789abcdef";
    for (int i = 0; i < 120000; ++i) {
        const bool binary = random() % 3 == 0;
        for (int c = 0; c < (binary ? 32 : 8); ++c)
            dump += binary ? static_cast<char>('0' + random() % 2) : digits[random() % 16];
        dump += random() % 2 ? "\r\n" : "\n";
    }
    return dump;
}

TEST(laid_out_dumps, convert_exactly)
{
    expect_as_modelled(cr_at_the_end_of_a_block());
    expect_as_modelled(mixed_words_across_many_blocks());
}

// One converter for dump after dump, as the page keeps one for all: nothing
// of a dump reaches the next. After a dump whose first block ends with a CR,
// the next dump's first LF has nothing before it.
TEST(one_converter, converts_dump_after_dump_as_if_each_were_the_first)
{
    const auto own = std::make_unique<converter>();
    scratch_folder folder;
    const std::string dumps[] = {cr_at_the_end_of_a_block(), "\n", "\n2008000a\n", hex_word + "\n"};
    for (std::size_t at = 0; at < std::size(dumps); ++at) {
        SCOPED_TRACE("dump " + std::to_string(at + 1));
        expect_as_modelled(convert_through_files(*own, folder.path(), "dump.txt", dumps[at]), dumps[at]);
    }
}

// Dumps whose lines fill an output's block up to every place near its end,
// as far as a step of the scan can carry it beyond, and then go on: with a
// Binary Text line, whose pieces are the longest, or with the end of the dump
// and the coefficient file's closing semicolon.
struct room_case {
    const char* name;
    // The lines before, leaving that room in the block; none where no lines
    // can.
    std::optional<std::string> (*lines_leaving)(std::size_t room);
    bool then_a_binary_line;
};

// The memory file: binary and hex lines, a binary one first.
std::optional<std::string> mem_lines_leaving(std::size_t room)
{
    const auto counts = try_fill(write_block - room, hex_mem_line, bin_mem_line, 1);
    if (!counts)
        return std::nullopt;
    return times(counts->second, bin_word + "\n") + times(counts->first, hex_word + "\n");
}

// The coefficient file: a hex first value with the header, then binary and
// hex values.
std::optional<std::string> coe_lines_leaving(std::size_t room)
{
    const auto counts = try_fill(write_block - room - hex_coe_start, hex_coe_value, bin_coe_value, 0);
    if (!counts)
        return std::nullopt;
    return hex_word + "\n" + times(counts->second, bin_word + "\n") + times(counts->first, hex_word + "\n");
}

class rooms_at_the_block_end : public ::testing::TestWithParam<room_case> {};

TEST_P(rooms_at_the_block_end, are_never_overrun)
{
    const room_case& row = GetParam();
    int laid_out = 0;
    for (std::size_t room = 0; room <= longest_coe_header + words_in_a_step * longest_coe_value + 1; ++room) {
        const std::optional<std::string> before = row.lines_leaving(room);
        if (!before)
            continue;
        ++laid_out;
        SCOPED_TRACE(std::to_string(room) + " characters left in the block");
        expect_as_modelled(*before + (row.then_a_binary_line ? bin_word + "\n" + more_lines : ""));
    }
    EXPECT_GT(laid_out, 40);
}

INSTANTIATE_TEST_SUITE_P(blocks, rooms_at_the_block_end,
                         ::testing::Values(room_case{"mem_then_a_binary_line", mem_lines_leaving, true},
                                           room_case{"mem_then_the_end", mem_lines_leaving, false},
                                           room_case{"coe_then_a_binary_line", coe_lines_leaving, true},
                                           room_case{"coe_then_the_end", coe_lines_leaving, false}),
                         case_name{});

} // namespace
} // namespace tolvane::testing
