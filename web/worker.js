// The page's worker: converts the dumps it is handed, one after the other.
// The page reads each dump and brings it here a slice at a time, as the
// conversion asks for it and one slice ahead; each output is kept as Blobs.
// So neither a dump nor its outputs ever lie whole in this worker's memory,
// and the page never waits.
'use strict';

// Bytes of a dump brought from the page at a time.
const sliceSize = 4 << 20;

// Starts the module, and tells the page once it can convert.
function start() {
    const starting = startTolvane(createTolvane);
    starting.then(() => self.postMessage({ ready: true }), () => {});
    return starting;
}

let converter = start();
let queue = Promise.resolve();
// The slices asked of the page and not brought yet: their promises' ends.
const asked = new Map();

self.onmessage = ({ data }) => {
    if (data.slice !== undefined) {
        // A slice asked for ahead may come after its dump has ended.
        const key = `${data.id}:${data.slice}`;
        const bring = asked.get(key);
        asked.delete(key);
        if (bring) bring(data.bytes === null ? null : new Uint8Array(data.bytes));
        return;
    }
    queue = queue.then(() => convertDump(data));
};

// Reads a dump of `size` bytes through the page: the slice an offset lies in,
// and the one after it, are asked for; the slices before it are let go.
function sliceReader(id, size) {
    const slices = new Map(); // start to the promised bytes, null if unreadable
    const ask = (start) => {
        if (start >= size || slices.has(start)) return;
        slices.set(start, new Promise((resolve) => asked.set(`${id}:${start}`, resolve)));
        self.postMessage({ id, want: start, length: sliceSize });
    };
    let reported = 0;
    return async (offset, length) => {
        const start = offset - (offset % sliceSize);
        if (start >= size) return new Uint8Array(0);
        ask(start);
        ask(start + sliceSize);
        for (const old of slices.keys()) {
            if (old < start) slices.delete(old);
        }
        const now = performance.now();
        if (now - reported > 50) {
            reported = now;
            self.postMessage({ id, done: offset, size });
        }
        const bytes = await slices.get(start);
        if (bytes === null) return null;
        const from = offset - start;
        return bytes.subarray(from, Math.min(from + length, bytes.length));
    };
}

// An output kept as Blobs, one for each block the conversion writes: each is
// copied at once out of the module's memory, which the next block reuses, so
// that no array of the output lingers here for the collector.
function blobCollector() {
    const parts = [];
    return {
        add(bytes) {
            parts.push(new Blob([bytes]));
        },
        finish() {
            return new Blob(parts, { type: 'text/plain' });
        },
    };
}

// Where a dump's lines change mode. Each word of the dump is one line of the
// memory file, as wide as the word's mode makes it (a line of Hexadecimal
// Text 13 bytes, of Binary Text 37, with its line end): where every line of
// the dump is of one mode, every line of the memory file is as wide as its
// first. Only the byte where each line must end is looked at; the first line
// that does not end there is the first of the other mode (0 for none).
function modeWatch() {
    let width = 0;
    let seen = 0;
    let nextEnd = 0;
    let otherLine = 0;
    return {
        add(bytes) {
            if (width === 0) {
                const end = bytes.indexOf(10);
                if (end >= 0) {
                    width = seen + end + 1;
                    nextEnd = 2 * width - 1;
                }
            }
            while (width > 0 && otherLine === 0 && nextEnd < seen + bytes.length) {
                if (bytes[nextEnd - seen] === 10) nextEnd += width;
                else otherLine = (nextEnd + 1) / width;
            }
            seen += bytes.length;
        },
        // A last line of the other mode may be too short to reach where
        // the line would end: the memory file then ends between line ends.
        get otherLine() {
            if (otherLine === 0 && width > 0 && seen % width !== 0) return (nextEnd + 1) / width;
            return otherLine;
        },
    };
}

// Bytes at the start of each output kept aside for the page's preview, so
// that the page need not read them back from the files it saves.
const startKept = 4096;

async function convertDump({ id, name, size }) {
    const outputs = [blobCollector(), blobCollector()];
    const modes = modeWatch();
    const starts = [new Uint8Array(startKept), new Uint8Array(startKept)];
    const startLengths = [0, 0];
    const write = (output, bytes) => {
        try {
            if (output === 0) modes.add(bytes);
            const take = Math.min(bytes.length, startKept - startLengths[output]);
            starts[output].set(bytes.subarray(0, take), startLengths[output]);
            startLengths[output] += take;
            outputs[output].add(bytes);
            return true;
        } catch {
            return false;
        }
    };

    let result = null;
    try {
        const convert = await converter;
        result = await convert(name, sliceReader(id, size), write);
    } catch {
        // A module that did not start, or stopped half-way, is not trusted
        // with the next dump.
        converter = start();
    }
    for (const key of asked.keys()) {
        if (key.startsWith(`${id}:`)) asked.delete(key);
    }
    if (!result) {
        self.postMessage({ id, couldNotRun: true });
        return;
    }
    const reply = { id, ...result };
    if (result.status === 0) {
        reply.outputs = outputs.map((output) => output.finish());
        reply.starts = starts.map((start, output) => start.slice(0, startLengths[output]));
        reply.otherModeLine = modes.otherLine;
    }
    self.postMessage(reply);
}
