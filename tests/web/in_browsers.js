// The page in real browsers, every engine alike: dumps chosen through the file
// chooser, from disk and from a local web server, and dropped on the page,
// hostile names among them, names at the longest a browser keeps and names that
// would be saved alike; the downloads are caught and compared byte for byte
// with the Linux program's files, under the names the cards tell, one by one
// and in the batch's zip archive, and the messages are the console program's.
// Twenty dumps at once all arrive on a busy machine, and a drop of no files
// changes nothing; a dump whose outputs the browser cannot give back fails.
// Nothing may reach the network, and nothing may be logged. A first-time
// student on a phone-sized screen finds the dumps given in view, in the order
// given, with their progress in numbers, the rule a rejected line broke and how
// the batch went; a long conversion tells how long it has left. The text and
// every colour a batch shows stand out in either scheme, the page is used from
// the keyboard alone, and large dumps in a row take no more memory than one.
//
// Run as: node in_browsers.js ENGINE PAGE DATA_FOLDER
// Exits with 77, which the test runner counts as skipped, when the engine or
// its driver is missing; in continuous integration that is a failure.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const test = require('node:test');
const { pathToFileURL } = require('node:url');
const { spawn } = require('node:child_process');
const { dropScript, engines, processTree, waitFor, withBrowser } = require('./browsers.js');
const { skip } = require('./skip.js');

const [engine, pagePath, dataFolder] = process.argv.slice(2);
const missing = engines[engine] ? engines[engine].missing() : `no engine called ${engine}`;
if (missing) skip(`web.in_${engine}`, `the ${engine} test needs ${missing}`);
// The archive is read with the same fflate that makes it, installed with the
// browsers' driver: only once the test is known to run.
const { unzipSync } = require('fflate');

const mars = path.resolve(dataFolder, 'mars');
const golden = fs.readdirSync(mars).filter((name) => name.endsWith('.txt'));

// Dumps made for the page, with the message and the line each must show. A
// sign stands as ⟨NAME⟩.
const broken = [
    { name: 'blank after word.txt', dump: '2008000a\r\n2009fffb \r\n', message: 'Error in file! 9', line: 'Line 2: 2009fffb⟨SP⟩' },
    { name: 'tab.txt', dump: '2008000a\n\t2009fffb\n2009fffb\n', message: 'Error in file! 9', line: 'Line 2: ⟨TAB⟩2009fffb' },
    { name: 'cr cr.txt', dump: '2008000a\r\r\n', message: 'Error in file! 9', line: 'Line 1: 2008000a⟨CR⟩' },
    // Characters that take no room, or turn the text around them, each get a
    // sign, so that what is shown has the width the message tells.
    {
        name: 'invisible.txt',
        dump: '\u2066\u061c\u180e\u034f\ufe0f\u{e0041}\u3164\u00a0x\n',
        message: 'Error in file! 23',
        line: 'Line 1: ⟨U+2066⟩⟨U+061C⟩⟨U+180E⟩⟨U+034F⟩⟨U+FE0F⟩⟨U+E0041⟩⟨U+3164⟩⟨NBSP⟩x',
    },
    // A name that would turn the text around it is shown as it is spelt.
    { name: 'invoice\u202etxt.exe', dump: '2008000a\n\n', message: 'Error in file! 0', line: 'Line 2: ', shownName: 'invoice⟨U+202E⟩txt.exe' },
    // Bytes that spell no UTF-8 are each shown by a sign naming them.
    { name: 'latin1.txt', dump: Buffer.from([0x32, 0x30, 0x30, 0x38, 0xe4, 0x80, 0xff, 0x61, 0x62, 0x0a]), message: 'Error in file! 9', line: 'Line 1: 2008⟨xe4⟩⟨x80⟩⟨xff⟩ab' },
    // A dump full of markup is shown as text and runs nothing.
    {
        name: '<img src=x onerror=alert(1)>.txt',
        dump: '<script>document.title="owned"</script>\n',
        message: 'Error in file! 39',
        line: 'Line 1: <script>document.title="owned"</script>',
    },
];

// What the page shows for each dump, signs written as ⟨NAME⟩.
const shownResults = `(() => {
    const text = (node) => !node ? undefined : [...node.childNodes].map((child) =>
        child.nodeType === Node.TEXT_NODE ? child.textContent
            : child.classList && child.classList.contains('sign') ? '⟨' + child.textContent + '⟩' : text(child)).join('');
    return [...document.querySelectorAll('#results li')].map((item) => ({
        name: text(item.querySelector('.name')),
        isolated: item.querySelector('.name > bdi') !== null,
        state: item.classList.contains('done') ? 'done' : item.classList.contains('failed') ? 'failed' : 'busy',
        message: item.querySelector('.message')?.textContent,
        explanation: item.querySelector('.explanation')?.textContent,
        notes: [...item.querySelectorAll('.note')].map((note) => note.textContent),
        line: text(item.querySelector('.line')),
        links: [...item.querySelectorAll('.downloads a')].map((link) => text(link)),
        savedAs: text(item.querySelector('.saved-as')),
        released: item.querySelector('.released') !== null,
    }));
})()`;

// What moves while the page works, for waits that last as long as it does:
// the cards, and the files downloaded so far, finished or not.
const moving = (session) => ({ progress: async () => [session.activity(), await session.evaluate(shownResults)] });

// How many downloads the page has started in all, once every card has ended
// and no job waits to start one (null until then): the page keeps the count.
const startedByThePage = `(() => {
    const { downloadsStarted = '0', downloadsWaiting = '0' } = document.body.dataset;
    const busy = [...document.querySelectorAll('#results li')].some((item) => !item.matches('.done, .failed'));
    return busy || downloadsWaiting !== '0' ? null : Number(downloadsStarted);
})()`;

// Waits until every download the page has asked for has begun and the
// browser has saved each one, and gives how many the page started in all.
// No pause stands in for "any other download would have begun by now": the
// page tells how many it started, and that is how many files must arrive.
async function everyDownload(session, what) {
    const started = await waitFor(`${what} to begin`, async () => {
        const count = await session.evaluate(startedByThePage);
        return count === null ? null : { count };
    }, moving(session));
    await waitFor(`${what} to be saved`, async () => session.downloads().length >= started.count, moving(session));
    return started.count;
}

