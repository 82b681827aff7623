// Feeds arbitrary bytes through the whole conversion and checks the outcome,
// the rejected line's width, number and place, and both outputs against the
// model of the format.
#include "convert/convert.hpp"
#include "dump_model.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// An output in memory that stays readable after the conversion closed it.
struct memory_output {
    int kept = -1;
    std::FILE* stream = nullptr;

    memory_output()
    {
        const int fd = memfd_create("output", 0);
        kept = dup(fd);
        stream = fdopen(fd, "wb");
        if (fd < 0 || kept < 0 || stream == nullptr)
            std::abort();
    }

    std::string contents() const
    {
        std::string bytes;
        char chunk[4096];
        ssize_t got = 0;
        for (off_t at = 0; (got = pread(kept, chunk, sizeof chunk, at)) > 0; at += got)
            bytes.append(chunk, static_cast<std::size_t>(got));
        close(kept);
        return bytes;
    }
};

void check(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "conversion differs from the model: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string dump(reinterpret_cast<const char*>(data), size);
    const tolvane::testing::expected_conversion expected = tolvane::testing::model_conversion(dump);

    std::FILE* in = fmemopen(dump.data(), size, "r");
    memory_output mem;
    memory_output coe;

    static tolvane::converter* const work = new tolvane::converter;
    const tolvane::conversion result = tolvane::convert_dump(*work, in, mem.stream, coe.stream);

    check(result.result == expected.result, "outcome");
    check(result.width == expected.width, "width");
    check(result.line_number == expected.line_number, "line number");
    check(result.line_offset == expected.line_offset, "line offset");
    check(mem.contents() == expected.mem, "memory file");
    check(coe.contents() == expected.coe, "coefficient file");
    return 0;
}
