// The page: takes dumps dropped on it or chosen, has the worker convert them,
// and shows each one's progress and message. The outputs of each dump that
// converts are downloaded, and stay at hand as links.
'use strict';

const workerSource = document.getElementById('worker-source').textContent;
const worker = new Worker(URL.createObjectURL(new Blob([workerSource], { type: 'text/javascript' })));
const results = document.getElementById('results');
const announcer = document.getElementById('announcer');
const chooser = document.getElementById('files');
const items = new Map();
let nextId = 0;

function element(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
}

function convert(files) {
    for (const file of files) {
        const id = nextId++;
        const item = element('li');
        const progress = element('progress');
        progress.max = 1;
        progress.value = 0;
        progress.setAttribute('aria-label', `Converting ${file.name}`);
        item.append(element('p', 'name', file.name), progress);
        results.prepend(item);
        items.set(id, { item, progress, name: file.name });
        worker.postMessage({ id, file });
    }
}

// Characters that cannot be seen, each shown as a sign: a blank, the control
// characters (a tab, a CR, ...) as their control pictures, and the marks that
// take no room as their code.
function visible(text) {
    return text.replace(/[\0-\x1f\x7f\s\u00ad\u200b-\u200f\u202a-\u202e\u2060-\u2064\ufeff]/gu, (c) => {
        const code = c.codePointAt(0);
        if (c === ' ') return '␣';
        if (code < 0x20) return String.fromCodePoint(0x2400 + code);
        if (code === 0x7f) return '␡';
        return `⟨U+${code.toString(16).toUpperCase().padStart(4, '0')}⟩`;
    });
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
    const link = element('a', '', name);
    link.href = URL.createObjectURL(blob);
    link.download = name;
    return link;
}

function finish(entry, reply) {
    const { item, progress, name } = entry;
    progress.remove();
    const message = reply.message.trimEnd();
    item.classList.add(reply.status === 0 ? 'done' : 'failed');
    item.append(element('p', 'message', message));
    let spoken = `${name}: ${message}`;
    if (reply.line > 0) {
        const where = element('p', 'line', `Line ${reply.line}, ${reply.width} characters:`);
        if (reply.lineBytes) {
            let text = visible(new TextDecoder().decode(reply.lineBytes));
            if (reply.lineCut) text += ' …';
            where.append(element('code', '', text));
        }
        item.append(where);
        spoken += `, on line ${reply.line}`;
    }
    if (reply.outputs) {
        const links = element('p', 'downloads');
        const names = [`${name}.mem`, `${name}.coe`];
        reply.outputs.forEach((blob, output) => links.append(download(blob, names[output])));
        item.append(links);
        for (const link of links.children) startDownload(link);
    }
    announcer.textContent = spoken;
}

worker.onmessage = (event) => {
    const reply = event.data;
    const entry = items.get(reply.id);
    if (reply.message === undefined) {
        entry.progress.value = reply.size > 0 ? reply.done / reply.size : 1;
        return;
    }
    items.delete(reply.id);
    finish(entry, reply);
};

// A browser that cannot run the worker must not leave the dumps waiting.
worker.onerror = () => {
    for (const entry of items.values()) {
        finish(entry, { status: -1, message: 'This browser could not run the conversion.' });
    }
    items.clear();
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
