// One conversion at a time in the WebAssembly module. The dump is named by
// `name`, and read through `read(offset, length)`, which gives, or promises,
// the dump's bytes from that offset on, at most `length` of them (none at the
// end), or null when the dump cannot be read; each block of an output goes to
// `write(output, bytes)` (0 the memory file, 1 the coefficient file), which
// returns false when it cannot keep it. The result, promised, carries the
// console program's exit status and message, the names of both outputs, and
// for a rejected line its number, offset and width.
async function startTolvane(createTolvane) {
    let current = null;
    const module = await createTolvane({
        readDump: (offset, length) => current.read(offset, length),
        writeOutput: (output, bytes) => current.write(output, bytes),
        onResult: (result) => {
            current.result = result;
        },
    });
    await module.ready;
    return async function convert(name, read, write) {
        current = { read, write, result: null };
        try {
            // The name goes as its bytes of UTF-8, a NUL among them too.
            const bytes = new TextEncoder().encode(name);
            await module.ccall('convert_dump_file', null, ['array', 'number'], [bytes, bytes.length], { async: true });
            return current.result;
        } finally {
            current = null;
        }
    };
}

if (typeof module === 'object') {
    module.exports = startTolvane;
}
