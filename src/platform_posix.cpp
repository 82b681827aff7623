#include "platform.hpp"

#include <cerrno>
#include <csignal>

#include <sys/stat.h>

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
    // that cannot be told from a folder too.
    struct stat status {};
    if (fstat(fileno(dump), &status) != 0 || S_ISDIR(status.st_mode)) {
        std::fclose(dump);
        return nullptr;
    }
    return dump;
}

std::FILE* create_output(const std::string& path)
{
    return std::fopen(path.c_str(), "wb");
}

bool may_be_same_file(const std::string& path, std::FILE* stream)
{
    struct stat named {};
    struct stat open {};
    if (stat(path.c_str(), &named) != 0)
        return errno != ENOENT; // a name that leads nowhere is a new file
    if (S_ISCHR(named.st_mode))
        return false;
    if (fstat(fileno(stream), &open) != 0)
        return true;
    return named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

void write_out(std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
}

} // namespace tolvane::platform
