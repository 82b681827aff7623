// Downloads and memory: how the outputs reach the browser's downloads, one
// by one and in one zip archive for a batch of dumps, and how the files of a
// batch are let go when the next is given, so that memory stays bounded.
'use strict';

/* global element, isolated */
/* exported downloadLink, afterDownloads, startDownload, startBatch, freed, zipOfBatch, mayBeSaving */

// --- Starting a download -------------------------------------------------------

// Every download starts in a frame of its own. A download that a link starts
// is, in WebKit, a load of the link's frame until the browser has turned it
// into a download; a second download started in the same frame before then
// stops the first, which is lost without a trace. On a busy machine that
// takes far longer than any pause a page could choose, but two frames never
// stop each other's loads. The frames live until the batch is let go, long
// after their downloads have started. Chromium
// takes at most ten downloads a second from a page, so they are started at
// most eight a second.
const downloadsPerSecond = 8;
const started = [];
// How many downloads the page has started, and how many jobs wait their
// turn to start theirs, on the page's body for anyone who watches it (the
// tests do): once none waits, every download asked for has begun.
let downloadsStarted = 0;
let downloadsWaiting = 0;
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// What a batch holds until it is let go: its cards' links ({ item, links,
// bytes }), and the frames its downloads started in.
const heldByBatch = () => ({ cards: [], frames: [] });
// When the address of a file was last let go.
let lastLetGo = 0;

function downloadInFrame(blob, name, held) {
    const frame = element('iframe');
    frame.hidden = true;
    frame.title = `Saving ${name}`;
    document.body.append(frame);
    const inside = frame.contentDocument;
    const link = inside.createElement('a');
    link.download = name;
    link.href = URL.createObjectURL(blob);
    inside.body.append(link);
    held.frames.push(frame);
    link.click();
    document.body.dataset.downloadsStarted = ++downloadsStarted;
    // The browser holds the file from the moment the download begins, so its
    // address is let go at once: then letting go of the file later frees it
    // without delay.
    const address = link.href;
    setTimeout(() => {
        URL.revokeObjectURL(address);
        lastLetGo = performance.now();
    });
}

// A download has begun when the page starts it, but the browser goes on
// writing the file long after: a page closed meanwhile may leave it cut
// short. On a quiet machine with a local disk (bench/browser.sh --writes),
// a 500 MB dump's two files (722 and 556 MB, started together) took Firefox
// up to 14 s to write, 91 MB a second, and WebKit 2.5 s; Chromium wrote a
// 200 MB dump's in 0.9 s. A busy machine wrote them at 29 MB a second, and a
// slow disk or a network folder is slower still: so a file is taken to be
// arriving for a few seconds and then for as long as 20 MB a second would
// take, 39 s for the larger of those two files.
const savingStarts = 3000;
const savedPerMs = 20e6 / 1000;
let savingUntil = 0;

// Whether a download that the page started may still be arriving.
const mayBeSaving = () => performance.now() < savingUntil;

// Starts a download for a batch once the pace allows; settled when it has
// started.
async function startDownload(blob, name, held) {
    const since = (at) => performance.now() - at;
    while (started.length > 0 && since(started[0]) > 1000) started.shift();
    if (started.length >= downloadsPerSecond) await pause(1000 - since(started[0]));
    downloadInFrame(blob, name, held);
    started.push(performance.now());
    savingUntil = Math.max(savingUntil, performance.now() + savingStarts + blob.size / savedPerMs);
}

let downloadsQueued = Promise.resolve();

// Does `job` once every download queued before it has been started.
function afterDownloads(job) {
    document.body.dataset.downloadsWaiting = ++downloadsWaiting;
    const ended = () => {
        document.body.dataset.downloadsWaiting = --downloadsWaiting;
    };
    downloadsQueued = downloadsQueued.then(job, job).finally(ended);
    return downloadsQueued;
}

// A link that downloads an output's file of a batch whenever it is
// followed, until `release` lets the file go. (Its address is that of the
// page, so that it can be reached and followed like any other link; the
// download itself starts in a frame of its own.)
function downloadLink(blob, name, held) {
    const link = element('a');
    link.append(isolated([name]));
    link.href = '#';
    link.download = name;
    let file = blob;
    link.addEventListener('click', (event) => {
        event.preventDefault();
        if (file) afterDownloads(() => startDownload(file, name, held));
    });
    const release = () => {
        file = null;
        link.removeAttribute('href');
    };
    return { link, release };
}

