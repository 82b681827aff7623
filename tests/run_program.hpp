// Runs the built program as a user would, in a folder of the test's choosing,
// and collects what it printed and its exit status.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tolvane::testing {

struct program_run {
    int status = -1;
    std::string output;          // standard output
    std::string errors;          // standard error
    bool waited_for_key = false; // still running, after its message, until a key came
    long peak_memory_kib = 0;    // the program's peak resident memory
    bool timed_out = false;      // still running at its deadline, and killed
    std::string input_left;      // of the input it was given, what it did not read
};

// How one run is watched: the runners of each platform take the same.
struct run_watch {
    bool for_key_wait = false;
    std::string last_output; // printed before the key wait
    bool with_input = false;
    std::string input;    // given on standard input, which then ends
    bool unheard = false; // standard output has no reader
};

// Runs tolvane with these arguments in folder, standard input closed at once.
program_run run_tolvane(const std::vector<std::string>& arguments, const std::filesystem::path& folder);

// Runs tolvane with standard input held open and, once it has printed all of
// `output`, tells whether it waits for a key (still runs two seconds later)
// before it is given one.
program_run run_tolvane_watching_for_key_wait(const std::vector<std::string>& arguments,
                                              const std::filesystem::path& folder, const std::string& output);

// Runs tolvane with `input` on standard input, which ends after it; tells
// what of the input the program left for whoever reads it next.
program_run run_tolvane_with_input(const std::vector<std::string>& arguments, const std::filesystem::path& folder,
                                   const std::string& input);

// Runs tolvane with standard output a pipe whose reader has gone before the
// program starts, so that nothing it prints can be written.
program_run run_tolvane_unheard(const std::vector<std::string>& arguments, const std::filesystem::path& folder);

#ifndef _WIN32
// How the program runs beyond its arguments: a limit of setrlimit's on one
// resource (none when `resource` is negative), and a deadline after which it
// is killed.
struct run_settings {
    int resource = -1;
    unsigned long long limit = 0;
    int timeout_seconds = 300;
};

program_run run_tolvane(const std::vector<std::string>& arguments, const std::filesystem::path& folder,
                        const run_settings& settings);
#endif

} // namespace tolvane::testing
