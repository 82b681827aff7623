// Tolvane: converts a MARS memory dump into NAME.mem and NAME.coe beside it.
#include "convert/convert.hpp"
#include "messages.hpp"
#include "opening.hpp"
#include "platform.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace {

using tolvane::conversion;
using tolvane::outcome;

// Says how the run ended and gives its exit status. After a failure the
// console window stays open until a key is pressed, so that a user who
// dropped the dump onto the program can read the message. Exactly one
// character is taken: whatever follows it on standard input is left to the
// program that comes next.
int end_run(const conversion& ended, const tolvane::quoted_names& names)
{
    tolvane::say_message(ended, names, tolvane::platform::write_out);
    const int status = tolvane::exit_status_of(ended.result);
    if (status != 0) {
        std::fflush(stdout);
        std::setvbuf(stdin, nullptr, _IONBF, 0);
        std::getchar();
    }
    return status;
}

// Opens the dump and creates both outputs beside it, and converts. An output
// that is the dump or the other output, by whatever road, is never emptied:
// that would destroy what it is. Once both outputs are open, a run ended from
// outside (Ctrl+C) leaves each with whole lines and values, as a write that
// fails does.
conversion convert_file(tolvane::converter& work, const std::string& dump_path, const tolvane::output_names& names)
{
    using namespace tolvane::platform;
    const conversion converted = tolvane::open_and_convert(
        work, [&] { return open_dump(dump_path); }, [&](std::FILE* dump) { return create_output(names.mem, {dump}); },
        [&](std::FILE* dump, std::FILE* mem) {
            std::FILE* coe = create_output(names.coe, {dump, mem});
            if (coe != nullptr)
                cut_back_when_ended({mem, &work.mem_whole}, {coe, &work.coe_whole});
            return coe;
        });
    stop_cutting_back();
    return converted;
}

int run(const std::vector<std::string>& arguments)
{
    if (arguments.size() != 2)
        return end_run({outcome::invalid_arguments}, {});
    const std::string& dump_path = arguments[1];
    // Both names are composed, and the conversion's blocks made, before any
    // file is opened: once an output has been emptied, the run needs no
    // memory that it might not get.
    const tolvane::output_names names = tolvane::output_names_of(dump_path);
    const auto work = std::make_unique<tolvane::converter>();
    return end_run(convert_file(*work, dump_path, names), {dump_path, names.mem, names.coe});
}

// The command line as it came, for the one failure that can come before it
// has been read.
int given_count = 0;
char** given_words = nullptr;

// Memory is asked for only before the dump is opened: for the arguments, the
// names of the outputs and the conversion's blocks. Should there be none, the run ends as when the
// dump cannot be opened, with no file touched and nothing on standard error.
// This is a handler for the end of the run, not a catch: with too little
// memory to throw even std::bad_alloc, the run ends here without one.
[[noreturn]] void end_without_memory()
{
    std::_Exit(given_count == 2 ? end_run({outcome::dump_not_opened}, {given_words[1], {}, {}})
                                : end_run({outcome::invalid_arguments}, {}));
}

} // namespace

int main(int argc, char* argv[])
{
    given_count = argc;
    given_words = argv;
    std::set_terminate(end_without_memory);
    return tolvane::platform::start(argc, argv, run);
}
