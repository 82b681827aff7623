// Two conversions at once, on two threads, each in a converter of its own:
// nothing of a conversion is shared, so each gives exactly what the model of
// the format says, whatever the other does meanwhile. Built once more with
// ThreadSanitizer, which would see any memory the two touched both.
#include "convert/convert.hpp"
#include "dump_model.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <cstdio>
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

struct converted {
    conversion result;
    std::string mem;
    std::string coe;
};

// Converts a dump held in a file of its own, in a converter of its own.
converted convert_file(const fs::path& folder, const std::string& name, const std::string& dump)
{
    write_file(folder / name, dump);
    const auto work = std::make_unique<converter>();
    std::FILE* in = std::fopen((folder / name).string().c_str(), "rb");
    std::FILE* mem = std::fopen((folder / (name + ".mem")).string().c_str(), "wb");
    std::FILE* coe = std::fopen((folder / (name + ".coe")).string().c_str(), "wb");
    converted out;
    out.result = convert_dump(*work, in, mem, coe);
    out.mem = read_file(folder / (name + ".mem"));
    out.coe = read_file(folder / (name + ".coe"));
    return out;
}

void expect_as_modelled(const converted& out, const std::string& dump)
{
    const expected_conversion expected = model_conversion(dump);
    EXPECT_EQ(out.result.result, expected.result);
    EXPECT_EQ(out.result.width, expected.width);
    EXPECT_EQ(out.result.line_number, expected.line_number);
    EXPECT_EQ(out.result.line_offset, expected.line_offset);
    EXPECT_TRUE(out.mem == native_text(expected.mem)) << "memory files differ";
    EXPECT_TRUE(out.coe == native_text(expected.coe)) << "coefficient files differ";
}

TEST(two_threads, convert_two_dumps_at_once)
{
    scratch_folder folder;
    const std::string first = dump_of_words(1, 200000, 0);
    const std::string second = dump_of_words(2, 150000, 140000);
    converted one;
    converted other;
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
