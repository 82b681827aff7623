// Times the web page on one dump in headless Chromium: from choosing the file
// to the page's message, then until both downloads are saved. Prints the
// figures of each run; checks the downloads' sizes against the files given.
//   node bench/browser.js PAGE DUMP MEM COE [RUNS]
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { withChromium } = require(path.join(__dirname, '..', 'tests', 'web', 'chromium.js'));

const [page, dump, mem, coe, runs = '3'] = process.argv.slice(2);
const sizes = (files) => files.map((file) => fs.statSync(file).size).sort((a, b) => a - b).join(' ');
const wanted = sizes([mem, coe]);

withChromium(async ({ browser, finished }) => {
    for (let run = 1; run <= Number(runs); run++) {
        const tab = await browser.newPage();
        await tab.goto(pathToFileURL(path.resolve(page)).href);
        finished.length = 0;
        const input = await tab.$('#files');
        const start = performance.now();
        await input.uploadFile(path.resolve(dump));
        await tab.waitForSelector('#results li.done, #results li.failed', { timeout: 600000 });
        const converted = performance.now() - start;
        const message = await tab.$eval('#results .message', (node) => node.textContent);
        while (finished.length < 2) await new Promise((resolve) => setTimeout(resolve, 20));
        const downloaded = performance.now() - start;
        const same = sizes(finished.map(({ file }) => file)) === wanted;
        console.log(`browser: ${message} converted in ${converted.toFixed(0)} ms, both files saved in ` +
            `${downloaded.toFixed(0)} ms; sizes ${same ? 'as the program\'s' : 'DIFFER from the program\'s'}`);
        await tab.close();
        for (const { file } of finished) fs.rmSync(file);
    }
});
