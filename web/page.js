// The page: takes dumps dropped on it or chosen, reads each in slices for the
// worker that converts it, and shows each one's progress and message. The
// outputs of each dump that converts are downloaded, and stay at hand as
// links. Only the page reads the dumps: some browsers let a worker of a page
// opened from disk read no file at all.
'use strict';

const workerSource = document.getElementById('worker-source').textContent;
const worker = new Worker(URL.createObjectURL(new Blob([workerSource], { type: 'text/javascript' })));
const results = document.getElementById('results');
const announcer = document.getElementById('announcer');
const chooser = document.getElementById('files');
const items = new Map();
let nextId = 0;
// The dumps given since the page last had none in hand.
const batch = { given: 0, converted: 0 };
// Characters of a rejected line shown on the page.
const shownOfLine = 200;

function element(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
}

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

// The text with every unseen character as its sign, isolated from the text
// around it so that nothing in it can reorder what surrounds it.
function shown(text, { blanks }) {
    const isolated = element('bdi');
    let plain = '';
    for (const c of text) {
        if (unseen.test(c) && (blanks || c !== ' ')) {
            isolated.append(plain, element('span', 'sign', label(c)));
            plain = '';
        } else {
            plain += c;
        }
    }
    isolated.append(plain);
    return isolated;
}

function convert(files) {
    for (const file of files) {
        const id = nextId++;
        const item = element('li');
        const progress = element('progress');
        progress.max = 1;
        progress.value = 0;
        progress.setAttribute('aria-label', `Converting ${file.name}`);
        const name = element('p', 'name');
        name.append(shown(file.name, { blanks: false }));
        item.append(name, progress);
        results.prepend(item);
        items.set(id, { item, progress, file });
        ++batch.given;
        worker.postMessage({ id, name: file.name, size: file.size });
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

// Chromium stops a page that starts many downloads at once, so they are
// started one after another.
const downloadGap = 250;
let lastDownload = Promise.resolve();
function startDownload(link) {
    lastDownload = lastDownload.then(() => {
        link.click();
        return new Promise((resolve) => setTimeout(resolve, downloadGap));
    });
}

function download(blob, name) {
    const link = element('a');
    link.append(shown(name, { blanks: false }));
    link.href = URL.createObjectURL(blob);
    link.download = name;
    return link;
}

// What a listener hears: every failure as it comes, and, once the page has
// no dump left in hand, how the dumps given to it went.
function announce(text) {
    announcer.append(element('p', '', text));
    while (announcer.childElementCount > 20) announcer.firstElementChild.remove();
}

// The rejected line as the dump holds it, read from the dump once more: its
// place is known from the conversion.
function rejectedLine(file, reply) {
    const where = element('p', 'line', `Line ${reply.line}, ${reply.width} characters:`);
    const end = reply.offset + Math.min(reply.width, shownOfLine);
    file.slice(reply.offset, end).arrayBuffer().then(
        (bytes) => {
            const code = element('code');
            code.append(shown(new TextDecoder().decode(bytes), { blanks: true }));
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
    progress.remove();
    const message = reply.message.trimEnd();
    item.classList.add(reply.status === 0 ? 'done' : 'failed');
    item.append(element('p', 'message', message));
    if (reply.line > 0) item.append(rejectedLine(file, reply));
    if (reply.outputs) {
        ++batch.converted;
        const links = element('p', 'downloads');
        reply.outputs.forEach((blob, output) => links.append(download(blob, reply.names[output])));
        item.append(links);
        for (const link of links.children) startDownload(link);
    } else {
        announce(`${file.name}: ${message}${reply.line > 0 ? `, on line ${reply.line}` : ''}`);
    }
    if (items.size === 0) {
        const failed = batch.given - batch.converted;
        announce(`${batch.converted} of ${batch.given} ${batch.given === 1 ? 'dump' : 'dumps'} converted` +
            (failed > 0 ? `, ${failed} failed.` : '.'));
        batch.given = 0;
        batch.converted = 0;
    }
}

worker.onmessage = ({ data }) => {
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
};

// A browser that cannot run the worker must not leave the dumps waiting.
worker.onerror = () => {
    for (const [id, entry] of [...items]) {
        items.delete(id);
        finish(entry, { status: -1, message: 'This browser could not run the conversion.' });
    }
};

document.getElementById('choose').addEventListener('click', () => chooser.click());
chooser.addEventListener('change', () => {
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
    convert(event.dataTransfer.files);
});
