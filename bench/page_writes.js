// Times how long each browser engine on this machine takes to write a large
// dump's two outputs once the page has started their downloads: the time in
// which a tab closed too early may leave them cut short. Each round gives the
// dump to a fresh page, waits until the page has started both downloads,
// then until both files are in the downloads folder whole, under their own
// names; it prints every round, and for each engine the slowest, the rate it
// means, and how long the page asks before closing after the same downloads
// (they start together, so as long as it asks after the larger one).
// The folder is looked at every 50 ms, so each time may be up to that much
// longer than the browser took.
//   node bench/page_writes.js PAGE DUMP [ROUNDS [ENGINE...]]   (bench/browser.sh --writes)
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { engines, sleep, waitFor, withBrowser } = require(path.join(__dirname, '..', 'tests', 'web', 'browsers.js'));

const [pagePath, dump, rounds = '3', ...only] = process.argv.slice(2);
const sizes = [`${dump}.mem`, `${dump}.coe`].map((file) => fs.statSync(file).size);
const total = sizes.reduce((sum, size) => sum + size, 0);
const wanted = [...sizes].sort((a, b) => a - b).join(' ');
// As the page reckons it (web/downloads.js): how long after a download starts
// it still asks before the tab is closed.
const downloadsJs = fs.readFileSync(path.join(__dirname, '..', 'web', 'downloads.js'), 'utf8');
const constant = (name) => new RegExp(`const ${name} = ([^;]+);`).exec(downloadsJs)[1].split('/')
    .map(Number).reduce((quotient, divisor) => quotient / divisor);
const asked = (bytes) => constant('savingStarts') + bytes / constant('savedPerMs');

(async () => {
    console.log(`dump: ${fs.statSync(dump).size} bytes; outputs: ${sizes.join(' and ')} bytes`);
    for (const engine of only.length > 0 ? only : Object.keys(engines)) {
        const missing = engines[engine].missing();
        if (missing) {
            console.log(`${engine}: skipped, it needs ${missing}`);
            continue;
        }
        const times = [];
        for (let round = 1; round <= Number(rounds); round++) {
            await withBrowser(engine, async ({ session }) => {
                await session.open(pathToFileURL(path.resolve(pagePath)).href);
                await session.choose([dump]);
                const activity = { progress: async () => [session.activity(), await session.evaluate("document.querySelector('#results .status')?.textContent")] };
                const outcome = await waitFor('both downloads to start', () => session.evaluate(`(() => {
                    const failed = document.querySelector('#results li.failed .message');
                    if (failed) return failed.textContent;
                    return document.body.dataset.downloadsStarted === '2' && 'started';
                })()`), activity);
                if (outcome !== 'started') {
                    console.log(`${engine} round ${round}: ${outcome}`);
                    return;
                }
                const started = performance.now();
                const saved = () => session.downloads().filter(({ file }) => fs.existsSync(file))
                    .map(({ file }) => fs.statSync(file).size).sort((a, b) => a - b).join(' ');
                while (saved() !== wanted) await sleep(50);
                const took = (performance.now() - started) / 1000;
                times.push(took);
                console.log(`${engine} round ${round}: written in ${took.toFixed(1)} s, ${(total / 1e6 / took).toFixed(0)} MB/s`);
            });
        }
        if (times.length === 0) continue;
        const slowest = Math.max(...times);
        console.log(`${engine}: slowest ${slowest.toFixed(1)} s (${(total / 1e6 / slowest).toFixed(0)} MB/s); ` +
            `the page asks before closing for ${(asked(Math.max(...sizes)) / 1000).toFixed(1)} s after the downloads start`);
    }
})().catch((error) => {
    console.error(error);
    process.exit(1);
});
