// The least that converting a dump must do besides its I/O, with no check
// at all: read the dump in large blocks, and for each line, taken to be a
// word of the given mode with an LF (no line is measured, no line end
// sought, no output's room looked at), put its lanes in reverse order into
// the memory file and its value into the coefficient file, each in large
// blocks. A yardstick for the program, which does all that and checks every
// line besides.
//   no_checks hex|bin DUMP
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char* argv[])
{
    if (argc != 3 || (std::strcmp(argv[1], "hex") != 0 && std::strcmp(argv[1], "bin") != 0)) {
        std::fputs("usage: no_checks hex|bin DUMP\n", stderr);
        return 1;
    }
    const std::size_t width = std::strcmp(argv[1], "hex") == 0 ? 8 : 32;
    const std::size_t lane = width / 4;
    const std::size_t line = width + 1;
    const std::string dump = argv[2];
    std::FILE* in = std::fopen(dump.c_str(), "rb");
    std::FILE* mem = std::fopen((dump + ".no_checks.mem").c_str(), "wb");
    std::FILE* coe = std::fopen((dump + ".no_checks.coe").c_str(), "wb");
    if (in == nullptr || mem == nullptr || coe == nullptr)
        return 1;
    const std::size_t lines_in_a_block = (std::size_t{1} << 18) / line;
    std::vector<char> block(lines_in_a_block * line);
    std::vector<char> mem_block(lines_in_a_block * (4 * (lane + 1) + 1));
    std::vector<char> coe_block(lines_in_a_block * (width + 2));
    std::fputs(width == 8 ? "memory_initialization_radix=16;\nmemory_initialization_vector=\n"
                          : "memory_initialization_radix=2;\nmemory_initialization_vector=\n",
               coe);
    for (std::size_t got; (got = std::fread(block.data(), 1, block.size(), in)) > 0;) {
        char* m = mem_block.data();
        char* c = coe_block.data();
        for (const char* word = block.data(); word + line <= block.data() + got; word += line) {
            for (std::size_t k = 0; k < 4; ++k) {
                std::memcpy(m, word + (3 - k) * lane, lane);
                m[lane] = ' ';
                m += lane + 1;
            }
            *m++ = '\n';
            std::memcpy(c, word, width);
            c[width] = ',';
            c[width + 1] = '\n';
            c += width + 2;
        }
        std::fwrite(mem_block.data(), 1, static_cast<std::size_t>(m - mem_block.data()), mem);
        std::fwrite(coe_block.data(), 1, static_cast<std::size_t>(c - coe_block.data()), coe);
    }
    std::fclose(in);
    return std::fclose(mem) == 0 && std::fclose(coe) == 0 ? 0 : 1;
}
