// The page: takes dumps dropped on it or chosen, reads each in slices for the
// worker that converts it, and shows each one's progress and message on a
// card. The outputs of each dump that converts are downloaded (see
// downloads.js), and those of a batch of dumps also in one zip archive; they
// stay at hand as links until the page is given the next dumps. Only the
// page reads the dumps: some browsers let a worker of a page opened from disk
// read no file at all.
'use strict';

/* global element, isolated, shownName, decoded, savedNames, savedNote, sameFile */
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

// Bytes at the start of a file read to tell what it is, and to show its
// first lines; and how many of them a preview shows.
const startOfFile = 4096;
const previewLines = 8;
// Dumps smaller than this show their progress in % alone.
const shownInMegabytes = 1e5;
// The share of a conversion's time that saving its files takes after it,
// as the last dump converted here took (until then, a guess).
let savingShare = 0.25;
// The names of files saved by this page in the batches before the one now
// given, as files that may still lie in the downloads folder.
const savedBefore = new Set();

const plural = (count, one, many) => `${count} ${count === 1 ? one : many}`;
const megabytes = (bytes) => (bytes / 1e6).toFixed(bytes < 1e7 ? 1 : 0);
const startOf = async (blob) => new Uint8Array(await blob.slice(0, startOfFile).arrayBuffer());

// How to save the right file in MARS, as pieces to show and to say.
const marsChoice = (before = 'In MARS, choose ') => [
    before, element('strong', '', 'File → Dump Memory'), ' and save the memory as ',
    element('em', '', 'Hexadecimal Text'), ' or ', element('em', '', 'Binary Text'), '.',
];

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
        // The files of the batch before may lie in the downloads folder.
        for (const name of batch?.taken ?? []) savedBefore.add(name);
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

// --- What a file was --------------------------------------------------------

// What a file that is no dump seems to be, from its name and its first
// bytes: one of Tolvane's own outputs, the raw bytes MARS saves as
// "Binary", an Intel HEX file, or assembly source; null for none of them.
function recognised(name, bytes) {
    const text = new TextDecoder().decode(bytes);
    const first = text.split('\n', 1)[0].replace(/\r$/, '');
    const lower = name.toLowerCase();
    if (/^memory_initialization_radix\s*=/i.test(text) || lower.endsWith('.coe')) return 'coe';
    if (/^(?:[0-9a-f]{2} ){4}$|^(?:[01]{8} ){4}$/i.test(first) || lower.endsWith('.mem')) return 'mem';
    if (/^:[0-9a-f]{10,}$/i.test(first)) return 'intel-hex';
    if (bytes.some((byte) => byte < 9 || (byte > 13 && byte < 32))) return 'raw';
    if (/\.(asm|s)$/.test(lower) || /^\s*(\.(text|data|globl|word|asciiz)\b|[A-Za-z_]\w*:)/m.test(text)) return 'assembly';
    return null;
}

// What to tell of a file recognised as something other than a dump: what it
// is, and how to get the dump.
const notADump = {
    mem: () => ['This is a memory file that Tolvane makes (.mem), not a memory dump from MARS: give the page the dump it was made from. ', ...marsChoice('To save one again, in MARS choose ')],
    coe: () => ['This is a coefficient file that Tolvane makes (.coe), not a memory dump from MARS: give the page the dump it was made from. ', ...marsChoice('To save one again, in MARS choose ')],
    raw: () => ['This is no text: it looks like memory saved from MARS as Binary, its raw bytes. ', ...marsChoice('Save it again: in MARS choose ')],
    'intel-hex': () => ['This is an Intel HEX file, not a memory dump this page reads. ', ...marsChoice('Save it again: in MARS choose ')],
    assembly: () => ['This is assembly source, not a memory dump. In MARS, assemble it (', element('strong', '', 'Run → Assemble'), '), then choose ', ...marsChoice('').slice(1)],
};

// What a rejected line breaks, in plain words, with what the line seems to be
// where its bytes tell (`bytes`, as far as they are shown), and what to do.
// It says only what the conversion checks: that each line is one word.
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
    return [
        `Line ${reply.line} holds ${plural(reply.width, ascii ? 'character' : 'byte', ascii ? 'characters' : 'bytes')}, but each line of a dump ` +
        'holds one 32-bit word: 8 hexadecimal digits (Hexadecimal Text) or 32 binary digits (Binary Text).' +
        (seems.length > 0 ? ` ${seems.join(' ')}` : '') + ' Correct the line, or save the dump again. ',
        ...marsChoice(),
    ];
}

