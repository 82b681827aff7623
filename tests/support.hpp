// Helpers shared by the tests: scratch folders and whole-file reads and writes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolvane::testing {

namespace fs = std::filesystem;

// Whether everything must run here: under continuous integration (CI set),
// a test that cannot run is a failure, never a skip.
inline bool everything_must_run()
{
    const char* ci = std::getenv("CI");
    return ci != nullptr && *ci != '\0';
}

// Adds a skipped test and its reason to the list that scripts/test.sh shows
// at the end, where it keeps one (TOLVANE_SKIP_LOG).
inline void note_skip(const std::string& why)
{
    const char* log = std::getenv("TOLVANE_SKIP_LOG");
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (log == nullptr || *log == '\0' || test == nullptr)
        return;
    std::ofstream{log, std::ios::app} << test->test_suite_name() << '.' << test->name() << ": " << why << '\n';
}

// Skips the test, saying why it cannot run here (a tool this machine lacks,
// say); under CI the test fails instead. Every test that skips does so
// through this.
#define TOLVANE_SKIP(why)                                                                                              \
    if (const std::string tolvane_why = (why); ::tolvane::testing::everything_must_run())                              \
        GTEST_FAIL() << "cannot run here, and under CI nothing may be skipped: " << tolvane_why;                       \
    else if ((::tolvane::testing::note_skip(tolvane_why), true))                                                       \
    GTEST_SKIP() << tolvane_why

// A fresh folder of its own, removed with everything in it at the end.
class scratch_folder {
public:
    explicit scratch_folder(const fs::path& parent = fs::temp_directory_path())
    {
        std::random_device seed;
        std::mt19937_64 random{(std::uint64_t{seed()} << 32) ^ seed()};
        for (;;) {
            path_ = parent / ("tolvane-test-" + std::to_string(random()));
            if (fs::create_directory(path_))
                break;
        }
    }
    scratch_folder(const scratch_folder&) = delete;
    scratch_folder& operator=(const scratch_folder&) = delete;
    ~scratch_folder()
    {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }

    const fs::path& path() const { return path_; }
    fs::path operator/(const fs::path& name) const { return path_ / name; }

private:
    fs::path path_;
};

inline std::string read_file(const fs::path& path)
{
    std::ifstream in{path, std::ios::binary};
    return {std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
}

inline void write_file(const fs::path& path, const std::string& bytes)
{
    std::ofstream out{path, std::ios::binary};
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Names each row of a table of cases by its `name`.
struct case_name {
    template <class Row>
    std::string operator()(const Row& row) const
    {
        return row.param.name;
    }
};

// Prints a row of a table of cases by its `name` in test listings; a test file
// brings it into its own namespace with a using-declaration.
template <class Row>
auto operator<<(std::ostream& out, const Row& row) -> decltype(row.name, out)
{
    return out << row.name;
}

// The dumps in a folder (its *.txt files) in the order of their names: the
// real dumps that MARS wrote are in tests/data/mars, with their expected
// outputs in tests/data/mars/expected.
inline std::vector<std::string> dump_names_in(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator{folder}) {
        if (entry.is_regular_file() && entry.path().extension() == ".txt")
            names.push_back(entry.path().filename().string());
    }
    if (names.empty())
        throw std::runtime_error{"no dumps in " + folder.string()};
    std::sort(names.begin(), names.end());
    return names;
}

// A test name made of a file name.
inline std::string test_name_of(std::string file)
{
    for (char& c : file)
        c = c == '.' ? '_' : c;
    return file;
}

// Names a test of a dump file after the file.
struct dump_test_name {
    template <class Row>
    std::string operator()(const Row& row) const
    {
        return test_name_of(row.param);
    }
};

// The coefficient file headers, with LF line ends like every expected
// output in the tests.
inline const std::string hex_header = "memory_initialization_radix=16;\nmemory_initialization_vector=\n";
inline const std::string bin_header = "memory_initialization_radix=2;\nmemory_initialization_vector=\n";

// Text with every LF turned into CR LF.
inline std::string with_crlf(const std::string& text)
{
    std::string crlf;
    for (char c : text) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    return crlf;
}

// Text with LF line ends as this platform's text files have it.
inline std::string native_text(const std::string& text)
{
#ifdef _WIN32
    return with_crlf(text);
#else
    return text;
#endif
}

} // namespace tolvane::testing
