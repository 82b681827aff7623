// The page: takes dumps dropped on it or chosen, reads each in slices for the
// worker that converts it, and shows each one's progress and message on a
// card. The outputs of each dump that converts are downloaded (see
// downloads.js), and those of a batch of dumps also in one zip archive; they
// stay at hand as links until the page is given the next dumps. Only the
// page reads the dumps: some browsers let a worker of a page opened from disk
// read no file at all.
'use strict';

/* global element, isolated, shownName, decoded, savedNames, savedNote */
/* global downloadLink, afterDownloads, startDownload, startBatch, freed, zipOfBatch, mayBeSaving */

const workerScript = URL.createObjectURL(
    new Blob([document.getElementById('worker-source').textContent], { type: 'text/javascript' }));
const results = document.getElementById('results');
const announcer = document.getElementById('announcer');
const chooser = document.getElementById('files');
const items = new Map();
let nextId = 0;
// The dumps given since the page last had none in hand: how they went, the
// names their outputs are saved under, the outputs for the archive, what the
// batch holds until it is let go, and its part of the page.
let batch = null;
// Bytes of a rejected line shown on the page.
const shownOfLine = 200;
// What a dump whose conversion could not start or ended half-way says.
const couldNotRun = 'This browser could not run the conversion.';
// What a dump says whose outputs the browser could not keep.
const couldNotKeep = 'This browser could not keep the outputs: they may be too large for it. ' +
    'Try another browser, or the Tolvane program itself.';
// Outputs from this size on take the browser a moment to save.
const largeOutputs = 16e6;
// A conversion that has taken this long tells how long it has left.
const showTimeLeftAfter = 2000;

const plural = (count, one, many) => `${count} ${count === 1 ? one : many}`;
const megabytes = (bytes) => (bytes / 1e6).toFixed(bytes < 1e7 ? 1 : 0);

// A batch's part of the page, newest first: a heading that tells how the
// batch goes, the dumps that failed, the archive of its outputs, and its
// dumps' cards in the order they were given.
function batchView() {
    const section = element('section', 'batch');
    const summary = element('h2', 'summary');
    summary.id = `batch-${nextId}`;
    summary.tabIndex = -1;
    section.setAttribute('aria-labelledby', summary.id);
    const failures = element('p', 'failures');
    failures.hidden = true;
    const archive = element('div', 'archive');
    const cards = element('ol', 'results');
    section.append(summary, failures, archive, cards);
    results.prepend(section);
    return { section, summary, failures, archive, cards };
}

// What a batch's heading says: how far it has come, then how it went (the
// same words a listener hears).
const ended = (given) => `${given.converted} of ${plural(given.given, 'dump', 'dumps')} converted` +
    (given.given > given.converted ? `, ${given.given - given.converted} failed.` : '.');
function showProgressOf(given) {
    const done = given.converted + given.failed.length;
    given.view.summary.textContent = done < given.given
        ? `Converting ${plural(given.given, 'dump', 'dumps')}: ${done} of ${given.given} done`
        : ended(given);
}

