// Two conversions at once, on two threads, each in a converter of its own:
// nothing of a conversion is shared, so each gives exactly what the model of
// the format says, whatever the other does meanwhile. Built once more with
// ThreadSanitizer, which would see any memory the two touched both.
#include "convert/convert.hpp"
#include "modelled.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <thread>

namespace tolvane::testing {
namespace {

// A dump of words of both modes with both line ends, ending in a bad line
// where `bad_at` is not 0.
std::string dump_of_words(unsigned seed, int words, int bad_at)
{
    std::mt19937 random{seed};
    const char* digits = "0123456789abcdef";
    std::string dump;
    for (int i = 0; i < words; ++i) {
        if (i == bad_at && bad_at != 0) {
            dump += "2008000a \n";
            continue;
        }
        const bool binary = random() % 4 == 0;
        for (int c = 0; c < (binary ? 32 : 8); ++c)
            dump += binary ? static_cast<char>('0' + random() % 2) : digits[random() % 16];
        dump += random() % 3 == 0 ? "\r\n" : "\n";
    }
    return dump;
}

// Converts a dump held in a file of its own, in a converter of its own.
converted_files convert_file(const fs::path& folder, const std::string& name, const std::string& dump)
{
    const auto work = std::make_unique<converter>();
    return convert_through_files(*work, folder, name, dump);
}

TEST(two_threads, convert_two_dumps_at_once)
{
    scratch_folder folder;
    const std::string first = dump_of_words(1, 200000, 0);
    const std::string second = dump_of_words(2, 150000, 140000);
    converted_files one;
    converted_files other;
    std::thread a{[&] { one = convert_file(folder.path(), "first.txt", first); }};
    std::thread b{[&] { other = convert_file(folder.path(), "second.txt", second); }};
    a.join();
    b.join();
    expect_as_modelled(one, first);
    expect_as_modelled(other, second);
    EXPECT_EQ(one.result.result, outcome::done);
    EXPECT_EQ(other.result.result, outcome::bad_line);
}

} // namespace
} // namespace tolvane::testing
