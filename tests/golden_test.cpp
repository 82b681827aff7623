// The built program on the real dumps that MARS wrote, against the files
// they must give.
#include "run_program.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

namespace tolvane::testing {
namespace {

const fs::path data_folder = TOLVANE_TEST_DATA;

class mars_dumps : public ::testing::TestWithParam<std::string> {};

TEST_P(mars_dumps, convert_to_the_expected_files)
{
    const std::string name = GetParam();
    scratch_folder folder;
    fs::copy_file(data_folder / "mars" / name, folder / name);
    // Outputs left by an earlier run are overwritten, not appended to.
    write_file(folder / (name + ".mem"), std::string(20000, 'x'));
    write_file(folder / (name + ".coe"), std::string(20000, 'x'));

    const program_run run = run_tolvane({name}, folder.path());

    EXPECT_EQ(run.output, native_text("Done.\n"));
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.status, 0);
    const fs::path expected = data_folder / "mars" / "expected" / name;
    EXPECT_EQ(read_file(folder / (name + ".mem")), native_text(read_file(expected.string() + ".mem")));
    EXPECT_EQ(read_file(folder / (name + ".coe")), native_text(read_file(expected.string() + ".coe")));
    EXPECT_EQ(read_file(folder / name), read_file(data_folder / "mars" / name));
}

INSTANTIATE_TEST_SUITE_P(golden, mars_dumps, ::testing::ValuesIn(dump_names_in(data_folder / "mars")),
                         dump_test_name{});

} // namespace
} // namespace tolvane::testing
