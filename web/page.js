// The page: takes dumps dropped on it or chosen, reads each in slices for the
// worker that converts it, and shows each one's progress and message. The
// outputs of each dump that converts are downloaded, and stay at hand as
// links until the page is given the next dumps. Only the page reads the dumps:
// some browsers let a worker of a page opened from disk read no file at all.
'use strict';

const workerScript = URL.createObjectURL(
    new Blob([document.getElementById('worker-source').textContent], { type: 'text/javascript' }));
const results = document.getElementById('results');
const announcer = document.getElementById('announcer');
const chooser = document.getElementById('files');
const items = new Map();
let nextId = 0;
// How the dumps given since the page last had none in hand went.
const batch = { given: 0, converted: 0 };
// Bytes of a rejected line shown on the page.
const shownOfLine = 200;

function element(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
}

// --- Signs for what draws nothing -------------------------------------------

// Characters that draw nothing or move the text around them, each shown as
// a short label in a box, which needs no particular font: the control and
// format characters, every character that is ignorable by default, and every
// blank (in a line of a dump the ordinary blank too, which is what most often
// makes a line too wide).
const unseen = /[\p{Cc}\p{Cf}\p{Zs}\p{Zl}\p{Zp}\p{Default_Ignorable_Code_Point}]/u;
const labels = new Map([
    [0x00, 'NUL'], [0x09, 'TAB'], [0x0a, 'LF'], [0x0b, 'VT'], [0x0c, 'FF'], [0x0d, 'CR'], [0x1b, 'ESC'],
    [0x20, 'SP'], [0x7f, 'DEL'], [0xa0, 'NBSP'], [0xad, 'SHY'], [0xfeff, 'BOM'],
]);

function label(c) {
    const code = c.codePointAt(0);
    return labels.get(code) || `U+${code.toString(16).toUpperCase().padStart(4, '0')}`;
}

// Text as pieces to show: runs of plain text, and { sign } for each
// character that draws nothing or moves the text around it.
function signed(text, { blanks }) {
    const pieces = [];
    let plain = '';
    for (const c of text) {
        if (unseen.test(c) && (blanks || c !== ' ')) {
            pieces.push(plain, { sign: label(c) });
            plain = '';
        } else {
            plain += c;
        }
    }
    pieces.push(plain);
    return pieces;
}

// How a character of UTF-8 that begins with `lead` goes on: how many bytes
// follow, and the range the first of them lies in (so that there is no
// overlong form, no surrogate and nothing beyond U+10FFFF); null for a byte
// that begins none.
function utf8Form(lead) {
    if (lead >= 0xc2 && lead <= 0xdf) return [1, 0x80, 0xbf];
    if (lead === 0xe0) return [2, 0xa0, 0xbf];
    if (lead === 0xed) return [2, 0x80, 0x9f];
    if (lead >= 0xe1 && lead <= 0xef) return [2, 0x80, 0xbf];
    if (lead === 0xf0) return [3, 0x90, 0xbf];
    if (lead >= 0xf1 && lead <= 0xf3) return [3, 0x80, 0xbf];
    if (lead === 0xf4) return [3, 0x80, 0x8f];
    return null;
}

// The bytes of a line as pieces to show: the text they spell in UTF-8, and
// each byte that spells none as a sign naming it (x80).
function decoded(bytes) {
    const pieces = [];
    let text = '';
    for (let at = 0; at < bytes.length;) {
        const lead = bytes[at];
        if (lead < 0x80) {
            text += String.fromCharCode(lead);
            at += 1;
            continue;
        }
        const form = utf8Form(lead);
        let valid = form !== null && at + form[0] < bytes.length;
        for (let k = 1; valid && k <= form[0]; k++) {
            const [low, high] = k === 1 ? [form[1], form[2]] : [0x80, 0xbf];
            valid = bytes[at + k] >= low && bytes[at + k] <= high;
        }
        if (!valid) {
            pieces.push(...signed(text, { blanks: true }), { sign: `x${lead.toString(16).padStart(2, '0')}` });
            text = '';
            at += 1;
            continue;
        }
        const more = form[0];
        let code = lead & (0x3f >> more);
        for (let k = 1; k <= more; k++) code = (code << 6) | (bytes[at + k] & 0x3f);
        text += String.fromCodePoint(code);
        at += more + 1;
    }
    pieces.push(...signed(text, { blanks: true }));
    return pieces;
}

