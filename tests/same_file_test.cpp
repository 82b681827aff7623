// How an output just opened is told from a file already open where the
// system gives one file two numbers: by what the two hold, on each side of
// every rule, and at the sizes where the comparison changes how it reads.
#include "same_file.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

namespace tolvane::testing {
namespace {

using tolvane::platform::is_the_open_file;
using tolvane::platform::probe;

// A file as the comparison sees it, held in memory. `shared` makes it one
// file with another: what the probe writes to the output shows there.
struct memory_file {
    std::string bytes;
    bool readable = true;
    std::size_t probe_goes_through = probe.size(); // bytes a write lets through
    bool can_be_emptied = true;
    memory_file* shared = nullptr;
    bool emptied = false;

    std::uint64_t size() const { return bytes.size(); }
    bool read(char* into, std::size_t count, std::uint64_t at) const
    {
        if (!readable || at + count > bytes.size())
            return false;
        std::copy_n(bytes.data() + at, count, into);
        return true;
    }
    std::size_t write_probe()
    {
        const std::size_t written = std::min(probe_goes_through, probe.size());
        bytes.replace(0, std::min(written, bytes.size()), probe.substr(0, written));
        if (shared != nullptr)
            shared->bytes = bytes;
        return written;
    }
    bool empty()
    {
        if (!can_be_emptied)
            return false;
        emptied = true;
        bytes.clear();
        if (shared != nullptr)
            shared->bytes.clear();
        return true;
    }
};

// A view of `file`: reads what it holds, writes into it.
struct view_of {
    memory_file& file;
    std::uint64_t size() const { return file.size(); }
    bool read(char* into, std::size_t count, std::uint64_t at) const { return file.read(into, count, at); }
};

struct same_file_case {
    const char* name;
    std::string open;   // what the open file holds
    std::string output; // what the output holds
    bool output_readable;
    bool one_file; // the two are one file, seen through two numbers
    bool expected; // taken for the open file
};

std::string block(std::size_t size, char fill)
{
    std::string bytes(size, fill);
    for (std::size_t at = 0; at < size; at += 9)
        bytes[at] = '\n';
    return bytes;
}

// A copy of `bytes` with its byte at `at` changed.
std::string changed_at(std::string bytes, std::size_t at)
{
    bytes[at] = bytes[at] == 'x' ? 'y' : 'x';
    return bytes;
}

class same_file : public ::testing::TestWithParam<same_file_case> {};

TEST_P(same_file, is_told_by_what_it_holds)
{
    const same_file_case& row = GetParam();
    memory_file open{row.open};
    memory_file output{row.output};
    output.readable = row.output_readable;
    if (row.one_file)
        output.shared = &open;

    EXPECT_EQ(is_the_open_file(view_of{open}, output), row.expected);
    // An empty output of an empty open file was probed, and the probe taken
    // away again, whatever it showed.
    if (row.open.empty() && row.output.empty()) {
        EXPECT_TRUE(output.emptied);
        EXPECT_EQ(open.bytes, "");
    } else {
        EXPECT_FALSE(output.emptied);
        EXPECT_EQ(open.bytes, row.open) << "the open file was changed";
    }
}

// The comparison reads 16 KiB at a time: a difference one byte before, at
// and after that edge, and in a later piece, is seen; the same bytes of a
// size one under, at and over it are the same file.
const std::size_t piece = 1 << 14;

INSTANTIATE_TEST_SUITE_P(
    contents, same_file,
    ::testing::Values(
        same_file_case{"same_bytes", block(18000, '0'), block(18000, '0'), true, false, true},
        same_file_case{"one_file", block(18000, '0'), block(18000, '0'), true, true, true},
        same_file_case{"differ_in_the_first_byte", block(18000, '0'), changed_at(block(18000, '0'), 1), true, false,
                       false},
        same_file_case{"differ_before_the_first_piece_ends", block(18000, '0'),
                       changed_at(block(18000, '0'), piece - 1), true, false, false},
        same_file_case{"differ_where_the_second_piece_begins", block(18000, '0'), changed_at(block(18000, '0'), piece),
                       true, false, false},
        same_file_case{"differ_after_the_second_piece_begins", block(18000, '0'),
                       changed_at(block(18000, '0'), piece + 1), true, false, false},
        same_file_case{"differ_in_the_last_byte", block(3 * piece + 5, '0'),
                       changed_at(block(3 * piece + 5, '0'), 3 * piece + 4), true, false, false},
        same_file_case{"one_piece_less_one_byte", block(piece - 1, '0'), block(piece - 1, '0'), true, false, true},
        same_file_case{"one_piece", block(piece, '0'), block(piece, '0'), true, false, true},
        same_file_case{"one_piece_and_one_byte", block(piece + 1, '0'), block(piece + 1, '0'), true, false, true},
        // A view that has not caught up with the file's size shows the
        // start of it: the same bytes as far as the shorter goes.
        same_file_case{"output_holds_the_start_of_the_open_file", block(18000, '0'), block(17000, '0'), true, false,
                       true},
        same_file_case{"open_file_holds_the_start_of_the_output", block(17000, '0'), block(18000, '0'), true, false,
                       true},
        same_file_case{"a_longer_output_of_other_bytes", "2008000a\n", "0a 00 08 20 \n", true, false, false},
        // An output that cannot be read is told by its size alone.
        same_file_case{"unreadable_of_the_same_size", "2008000a\n", "xxxxxxxx\n", false, false, true},
        same_file_case{"unreadable_one_byte_longer", "2008000a\n", "xxxxxxxxx\n", false, false, false},
        same_file_case{"empty_output_of_a_dump", "2008000a\n", "", true, false, false},
        same_file_case{"output_of_an_empty_dump", "", "0a 00 08 20 \n", true, false, false},
        same_file_case{"empty_files_of_their_own", "", "", true, false, false},
        same_file_case{"empty_file_under_two_numbers", "", "", true, true, true}),
    case_name{});

// The probe, where it cannot be written whole, or at all, or taken away.
TEST(probe, written_only_in_part_still_shows_and_is_taken_away)
{
    memory_file open;
    memory_file output;
    output.shared = &open;
    output.probe_goes_through = 20;
    EXPECT_TRUE(is_the_open_file(view_of{open}, output));
    EXPECT_TRUE(output.emptied);
    EXPECT_EQ(open.bytes, "");
}

TEST(probe, written_only_in_part_to_a_file_of_its_own_is_taken_away)
{
    memory_file open;
    memory_file output;
    output.probe_goes_through = 20;
    EXPECT_FALSE(is_the_open_file(view_of{open}, output));
    EXPECT_TRUE(output.emptied);
    EXPECT_EQ(output.bytes, "");
}

// The open file grew by the probe's length, but what it grew by cannot be
// read back (a file its user may write but not read): it is taken for the
// probe, and so for one file.
TEST(probe, growth_that_cannot_be_read_back_is_taken_for_the_probe)
{
    memory_file open;
    open.readable = false;
    memory_file output;
    output.shared = &open;
    EXPECT_TRUE(is_the_open_file(view_of{open}, output));
    EXPECT_TRUE(output.emptied);
    EXPECT_EQ(open.bytes, "");
}

TEST(probe, that_cannot_be_written_at_all_tells_two_files)
{
    memory_file open;
    memory_file output;
    output.probe_goes_through = 0;
    EXPECT_FALSE(is_the_open_file(view_of{open}, output));
}

TEST(probe, that_cannot_be_taken_away_keeps_the_output)
{
    memory_file open;
    memory_file output;
    output.can_be_emptied = false;
    EXPECT_TRUE(is_the_open_file(view_of{open}, output));
}

} // namespace
} // namespace tolvane::testing
