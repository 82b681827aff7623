#include "run_program.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <sstream>
#include <chrono>
#include <poll.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tolvane::testing {

namespace {

// The program (TOLVANE_TEST_PROGRAM, such as one built for another CPU,
// where that is set), behind the command named by TOLVANE_TEST_WRAPPER (such
// as valgrind and its options, or the emulator of that CPU) when that is set.
std::vector<std::string> program_command()
{
    std::vector<std::string> words;
    if (const char* wrapper = std::getenv("TOLVANE_TEST_WRAPPER")) {
        std::istringstream split{wrapper};
        for (std::string word; split >> word;)
            words.push_back(word);
    }
    const char* program = std::getenv("TOLVANE_TEST_PROGRAM");
    words.push_back(program != nullptr && *program != '\0' ? program : TOLVANE_PROGRAM);
    return words;
}

struct pipe_pair {
    int read_end = -1;
    int write_end = -1;
    pipe_pair()
    {
        int ends[2];
        if (pipe(ends) != 0)
            throw std::runtime_error{"pipe failed"};
        read_end = ends[0];
        write_end = ends[1];
    }
};

using deadline_clock = std::chrono::steady_clock;

// Reads both pipes until the program closes them, or until `until` is seen
// in its output when that is not empty. At the deadline the program is killed.
void collect(int out_fd, int err_fd, program_run& run, const std::string& until, pid_t child,
             deadline_clock::time_point deadline)
{
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    int open = (out_fd >= 0 ? 1 : 0) + (err_fd >= 0 ? 1 : 0);
    while (open > 0) {
        if (!until.empty() && run.output.find(until) != std::string::npos)
            return;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - deadline_clock::now());
        if (left.count() <= 0) {
            kill(child, SIGKILL);
            run.timed_out = true;
            return;
        }
        if (poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR)
            throw std::runtime_error{"poll failed"};
        for (pollfd& fd : fds) {
            if (fd.fd < 0 || fd.revents == 0)
                continue;
            char chunk[4096];
            const ssize_t got = read(fd.fd, chunk, sizeof chunk);
            if (got <= 0) {
                fd.fd = -1;
                --open;
                continue;
            }
            (fd.fd == out_fd ? run.output : run.errors).append(chunk, static_cast<std::size_t>(got));
        }
    }
}

program_run run(const std::vector<std::string>& arguments, const std::filesystem::path& folder, const run_watch& how,
                const run_settings& settings)
{
    const auto deadline = deadline_clock::now() + std::chrono::seconds{settings.timeout_seconds};
    // A program that ended early must not take the tests down with it.
    std::signal(SIGPIPE, SIG_IGN);
    pipe_pair in;
    pipe_pair out;
    pipe_pair err;
    std::vector<std::string> words = program_command();
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    if (how.with_input) {
        // The input fits the pipe, so it can be given before the program starts.
        if (write(in.write_end, how.input.data(), how.input.size()) != static_cast<ssize_t>(how.input.size()))
            throw std::runtime_error{"cannot give the program its input"};
        close(in.write_end);
        in.write_end = -1;
    }
    if (how.unheard) {
        close(out.read_end);
        out.read_end = -1;
    }

    const pid_t child = fork();
    if (child < 0)
        throw std::runtime_error{"fork failed"};
    if (child == 0) {
        // The program starts as from a shell: the tests' own way with a
        // reader that goes away is not passed on.
        std::signal(SIGPIPE, SIG_DFL);
        dup2(in.read_end, 0);
        dup2(out.write_end, 1);
        dup2(err.write_end, 2);
        for (int fd : {in.read_end, in.write_end, out.read_end, out.write_end, err.read_end, err.write_end})
            if (fd >= 0)
                close(fd);
        if (settings.resource >= 0) {
            const rlimit limit{static_cast<rlim_t>(settings.limit), static_cast<rlim_t>(settings.limit)};
            if (setrlimit(settings.resource, &limit) != 0)
                _exit(126);
        }
        if (chdir(folder.c_str()) == 0)
            execvp(argv[0], argv.data());
        _exit(127);
    }
    if (!how.with_input)
        close(in.read_end);
    close(out.write_end);
    close(err.write_end);

    program_run result;
    int status = 0;
    if (how.for_key_wait) {
        collect(out.read_end, err.read_end, result, how.last_output, child, deadline);
        // Everything is printed; a program that does not wait ends at once.
        result.waited_for_key = !result.timed_out;
        for (int tick = 0; tick < 200 && result.waited_for_key; ++tick) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            result.waited_for_key = waitpid(child, &status, WNOHANG) == 0;
        }
        if (result.waited_for_key && write(in.write_end, "\n", 1) != 1)
            throw std::runtime_error{"cannot give the program a key"};
    }
    if (in.write_end >= 0)
        close(in.write_end);
    if (!result.timed_out)
        collect(out.read_end, err.read_end, result, {}, child, deadline);
    if (out.read_end >= 0)
        close(out.read_end);
    close(err.read_end);
    rusage usage{};
    if (!how.for_key_wait || result.waited_for_key || result.timed_out)
        wait4(child, &status, 0, &usage);
    if (how.with_input) {
        // The program has ended, and the pipe holds what it left.
        char chunk[4096];
        for (ssize_t got; (got = read(in.read_end, chunk, sizeof chunk)) > 0;)
            result.input_left.append(chunk, static_cast<std::size_t>(got));
        close(in.read_end);
    }
    result.peak_memory_kib = usage.ru_maxrss;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace

program_run run_tolvane(const std::vector<std::string>& arguments, const std::filesystem::path& folder)
{
    return run(arguments, folder, {}, {});
}

program_run run_tolvane(const std::vector<std::string>& arguments, const std::filesystem::path& folder,
                        const run_settings& settings)
{
    return run(arguments, folder, {}, settings);
}

program_run run_tolvane_watching_for_key_wait(const std::vector<std::string>& arguments,
                                              const std::filesystem::path& folder, const std::string& output)
{
    run_watch how;
    how.for_key_wait = true;
    how.last_output = output;
    return run(arguments, folder, how, {});
}

program_run run_tolvane_with_input(const std::vector<std::string>& arguments, const std::filesystem::path& folder,
                                   const std::string& input)
{
    run_watch how;
    how.with_input = true;
    how.input = input;
    return run(arguments, folder, how, {});
}

program_run run_tolvane_unheard(const std::vector<std::string>& arguments, const std::filesystem::path& folder)
{
    run_watch how;
    how.unheard = true;
    return run(arguments, folder, how, {});
}

} // namespace tolvane::testing
