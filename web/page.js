// The page: takes dumps dropped on it or chosen, reads each in slices for the
// worker that converts it, and shows each one's progress and message on a
// card. The outputs of each dump that converts are downloaded (see
// downloads.js), and those of a batch of dumps also in one zip archive; they
// stay at hand as links until the page is given the next dumps. Only the
// page reads the dumps: some browsers let a worker of a page opened from disk
// read no file at all.
'use strict';

/* global element, isolated, shownName, decoded, savedNames, savedNote */
/* global downloadLink, afterDownloads, startDownload, startBatch, freed, zipOfBatch */

const workerScript = URL.createObjectURL(
    new Blob([document.getElementById('worker-source').textContent], { type: 'text/javascript' }));
const results = document.getElementById('results');
const archive = document.getElementById('archive');
const announcer = document.getElementById('announcer');
const chooser = document.getElementById('files');
const items = new Map();
let nextId = 0;
// The dumps given since the page last had none in hand: how they went, the
// names their outputs are saved under, the outputs for the archive, and what
// the batch holds until it is let go.
let batch = null;
// Bytes of a rejected line shown on the page.
const shownOfLine = 200;
// What a dump whose conversion could not start or ended half-way says.
const couldNotRun = 'This browser could not run the conversion.';

function convert(files) {
    // A drop of no files (a text selection, say) changes nothing.
    if (files.length === 0) return;
    if (items.size === 0) batch = { given: 0, converted: 0, taken: new Set(), outputs: [], held: startBatch() };
    for (const file of files) {
        const id = nextId++;
        const item = element('li');
        const progress = element('progress');
        progress.max = 1;
        progress.value = 0;
        progress.setAttribute('aria-label', `Converting ${file.name}`);
        const name = element('p', 'name');
        name.append(shownName(file.name));
        item.append(name, progress);
        results.prepend(item);
        items.set(id, { item, progress, file });
        ++batch.given;
        freed.then(() => worker.postMessage({ id, name: file.name, size: file.size }));
    }
}

// Brings the worker a slice of a dump, or null when it cannot be read.
function bringSlice(id, start, length) {
    const entry = items.get(id);
    const reading = entry ? entry.file.slice(start, start + length).arrayBuffer() : Promise.reject();
    reading.then(
        (bytes) => worker.postMessage({ id, slice: start, bytes }, [bytes]),
        () => worker.postMessage({ id, slice: start, bytes: null }),
    );
}

// What a listener hears: every failure as it comes, with the dump's name as
// its card shows it, and, once the page has no dump left in hand, how the
// dumps given to it went.
function announce(...pieces) {
    const said = element('p');
    said.append(...pieces);
    announcer.append(said);
    while (announcer.childElementCount > 20) announcer.firstElementChild.remove();
}

// The rejected line as the dump holds it, read from the dump once more: its
// place is known from the conversion. Its width is in bytes, as the program
// counts it.
function rejectedLine(file, reply) {
    const where = element('p', 'line', `Line ${reply.line}, ${reply.width} ${reply.width === 1 ? 'byte' : 'bytes'}:`);
    const end = reply.offset + Math.min(reply.width, shownOfLine);
    file.slice(reply.offset, end).arrayBuffer().then(
        (bytes) => {
            const code = element('code');
            code.append(isolated(decoded(new Uint8Array(bytes))));
            if (reply.width > shownOfLine) code.append(' …');
            where.append(code);
        },
        () => {
            // The message and the line number still stand without the line.
        },
    );
    return where;
}

// A converted dump: its links, and what its card tells of the names they are
// saved under; its downloads start in turn, and then the card says "Done.".
function converted({ item, progress, file }, reply, message) {
    ++batch.converted;
    const saved = savedNames(file.name, ['.mem', '.coe'], batch.taken);
    const links = reply.outputs.map((blob, output) => downloadLink(blob, saved.names[output], batch.held));
    reply.outputs.forEach((blob, output) => batch.outputs.push({ name: saved.names[output], blob }));
    const downloads = element('p', 'downloads');
    downloads.append(...links.map(({ link }) => link));
    batch.held.cards.push({ item, links, bytes: reply.outputs.reduce((bytes, blob) => bytes + blob.size, 0) });
    progress.value = 1;
    progress.before(downloads);
    const note = savedNote(saved);
    if (note) downloads.after(note);
    const { held } = batch;
    afterDownloads(async () => {
        for (const [output, blob] of reply.outputs.entries()) await startDownload(blob, saved.names[output], held);
        progress.remove();
        item.classList.add('done');
        downloads.before(element('p', 'message', message));
        performance.mark('tolvane:downloaded');
    });
}