// The downloads of a batch: each output (expected, name to its bytes) once,
// under the name the card tells, byte for byte, and, for a batch of more
// than one dump, one zip archive that holds every one of them too.
function checkDownloads(session, expected, { archive }) {
    const downloads = session.downloads();
    const zips = downloads.filter(({ name }) => /^tolvane-\d{8}-\d{6}\.zip$/.test(name));
    const outputs = downloads.filter((download) => !zips.includes(download));
    assert.deepEqual(outputs.map(({ name }) => name).sort(), Object.keys(expected).sort());
    for (const { name, file } of outputs) assert.ok(fs.readFileSync(file).equals(expected[name]), name);
    assert.equal(zips.length, archive ? 1 : 0, `archives: ${zips.map(({ name }) => name).join(' ')}`);
    if (!archive) return;
    const zipped = unzipSync(fs.readFileSync(zips[0].file));
    assert.deepEqual(Object.keys(zipped).sort(), Object.keys(expected).sort());
    for (const [name, bytes] of Object.entries(zipped)) assert.ok(Buffer.from(bytes).equals(expected[name]), `${name} in the archive`);
}

// What a listener has heard, signs written as ⟨NAME⟩ as on the cards.
const heardNow = `(() => {
    const text = (node) => [...node.childNodes].map((child) =>
        child.nodeType === Node.TEXT_NODE ? child.textContent
            : child.classList && child.classList.contains('sign') ? '⟨' + child.textContent + '⟩' : text(child)).join('');
    return [...document.querySelectorAll('#announcer p')].map(text);
})()`;

