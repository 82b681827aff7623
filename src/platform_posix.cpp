#include "file_guard.hpp"
#include "platform.hpp"

#include <csignal>
#include <cstdio>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane::platform {

int start(int argc, char* argv[], driver run)
{
    // Beyond a file-size limit, or to a pipe whose reader has gone, a write
    // must fail, and the run end with its message, rather than a signal
    // killing the program half-way.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    return run(std::vector<std::string>(argv, argv + argc));
}

std::FILE* open_dump(const std::string& path)
{
    std::FILE* dump = std::fopen(path.c_str(), "rb");
    if (dump == nullptr)
        return nullptr;
    // A folder opens here but cannot be read; refuse it at once, and a dump
    // that cannot be told from a folder too. Asking afresh also tells a file
    // system that keeps what it last heard of a file (a view through FUSE of
    // a dump just saved again) the dump's true size, so that all of it is
    // read.
    const file_facts dumped = facts_of(fileno(dump));
    if (!dumped.known || S_ISDIR(dumped.mode)) {
        std::fclose(dump);
        return nullptr;
    }
    return dump;
}

std::FILE* create_output(const std::string& path, std::initializer_list<std::FILE*> open_files)
{
    // Opened as it is, neither emptied nor created anew: what was opened is
    // decided on (file_guard.hpp), and only a file that is none of the open
    // ones is emptied. Whatever the name leads to by then changes nothing.
    descriptor output{::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666)};
    if (output.fd < 0)
        return nullptr;
    for (std::FILE* open : open_files) {
        if (leads_to_open_file(fileno(open), output.fd))
            return nullptr;
    }
    const file_facts made = facts_of(output.fd);
    if (!made.known || (S_ISREG(made.mode) && ftruncate(output.fd, 0) != 0))
        return nullptr;
    std::FILE* stream = fdopen(output.fd, "wb");
    if (stream != nullptr)
        output.release();
    return stream;
}

void write_out(std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
}

} // namespace tolvane::platform
