// Tolvane: converts a MARS memory dump into NAME.mem and NAME.coe beside it.
#include "convert/convert.hpp"
#include "messages.hpp"
#include "platform.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace {

using tolvane::bad_line_message;
using tolvane::exit_status;
using tolvane::name_quoted;
using tolvane::open_failed;
using tolvane::read_failed;
using tolvane::write_failed;

constexpr std::string_view usage_text =
    "Tolvane <RAW_FILENAME>\n"
    "    Convert MARS dump file to Vivado $readmemb & $readmemh & IP Core coefficient (COE) "
    "compatible format.\n"
    "\n"
    "Usage: \n"
    "    You can also simply drag dump file to this program, this works in common OSes.\n"
    "    The converted file will be saved as <RAW_FILENAME>.mem and <RAW_FILENAME>.coe, "
    "overwriting if file exists.\n"
    "    For example, code.txt will be converted to code.txt.mem and code.txt.coe.\n"
    "    \n"
    "    When dumping machine code in MARS, choose Binary Text or Hexadecimal Text mode.\n"
    "    The program will decide which mode you're using.\n"
    "    For Binary Text mode, the converted file is compatible to $readmemb function.\n"
    "    For Hexadecimal Text mode, the converted file is compatible to $readmemh function.\n"
    "    The converted coe file is always compatible regardless of mode selected.\n";

using tolvane::platform::write_out;

// After a failure the console window stays open until a key is pressed, so
// that a user who dropped the dump onto the program can read the message.
// Exactly one character is taken: whatever follows it on standard input is
// left to the program that comes next.
int fail(exit_status status)
{
    std::fflush(stdout);
    std::setvbuf(stdin, nullptr, _IONBF, 0);
    std::getchar();
    return static_cast<int>(status);
}

int fail_on(exit_status status, std::string_view failed_to, std::string_view name)
{
    write_out(failed_to);
    write_out(name);
    write_out(name_quoted);
    return fail(status);
}

// "Error in file! %d", with the width however wide.
int fail_on_line(std::int64_t width)
{
    write_out(bad_line_message{width}.text);
    return fail(exit_status::bad_line);
}

// Creates an output, unless its name may lead to one of the files already
// open: emptying it would destroy the dump or the other output.
std::FILE* create_output(const std::string& name, std::initializer_list<std::FILE*> open_files)
{
    for (std::FILE* open : open_files) {
        if (tolvane::platform::may_be_same_file(name, open))
            return nullptr;
    }
    return tolvane::platform::create_output(name);
}

int fail_on_arguments()
{
    write_out("Invalid arguments!\n");
    write_out(usage_text);
    return fail(exit_status::invalid_arguments);
}

int report(const tolvane::conversion& conversion, const std::string& dump_path,
           const std::string& mem_name, const std::string& coe_name)
{
    const tolvane::outcome_message said = tolvane::message_of(conversion.result);
    switch (said.status) {
    case exit_status::done:
        write_out(tolvane::done_message);
        return static_cast<int>(exit_status::done);
    case exit_status::bad_line:
        return fail_on_line(conversion.width);
    default:
        return fail_on(said.status, said.failed_to, tolvane::quoted_name(said.quoted, dump_path, mem_name, coe_name));
    }
}

int run(const std::vector<std::string>& arguments)
{
    if (arguments.size() != 2)
        return fail_on_arguments();
    const std::string& dump_path = arguments[1];
    // Both names are composed before any file is opened: once an output has
    // been emptied, the run needs no memory that it might not get.
    const std::string mem_name = dump_path + ".mem";
    const std::string coe_name = dump_path + ".coe";

    std::FILE* dump = tolvane::platform::open_dump(dump_path);
    if (dump == nullptr)
        return fail_on(exit_status::dump_not_opened, open_failed, dump_path);

    std::FILE* mem = create_output(mem_name, {dump});
    if (mem == nullptr) {
        std::fclose(dump);
        return fail_on(exit_status::mem_not_created, open_failed, mem_name);
    }

    std::FILE* coe = create_output(coe_name, {dump, mem});
    if (coe == nullptr) {
        std::fclose(dump);
        std::fclose(mem);
        return fail_on(exit_status::coe_not_created, open_failed, coe_name);
    }

    const tolvane::conversion converted = tolvane::convert_dump(dump, mem, coe);
    std::fclose(dump);
    const bool mem_closed = std::fclose(mem) == 0;
    const bool coe_closed = std::fclose(coe) == 0;
    return report(tolvane::with_outputs(converted, mem_closed, coe_closed), dump_path, mem_name, coe_name);
}

// The command line as it came, for the one failure that can come before it
// has been read.
int given_count = 0;
char** given_words = nullptr;

// Memory is asked for only before the dump is opened: for the arguments and
// the names of the outputs. Should there be none, the run ends as when the
// dump cannot be opened, with no file touched and nothing on standard error.
// This is a handler for the end of the run, not a catch: with too little
// memory to throw even std::bad_alloc, the run ends here without one.
[[noreturn]] void end_without_memory()
{
    std::_Exit(given_count == 2 ? fail_on(exit_status::dump_not_opened, open_failed, given_words[1])
                                : fail_on_arguments());
}

} // namespace

int main(int argc, char* argv[])
{
    given_count = argc;
    given_words = argv;
    std::set_terminate(end_without_memory);
    return tolvane::platform::start(argc, argv, run);
}
