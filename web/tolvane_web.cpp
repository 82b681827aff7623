// Tolvane in a web page: converts one dump for the page's worker, as the
// console program's `run` does. The worker has the dump brought to it in
// slices and keeps what is written; this side sees three ordinary streams.
#include "convert/convert.hpp"
#include "messages.hpp"

#include <emscripten.h>

#include <cstdio>
#include <string>

// The worker's side: `Module.readDump` gives, now or once it has them, the
// dump's bytes from `offset` on, at most `length` of them (none at the end),
// or null when the dump cannot be read; the conversion waits for them.
// `Module.writeOutput` keeps a block of an output (0 the memory file, 1 the
// coefficient file) and returns false when it cannot.
// clang-format off
EM_ASYNC_JS(int, read_dump_slice, (double offset, char* into, int length), {
    const bytes = await Module.readDump(offset, length);
    if (bytes === null)
        return -1;
    HEAPU8.set(bytes, into);
    return bytes.length;
});
EM_JS(int, keep_output_block, (int output, const char* bytes, int length), {
    return Module.writeOutput(output, HEAPU8.slice(bytes, bytes + length)) ? 1 : 0;
});
EM_JS(void, report_result, (int status, const char* message, double line, double offset, double width), {
    Module.onResult({status : status, message : UTF8ToString(message), line : line, offset : offset, width : width});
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

// Converts the dump called `dump_name` and reports the outcome with the
// console program's status and message.
extern "C" EMSCRIPTEN_KEEPALIVE void convert_dump_file(const char* dump_name)
{
    const std::string dump_path = dump_name;
    const std::string mem_name = dump_path + ".mem";
    const std::string coe_name = dump_path + ".coe";
    const auto quote = [](std::string_view failed_to, std::string_view name) {
        return std::string{failed_to} + std::string{name} + std::string{tolvane::name_quoted};
    };

    dump_cursor cursor;
    std::FILE* dump = open_dump(cursor);
    std::FILE* mem = open_output(keep_block<0>);
    std::FILE* coe = open_output(keep_block<1>);
    if (dump == nullptr || mem == nullptr || coe == nullptr) {
        report_result(static_cast<int>(tolvane::exit_status::dump_not_opened),
                      quote(tolvane::open_failed, dump_path).c_str(), 0, 0, 0);
        return;
    }

    const tolvane::conversion converted = tolvane::convert_dump(dump, mem, coe);
    std::fclose(dump);
    const bool mem_closed = std::fclose(mem) == 0;
    const bool coe_closed = std::fclose(coe) == 0;
    const tolvane::conversion result = tolvane::with_outputs(converted, mem_closed, coe_closed);
    const tolvane::outcome_message said = tolvane::message_of(result.result);
    if (said.status == tolvane::exit_status::bad_line) {
        report_result(static_cast<int>(said.status), tolvane::bad_line_message{result.width}.text,
                      static_cast<double>(result.line_number), static_cast<double>(result.line_offset),
                      static_cast<double>(result.width));
        return;
    }
    const std::string message = said.status == tolvane::exit_status::done
        ? std::string{tolvane::done_message}
        : quote(said.failed_to, tolvane::quoted_name(said.quoted, dump_path, mem_name, coe_name));
    report_result(static_cast<int>(said.status), message.c_str(), 0, 0, 0);
}