// The rejected line as the dump holds it, read from the dump once more: its
// place is known from the conversion. Its width is in bytes, as the program
// counts it; what it is, and what was wrong with it, the explanation says.
async function rejectedLine(file, reply) {
    const where = element('p', 'line', `Line ${reply.line}: `);
    const end = reply.offset + Math.min(reply.width, shownOfLine);
    try {
        const bytes = new Uint8Array(await file.slice(reply.offset, end).arrayBuffer());
        const code = element('code');
        code.append(isolated(decoded(bytes)));
        if (reply.width > shownOfLine) code.append(' …');
        where.append(code);
        return { where, bytes };
    } catch {
        // The message and the line number still stand without the line.
        return { where, bytes: new Uint8Array(0) };
    }
}

// What a dump's outputs hold where "Done." may surprise: a dump of no words,
// a dump whose lines mix the two modes, a dump named as Tolvane names its
// own outputs; and where a file of the same name was saved before, that the
// browser may have saved it under another name.
function surprises(file, reply, lines, saved) {
    const notes = [];
    if (reply.outputs[0].size === 0) {
        notes.push(['This dump holds no words, so both files are empty: was the program assembled before the memory ' +
            'was dumped? In MARS, assemble it (', element('strong', '', 'Run → Assemble'), '), then choose ', ...marsChoice('').slice(1)]);
    }
    if (reply.otherModeLine > 0) {
        const radix = /^memory_initialization_radix=(\d+);/.exec(lines[2][0] ?? '')?.[1];
        const [first, other] = radix === '2' ? ['Binary Text', 'Hexadecimal Text'] : ['Hexadecimal Text', 'Binary Text'];
        notes.push([`This dump mixes the two modes: line 1 is ${first}, line ${reply.otherModeLine} is ${other}. ` +
            `The .coe file gives every word the radix of line 1 (memory_initialization_radix=${radix}). ` +
            'Save the dump again in one mode. ', ...marsChoice()]);
    }
    const ending = /\.(mem|coe)$/i.exec(file.name)?.[1].toLowerCase();
    if (ending) {
        notes.push([`This file's name ends in .${ending}, as Tolvane's own files do. If it is one, it is no memory dump, ` +
            'and these files do not hold your program: give the page the dump it was made from.']);
    }
    const again = saved.names.filter((name) => savedBefore.has(sameFile(name)));
    if (again.length > 0) {
        const note = [];
        again.forEach((name, at) => note.push(at > 0 ? ' and ' : '', isolated([name])));
        notes.push(['Files called ', ...note, ' went to your downloads before: your browser may have saved these under a ' +
            'name with a number added, such as NAME(1).mem, or asked whether to replace the others. Look for the newest in your downloads.']);
    }
    return notes.map((pieces) => {
        const note = element('p', 'note');
        note.append(...pieces);
        return note;
    });
}

// The first lines of a file of `size` bytes from its first bytes, as
// written, without their line ends; a line cut short where they end is left
// out.
function firstLines(start, size) {
    const lines = new TextDecoder().decode(start).split('\n');
    if (size > start.length || lines[lines.length - 1] === '') lines.pop();
    return lines.map((line) => line.replace(/\r$/, ''));
}

// The first lines of the dump beside the first lines of its outputs, folded.
function preview(names, lines) {
    const details = element('details', 'preview');
    details.append(element('summary', '', 'Preview: the first lines of the dump and of both files'));
    const panes = element('div', 'panes');
    names.forEach((name, at) => {
        const figure = element('figure');
        const caption = element('figcaption');
        caption.append(typeof name === 'string' ? isolated([name]) : name);
        const shown = lines[at].slice(0, previewLines);
        const pre = element('pre', '', shown.join('\n') + (lines[at].length > previewLines ? '\n…' : ''));
        if (shown.length === 0) pre.textContent = '(empty)';
        figure.append(caption, pre);
        panes.append(figure);
    });
    details.append(panes);
    return details;
}

