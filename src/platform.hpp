// The little that differs between Windows and the POSIX systems: how the
// arguments arrive and how files are named and opened. Inside the program
// every path is a UTF-8 string.
#pragma once

#include <cstdio>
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

// Creates, or empties, an output file for writing raw bytes.
std::FILE* create_output(const std::string& path);

// Whether path may lead to the very file that stream has open, through a
// link or otherwise, whatever kind of file it is: true when it does, and
// when that cannot be told. A character device such as /dev/null never
// counts: it may well take both outputs.
bool may_be_same_file(const std::string& path, std::FILE* stream);

// Writes UTF-8 text to standard output, so that a console shows the
// characters it spells.
void write_out(std::string_view text);

} // namespace tolvane::platform