function convert(files) {
    // A drop of no files (a text selection, say) changes nothing.
    if (files.length === 0) return;
    const starting = items.size === 0;
    if (starting) {
        batch = { given: 0, converted: 0, failed: [], taken: new Set(), outputs: [], view: batchView() };
        const cards = batch;
        batch.held = startBatch((ms) => {
            performance.mark('tolvane:waiting-for-memory');
            for (const entry of items.values()) {
                if (entry.batch === cards) entry.status.textContent = `Waiting ${Math.ceil(ms / 1000)} s for the browser to free the memory of the dumps before…`;
            }
        });
    }
    for (const file of files) {
        const id = nextId++;
        const item = element('li');
        item.id = `dump-${id}`;
        item.tabIndex = -1;
        const progress = element('progress');
        progress.max = 1;
        progress.value = 0;
        progress.setAttribute('aria-label', `Converting ${file.name}`);
        const name = element('p', 'name');
        name.append(shownName(file.name));
        const status = element('p', 'status', 'Waiting to convert…');
        item.append(name, status, progress);
        batch.view.cards.append(item);
        items.set(id, { item, progress, status, file, batch });
        ++batch.given;
        freed.then(() => worker.postMessage({ id, name: file.name, size: file.size }));
    }
    showProgressOf(batch);
    // The new batch in view, and a screen reader's focus on its heading.
    if (starting) {
        batch.view.section.scrollIntoView({ block: 'start' });
        batch.view.summary.focus({ preventScroll: true });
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

// The rule a rejected line broke, in plain words, with what the line seems
// to be where its bytes tell (`bytes`, as far as they are shown).
function brokenRule(reply, bytes) {
    const text = String.fromCharCode(...bytes);
    const ascii = bytes.every((byte) => byte < 0x80);
    const seems = [];
    if (reply.width === 0) seems.push('It is blank.');
    if (bytes.includes(0)) seems.push('It holds a NUL character: this may not be a text file at all.');
    if (bytes.includes(13)) seems.push('It holds a carriage return (CR) within the line.');
    if (/[ \t]/.test(text)) seems.push('It holds spaces or tabs.');
    if (/[^0-9a-fA-F \t\r\0]/.test(text)) {
        seems.push(reply.line === 1 ? 'It holds characters that are no digits: is this a memory dump saved from MARS?'
            : 'It holds characters that are no digits.');
    }
    return element('p', 'rule',
        'Each line of a dump holds one 32-bit word: 8 hexadecimal digits (Hexadecimal Text) or 32 binary digits ' +
        `(Binary Text), all lines alike. Line ${reply.line} holds ${plural(reply.width, ascii ? 'character' : 'byte', ascii ? 'characters' : 'bytes')}.` +
        (seems.length > 0 ? ` ${seems.join(' ')}` : ''));
}

// The rejected line as the dump holds it, read from the dump once more: its
// place is known from the conversion. Its width is in bytes, as the program
// counts it. Below it, the rule it broke.
function rejectedLine(file, reply, item) {
    const where = element('p', 'line', `Line ${reply.line}, ${reply.width} ${reply.width === 1 ? 'byte' : 'bytes'}:`);
    const end = reply.offset + Math.min(reply.width, shownOfLine);
    file.slice(reply.offset, end).arrayBuffer().then(
        (read) => {
            const bytes = new Uint8Array(read);
            const code = element('code');
            code.append(isolated(decoded(bytes)));
            if (reply.width > shownOfLine) code.append(' …');
            where.append(code);
            where.after(brokenRule(reply, bytes));
        },
        () => {
            // The message and the line number still stand without the line.
            where.after(brokenRule(reply, new Uint8Array(0)));
        },
    );
    item.append(where);
}

// A converted dump: its links, and what its card tells of the names they are
// saved under; its downloads start in turn, and then the card says "Done.".
function converted({ item, progress, status, file }, reply, message) {
    ++batch.converted;
    const saved = savedNames(file.name, ['.mem', '.coe'], batch.taken);
    const links = reply.outputs.map((blob, output) => downloadLink(blob, saved.names[output], batch.held));
    reply.outputs.forEach((blob, output) => batch.outputs.push({ name: saved.names[output], blob }));
    const downloads = element('p', 'downloads');
    downloads.append(...links.map(({ link }) => link));
    const bytes = reply.outputs.reduce((sum, blob) => sum + blob.size, 0);
    batch.held.cards.push({ item, links, bytes });
    progress.value = 1;
    status.textContent = 'Converted. Saving the files to your downloads…';
    progress.before(downloads);
    const note = savedNote(saved);
    if (note) downloads.after(note);
    const { held } = batch;
    const given = batch;
    afterDownloads(async () => {
        for (const [output, blob] of reply.outputs.entries()) await startDownload(blob, saved.names[output], held);
        progress.remove();
        status.remove();
        item.classList.add('done');
        downloads.before(element('p', 'message', message));
        if (bytes >= largeOutputs) {
            downloads.after(element('p', 'saving', `These files are large (${megabytes(bytes)} MB): they take a moment to appear in your downloads.`));
        }
        showProgressOf(given);
        performance.mark('tolvane:downloaded');
    });
}

function failed({ item, progress, status, file }, reply, message) {
    progress.remove();
    status.remove();
    item.classList.add('failed');
    item.append(element('p', 'message', message));
    if (reply.line > 0) rejectedLine(file, reply, item);
    announce(shownName(file.name), `: ${message}${reply.line > 0 ? `, on line ${reply.line}` : ''}`);
    // The batch's heading leads to every dump that failed.
    batch.failed.push(item);
    const { failures } = batch.view;
    const link = element('a');
    link.href = `#${item.id}`;
    link.append(shownName(file.name));
    link.addEventListener('click', (event) => {
        event.preventDefault();
        item.scrollIntoView({ block: 'center' });
        item.focus({ preventScroll: true });
    });
    if (failures.hidden) failures.append('Failed: ');
    else failures.append(', ');
    failures.append(link);
    failures.hidden = false;
    showProgressOf(batch);
}

// The batch has ended: of more than one dump, its outputs also come as one
// archive, made and downloaded once theirs have started, at the head of the
// batch; then its heading tells, and a listener hears, how the batch went.
function endBatch(given) {
    endBatchWorker();
    if (given.given > 1 && given.outputs.length > 0) {
        afterDownloads(async () => {
            const card = given.view.archive;
            try {
                const zipped = await zipOfBatch(given.outputs, given.held);
                card.append(element('p', 'downloads'));
                card.firstChild.append(`All outputs of these ${given.given} dumps in one zip file: `, zipped.link);
                given.held.cards.push({ item: card, links: [zipped], bytes: zipped.blob.size });
                await startDownload(zipped.blob, zipped.name, given.held);
            } catch {
                card.append(element('p', 'message', 'The outputs could not be put into one zip file; each card has its own links.'));
            }
        });
    }
    // Heard once the last card has its message.
    afterDownloads(() => {
        showProgressOf(given);
        announce(ended(given));
    });
}

function finish(entry, reply) {
    const message = reply.couldNotRun ? couldNotRun : reply.couldNotKeep ? couldNotKeep : reply.message.trimEnd();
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

// How far a dump has come, in numbers, and, once it has taken a while, about
// how long it has left.
function showProgress(entry, { done, size }) {
    const share = size > 0 ? done / size : 1;
    entry.progress.value = share;
    const now = performance.now();
    entry.began ??= now;
    const spent = now - entry.began;
    let left = '';
    if (spent > showTimeLeftAfter && share > 0) left = `, about ${Math.max(1, Math.round((spent * (1 - share)) / share / 1000))} s left`;
    entry.status.textContent = `Converting… ${Math.floor(share * 100)}% (${megabytes(done)} of ${megabytes(size)} MB)${left}`;
}

// Whether the browser can give back the bytes of the outputs it holds. One
// that cannot keep outputs of some hundreds of MB (Chromium, on some
// machines) hands back Blobs that no read gets anything of, and drops their
// downloads: that dump was not converted. (The page asks, not the worker:
// WebKit lets a worker of a page opened from disk read no Blob at all.)
async function readable(blobs) {
    try {
        await Promise.all(blobs.map((blob) => blob.size === 0 || blob.slice(blob.size - 1).arrayBuffer()));
        return true;
    } catch {
        return false;
    }
}

// The dumps that ended, finished in the order the worker told of them.
let finishing = Promise.resolve();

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
        showProgress(entry, data);
        return;
    }
    const job = async () => {
        const reply = data.outputs && !(await readable(data.outputs)) ? { couldNotKeep: true } : data;
        // A worker that failed meanwhile has ended it already.
        if (!items.has(data.id)) return;
        items.delete(data.id);
        finish(entry, reply);
    };
    finishing = finishing.then(job, job);
}

// Closing the page while it converts, or while the browser may still be
// writing a file it started, may lose that file: the browser asks first.
window.addEventListener('beforeunload', (event) => {
    if (items.size === 0 && !mayBeSaving()) return;
    event.preventDefault();
    event.returnValue = '';
});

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
