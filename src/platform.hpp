// The little that differs between Windows and the POSIX systems: how the
// arguments arrive and how files are named and opened. Inside the program
// every path is a UTF-8 string.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::platform {

using driver = int (*)(const std::vector<std::string>& arguments);

// Runs the driver on the command line, the program's own name first.
int start(int argc, char* argv[], driver run);

// Opens the dump for reading, as raw bytes; nullptr when it cannot be opened
// or is not a file that can be read, such as a folder.
std::FILE* open_dump(const std::string& path);

// Creates an output file for writing raw bytes, or opens the one that is
// there without emptying it; decides on what it opened whether that is one of
// `open_files` (the dump, the other output) by any road, and empties it only
// when it is none of them. nullptr when it cannot be created or emptied, or
// when it is one of them, or cannot be told from one: the file is then left
// as it was. A character device such as /dev/null is never one of them: it
// may well take both outputs.
std::FILE* create_output(const std::string& path, std::initializer_list<std::FILE*> open_files);

// An output being written, and how many of its first characters are whole
// lines and values that have gone through.
struct output_in_progress {
    std::FILE* stream;
    const std::atomic<std::uint64_t>* whole;
};

// From now until `stop_cutting_back`, a signal that ends the run from outside
// (Ctrl+C, a termination, a closed terminal, a quit) first cuts each output
// that is a file back to its whole lines and values, as a write that fails
// does, and the run then ends as the signal would have ended it. Where the
// system offers no such signals, nothing is done.
void cut_back_when_ended(output_in_progress mem, output_in_progress coe);
void stop_cutting_back();

// Writes UTF-8 text to standard output, so that a console shows the
// characters it spells.
void write_out(std::string_view text);

} // namespace tolvane::platform
