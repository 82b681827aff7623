// One conversion at a time in the WebAssembly module: the dump is read
// through `read(offset, view)`, which fills the view from that offset and
// returns how many bytes it gave (0 at the end, -1 when the dump cannot be
// read), and each block of an output goes to `write(output, bytes)` (0 the
// memory file, 1 the coefficient file), which returns false when it cannot
// keep it. The result carries the console program's exit status and message,
// and for a rejected line its number, offset and width.
async function startTolvane(createTolvane) {
    let current = null;
    const module = await createTolvane({
        readDump: (offset, view) => current.read(offset, view),
        writeOutput: (output, bytes) => current.write(output, bytes),
        onResult: (result) => {
            current.result = result;
        },
    });
    return function convert(name, read, write) {
        current = { read, write, result: null };
        try {
            module.ccall('convert_dump_file', null, ['string'], [name]);
            return current.result;
        } finally {
            current = null;
        }
    };
}

if (typeof module === 'object') {
    module.exports = startTolvane;
}