// Pieces of text, each sign in its box, isolated from the text around them
// so that nothing in them can reorder what surrounds them.
function isolated(pieces) {
    const node = element('bdi');
    for (const piece of pieces) node.append(typeof piece === 'string' ? piece : element('span', 'sign', piece.sign));
    return node;
}

const shownName = (name) => isolated(signed(name, { blanks: false }));

// --- The names downloads are saved under ------------------------------------

// Characters that some browser changes or refuses in the name of a file it
// saves (Chromium, Firefox and WebKit differ): controls, format characters,
// separators of lines and paragraphs, blanks other than the plain one, and
// those that paths and shells give a meaning.
const refused = /[\p{Cc}\p{Cf}\p{Zl}\p{Zp}"*/:<>?\\|%~]|[^\S ]/u;
// The longest name, in bytes of UTF-8, that every browser keeps as given.
const longestSavedName = 250;
const utf8Length = (text) => new TextEncoder().encode(text).length;

// The name an output is saved under: its own, with every character a browser
// would change replaced by "_" (and a blank or dot that would be dropped from
// the start, and a blank that would merge with the one before it), and the
// part before its ending shortened where the whole is longer than every
// browser keeps. Tells which characters were replaced, as signs.
function savedName(name) {
    const replaced = new Set();
    let saved = '';
    for (const c of name) {
        const atStart = saved.length === 0 || /^_+$/.test(saved);
        if (refused.test(c) || (atStart && (c === ' ' || c === '.')) || (c === ' ' && saved.endsWith(' '))) {
            replaced.add(c);
            saved += '_';
        } else {
            saved += c;
        }
    }
    // Too long a name loses the end of the dump's own name before its
    // ending, so that both endings stay: name.txt.mem.
    let shortened = false;
    if (utf8Length(saved) > longestSavedName) {
        const output = saved.lastIndexOf('.');
        const dump = saved.lastIndexOf('.', output - 1);
        const cut = dump > 0 ? dump : output > 0 ? output : saved.length;
        const kept = [...saved.slice(0, cut)];
        const endings = saved.slice(cut);
        while (kept.length > 0 && utf8Length(kept.join('') + endings) > longestSavedName) kept.pop();
        saved = kept.join('') + endings;
        while (utf8Length(saved) > longestSavedName) saved = [...saved].slice(0, -1).join('');
        shortened = true;
    }
    return { saved, replaced: [...replaced], shortened };
}

// What the card says of names that are saved otherwise than the outputs are
// called.
function savedNote(savedNames) {
    const replaced = [...new Set(savedNames.flatMap((name) => name.replaced))];
    const shortened = savedNames.some((name) => name.shortened);
    if (replaced.length === 0 && !shortened) return null;
    const note = element('p', 'saved-as');
    note.append('Saved as ');
    savedNames.forEach((name, at) => note.append(at > 0 ? ' and ' : '', isolated([name.saved])));
    note.append(': ');
    if (replaced.length > 0) {
        note.append('what browsers change in the name of a file (');
        replaced.forEach((c, at) => note.append(at > 0 ? ' ' : '', isolated(signed(c, { blanks: true }))));
        note.append(') is replaced by _');
    }
    if (shortened) {
        note.append(replaced.length > 0 ? ', and the name' : 'the name',
            ` is shortened to ${longestSavedName} bytes, the longest every browser keeps`);
    }
    note.append('.');
    return note;
}

// --- Downloads -----------------------------------------------------------------

// Downloads are started one at a time, a little apart: WebKit keeps only the
// first of those started at once, and Chromium takes at most ten a second.
const downloadGap = 50;
const downloadsPerSecond = 8;
const started = [];
let downloadsQueued = Promise.resolve();
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A file's address lives only while its download starts: each is made when
// its link is followed and let go at once after (a download under way keeps
// its file), so that letting go of the file later frees it without delay.
let lastLetGo = 0;

function followOnce(link, blob) {
    link.href = URL.createObjectURL(blob);
    setTimeout(() => {
        URL.revokeObjectURL(link.href);
        lastLetGo = performance.now();
    });
}

async function startDownload(link) {
    const since = (at) => performance.now() - at;
    while (started.length > 0 && since(started[0]) > 1000) started.shift();
    if (started.length >= downloadsPerSecond) await pause(1000 - since(started[0]));
    else if (started.length > 0 && since(started[started.length - 1]) < downloadGap) {
        await pause(downloadGap - since(started[started.length - 1]));
    }
    link.click();
    started.push(performance.now());
}

// Does `job` once every download queued before it has been started.
function afterDownloads(job) {
    downloadsQueued = downloadsQueued.then(job, job);
    return downloadsQueued;
}

// A link that downloads an output's file whenever it is followed, until
// `release` lets the file go. (Its address is that of the page until then,
// so that the link can be reached and followed like any other.)
function downloadLink(blob, name) {
    const link = element('a');
    link.append(isolated([name]));
    link.href = '#';
    link.download = name;
    let file = blob;
    link.addEventListener('click', (event) => {
        if (file) followOnce(link, file);
        else event.preventDefault();
    });
    const release = () => {
        file = null;
        link.removeAttribute('href');
    };
    return { link, release };
}

// --- Batches -------------------------------------------------------------------

// The dumps given together are a batch, and the links of the batch given
// last keep their files. When the next batch is given, those of the one
// before are let go, once their downloads have started, and their cards say
// so. A browser frees a file let go once nothing of the page refers to it,
// which it learns only when it next collects the page's memory: Chromium and
// Firefox do that by themselves only when script asks for memory, so a large
// buffer is asked for and dropped at once, which costs nothing as nothing is
// written to it. Firefox frees a file whose address was let go five seconds
// later still: where large files are let go sooner than that after their
// downloads started, the page waits the rest before it converts more, so
// that it never holds two such batches at once.
const largeFiles = 64 << 20;
const freeingTime = 6000;
let linked = [];
// Settled once the worker may take the dumps just given.
let freed = Promise.resolve();

function collectNow() {
    try {
        for (let ask = 0; ask < 4; ask++) new ArrayBuffer(64 << 20);
    } catch (error) {
        // A browser that cannot give that much collects by itself.
    }
}

function startBatch() {
    const earlier = linked;
    linked = [];
    if (earlier.length === 0) return;
    const held = earlier.reduce((bytes, card) => bytes + card.bytes, 0);
    freed = afterDownloads(async () => {
        for (const { links, item } of earlier) {
            for (const { release } of links) release();
            item.append(element('p', 'released', 'Links let go to free memory; the files were saved when converted.'));
        }
        collectNow();
        const left = freeingTime - (performance.now() - lastLetGo);
        if (held > largeFiles && left > 0) await pause(left);
    });
}

// --- Dumps ---------------------------------------------------------------------

function convert(files) {
    if (items.size === 0) startBatch();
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

function finish(entry, reply) {
    const { item, progress, file } = entry;
    const message = reply.message.trimEnd();
    if (reply.outputs) {
        ++batch.converted;
        const savedNames = reply.names.map(savedName);
        const links = reply.outputs.map((blob, output) => downloadLink(blob, savedNames[output].saved));
        const downloads = element('p', 'downloads');
        downloads.append(...links.map(({ link }) => link));
        linked.push({ item, links, bytes: reply.outputs.reduce((bytes, blob) => bytes + blob.size, 0) });
        progress.value = 1;
        // The links are on the page before they are followed (WebKit follows
        // no link that is not), and the card says "Done." once both
        // downloads are started.
        progress.before(downloads);
        const note = savedNote(savedNames);
        if (note) downloads.after(note);
        afterDownloads(async () => {
            for (const { link } of links) await startDownload(link);
            progress.remove();
            item.classList.add('done');
            downloads.before(element('p', 'message', message));
            performance.mark('tolvane:downloaded');
        });
    } else {
        progress.remove();
        item.classList.add('failed');
        item.append(element('p', 'message', message));
        if (reply.line > 0) item.append(rejectedLine(file, reply));
        announce(shownName(file.name), `: ${message}${reply.line > 0 ? `, on line ${reply.line}` : ''}`);
    }
    if (items.size === 0) {
        endBatchWorker();
        const { given, converted } = batch;
        batch.given = 0;
        batch.converted = 0;
        const failed = given - converted;
        // Heard once the last card has its message.
        afterDownloads(() => announce(`${converted} of ${given} ${given === 1 ? 'dump' : 'dumps'} converted` +
            (failed > 0 ? `, ${failed} failed.` : '.')));
    }
}

// Each batch is converted by a worker of its own, made ready before the
// batch comes. Once the batch is converted its worker is ended, and with it
// everything the conversions left in its memory; the files of the outputs
// stay with the page.
function startWorker() {
    const started = new Worker(workerScript);
    started.onmessage = ({ data }) => heard(data);
    // A browser that cannot run the worker must not leave the dumps waiting.
    started.onerror = () => {
        for (const [id, entry] of [...items]) {
            items.delete(id);
            finish(entry, { status: -1, message: 'This browser could not run the conversion.' });
        }
    };
    return started;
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
    if (data.message === undefined) {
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