// Serves the page alone, and tells every request that reached it.
async function servePage() {
    const requests = [];
    const server = http.createServer((request, response) => {
        requests.push(request.url);
        if (request.url === '/tolvane.html') {
            response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
            response.end(fs.readFileSync(pagePath));
        } else {
            response.writeHead(404);
            response.end();
        }
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    return { url: `http://127.0.0.1:${server.address().port}/tolvane.html`, requests, close: () => server.close() };
}

const origins = {
    file: async () => ({ url: pathToFileURL(path.resolve(pagePath)).href, requests: null, close: () => {} }),
    http: servePage,
};

for (const [origin, open] of Object.entries(origins)) {
    test(`the page converts chosen dumps in ${engine}, opened from ${origin === 'file' ? 'disk' : 'a server'}`, () =>
        withBrowser(engine, async ({ session, scratch }) => {
            const served = await open();
            try {
                await session.open(served.url);
                const dumps = path.join(scratch, 'dumps');
                fs.mkdirSync(dumps);
                for (const { name, dump } of broken) fs.writeFileSync(path.join(dumps, name), dump);
                const chosen = [...golden.map((name) => path.join(mars, name)), ...broken.map(({ name }) => path.join(dumps, name))];
                await session.choose(chosen);

                await waitFor('the dumps', async () => (await session.evaluate(shownResults)).filter((r) => r.state !== 'busy').length === chosen.length, moving(session));
                assert.equal(await everyDownload(session, 'the downloads'), 2 * golden.length + 1);

                const shown = await session.evaluate(shownResults);
                for (const name of golden) {
                    const result = shown.find((r) => r.name === name);
                    assert.deepEqual([result.state, result.message, result.links], ['done', 'Done.', [`${name}.mem`, `${name}.coe`]], name);
                }
                for (const expected of broken) {
                    const result = shown.find((r) => r.name === (expected.shownName || expected.name));
                    assert.ok(result, `${expected.name} is shown`);
                    assert.deepEqual([result.state, result.message, result.line, result.links, result.isolated],
                        ['failed', expected.message, expected.line, [], true], expected.name);
                }

                // Exactly the outputs of the dumps that converted, byte for byte,
                // and all of them in one archive.
                const expected = Object.fromEntries(golden.flatMap((name) => ['mem', 'coe'].map((ending) =>
                    [`${name}.${ending}`, fs.readFileSync(path.join(mars, 'expected', `${name}.${ending}`))])));
                checkDownloads(session, expected, { archive: true });

                // Markup in a dump or its name stayed text.
                assert.equal(await session.evaluate('document.title'), 'Tolvane: MARS memory dumps to .mem and .coe');
                assert.equal(await session.evaluate("document.querySelectorAll('#results img, #results script').length"), 0);

                // A listener heard every failure, and how the dumps went.
                // Each failure in plain words first, as its card says them,
                // then the program's message and the line, once each.
                const heard = await session.evaluate(heardNow);
                for (const { name, message, shownName } of broken) {
                    const named = shownName || name;
                    const card = shown.find((r) => r.name === named);
                    const line = /^Line (\d+)/.exec(card.line)[1];
                    assert.ok(card.explanation.length > 0, `${named} is explained`);
                    assert.ok(heard.includes(`${named}: ${card.explanation} ${message}, on line ${line}.`), `${named} announced: ${heard.join(' | ')}`);
                }
                assert.equal(heard[heard.length - 1], `${golden.length} of ${chosen.length} dumps converted, ${broken.length} failed.`);

                // Nothing logged, nothing blocked, nothing asked of any server
                // but the page itself.
                assert.deepEqual(await session.problems(), []);
                if (served.requests) assert.deepEqual(served.requests, ['/tolvane.html']);
            } finally {
                served.close();
            }
        }));
}

// Dumps dropped on the page, with names that no browser keeps as they are
// or no file system takes, names around the longest that every browser
// keeps, and names that would be saved alike. Each is { name, text } as
// dropped, and what its card must tell: the names its outputs are saved
// under, and the note on them; or the program's message where it refuses
// the name.
const longestSaved = 244;
const longName = `${'a'.repeat(243)}.txt`; // outputs of 251 bytes
const tooLong = `${'a'.repeat(251)}.txt`; // outputs of 259 bytes
const threeWords = '2008000a\n2009fffb\n01095020\n';
const replacedNote = (names, signs, more = '') =>
    `Saved as ${names[0]} and ${names[1]}: what browsers change in the name of a file (${signs}) is replaced by _${more}.`;
const shortenedNote = (names) =>
    `Saved as ${names[0]} and ${names[1]}: the name is shortened to ${longestSaved} bytes, the longest every browser keeps.`;
const outputsOf = (stem) => [`${stem}.mem`, `${stem}.coe`];
const dropped = [
    { name: 'three_words.hex.txt', saved: outputsOf('three_words.hex.txt') },
    {
        name: 'a\nb.txt',
        saved: outputsOf('a_b.txt'),
        note: replacedNote(outputsOf('a_b.txt'), '⟨LF⟩'),
        shownName: 'a⟨LF⟩b.txt',
    },
    {
        name: '<img src=x>\r\n.txt',
        saved: outputsOf('_img src=x___.txt'),
        note: replacedNote(outputsOf('_img src=x___.txt'), '< > ⟨CR⟩ ⟨LF⟩'),
        shownName: '<img src=x>⟨CR⟩⟨LF⟩.txt',
    },
    {
        name: 'invoice\u202etxt.exe',
        saved: outputsOf('invoice_txt.exe'),
        note: replacedNote(outputsOf('invoice_txt.exe'), '⟨U+202E⟩'),
        shownName: 'invoice⟨U+202E⟩txt.exe',
    },
    // A leading blank is replaced, and marked on the card like every other
    // character that is.
    {
        name: ' lead.txt',
        saved: outputsOf('_lead.txt'),
        note: replacedNote(outputsOf('_lead.txt'), '⟨SP⟩'),
        shownName: '⟨SP⟩lead.txt',
    },
    // Three names that would be saved alike are told apart by a number.
    { name: 'x:y.txt', saved: outputsOf('x_y.txt'), note: replacedNote(outputsOf('x_y.txt'), ':') },
    ...[['x*y.txt', '*', 2], ['x?y.txt', '?', 3]].map(([name, sign, number]) => ({
        name,
        saved: outputsOf(`x_y-${number}.txt`),
        note: replacedNote(outputsOf(`x_y-${number}.txt`), sign,
            `, and -${number} is added, as another dump given with it is saved under the same name`),
    })),
    // Outputs of 236 to 250 bytes: up to the longest that every browser
    // keeps they are saved as called, beyond it shortened to it.
    ...Array.from({ length: 15 }, (_, at) => {
        const length = 236 + at;
        const name = `${length}${'b'.repeat(length - 4 - 4 - 3)}.txt`;
        if (length <= longestSaved) return { name, saved: outputsOf(name) };
        const stem = `${length}${'b'.repeat(longestSaved - 8 - 3)}.txt`;
        return { name, saved: outputsOf(stem), note: shortenedNote(outputsOf(stem)) };
    }),
    {
        name: longName,
        saved: outputsOf(`${'a'.repeat(longestSaved - 8)}.txt`),
        note: shortenedNote(outputsOf(`${'a'.repeat(longestSaved - 8)}.txt`)),
    },
    { name: tooLong, message: `Failed to open "${tooLong}.mem"!` },
];

test(`dumps with names no browser keeps as they are, dropped on the page in ${engine}`, () =>
    withBrowser(engine, async ({ session }) => {
        const page = pathToFileURL(path.resolve(pagePath)).href;
        await session.open(page);
        await session.drop(dropped.map(({ name }) => ({ name, text: threeWords })));
        await waitFor('the dropped dumps', async () => {
            const shown = await session.evaluate(shownResults);
            return shown.length === dropped.length && shown.every((r) => r.state !== 'busy');
        }, moving(session));
        const converted = dropped.filter((dump) => dump.saved);
        assert.equal(await everyDownload(session, 'the downloads'), 2 * converted.length + 1);

        // The page is still itself, and each card tells what was saved.
        assert.equal(await session.evaluate('location.href'), page);
        const shown = await session.evaluate(shownResults);
        for (const dump of dropped) {
            const result = shown.find((r) => r.name === (dump.shownName || dump.name));
            assert.ok(result, `${JSON.stringify(dump.name)} is shown`);
            if (dump.saved) {
                // WebDriver gives null for undefined.
                assert.deepEqual([result.state, result.message, result.links, result.savedAs ?? null],
                    ['done', 'Done.', dump.saved, dump.note ?? null], JSON.stringify(dump.name));
            } else {
                assert.deepEqual([result.state, result.message, result.links], ['failed', dump.message, []], dump.name);
            }
        }
        // Saved under exactly those names, none longer than every browser
        // keeps, byte for byte the program's files, and in the archive too.
        const expected = {};
        for (const { saved } of converted) {
            for (const name of saved) {
                assert.ok(Buffer.byteLength(name) <= longestSaved, name);
                expected[name] = fs.readFileSync(path.join(mars, 'expected', `three_words.hex.txt.${name.slice(-3)}`));
            }
        }
        checkDownloads(session, expected, { archive: true });
        assert.deepEqual(await session.problems(), []);
    }));

// Twenty dumps at once, on a machine kept busy by two other processes, as a
// student's laptop may be: every output arrives, one by one and in the
// archive. Three batches in a row in WebKit, whose downloads were lost when
// many started together.
test(`twenty dumps at once all arrive on a busy machine in ${engine}`, () =>
    withBrowser(engine, async ({ session }) => {
        await session.open(pathToFileURL(path.resolve(pagePath)).href);
        const busy = [0, 1].map(() => spawn(process.execPath, ['-e', 'for (;;);'], { stdio: 'ignore' }));
        try {
            const rounds = engine === 'webkit' ? 3 : 1;
            let startedBefore = 0;
            for (let round = 1; round <= rounds; round++) {
                const before = new Set(session.downloads().map(({ name }) => name));
                const fresh = { downloads: () => session.downloads().filter(({ name }) => !before.has(name)) };
                const dumps = Array.from({ length: 20 }, (_, at) => ({ name: `round ${round} dump ${at}.txt`, text: threeWords }));
                await session.drop(dumps);
                const started = await everyDownload(session, `the downloads of round ${round}`);
                assert.equal(started - startedBefore, 41, `round ${round}: downloads started`);
                startedBefore = started;
                const shown = (await session.evaluate(shownResults)).slice(0, 20);
                assert.ok(shown.every((r) => r.state === 'done'), `round ${round}: every card says Done.`);
                const mem = fs.readFileSync(path.join(mars, 'expected', 'three_words.hex.txt.mem'));
                const coe = fs.readFileSync(path.join(mars, 'expected', 'three_words.hex.txt.coe'));
                const expected = Object.fromEntries(dumps.flatMap(({ name }) => [[`${name}.mem`, mem], [`${name}.coe`, coe]]));
                checkDownloads(fresh, expected, { archive: true });
            }
        } finally {
            for (const loop of busy) loop.kill();
        }
        assert.deepEqual(await session.problems(), []);
    }));

// A drop of no files (a text selection dragged onto the page) changes
// nothing: the links of the dumps given last keep their files.
test(`a drop of no files keeps the links in ${engine}`, () =>
    withBrowser(engine, async ({ session }) => {
        await session.open(pathToFileURL(path.resolve(pagePath)).href);
        await session.drop([{ name: 'code.txt', text: threeWords }]);
        await waitFor('the converted dump', async () => (await session.evaluate(shownResults))[0]?.state === 'done', moving(session));
        // The page takes a drop while it is dispatched, so by now it has
        // done all it would with this one.
        await session.drop([], 'a selection, not a file');
        assert.equal(await everyDownload(session, 'the downloads'), 2);
        const shown = await session.evaluate(shownResults);
        assert.deepEqual(shown.map((r) => [r.name, r.state, r.released]), [['code.txt', 'done', false]]);
        assert.equal(await session.evaluate("document.querySelectorAll('#results .downloads a[href]').length"), 2);
        assert.deepEqual(await session.problems(), []);
    }));

// A browser that cannot give back the outputs it holds (Chromium hands back
// Blobs that no read gets anything of, for outputs of some hundreds of MB on
// some machines, and drops their downloads) fails the dump and says why: it
// is never "Done.", and nothing is downloaded for it. Such a browser is stood
// in for by one where a read of a single byte, the page's way of asking
// whether a file is still held, fails.
test(`outputs the browser cannot keep fail their dump in ${engine}`, () =>
    withBrowser(engine, async ({ session }) => {
        await session.open(pathToFileURL(path.resolve(pagePath)).href);
        await session.drop([{ name: 'first.txt', text: threeWords }]);
        assert.equal(await everyDownload(session, 'the first batch'), 2);
        await session.evaluate(`(() => {
            const read = Blob.prototype.arrayBuffer;
            Blob.prototype.arrayBuffer = function () {
                return this.size === 1 ? Promise.reject(new DOMException('gone', 'NotReadableError')) : read.call(this);
            };
            return true;
        })()`);
        await session.drop([{ name: 'kept.txt', text: threeWords }]);
        await waitFor('the second dump to end', async () => (await session.evaluate(shownResults))[0]?.state !== 'busy', moving(session));
        assert.equal(await everyDownload(session, 'the second batch'), 2);
        const [kept, first] = await session.evaluate(shownResults);
        assert.deepEqual([kept.name, kept.state, kept.message, kept.links], ['kept.txt', 'failed',
            'This browser could not keep the outputs: they may be too large for it. Try another browser, or the Tolvane program itself.', []]);
        assert.deepEqual([first.name, first.state, first.message], ['first.txt', 'done', 'Done.']);
        assert.equal(await session.evaluate("document.querySelector('.batch .summary').textContent"), '0 of 1 dump converted, 1 failed.');
        assert.deepEqual(session.downloads().map(({ name }) => name).sort(), ['first.txt.coe', 'first.txt.mem']);
        assert.deepEqual(await session.problems(), []);
    }));

// What a student who has never seen the page meets, on a phone-sized screen,
// from disk and from a server: the version as a user reads it and plain
// words; the dumps given brought into view with the focus on their batch's
// heading, which tells how many converted and failed and leads to each
// failure; the cards in the order the dumps were given, each telling how far
// it has come in numbers and, if rejected, the rule its line broke; the
// archive at the head of its own batch; and a page that asks before it is
// closed while it converts or its files may still be arriving, and then
// stops asking. Screenshots of it lie in the folder the test names.
const screenshots = path.join(path.dirname(path.resolve(pagePath)), 'screenshots');
const watchStatuses = `(() => {
    window.statusesSeen = [];
    new MutationObserver(() => {
        for (const status of document.querySelectorAll('#results .status')) {
            if (!window.statusesSeen.includes(status.textContent)) window.statusesSeen.push(status.textContent);
        }
    }).observe(document.getElementById('results'), { subtree: true, childList: true, characterData: true });
    return true;
})()`;
const asksBeforeClosing = `(() => {
    const closing = new Event('beforeunload', { cancelable: true });
    window.dispatchEvent(closing);
    return closing.defaultPrevented;
})()`;
const student = [
    { name: 'zeta.txt', text: threeWords },
    {
        name: 'blank line.txt',
        text: '2008000a\n\n2009fffb\n',
        rule: ['Line 2 holds 0 characters, but each line of a dump holds one 32-bit word: 8 hexadecimal digits (Hexadecimal Text) or 32 binary digits (Binary Text).', 'It is blank.'],
    },
    { name: 'main.asm', text: 'main: addi $t0, $zero, 10\n', rule: ['This is assembly source, not a memory dump.', 'Run → Assemble'] },
    { name: 'mid.txt', text: threeWords },
];
for (const [origin, open] of Object.entries(origins)) {
    test(`a first-time student on a phone understands the page in ${engine}, opened from ${origin === 'file' ? 'disk' : 'a server'}`, () =>
        withBrowser(engine, async ({ session }) => {
            fs.mkdirSync(screenshots, { recursive: true });
            const served = await open();
            try {
                await session.open(served.url);
                await session.resize(390, 844);
                const version = await session.evaluate("[document.querySelector('h1 .version').textContent, document.querySelector('h1 .version').title]");
                assert.match(version[0], /^\d+\.\d+\.\d+$/);
                assert.ok(version[1].startsWith(`Tolvane ${version[0]}`), version[1]);
                const words = await session.evaluate("document.querySelector('main').innerText");
                for (const jargon of ['handed to the browser', 'let go', 'MiB']) assert.ok(!words.includes(jargon), jargon);
                await session.evaluate(watchStatuses);

                // Given, and asked at once whether the page may be closed.
                const asked = await session.evaluate(`[${dropScript(student)}, ${asksBeforeClosing}][1]`);
                assert.equal(asked, true, 'the page asks before it is closed while it converts');
                const heading = await session.evaluate(`(() => {
                    const focused = document.activeElement;
                    const { top, bottom } = focused.getBoundingClientRect();
                    return { batch: focused.matches('.batch > .summary'), inView: top >= 0 && bottom <= innerHeight };
                })()`);
                assert.deepEqual(heading, { batch: true, inView: true }, 'the batch in view, and the focus on its heading');

                assert.equal(await everyDownload(session, 'the downloads'), 2 * 2 + 1);
                const shown = await session.evaluate(shownResults);
                assert.deepEqual(shown.map((r) => [r.name, r.state]), student.map(({ name, rule }) => [name, rule ? 'failed' : 'done']));
                const batch = await session.evaluate(`(() => {
                    const batch = document.querySelector('.batch');
                    return {
                        summary: batch.querySelector('.summary').textContent,
                        failures: [...batch.querySelectorAll('.failures a')].map((link) => link.textContent),
                        archive: batch.querySelector('.archive a')?.textContent,
                        rules: [...batch.querySelectorAll('li')].map((item) => item.querySelector('.explanation')?.textContent ?? null),
                        firstAfterName: [...batch.querySelectorAll('li.failed')].map((item) => item.querySelector('.name').nextElementSibling.className),
                        statuses: window.statusesSeen,
                    };
                })()`);
                assert.equal(batch.summary, '2 of 4 dumps converted, 2 failed.');
                assert.deepEqual(batch.failures, ['blank line.txt', 'main.asm']);
                assert.match(batch.archive, /^tolvane-\d{8}-\d{6}\.zip$/);
                student.forEach(({ name, rule }, at) => {
                    if (!rule) return assert.equal(batch.rules[at], null, name);
                    for (const words of [...rule, 'File → Dump Memory and save the memory as Hexadecimal Text or Binary Text.']) {
                        assert.ok(batch.rules[at].includes(words), `${name}: ${batch.rules[at]}`);
                    }
                    assert.ok(!batch.rules[at].includes('alike'), `${name}: the page tells only what the program checks`);
                });
                // A failed card speaks first in plain words.
                assert.deepEqual(batch.firstAfterName, ['explanation', 'explanation']);
                // Dumps this small show no figure in MB.
                assert.ok(batch.statuses.some((status) => /^Converting… \d+%$/.test(status)), batch.statuses.join(' | '));
                assert.ok(!batch.statuses.some((status) => status.includes('MB')), batch.statuses.join(' | '));
                assert.ok(batch.statuses.includes('Converted. Saving the files to your downloads…'), batch.statuses.join(' | '));
                await session.screenshot(path.join(screenshots, `${engine}-${origin}-390x844.png`));

                // One step from the heading to a failure.
                const reached = await session.evaluate(`(() => {
                    document.querySelector('.batch .failures a').click();
                    return document.activeElement.matches('li.failed') && document.activeElement.querySelector('.name').textContent;
                })()`);
                assert.equal(reached, 'blank line.txt');

                // The page stops asking once its files have had time to arrive.
                await waitFor('the page to stop asking before it is closed', async () => !(await session.evaluate(asksBeforeClosing)), moving(session));

                // A new batch comes first, with its own heading; the archive
                // of the one before stays at that one's head.
                await session.drop([{ name: 'next.txt', text: threeWords }]);
                await everyDownload(session, 'the downloads of the next batch');
                const batches = await session.evaluate(`[...document.querySelectorAll('.batch')].map((batch) => ({
                    summary: batch.querySelector('.summary').textContent,
                    cards: [...batch.querySelectorAll('li .name')].map((name) => name.textContent),
                    archive: batch.querySelector('.archive a') !== null,
                }))`);
                assert.deepEqual(batches, [
                    { summary: '1 of 1 dump converted.', cards: ['next.txt'], archive: false },
                    { summary: '2 of 4 dumps converted, 2 failed.', cards: student.map(({ name }) => name), archive: true },
                ]);
                await session.resize(1280, 800);
                await session.screenshot(path.join(screenshots, `${engine}-${origin}-1280x800.png`));
                console.log(`screenshots: ${screenshots}/${engine}-${origin}-*.png`);
                assert.deepEqual(await session.problems(), []);
            } finally {
                served.close();
            }
        }));
}

// What a student's file was, told where "Done." may surprise and where a
// file is no dump: each note or explanation names the MARS choice that gives
// the right file, the program's message and outputs stay as they are (a
// dump of no words gives an empty memory file and a coefficient file of a
// lone ";"), and a
// converted card previews the first lines of the dump and of both files,
// exactly as written. Dumps that mix the modes do so on their second line,
// and on lines at the edge of the memory file's first block.
const hexLines = (count) => Array.from({ length: count }, (_, at) => `${((at * 2654435761) >>> 0).toString(16).padStart(8, '0')}\n`).join('');
const binaryWord = '00100000000010011111111111111011\n';
const readExpected = (name) => fs.readFileSync(path.join(mars, 'expected', name));
const marsWords = 'File → Dump Memory and save the memory as Hexadecimal Text or Binary Text.';
const surprising = [
    { name: 'empty.txt', text: '', note: 'This dump holds no words, so both files are empty: was the program assembled before the memory was dumped?' },
    { name: 'mixed.txt', text: `2008000a\n${binaryWord}`, note: 'line 1 is Hexadecimal Text, line 2 is Binary Text. The .coe file gives every word the radix of line 1 (memory_initialization_radix=16).' },
    // The page writes the memory file in blocks of 1 MiB: line 80660 of
    // Hexadecimal Text would begin in the first and end in the second, line
    // 80661 lies in the second.
    ...[80660, 80661].map((line) => ({
        name: `mixed at ${line}.txt`,
        text: `${hexLines(line - 1)}${binaryWord}${hexLines(3)}`,
        note: `line 1 is Hexadecimal Text, line ${line} is Binary Text.`,
    })),
    { name: 'mixed binary first.txt', text: `${binaryWord}2008000a\n`, note: 'line 1 is Binary Text, line 2 is Hexadecimal Text. The .coe file gives every word the radix of line 1 (memory_initialization_radix=2).' },
    { name: 'edited.mem', text: '0a000820\n', note: "This file's name ends in .mem, as Tolvane's own files do." },
    { name: 'three_words.hex.txt.mem', text: readExpected('three_words.hex.txt.mem').toString(), explanation: 'This is a memory file that Tolvane makes (.mem), not a memory dump from MARS' },
    { name: 'renamed memory', text: readExpected('three_words.bin.txt.mem').toString(), explanation: 'This is a memory file that Tolvane makes (.mem)' },
    { name: 'three_words.hex.txt.coe', text: readExpected('three_words.hex.txt.coe').toString(), explanation: 'This is a coefficient file that Tolvane makes (.coe)' },
    { name: 'memory.bin', text: '\u0020\u0008\u0000\u000a\u0020\u0009\u007f\u007b', explanation: 'This is no text: it looks like memory saved from MARS as Binary, its raw bytes.' },
    { name: 'fib.hex', text: ':100000000A000820FBFF0920205009012A400901A6\n:00000001FF\n', explanation: 'This is an Intel HEX file, not a memory dump this page reads.' },
    { name: 'fib.s', text: fs.readFileSync(path.join(mars, 'fib.asm'), 'utf8'), explanation: 'This is assembly source, not a memory dump.' },
];
test(`the page tells what a file was and what came out in ${engine}`, () =>
    withBrowser(engine, async ({ session }) => {
        fs.mkdirSync(screenshots, { recursive: true });
        await session.open(pathToFileURL(path.resolve(pagePath)).href);
        await session.drop(surprising.map(({ name, text }) => ({ name, text })));
        await everyDownload(session, 'the downloads');
        const shown = await session.evaluate(shownResults);
        const heard = await session.evaluate(heardNow);
        for (const dump of surprising) {
            const card = shown.find((r) => r.name === dump.name);
            assert.ok(card, `${dump.name} is shown`);
            if (dump.note) {
                assert.deepEqual([card.state, card.message], ['done', 'Done.'], dump.name);
                assert.equal(card.notes.length, 1, `${dump.name}: ${card.notes.join(' | ')}`);
                assert.ok(card.notes[0].includes(dump.note), `${dump.name}: ${card.notes[0]}`);
                assert.ok(heard.some((said) => said.startsWith(`${dump.name}: Done. `) && said.includes(dump.note)), `${dump.name} heard`);
            } else {
                assert.equal(card.state, 'failed', dump.name);
                assert.match(card.message, /^Error in file! \d+$/, dump.name);
                assert.ok(card.explanation.startsWith(dump.explanation), `${dump.name}: ${card.explanation}`);
                assert.ok(card.explanation.endsWith(marsWords), `${dump.name}: ${card.explanation}`);
                assert.ok(heard.some((said) => said.startsWith(`${dump.name}: ${card.explanation} ${card.message}, on line `)), `${dump.name} heard`);
            }
        }
        // The outputs are the program's.
        const downloads = Object.fromEntries(session.downloads().map(({ name, file }) => [name, fs.readFileSync(file, 'latin1')]));
        assert.equal(downloads['empty.txt.mem'], '');
        assert.equal(downloads['empty.txt.coe'], ';');
        assert.equal(downloads['mixed.txt.mem'], '0a 00 08 20 \n11111011 11111111 00001001 00100000 \n');

        // The preview, folded, holds the first lines of each file as written.
        const previews = await session.evaluate(`Object.fromEntries([...document.querySelectorAll('#results li.done')].map((item) => [
            item.querySelector('.name').textContent,
            { open: item.querySelector('details.preview').open, panes: [...item.querySelectorAll('.preview figure')].map((figure) =>
                [figure.querySelector('figcaption').textContent, figure.querySelector('pre').textContent]) },
        ]))`);
        assert.deepEqual(previews['mixed.txt'], {
            open: false,
            panes: [
                ['mixed.txt', `2008000a\n${binaryWord.trim()}`],
                ['mixed.txt.mem', '0a 00 08 20 \n11111011 11111111 00001001 00100000 '],
                ['mixed.txt.coe', 'memory_initialization_radix=16;\nmemory_initialization_vector=\n2008000a,\n00100000000010011111111111111011;'],
            ],
        });
        const late = previews['mixed at 80660.txt'].panes;
        assert.equal(late[0][1], `${hexLines(8).trimEnd()}\n…`);
        assert.equal(late[1][1].split('\n').length, 9, 'eight lines and a sign of more');
        assert.deepEqual(previews['empty.txt'].panes.map(([, text]) => text), ['(empty)', '(empty)', ';']);
        await session.evaluate("(() => { for (const details of document.querySelectorAll('details.preview')) details.open = true; return true; })()");
        await session.resize(1280, 800);
        await session.screenshot(path.join(screenshots, `${engine}-what-the-file-was-1280x800.png`));
        assert.deepEqual(await session.problems(), []);
    }));

// A first-time visitor with no dump at hand tries the bundled example: its
// card and downloads are those of the dump itself. Converted again in a
// batch of its own, its card tells that the browser may have saved the
// files under another name.
test(`the example converts as any dump, and a second time is told in ${engine}`, () =>
    withBrowser(engine, async ({ session }) => {
        await session.open(pathToFileURL(path.resolve(pagePath)).href);
        await session.evaluate("(() => { document.getElementById('example').click(); return true; })()");
        assert.equal(await everyDownload(session, 'the example'), 2);
        let shown = await session.evaluate(shownResults);
        assert.deepEqual(shown.map((r) => [r.name, r.state, r.message, r.links, r.notes]),
            [['fib.text.hex.txt', 'done', 'Done.', ['fib.text.hex.txt.mem', 'fib.text.hex.txt.coe'], []]]);
        checkDownloads(session, {
            'fib.text.hex.txt.mem': readExpected('fib.text.hex.txt.mem'),
            'fib.text.hex.txt.coe': readExpected('fib.text.hex.txt.coe'),
        }, { archive: false });
        await waitFor('the page to stop asking before it is closed', async () => !(await session.evaluate(asksBeforeClosing)), moving(session));
        await session.evaluate("(() => { document.getElementById('example').click(); return true; })()");
        // The browser may save these over the others, or beside them: the
        // page's own count tells that both started.
        await waitFor('the example again', async () => (await session.evaluate(startedByThePage)) === 4, moving(session));
        shown = await session.evaluate(shownResults);
        assert.equal(shown[0].notes.length, 1, shown[0].notes.join(' | '));
        assert.ok(shown[0].notes[0].startsWith('Files called fib.text.hex.txt.mem and fib.text.hex.txt.coe went to your downloads before: ' +
            'your browser may have saved these under a name with a number added'), shown[0].notes[0]);
        assert.deepEqual(shown[1].notes, [], 'the first time, nothing is told');
    }));

// axe-core, the accessibility checker, in every state of the page: as it
// opens; with a batch of converted, surprising and failed dumps, previews
// open; and with the links of an earlier batch cleared. In both schemes, at
// a phone's width and at 200 % zoom on it (half as many CSS pixels), where
// long names wrap and nothing scrolls sideways.
const axeSource = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
const axeLoad = `(() => {
${axeSource}
;return true;
})()`;
const axeRun = `(async () => {
    const { violations } = await window.axe.run(document, { resultTypes: ['violations'] });
    return violations.map(({ id, impact, nodes }) => \`\${id} (\${impact}): \${nodes.map((node) => node.target.join(' ')).join(', ')}\`);
})()`;
// What reaches past the page's right edge, where the page scrolls sideways.
const sideways = `(() => {
    const edge = document.documentElement.clientWidth;
    if (document.documentElement.scrollWidth <= edge) return [];
    return [...document.querySelectorAll('body *')].filter((node) => node.getBoundingClientRect().right > edge + 0.5
        && ![...node.children].some((child) => child.getBoundingClientRect().right > edge + 0.5))
        .map((node) => node.tagName.toLowerCase() + (node.className ? '.' + node.className : '') + ': ' + node.textContent.slice(0, 40));
})()`;
for (const scheme of ['light', 'dark']) {
    test(`axe-core finds no violation in any state of the page, ${scheme} scheme, in ${engine}`, () =>
        withBrowser(
            engine,
            async ({ session }) => {
                fs.mkdirSync(screenshots, { recursive: true });
                await session.open(pathToFileURL(path.resolve(pagePath)).href);
                await session.resize(390, 844);
                await session.evaluate(axeLoad);
                const states = {};
                states['as it opens'] = await session.evaluate(axeRun);
                await session.drop([
                    { name: longName, text: threeWords },
                    { name: 'empty.txt', text: '' },
                    { name: 'broken.txt', text: '2008000a\n\n' },
                    { name: 'fib.s', text: 'main: addi $t0, $zero, 10\n' },
                ]);
                await everyDownload(session, 'the downloads');
                await session.evaluate("(() => { for (const details of document.querySelectorAll('details.preview')) details.open = true; return true; })()");
                states['with a batch'] = await session.evaluate(axeRun);
                await session.resize(195, 422);
                const overflow = await session.evaluate(sideways);
                await session.screenshot(path.join(screenshots, `${engine}-${scheme}-200-percent.png`));
                await session.resize(390, 844);
                await waitFor('the page to stop asking before it is closed', async () => !(await session.evaluate(asksBeforeClosing)), moving(session));
                await session.drop([{ name: 'next.txt', text: threeWords }]);
                await everyDownload(session, 'the downloads of the next batch');
                states['with links cleared'] = await session.evaluate(axeRun);
                assert.deepEqual({ ...states, 'sideways at 200 %': overflow },
                    { 'as it opens': [], 'with a batch': [], 'with links cleared': [], 'sideways at 200 %': [] });
            },
            { scheme },
        ));
}

// The contrast of the page's text against a background it sets itself, in
// either scheme, so that a checker measures what a reader sees.
for (const scheme of ['light', 'dark']) {
    test(`in the ${scheme} scheme the text stands out from the page's own background in ${engine}`, () =>
        withBrowser(
            engine,
            async ({ session }) => {
                await session.open(pathToFileURL(path.resolve(pagePath)).href);
                const [background, text] = await session.evaluate(
                    '(() => { const style = getComputedStyle(document.body); return [style.backgroundColor, style.color]; })()');
                const luminance = (color) => {
                    const [r, g, b] = color.match(/[\d.]+/g).slice(0, 3).map((c) => {
                        const v = Number(c) / 255;
                        return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
                    });
                    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
                };
                assert.doesNotMatch(background, /rgba\(.*, 0\)|transparent/, 'the page sets a background');
                const contrast = (color) => {
                    const [light, dark] = [luminance(background), luminance(color)].sort((a, b) => b - a);
                    return (light + 0.05) / (dark + 0.05);
                };
                assert.ok(contrast(text) >= 7, `contrast of ${text} on ${background}`);
                assert.equal(luminance(background) < luminance(text), scheme === 'dark', `${scheme} background`);

                // What a batch shows, in its own colours: each as clear as
                // text must be (4.5 to 1).
                await session.drop([
                    { name: 'first.txt', text: threeWords },
                    { name: 'broken.txt', text: '2008000a\n\n' },
                    { name: 'empty.txt', text: '' },
                ]);
                await everyDownload(session, 'the downloads');
                // Each colour with the opacity it is drawn at, that of its
                // element and every one around it.
                const coloursOf = (selectors) => session.evaluate(`Object.fromEntries(${JSON.stringify(selectors)}
                    .map((selector) => {
                        const shown = document.querySelector(selector);
                        if (!shown) return [selector, null];
                        let opacity = 1;
                        for (let at = shown; at; at = at.parentElement) opacity *= Number(getComputedStyle(at).opacity);
                        return [selector, [getComputedStyle(shown).color, opacity]];
                    }))`);
                const drawn = ([colour, opacity]) => {
                    const [front, back] = [colour, background].map((c) => c.match(/[\d.]+/g).slice(0, 3).map(Number));
                    return `rgb(${front.map((c, at) => c * opacity + back[at] * (1 - opacity)).join(', ')})`;
                };
                const clear = (colours) => {
                    for (const [selector, colour] of Object.entries(colours)) {
                        assert.ok(colour, `${selector} is shown`);
                        const seen = drawn(colour);
                        assert.ok(contrast(seen) >= 4.5, `contrast of ${selector}, ${seen} on ${background}: ${contrast(seen).toFixed(2)}`);
                    }
                };
                clear(await coloursOf(['.batch .summary', '.failures', '.failures a', '.archive a', 'li.done .message',
                    'li.failed .message', '.line', '.explanation', '.note', '.preview summary', 'li .downloads a', 'h1 .version']));
                // The links of a batch cleared by the next.
                await session.drop([{ name: 'next.txt', text: threeWords }]);
                await everyDownload(session, 'the downloads of the next batch');
                clear(await coloursOf(['.downloads a:not([href])', '.released']));
            },
            { scheme },
        ));
}

// From the keyboard alone: the first key of Tab reaches the chooser's
// button, and Enter or Space opens the file chooser (caught here before it
// shows); a converted dump's links are reached in turn.
test(`the page is used from the keyboard in ${engine}`, () =>
    withBrowser(engine, async ({ session }) => {
        await session.open(pathToFileURL(path.resolve(pagePath)).href);
        await session.evaluate(`(() => {
            window.choosersOpened = 0;
            document.getElementById('files').addEventListener('click', (event) => {
                event.preventDefault();
                window.choosersOpened++;
            });
            return true;
        })()`);
        await session.press('Tab');
        assert.equal(await session.evaluate('document.activeElement.id'), 'choose');
        await session.press('Enter');
        await session.press('Space');
        assert.equal(await session.evaluate('window.choosersOpened'), 2);

        await session.drop([{ name: 'code.txt', text: threeWords }]);
        await waitFor('the converted dump', async () => (await session.evaluate(shownResults))[0]?.state === 'done', moving(session));
        const reached = [];
        for (let key = 0; key < 3; key++) {
            await session.press('Tab');
            reached.push(await session.evaluate('document.activeElement.textContent'));
        }
        assert.deepEqual(reached.slice(0, 2), ['code.txt.mem', 'code.txt.coe']);

        // From a new batch's heading, where the focus goes, the first key of
        // Tab reaches the link to its failure, and Enter follows it.
        await session.drop([{ name: 'broken.txt', text: '2008000a\n\n' }, { name: 'fine.txt', text: threeWords }]);
        await everyDownload(session, 'the downloads');
        assert.equal(await session.evaluate("document.activeElement.matches('.batch > .summary')"), true);
        await session.press('Tab');
        assert.equal(await session.evaluate('document.activeElement.textContent'), 'broken.txt');
        await session.press('Enter');
        assert.equal(await session.evaluate("document.activeElement.matches('li.failed') && document.activeElement.querySelector('.name').textContent"), 'broken.txt');
    }));

// Six conversions of a large dump in a row: the links of each are let go
// when the next is given, and memory does not pile up: the least peak of the
// last three stays within 150 MiB of the first's. (A single conversion's
// peak rises and falls with when the browser collects its memory, by well
// over 100 MiB in WebKit; a conversion that kept what it held would lift
// every later one.) The memory counted is that of the processes that run the
// page and keep its files: every process of Chromium and WebKit, and the
// content processes of Firefox. Firefox's parent process keeps the source of
// every file it downloaded for as long as its list of downloads shows it,
// whatever the page does; what it holds is printed beside.
// Writes a Hexadecimal Text dump of `words` words, each unlike its
// neighbours, in steps of 100,000.
function writeLargeDump(dump, words) {
    const file = fs.openSync(dump, 'w');
    for (let written = 0; written < words; written += 100000) {
        let lines = '';
        for (let i = written; i < written + 100000; i++) lines += `${((i * 2654435761) >>> 0).toString(16).padStart(8, '0')}\n`;
        fs.writeSync(file, lines);
    }
    fs.closeSync(file);
}

// A conversion that lasts tells how long it has left. Every slice of the dump
// reaches the worker a second after it is asked for, so that the conversion
// lasts some seconds however fast the machine: the wait only makes it longer.
test(`a long conversion tells how long it has left in ${engine}`, () =>
    withBrowser(engine, async ({ session, scratch }) => {
        const dump = path.join(scratch, 'slow.txt');
        writeLargeDump(dump, 2700000); // 24.3 MB: six slices and a part
        await session.open(pathToFileURL(path.resolve(pagePath)).href);
        await session.evaluate(watchStatuses);
        await session.evaluate(`(() => {
            const read = Blob.prototype.arrayBuffer;
            Blob.prototype.arrayBuffer = function () {
                return new Promise((resolve) => setTimeout(resolve, 1000)).then(() => read.call(this));
            };
            return true;
        })()`);
        await session.choose([dump]);
        await waitFor('the conversion', async () => (await session.evaluate(shownResults))[0]?.state === 'done', moving(session));
        const statuses = await session.evaluate('window.statusesSeen');
        const converting = statuses.filter((status) => status.startsWith('Converting'));
        for (const status of converting) assert.match(status, /^Converting… \d+% \([\d.]+ of 24 MB\)(, about \d+ s left)?$/);
        const shares = converting.map((status) => Number(/(\d+)%/.exec(status)[1]));
        assert.deepEqual(shares, [...shares].sort((a, b) => a - b), 'the percentage only grows');
        assert.ok(converting.some((status) => status.endsWith(' s left')), statuses.join(' | '));
        assert.ok(!converting[0].endsWith(' s left'), 'no time left is guessed at the start');
        assert.ok(statuses.includes('Converted. Saving the files to your downloads…'), statuses.join(' | '));
    }));

test(`large dumps in a row take the memory of one in ${engine}`, () =>
    withBrowser(engine, async ({ session, scratch }) => {
        const dump = path.join(scratch, 'large.txt');
        const words = 6000000;
        writeLargeDump(dump, words);
        const sizes = [62 + 10 * words - 1, 13 * words].join(' '); // the coefficient file, then the memory file
        await session.open(pathToFileURL(path.resolve(pagePath)).href);
        await session.evaluate(watchStatuses);
        const measure = () => ({
            page: processTree(session.pid(), { withRoot: engine !== 'firefox' }).rss,
            all: processTree(session.pid()).rss,
        });
        const peaks = [];
        const rounds = 6;
        for (let round = 1; round <= rounds; round++) {
            const peak = { page: 0, all: 0 };
            const sample = () => {
                const now = measure();
                peak.page = Math.max(peak.page, now.page);
                peak.all = Math.max(peak.all, now.all);
            };
            await session.choose([dump]);
            // A conversion shows nothing until it ends; the browser's
            // processor time shows that it works.
            const working = { progress: async () => [await moving(session).progress(), Math.round(processTree(session.pid()).cpu)] };
            await waitFor(`conversion ${round}`, async () => {
                sample();
                return (await session.evaluate(shownResults)).filter((r) => r.state === 'done').length === round;
            }, working);
            // This conversion's downloads: those of the ones before are gone.
            const saved = () => session.downloads().filter(({ file: path }) => fs.existsSync(path))
                .map(({ file: path }) => fs.statSync(path).size).sort((a, b) => a - b).join(' ');
            await waitFor(`the downloads of conversion ${round}`, async () => {
                sample();
                return saved() === sizes;
            }, working);
            for (const { file: path } of session.downloads()) fs.rmSync(path, { force: true });
            peaks.push(peak);
        }
        const mib = (bytes) => Math.round(bytes / 2 ** 20);
        const page = peaks.map((peak) => mib(peak.page));
        console.log(`${engine}: peaks of the ${rounds} conversions ${page.join(', ')} MiB` +
            (engine === 'firefox' ? ` (with the parent process ${peaks.map((peak) => mib(peak.all)).join(', ')} MiB)` : ''));
        assert.ok(Math.min(...page.slice(-3)) <= page[0] + 150, `peaks ${page.join(', ')} MiB`);
        const shown = await session.evaluate(shownResults);
        assert.deepEqual(shown.map((r) => r.released), [false, ...Array(rounds - 1).fill(true)]);
        // A dump that waited for memory said so on its card, and only where
        // the engine needs the wait.
        const [waits, said] = await session.evaluate(`[performance.getEntriesByName('tolvane:waiting-for-memory').length,
            window.statusesSeen.filter((status) => /^Waiting \\d+ s for the browser to free the memory/.test(status))]`);
        console.log(`${engine}: waited for memory ${waits} times; the cards said ${JSON.stringify(said)}`);
        assert.equal(said.length > 0, waits > 0);
        if (engine === 'chromium') assert.equal(waits, 0);
    }));

if (engine === 'chromium') {
    test('a browser without WebAssembly is told so, and nothing is downloaded', () =>
        withBrowser(engine, async ({ session }) => {
            // The worker is made from a Blob of script: it starts without WebAssembly.
            await session.page.evaluateOnNewDocument(() => {
                const RealBlob = Blob;
                globalThis.Blob = function (parts, options) {
                    const script = options && options.type === 'text/javascript';
                    return new RealBlob(script ? ['self.WebAssembly = undefined;\n', ...parts] : parts, options);
                };
            });
            await session.open(pathToFileURL(path.resolve(pagePath)).href, { ready: false });
            await session.choose([path.join(mars, 'three_words.hex.txt')]);
            await waitFor('the message', async () => (await session.evaluate(shownResults)).every((r) => r.state !== 'busy'), moving(session));
            const [result] = await session.evaluate(shownResults);
            assert.deepEqual([result.state, result.message, result.links], ['failed', 'This browser could not run the conversion.', []]);
            assert.equal(await everyDownload(session, 'the downloads'), 0);
            assert.deepEqual(session.downloads(), []);
        }));
}