// --- One archive for a batch -----------------------------------------------------

// A zip archive of files ({ name, blob }), made with fflate and stored as
// they are (they are small next to what compression would cost in time),
// read and written a slice at a time so that no file lies whole in memory
// twice.
async function zipOf(files, time) {
    const parts = [];
    let done = null;
    let failed = null;
    const zip = new fflate.Zip((error, chunk, final) => {
        if (error) failed = error;
        else parts.push(new Blob([chunk]));
        if (final) done = new Blob(parts, { type: 'application/zip' });
    });
    const slice = 4 << 20;
    for (const { name, blob } of files) {
        const entry = new fflate.ZipPassThrough(name);
        entry.mtime = time;
        zip.add(entry);
        for (let at = 0; at < blob.size || at === 0; at += slice) {
            const bytes = new Uint8Array(await blob.slice(at, at + slice).arrayBuffer());
            entry.push(bytes, at + slice >= blob.size);
        }
        if (failed) throw failed;
    }
    zip.end();
    if (failed || !done) throw failed || new Error('the archive did not end');
    return done;
}

// The name of a batch's archive, by the time it was made (on this computer's
// clock), so that the archives of an afternoon are told apart.
function archiveName(time) {
    const two = (n) => String(n).padStart(2, '0');
    const date = `${time.getFullYear()}${two(time.getMonth() + 1)}${two(time.getDate())}`;
    return `tolvane-${date}-${two(time.getHours())}${two(time.getMinutes())}${two(time.getSeconds())}.zip`;
}

// The archive of a batch's outputs, with its own link, once its last dump
// has ended; null when it has no outputs.
async function zipOfBatch(files, held) {
    if (files.length === 0) return null;
    const time = new Date();
    const name = archiveName(time);
    const blob = await zipOf(files, time);
    return { name, blob, ...downloadLink(blob, name, held) };
}

// --- Batches and memory ----------------------------------------------------------

// The dumps given together are a batch, and the links of the batch given
// last keep their files. When the next batch is given, those of the one
// before are let go, once their downloads have started, and their cards say
// so. A browser frees a file let go once nothing of the page refers to it,
// which it learns only when it next collects the page's memory: Chromium and
// Firefox do that by themselves only when script asks for memory, so a large
// buffer is asked for and dropped at once, which costs nothing as nothing is
// written to it. Firefox frees a file whose address was let go five seconds
// later still, and WebKit, not waited for, held about 100 MiB more over six
// large dumps in a row (peaks of 568 to 701 MiB against 501 to 612): there,
// where large files are let go sooner than that after their addresses, the
// page waits the rest before it converts more, so that it never holds two
// such batches at once. Chromium frees them at once (549 to 580 MiB without
// the wait), and the page does not wait there.
const largeFiles = 64 << 20;
const freeingTime = /Chrome\//.test(navigator.userAgent) ? 0 : 6000;
let current = heldByBatch();
// Settled once the worker may take the dumps just given.
let freed = Promise.resolve();

function collectNow() {
    try {
        for (let ask = 0; ask < 4; ask++) new ArrayBuffer(64 << 20);
    } catch {
        // A browser that cannot give that much collects by itself.
    }
}

// Lets go of the batch before, once its downloads have started, and gives
// what the batch now given is to hold; `waiting(ms)` hears how long the page
// waits for the browser to free the files of the batch before, if it must.
function startBatch(waiting) {
    const earlier = current;
    current = heldByBatch();
    freed = afterDownloads(async () => {
        for (const { item, links } of earlier.cards) {
            for (const { release } of links) release();
            item.append(element('p', 'released', 'These links were cleared to free memory: their files went to your downloads when converted.'));
        }
        for (const frame of earlier.frames) frame.remove();
        if (earlier.cards.length === 0) return;
        collectNow();
        const left = freeingTime - (performance.now() - lastLetGo);
        if (earlier.cards.reduce((bytes, card) => bytes + card.bytes, 0) > largeFiles && left > 0) {
            waiting(left);
            await pause(left);
        }
    });
    return current;
}
