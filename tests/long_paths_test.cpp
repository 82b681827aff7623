// Which name the Windows program gives the file functions for a path: the
// decision alone, tried with narrow strings on any platform.
#include "long_paths.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

namespace tolvane::testing {
namespace {

using tolvane::testing::operator<<;
using platform::classic_path_limit;
using platform::file_name_for;

// A full path of exactly `length` characters on drive C:.
std::string full_path(std::size_t length)
{
    // The fixed parts take 8 characters before the filler and 9 after it, so the filler is length
    // minus 17 'd's: full_path(400) holds 383 of them; callers pass at least 17.
    const std::string start = "C:\\deep\\";
    return start + std::string(length - start.size() - 9, 'd') + "\\code.txt";
}

// typed is the name as given, full is that name made absolute (empty where it could not be),
// expected is what file_name_for must return, and name labels the instance through case_name.
struct path_case {
    const char* name;
    std::string typed;
    std::string full;
    std::string expected;
};

class windows_file_names : public ::testing::TestWithParam<path_case> {};

TEST_P(windows_file_names, take_the_extended_form_only_where_needed)
{
    EXPECT_EQ(file_name_for(GetParam().typed, GetParam().full), GetParam().expected);
}

// Both run past 300 characters, so only their leading form keeps them from being given the
// extended prefix.
const std::string device_path = "\\\\.\\Z:\\" + std::string(300, 'z') + "\\code.txt";
const std::string extended_path = "\\\\?\\C:\\" + std::string(300, 'x') + "\\code.txt";

// The length of the full path decides: one below classic_path_limit keeps the typed name, the
// limit itself gets "\\?\" before the full path, a share's leading "\\" becomes "\\?\UNC\", and
// names already in the device or extended form, with either slash, stay as typed.
INSTANTIATE_TEST_SUITE_P(
    decided_by_the_full_path, windows_file_names,
    ::testing::Values(path_case{"short_stays_as_typed", "code.txt", "C:\\work\\code.txt", "code.txt"},
                      path_case{"just_short_enough", "code.txt", full_path(classic_path_limit - 1), "code.txt"},
                      path_case{"short_name_in_a_deep_folder", "code.txt", full_path(classic_path_limit),
                                "\\\\?\\" + full_path(classic_path_limit)},
                      path_case{"long_absolute", full_path(400), full_path(400), "\\\\?\\" + full_path(400)},
                      path_case{"long_on_a_share", "code.txt",
                                "\\\\server\\share\\" + std::string(300, 's') + "\\code.txt",
                                "\\\\?\\UNC\\server\\share\\" + std::string(300, 's') + "\\code.txt"},
                      path_case{"device_namespace_as_typed", device_path, device_path, device_path},
                      path_case{"device_namespace_with_slashes", "//./Z:/code.txt", full_path(400), "//./Z:/code.txt"},
                      path_case{"extended_as_typed", extended_path, extended_path, extended_path},
                      path_case{"full_path_unknown", "code.txt", "", "code.txt"}),
    case_name{});

} // namespace
} // namespace tolvane::testing
