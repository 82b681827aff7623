// The page in real browsers, each engine opening it from disk and from a
// local web server: dumps are chosen through the file chooser (and, in
// Chromium, dropped on the page), the downloads are caught and compared byte
// for byte with the Linux program's files, and the messages are the console
// program's. Nothing may reach the network, and nothing may be logged.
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
const { engines, sleep, waitFor, withBrowser } = require('./browsers.js');

const [engine, pagePath, dataFolder] = process.argv.slice(2);
const missing = engines[engine] ? engines[engine].missing() : `no engine called ${engine}`;
if (missing) {
    console.log(`skipped: the ${engine} test needs ${missing}`);
    process.exit(process.env.CI ? 1 : 77);
}

const mars = path.resolve(dataFolder, 'mars');
const golden = fs.readdirSync(mars).filter((name) => name.endsWith('.txt'));

// Dumps made for the page, with the message and the line each must show. A
// sign stands as ⟨NAME⟩.
const broken = [
    { name: 'blank after word.txt', dump: '2008000a\r\n2009fffb \r\n', message: 'Error in file! 9', line: 'Line 2, 9 characters:2009fffb⟨SP⟩' },
    { name: 'tab.txt', dump: '2008000a\n\t2009fffb\n2009fffb\n', message: 'Error in file! 9', line: 'Line 2, 9 characters:⟨TAB⟩2009fffb' },
    { name: 'cr cr.txt', dump: '2008000a\r\r\n', message: 'Error in file! 9', line: 'Line 1, 9 characters:2008000a⟨CR⟩' },
    // Characters that take no room, or turn the text around them, each get a
    // sign, so that what is shown has the width the message tells.
    {
        name: 'invisible.txt',
        dump: '\u2066\u061c\u180e\u034f\ufe0f\u{e0041}\u3164\u00a0x\n',
        message: 'Error in file! 23',
        line: 'Line 1, 23 characters:⟨U+2066⟩⟨U+061C⟩⟨U+180E⟩⟨U+034F⟩⟨U+FE0F⟩⟨U+E0041⟩⟨U+3164⟩⟨NBSP⟩x',
    },
    // A name that would turn the text around it is shown as it is spelt.
    { name: 'invoice\u202etxt.exe', dump: '2008000a\n\n', message: 'Error in file! 0', line: 'Line 2, 0 characters:', shownName: 'invoice⟨U+202E⟩txt.exe' },
    // A dump full of markup is shown as text and runs nothing.
    {
        name: '<img src=x onerror=alert(1)>.txt',
        dump: '<script>document.title="owned"</script>\n',
        message: 'Error in file! 39',
        line: 'Line 1, 39 characters:<script>document.title="owned"</script>',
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
        line: text(item.querySelector('.line')),
        links: [...item.querySelectorAll('.downloads a')].map((link) => text(link)),
    }));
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

                await waitFor('the dumps', async () => (await session.evaluate(shownResults)).filter((r) => r.state !== 'busy').length === chosen.length);
                await waitFor('the downloads', async () => session.downloads().length >= 2 * golden.length);
                // Any download beyond those would have begun by now.
                await sleep(1500);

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

                // Exactly the outputs of the dumps that converted, byte for byte.
                const downloads = session.downloads();
                const wanted = golden.flatMap((name) => [`${name}.coe`, `${name}.mem`]).sort();
                assert.deepEqual(downloads.map((download) => download.name).sort(), wanted);
                for (const { name, file } of downloads) {
                    assert.ok(fs.readFileSync(file).equals(fs.readFileSync(path.join(mars, 'expected', name))), name);
                }

                // Markup in a dump or its name stayed text.
                assert.equal(await session.evaluate('document.title'), 'Tolvane: MARS memory dumps to .mem and .coe');
                assert.equal(await session.evaluate("document.querySelectorAll('#results img, #results script').length"), 0);

                // A listener heard every failure, and how the dumps went.
                const heard = await session.evaluate("[...document.querySelectorAll('#announcer p')].map((p) => p.textContent)");
                for (const { name, message } of broken) assert.ok(heard.some((said) => said.startsWith(`${name}: ${message}`)), `${name} announced`);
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

if (engine === 'chromium') {
    test('dumps dropped on the page convert in chromium', () =>
        withBrowser(engine, async ({ session, scratch }) => {
            await session.open(pathToFileURL(path.resolve(pagePath)).href);
            const dropped = [path.join(mars, 'fib.text.bin.txt'), path.join(scratch, 'tab.txt')];
            fs.writeFileSync(dropped[1], '2008000a\n\t2009fffb\n');
            const { page } = session;
            for (const step of ['dragEnter', 'dragOver', 'drop']) {
                await page.mouse[step]({ x: 50, y: 50 }, { items: [], files: dropped, dragOperationsMask: 1 });
            }
            await waitFor('the dropped dumps', async () => (await session.evaluate(shownResults)).every((r) => r.state !== 'busy'));
            const shown = await session.evaluate(shownResults);
            assert.deepEqual(shown.map((r) => [r.name, r.message]).sort(), [['fib.text.bin.txt', 'Done.'], ['tab.txt', 'Error in file! 9']]);
            await waitFor('the downloads', async () => session.downloads().length >= 2);
            for (const { name, file } of session.downloads()) {
                assert.ok(fs.readFileSync(file).equals(fs.readFileSync(path.join(mars, 'expected', name))), name);
            }
        }));

    // The contrast of the page's text against a background it sets itself,
    // in either scheme, so that a checker measures what a reader sees.
    for (const scheme of ['light', 'dark']) {
        test(`in the ${scheme} scheme the text stands out from the page's own background`, () =>
            withBrowser(engine, async ({ session }) => {
                await session.page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: scheme }]);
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
                const [light, dark] = [luminance(background), luminance(text)].sort((a, b) => b - a);
                assert.ok((light + 0.05) / (dark + 0.05) >= 7, `contrast of ${text} on ${background}`);
                assert.equal(luminance(background) < luminance(text), scheme === 'dark', `${scheme} background`);
            }));
    }

    test('a browser without WebAssembly is told so, and nothing is downloaded', () =>
        withBrowser(engine, async ({ session }) => {
            // The worker is made from a Blob of script: it starts without WebAssembly.
            await session.page.evaluateOnNewDocument(() => {
                const RealBlob = Blob;
                window.Blob = function (parts, options) {
                    const script = options && options.type === 'text/javascript';
                    return new RealBlob(script ? ['self.WebAssembly = undefined;\n', ...parts] : parts, options);
                };
            });
            await session.open(pathToFileURL(path.resolve(pagePath)).href);
            await session.choose([path.join(mars, 'three_words.hex.txt')]);
            await waitFor('the message', async () => (await session.evaluate(shownResults)).every((r) => r.state !== 'busy'), 30);
            const [result] = await session.evaluate(shownResults);
            assert.deepEqual([result.state, result.message, result.links], ['failed', 'This browser could not run the conversion.', []]);
            await sleep(500);
            assert.deepEqual(session.downloads(), []);
        }));
}
