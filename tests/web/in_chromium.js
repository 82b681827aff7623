// The page in a real browser, opened from disk: dumps are chosen through the
// file chooser and dropped on the page, the downloads are caught in a folder
// and compared byte for byte with the Linux program's files, and the messages
// are the console program's. Nothing may reach the network.
//
// Run as: node in_chromium.js PAGE DATA_FOLDER
// Exits with 77, which the test runner counts as skipped, when the browser or
// the driver is missing.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const test = require('node:test');
const { pathToFileURL } = require('node:url');

const [pagePath, dataFolder] = process.argv.slice(2);
// In continuous integration nothing may be skipped.
const skip = (reason) => {
    console.log(`skipped: ${reason}`);
    process.exit(process.env.CI ? 1 : 77);
};
const { chromiumPath, withChromium } = require('./chromium.js');
try {
    require.resolve('puppeteer-core');
} catch (error) {
    skip('the browser test needs puppeteer-core (npm ci --prefix tests/web)');
}
if (!chromiumPath) {
    skip('the browser test needs Chromium (apt-get install chromium)');
}

const mars = path.resolve(dataFolder, 'mars');
const golden = fs.readdirSync(mars).filter((name) => name.endsWith('.txt'));

// Dumps made for the page, with the message and the line each must show.
const broken = [
    { name: 'blank after word.txt', dump: '2008000a\r\n2009fffb \r\n', message: 'Error in file! 9', line: 'Line 2, 9 characters:2009fffb␣' },
    { name: 'tab.txt', dump: '2008000a\n\t2009fffb\n2009fffb\n', message: 'Error in file! 9', line: 'Line 2, 9 characters:␉2009fffb' },
    { name: 'cr cr.txt', dump: '2008000a\r\r\n', message: 'Error in file! 9', line: 'Line 1, 9 characters:2008000a␍' },
    // A dump full of markup is shown as text and runs nothing.
    { name: '<img src=x onerror=alert(1)>.txt', dump: '<script>document.title="owned"</script>\n', message: 'Error in file! 39', line: 'Line 1, 39 characters:<script>document.title="owned"</script>' },
];

// Every request the page and its worker make.
async function watchRequests(page) {
    const requests = [];
    page.on('request', (request) => requests.push(request.url()));
    page.on('workercreated', async (worker) => {
        const client = worker.client;
        client.on('Network.requestWillBeSent', (event) => requests.push(event.request.url));
        await client.send('Network.enable').catch(() => {});
    });
    await page.evaluateOnNewDocument(() => {
        window.violations = [];
        document.addEventListener('securitypolicyviolation', (event) => window.violations.push(event.violatedDirective));
    });
    return requests;
}

async function results(page) {
    return page.$$eval('#results li', (items) =>
        items.map((item) => ({
            name: item.querySelector('.name').textContent,
            state: item.classList.contains('done') ? 'done' : item.classList.contains('failed') ? 'failed' : 'busy',
            message: item.querySelector('.message')?.textContent,
            line: item.querySelector('.line')?.textContent,
            links: [...item.querySelectorAll('.downloads a')].map((link) => link.textContent),
        })),
    );
}

async function waitFor(what, check, seconds = 60) {
    const until = Date.now() + seconds * 1000;
    for (;;) {
        const value = await check();
        if (value) return value;
        if (Date.now() > until) throw new Error(`timed out waiting for ${what}`);
        await new Promise((resolve) => setTimeout(resolve, 100));
    }
}

