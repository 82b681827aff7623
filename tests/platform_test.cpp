// The POSIX platform's side of creating an output, and the order in which a
// run opens its files: a refused output, and whatever was opened before it,
// leave no file open behind, and the refused file as it was.
#include "convert/convert.hpp"
#include "opening.hpp"
#include "platform.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>

#include <fcntl.h>

#include <unistd.h>

namespace tolvane::testing {
namespace {

using tolvane::testing::operator<<;

// How many descriptors this process has open.
int open_descriptors()
{
    // Only descriptors 0 to 4095 are probed; fcntl F_GETFD succeeds just for open ones, so any
    // open above 4095 goes uncounted.
    int count = 0;
    for (int fd = 0; fd < 4096; ++fd)
        count += fcntl(fd, F_GETFD) != -1 ? 1 : 0;
    return count;
}

// prepare alters the scratch folder before the run so that one opening is refused, and expected is
// the outcome open_and_convert must then report.
struct opening_case {
    const char* name;
    std::function<void(const fs::path&)> prepare;
    outcome expected;
};

class opening : public ::testing::TestWithParam<opening_case> {};

TEST_P(opening, leaves_no_file_open)
{
    const opening_case& row = GetParam();
    scratch_folder folder;
    write_file(folder / "code.txt", "2008000a\n");
    row.prepare(folder.path());
    const std::string dump = (folder / "code.txt").string();
    const output_names names = output_names_of(dump);
    // Counted after prepare and after output_names_of, so that only files the run itself opens and
    // leaves open can change the count.
    const int before = open_descriptors();

    const auto work = std::make_unique<converter>();
    // The three openers are called in order, dump, memory file, coefficient file, each given the
    // files already open, so that create_output can refuse an output that is one of them; by the
    // rows below that covers a hard link to the dump, a symlink to the memory file, and even a
    // separate file holding the dump's bytes.
    const conversion ended = open_and_convert(
        *work, [&] { return platform::open_dump(dump); },
        [&](std::FILE* d) { return platform::create_output(names.mem, {d}); },
        [&](std::FILE* d, std::FILE* mem) {
            return platform::create_output(names.coe, {d, mem});
        });

    EXPECT_EQ(ended.result, row.expected);
    EXPECT_EQ(open_descriptors(), before) << "a file was left open";
    // In the dump_not_opened row the dump was removed, so there is nothing to read; in every other
    // row it must still hold its one line, even where an output was a hard link to it.
    if (ended.result != outcome::dump_not_opened) {
        EXPECT_EQ(read_file(folder / "code.txt"), "2008000a\n");
    }
}

// Each row provokes one outcome: a clean run, a missing dump, then for each output a link or copy
// of an open file or a folder in its place, which the refusal must name as that output.
INSTANTIATE_TEST_SUITE_P(
    posix, opening,
    ::testing::Values(
        opening_case{"converted", [](const fs::path&) {}, outcome::done},
        opening_case{"dump_not_opened", [](const fs::path& folder) { fs::remove(folder / "code.txt"); },
                     outcome::dump_not_opened},
        opening_case{"mem_is_the_dump",
                     [](const fs::path& folder) { fs::create_hard_link(folder / "code.txt", folder / "code.txt.mem"); },
                     outcome::mem_not_created},
        opening_case{"mem_is_a_copy_of_the_dump",
                     [](const fs::path& folder) { write_file(folder / "code.txt.mem", "2008000a\n"); },
                     outcome::mem_not_created},
        opening_case{"mem_cannot_be_created",
                     [](const fs::path& folder) { fs::create_directory(folder / "code.txt.mem"); },
                     outcome::mem_not_created},
        opening_case{"coe_is_the_dump",
                     [](const fs::path& folder) { fs::create_hard_link(folder / "code.txt", folder / "code.txt.coe"); },
                     outcome::coe_not_created},
        opening_case{"coe_is_the_memory_file",
                     [](const fs::path& folder) { fs::create_symlink("code.txt.mem", folder / "code.txt.coe"); },
                     outcome::coe_not_created},
        opening_case{"coe_cannot_be_created",
                     [](const fs::path& folder) { fs::create_directory(folder / "code.txt.coe"); },
                     outcome::coe_not_created}),
    case_name{});

// A refused output is left as it was, though it was opened to be decided on.
TEST(opening, a_refused_output_keeps_what_it_held)
{
    scratch_folder folder;
    write_file(folder / "code.txt", "2008000a\n");
    // The hard link makes the memory file the dump itself; creating it by truncation would empty
    // the dump.
    fs::create_hard_link(folder / "code.txt", folder / "code.txt.mem");
    std::FILE* dump = platform::open_dump((folder / "code.txt").string());
    ASSERT_NE(dump, nullptr);
    // create_output must open the existing file to compare it with the dump, return null, and
    // leave its bytes untouched, which the read after closing the dump checks.
    EXPECT_EQ(platform::create_output((folder / "code.txt.mem").string(), {dump}), nullptr);
    std::fclose(dump);
    EXPECT_EQ(read_file(folder / "code.txt.mem"), "2008000a\n");
}

} // namespace
} // namespace tolvane::testing