// A converted dump: its links, and what its card tells of the names they are
// saved under; its downloads start in turn, and then the card says "Done.",
// with a note where that may surprise, and a preview of the files.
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
    // Only the first lines of each file are read, whatever its size: the
    // dump's here, the outputs' as the worker kept them.
    const lines = startOf(file).then((start) => firstLines(start, file.size), () => [])
        .then((dump) => [dump, ...reply.starts.map((start, output) => firstLines(start, reply.outputs[output].size))]);
    const notes = lines.then((read) => surprises(file, reply, read, saved));
    const { held } = batch;
    const given = batch;
    afterDownloads(async () => {
        for (const [output, blob] of reply.outputs.entries()) await startDownload(blob, saved.names[output], held);
        const [read, told] = await Promise.all([lines, notes]);
        progress.remove();
        status.remove();
        item.classList.add('done');
        const said = element('p', 'message', message);
        downloads.before(said);
        said.after(...told);
        if (bytes >= largeOutputs) {
            downloads.after(element('p', 'saving', `These files are large (${megabytes(bytes)} MB): they take a moment to appear in your downloads.`));
        }
        item.append(preview([shownName(file.name), ...saved.names], read));
        // Heard with the card's message: what may surprise.
        if (told.length > 0) announce(shownName(file.name), `: ${message} `, ...told.map((note) => note.textContent).join(' '));
        showProgressOf(given);
        performance.mark('tolvane:downloaded');
    });
}

// A failed dump: first, in plain words, what is wrong and what to do; then
// the program's own message, and the rejected line as the dump holds it.
// A listener hears both, in that order.
async function failed({ item, progress, status, file }, reply, message) {
    progress.remove();
    status.remove();
    item.classList.add('failed');
    const explanation = element('p', 'explanation');
    const said = element('p', 'said');
    item.append(explanation, said);
    if (reply.couldNotRun || reply.couldNotKeep) {
        // The page's own words: plain already, and said once.
        explanation.append(element('span', 'message', message));
        said.remove();
    } else {
        said.append('Tolvane says: ', element('span', 'message', message));
        let start = new Uint8Array(0);
        try {
            start = await startOf(file);
        } catch {
            // What the file is then stays untold.
        }
        const kind = recognised(file.name, start);
        if (reply.line > 0) {
            const { where, bytes } = await rejectedLine(file, reply);
            said.after(where);
            explanation.append(...(kind ? notADump[kind]() : brokenRule(reply, bytes)));
        } else {
            explanation.append(...(kind ? notADump[kind]() : ['This file could not be converted. ', ...marsChoice()]));
        }
    }
    const told = said.isConnected ? ` ${reply.line > 0 ? `${message}, on line ${reply.line}.` : message}` : '';
    announce(shownName(file.name), `: ${explanation.textContent}${told}`);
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

async function finish(entry, reply) {
    const message = reply.couldNotRun ? couldNotRun : reply.couldNotKeep ? couldNotKeep : reply.message.trimEnd();
    if (reply.outputs) converted(entry, reply, message);
    else await failed(entry, reply, message);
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
        const job = async () => {
            for (const [id, entry] of [...items]) {
                items.delete(id);
                await finish(entry, { couldNotRun: true });
            }
        };
        finishing = finishing.then(job, job);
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
    if (spent > showTimeLeftAfter && share > 0) {
        // What the conversion has left, and then the saving of its files.
        const whole = spent / share;
        left = `, about ${Math.max(1, Math.round((whole - spent + savingShare * whole) / 1000))} s left`;
    }
    const amount = size < shownInMegabytes ? '' : ` (${megabytes(done)} of ${megabytes(size)} MB)`;
    entry.status.textContent = `Converting… ${Math.floor(share * 100)}%${amount}${left}`;
}

// Once a dump has converted, and once its files have gone to the downloads:
// the share of its time that saving took, for the time left of the next.
// Only a conversion long enough to have told its time left is learnt from.
function learnSaving(entry, convertedAt) {
    if (entry.began === undefined || convertedAt - entry.began < showTimeLeftAfter) return;
    afterDownloads(() => {
        savingShare = (performance.now() - convertedAt) / (convertedAt - entry.began);
    });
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
        const convertedAt = performance.now();
        await finish(entry, reply);
        if (reply.outputs) learnSaving(entry, convertedAt);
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
// The example, a dump MARS saved of a small program, converted as any other.
document.getElementById('example').addEventListener('click', () => {
    performance.mark('tolvane:chosen');
    const example = document.getElementById('example-dump');
    convert([new File([example.textContent], example.dataset.name, { type: 'text/plain' })]);
});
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