test('the page converts chosen and dropped dumps in Chromium, from disk and offline', () =>
    withChromium(async ({ browser, scratch, finished }) => {
        const page = await browser.newPage();
        const requests = await watchRequests(page);
        await page.goto(pathToFileURL(path.resolve(pagePath)).href);

        // Chosen by keyboard: the button opens the file chooser.
        const chooser = page.waitForFileChooser();
        await page.focus('#choose');
        await page.keyboard.press('Enter');
        await (await chooser).accept(golden.map((name) => path.join(mars, name)));
        await waitFor('the chosen dumps', async () => (await results(page)).filter((r) => r.state !== 'busy').length === golden.length);

        // Dropped on the page: one real dump and the broken ones.
        for (const { name, dump } of broken) fs.writeFileSync(path.join(scratch, name), dump);
        const dropped = [path.join(mars, 'fib.text.bin.txt'), ...broken.map(({ name }) => path.join(scratch, name))];
        await page.mouse.dragEnter({ x: 50, y: 50 }, { items: [], files: dropped, dragOperationsMask: 1 });
        await page.mouse.dragOver({ x: 50, y: 50 }, { items: [], files: dropped, dragOperationsMask: 1 });
        await page.mouse.drop({ x: 50, y: 50 }, { items: [], files: dropped, dragOperationsMask: 1 });
        const expectedCount = golden.length + dropped.length;
        await waitFor('the dropped dumps', async () => (await results(page)).filter((r) => r.state !== 'busy').length === expectedCount);
        const expectedDownloads = 2 * (golden.length + 1);
        await waitFor('the downloads', async () => finished.length >= expectedDownloads);

        const shown = await results(page);
        for (const name of [...golden, 'fib.text.bin.txt']) {
            const result = shown.find((r) => r.name === name);
            assert.deepEqual([result.state, result.message, result.links], ['done', 'Done.', [`${name}.mem`, `${name}.coe`]], name);
        }
        for (const expected of broken) {
            const result = shown.find((r) => r.name === expected.name);
            assert.deepEqual([result.state, result.message, result.line, result.links],
                ['failed', expected.message, expected.line, []], expected.name);
        }

        // Exactly the outputs of the dumps that converted, byte for byte.
        // Any download beyond those would have begun by now.
        await new Promise((resolve) => setTimeout(resolve, 1000));
        const names = finished.map((download) => download.name).sort();
        const wanted = [...golden, 'fib.text.bin.txt'].flatMap((name) => [`${name}.coe`, `${name}.mem`]).sort();
        assert.deepEqual(names, wanted);
        for (const { name, file } of finished) {
            assert.ok(fs.readFileSync(file).equals(fs.readFileSync(path.join(mars, 'expected', name))), name);
        }

        // Markup in a dump or its name stayed text.
        assert.equal(await page.title(), 'Tolvane: MARS memory dumps to .mem and .coe');
        assert.equal(await page.$$eval('#results img, #results script', (found) => found.length), 0);

        // The screen reader heard the last message.
        assert.match(await page.$eval('#announcer', (node) => node.textContent), /: (Done\.|Error in file! \d+, on line \d+)$/);

        // Nothing beyond the page itself and what it made in memory.
        const outside = requests.filter((url) => !url.startsWith('file:') && !url.startsWith('blob:'));
        assert.deepEqual(outside, []);
        assert.deepEqual(await page.evaluate(() => window.violations), []);
    }));

test('a browser without WebAssembly is told so, and nothing is downloaded', () =>
    withChromium(async ({ browser, finished }) => {
        const page = await browser.newPage();
        // The worker is made from a Blob of script: it starts without WebAssembly.
        await page.evaluateOnNewDocument(() => {
            const RealBlob = Blob;
            window.Blob = function (parts, options) {
                const script = options && options.type === 'text/javascript';
                return new RealBlob(script ? ['self.WebAssembly = undefined;\n', ...parts] : parts, options);
            };
        });
        await page.goto(pathToFileURL(path.resolve(pagePath)).href);
        await (await page.$('#files')).uploadFile(path.join(mars, 'three_words.hex.txt'));
        await waitFor('the message', async () => (await results(page)).every((r) => r.state !== 'busy'), 30);
        const [result] = await results(page);
        assert.deepEqual([result.state, result.message, result.links], ['failed', 'This browser could not run the conversion.', []]);
        await new Promise((resolve) => setTimeout(resolve, 500));
        assert.deepEqual(finished, []);
    }));
