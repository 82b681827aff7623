// Tolvane in a web page: converts one dump for the page's worker, as the
// console program's `run` does. The worker has the dump brought to it in
// slices and keeps what is written; this side sees three ordinary streams.
#include "convert/convert.hpp"
#include "messages.hpp"
#include "opening.hpp"

#include <emscripten.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

// The worker's side: `Module.readDump` gives, now or once it has them, the
// dump's bytes from `offset` on, at most `length` of them (none at the end),
// or null when the dump cannot be read; the conversion waits for them.
// `Module.writeOutput` keeps a block of an output (0 the memory file, 1 the
// coefficient file), a view of the module's memory that it copies before it
// returns, and returns false when it cannot.
// clang-format off
EM_ASYNC_JS(int, read_dump_slice, (double offset, char* into, int length), {
    const bytes = await Module.readDump(offset, length);
    if (bytes === null)
        return -1;
    HEAPU8.set(bytes, into);
    return bytes.length;
});
EM_JS(int, keep_output_block, (int output, const char* bytes, int length), {
    return Module.writeOutput(output, HEAPU8.subarray(bytes, bytes + length)) ? 1 : 0;
});
EM_JS(void, report_result, (int status, const char* message, int message_length, const char* mem, int mem_length,
                            const char* coe, int coe_length, double line, double offset, double width), {
    // Texts with their lengths, for a name may hold a NUL.
    const text = (at, length) => new TextDecoder().decode(HEAPU8.subarray(at, at + length));
    Module.onResult({
        status : status,
        message : text(message, message_length),
        names : [ text(mem, mem_length), text(coe, coe_length) ],
        line : line,
        offset : offset,
        width : width
    });
});
// clang-format on

namespace {

struct dump_cursor {
    double offset = 0;
};

ssize_t read_dump(void* cookie, char* into, size_t length)
{
    auto& cursor = *static_cast<dump_cursor*>(cookie);
    const int got = read_dump_slice(cursor.offset, into, static_cast<int>(length));
    if (got < 0)
        return -1;
    cursor.offset += got;
    return got;
}

template <int output>
ssize_t keep_block(void*, const char* bytes, size_t length)
{
    return keep_output_block(output, bytes, static_cast<int>(length)) ? static_cast<ssize_t>(length) : -1;
}

int close_stream(void*)
{
    return 0;
}

std::FILE* open_dump(dump_cursor& cursor)
{
    cookie_io_functions_t io{read_dump, nullptr, nullptr, close_stream};
    return fopencookie(&cursor, "rb", io);
}

std::FILE* open_output(cookie_write_function_t* keep)
{
    cookie_io_functions_t io{nullptr, keep, nullptr, close_stream};
    return fopencookie(nullptr, "wb", io);
}

} // namespace

// The longest name a file may have, in bytes: the most that the file
// systems of Linux take, where the console program would refuse to create an
// output of a longer name.
constexpr std::size_t longest_file_name = 255;

// Converts the dump whose name is the `length` bytes at `dump_name`, and
// reports the outcome with the console program's status and message, and
// the names of the outputs.
extern "C" EMSCRIPTEN_KEEPALIVE void convert_dump_file(const char* dump_name, int length)
{
    const std::string dump_path(dump_name, static_cast<std::size_t>(length));
    const tolvane::output_names names = tolvane::output_names_of(dump_path);

    // An output of too long a name cannot be created, as on a disk.
    const auto create = [](const std::string& name, cookie_write_function_t* keep) {
        return name.size() > longest_file_name ? nullptr : open_output(keep);
    };
    // The worker converts one dump at a time, each in the same blocks.
    static const auto work = std::make_unique<tolvane::converter>();
    dump_cursor cursor;
    const tolvane::conversion ended = tolvane::open_and_convert(
        *work, [&] { return open_dump(cursor); }, [&](std::FILE*) { return create(names.mem, keep_block<0>); },
        [&](std::FILE*, std::FILE*) { return create(names.coe, keep_block<1>); });

    std::string message;
    tolvane::say_message(ended, {dump_path, names.mem, names.coe}, [&](std::string_view piece) { message += piece; });
    const auto size = [](const std::string& text) { return static_cast<int>(text.size()); };
    report_result(tolvane::exit_status_of(ended.result), message.data(), size(message), names.mem.data(),
                  size(names.mem), names.coe.data(), size(names.coe), static_cast<double>(ended.line_number),
                  static_cast<double>(ended.line_offset), static_cast<double>(ended.width));
}
