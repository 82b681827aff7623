// The page's worker: converts the dumps it is handed, one after the other.
// Each dump is read in slices and each output is kept as a Blob, so that
// neither ever lies whole in this worker's memory, and the page never waits.
'use strict';

// Output kept as arrays before it joins its Blob, which the browser may keep
// out of memory.
const foldSize = 8 << 20;
// Characters of a rejected line shown on the page.
const shownOfLine = 200;

let converter = startTolvane(createTolvane);
let queue = Promise.resolve();

self.onmessage = (event) => {
    const { id, file } = event.data;
    queue = queue.then(() => convertFile(id, file));
};

function blobCollector() {
    let blob = new Blob([]);
    let pending = [];
    let pendingSize = 0;
    const fold = () => {
        blob = new Blob([blob, ...pending], { type: 'text/plain' });
        pending = [];
        pendingSize = 0;
    };
    return {
        add(bytes) {
            pending.push(bytes);
            pendingSize += bytes.length;
            if (pendingSize >= foldSize) fold();
        },
        finish() {
            fold();
            return blob;
        },
    };
}

async function convertFile(id, file) {
    const reader = new FileReaderSync();
    const outputs = [blobCollector(), blobCollector()];
    let furthest = 0;
    let reported = 0;
    const read = (offset, view) => {
        try {
            const bytes = new Uint8Array(reader.readAsArrayBuffer(file.slice(offset, offset + view.length)));
            view.set(bytes);
            furthest = Math.max(furthest, offset + bytes.length);
            const now = performance.now();
            if (now - reported > 50) {
                reported = now;
                self.postMessage({ id, done: furthest, size: file.size });
            }
            return bytes.length;
        } catch (error) {
            return -1;
        }
    };
    const write = (output, bytes) => {
        try {
            outputs[output].add(bytes);
            return true;
        } catch (error) {
            return false;
        }
    };

    let result = null;
    try {
        const convert = await converter;
        result = convert(file.name, read, write);
    } catch (error) {
        // A module that did not start, or stopped half-way, is not trusted
        // with the next dump.
        converter = startTolvane(createTolvane);
    }
    if (!result) {
        self.postMessage({ id, status: -1, message: 'This browser could not run the conversion.' });
        return;
    }
    const reply = { id, ...result };
    if (result.status === 0) {
        reply.outputs = outputs.map((output) => output.finish());
    } else if (result.line > 0) {
        const end = result.offset + Math.min(result.width, shownOfLine);
        try {
            reply.lineBytes = new Uint8Array(reader.readAsArrayBuffer(file.slice(result.offset, end)));
            reply.lineCut = result.width > shownOfLine;
        } catch (error) {
            // The message and the line number still stand without the line.
        }
    }
    self.postMessage(reply);
}
