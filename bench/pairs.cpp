// Runs commands in rounds, each once a round and in an order that turns with
// every round, and prints the ratio of the first command's times to each
// other's, round by round, with their median and spread. Both the wall time
// and the processor time (user and system) of each run are taken.
//   pairs ROUNDS NAME COMMAND... [-- NAME COMMAND...]...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// One program to run: `name` is the first argument after the start or after a `--`, and `words`
// are the rest up to the next `--`, ended by a null pointer so that execvp can take them as its
// argument list.
struct command {
    std::string name;
    std::vector<char*> words;
};

struct timing {
    double wall = 0; // seconds
    double cpu = 0;  // seconds
};

// Wall time spans the fork, the run and the wait. The child's stdin and stdout go to /dev/null, so
// only its stderr shows. An exec that fails ends the child with status 127.
timing run(const command& c)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        execvp(c.words[0], c.words.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    // The rusage filled in by wait4 gives the child's user and system time, which are summed into
    // `cpu`.
    wait4(child, &status, 0, &usage);
    const auto end = std::chrono::steady_clock::now();
    // Any run that fails or is killed ends the whole program with status 1, before any summary is
    // printed.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "pairs: %s failed\n", c.name.c_str());
        std::exit(1);
    }
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return {std::chrono::duration<double>(end - start).count(), seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

// Takes the vector by value so that sorting leaves the caller's ratios alone. For {4, 1, 9, 3} the
// sorted middle pair 3 and 4 gives 3.5.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 4) {
        std::fputs("usage: pairs ROUNDS NAME COMMAND... [-- NAME COMMAND...]...\n", stderr);
        return 2;
    }
    const int rounds = std::atoi(argv[1]);
    // Starts with one command, and each `--` opens a new one.
    std::vector<command> commands(1);
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            commands.emplace_back();
        } else if (commands.back().name.empty()) {
            commands.back().name = argv[i];
        } else {
            commands.back().words.push_back(argv[i]);
        }
    }
    for (command& c : commands)
        c.words.push_back(nullptr);

    const std::size_t n = commands.size();
    std::vector<std::vector<double>> wall_ratios(n), cpu_ratios(n);
    for (int round = 0; round < rounds; ++round) {
        std::vector<timing> times(n);
        for (std::size_t k = 0; k < n; ++k) {
            // Rotates the starting command: with three commands, round 0 runs 0, 1, 2, round 1
            // runs 1, 2, 0, and round 2 runs 2, 0, 1. Times are stored by command index, so they
            // print in a fixed order.
            const std::size_t which = (k + static_cast<std::size_t>(round)) % n;
            times[which] = run(commands[which]);
        }
        std::printf("round %2d:", round + 1);
        for (std::size_t k = 0; k < n; ++k)
            std::printf("  %s %6.1f ms (cpu %6.1f)", commands[k].name.c_str(), times[k].wall * 1e3, times[k].cpu * 1e3);
        std::printf("\n");
        // Each ratio is the first command's time over command k's, so above 1 means k was faster.
        // Index 0 gets no ratios.
        for (std::size_t k = 1; k < n; ++k) {
            wall_ratios[k].push_back(times[0].wall / times[k].wall);
            cpu_ratios[k].push_back(times[0].cpu / times[k].cpu);
        }
    }
    for (std::size_t k = 1; k < n; ++k) {
        for (const auto& [kind, ratios] : {std::pair{"wall", wall_ratios[k]}, std::pair{"cpu", cpu_ratios[k]}}) {
            std::printf("%s / %s, %s time: median %.2f, spread %.2f to %.2f over %d rounds\n", commands[0].name.c_str(),
                        commands[k].name.c_str(), kind, median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                        *std::max_element(ratios.begin(), ratios.end()), rounds);
        }
    }
    return 0;
}