function failed({ item, progress, file }, reply, message) {
    progress.remove();
    item.classList.add('failed');
    item.append(element('p', 'message', message));
    if (reply.line > 0) item.append(rejectedLine(file, reply));
    announce(shownName(file.name), `: ${message}${reply.line > 0 ? `, on line ${reply.line}` : ''}`);
}

// The batch has ended: of more than one dump, its outputs also come as one
// archive, made and downloaded once theirs have started; then a listener
// hears how the batch went.
function endBatch(ended) {
    endBatchWorker();
    if (ended.given > 1 && ended.outputs.length > 0) {
        afterDownloads(async () => {
            const card = element('li', 'archive');
            try {
                const zipped = await zipOfBatch(ended.outputs, ended.held);
                card.append(element('p', 'downloads'));
                card.firstChild.append(`All outputs of these ${ended.given} dumps: `, zipped.link);
                ended.held.cards.push({ item: card, links: [zipped], bytes: zipped.blob.size });
                archive.replaceChildren(card);
                await startDownload(zipped.blob, zipped.name, ended.held);
            } catch {
                card.append(element('p', 'message', 'The outputs could not be put into one archive; each card has its own links.'));
                archive.replaceChildren(card);
            }
        });
    }
    const failures = ended.given - ended.converted;
    // Heard once the last card has its message.
    afterDownloads(() => announce(`${ended.converted} of ${ended.given} ${ended.given === 1 ? 'dump' : 'dumps'} converted` +
        (failures > 0 ? `, ${failures} failed.` : '.')));
}

function finish(entry, reply) {
    const message = reply.couldNotRun ? couldNotRun : reply.message.trimEnd();
    if (reply.outputs) converted(entry, reply, message);
    else failed(entry, reply, message);
    if (items.size === 0) endBatch(batch);
}

// Each batch is converted by a worker of its own, made ready before the
// batch comes. Once the batch is converted its worker is ended, and with it
// everything the conversions left in its memory; the files of the outputs
// stay with the page.
function startWorker() {
    const starting = new Worker(workerScript);
    starting.onmessage = ({ data }) => heard(data);
    // A browser that cannot run the worker must not leave the dumps waiting.
    starting.onerror = () => {
        for (const [id, entry] of [...items]) {
            items.delete(id);
            finish(entry, { couldNotRun: true });
        }
    };
    return starting;
}

let worker = startWorker();

function endBatchWorker() {
    worker.terminate();
    worker = startWorker();
}

// What the worker tells: that it is ready, that it wants a slice of a dump,
// how far a dump has come, or how it ended.
function heard(data) {
    if (data.ready) {
        if (document.body.dataset.ready === undefined) {
            performance.mark('tolvane:ready');
            document.body.dataset.ready = '';
        }
        return;
    }
    if (data.want !== undefined) {
        bringSlice(data.id, data.want, data.length);
        return;
    }
    const entry = items.get(data.id);
    if (!entry) return;
    if (data.message === undefined && !data.couldNotRun) {
        entry.progress.value = data.size > 0 ? data.done / data.size : 1;
        return;
    }
    items.delete(data.id);
    finish(entry, data);
}

document.getElementById('choose').addEventListener('click', () => chooser.click());
chooser.addEventListener('change', () => {
    performance.mark('tolvane:chosen');
    convert(chooser.files);
    chooser.value = '';
});

// The whole page takes a drop.
let dragDepth = 0;
document.addEventListener('dragenter', (event) => {
    event.preventDefault();
    dragDepth++;
    document.body.classList.add('dragging');
});
document.addEventListener('dragleave', () => {
    if (--dragDepth <= 0) {
        dragDepth = 0;
        document.body.classList.remove('dragging');
    }
});
document.addEventListener('dragover', (event) => {
    event.preventDefault();
    event.dataTransfer.dropEffect = 'copy';
});
document.addEventListener('drop', (event) => {
    event.preventDefault();
    dragDepth = 0;
    document.body.classList.remove('dragging');
    performance.mark('tolvane:chosen');
    convert(event.dataTransfer.files);
});
