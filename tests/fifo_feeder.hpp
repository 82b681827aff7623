// Feeds a named pipe from a thread of the test, for dumps that are no regular
// file or that are too long to keep on any disk. POSIX only.
#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <stdexcept>
#include <unistd.h>
#include <utility>

namespace tolvane::testing {

// Makes a FIFO at `path` and, on a thread, writes into it what `next` gives,
// piece by piece, until it gives an empty piece or the reader goes away. The
// writer waits at most a minute for a reader, so that a program that never
// opens the FIFO cannot hang the test.
class fifo_feeder {
public:
    fifo_feeder(const std::filesystem::path& path, std::function<std::string()> next)
    {
        if (mkfifo(path.c_str(), 0600) != 0)
            throw std::runtime_error{"cannot make a FIFO"};
        std::signal(SIGPIPE, SIG_IGN);
        thread_ = std::thread{[path, next = std::move(next)] {
            int fd = -1;
            for (int tries = 0; fd < 0 && tries < 6000; ++tries) {
                fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd < 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (fd < 0)
                return;
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            for (std::string piece = next(); !piece.empty(); piece = next()) {
                for (std::size_t at = 0; at < piece.size();) {
                    const ssize_t wrote = write(fd, piece.data() + at, piece.size() - at);
                    if (wrote < 0 && errno == EINTR)
                        continue;
                    if (wrote <= 0) {
                        close(fd);
                        return;
                    }
                    at += static_cast<std::size_t>(wrote);
                }
            }
            close(fd);
        }};
    }

    // Feeds `bytes` once.
    fifo_feeder(const std::filesystem::path& path, std::string bytes)
        : fifo_feeder{path,
                      [bytes, given = false]() mutable { return std::exchange(given, true) ? std::string{} : bytes; }}
    {
    }

    fifo_feeder(const fifo_feeder&) = delete;
    fifo_feeder& operator=(const fifo_feeder&) = delete;
    ~fifo_feeder() { thread_.join(); }

private:
    std::thread thread_;
};

} // namespace tolvane::testing
