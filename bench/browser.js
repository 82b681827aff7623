// Times the web page on one dump in headless Chromium: from choosing the file
// to the page's message, then until both downloads are saved. Prints the
// figures of each run; checks the downloads' sizes against the files given.
//   node bench/browser.js PAGE DUMP MEM COE [RUNS]
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const puppeteer = require(path.join(__dirname, '..', 'tests', 'web', 'node_modules', 'puppeteer-core'));

const [page, dump, mem, coe, runs = '3'] = process.argv.slice(2);
const wanted = [fs.statSync(mem).size, fs.statSync(coe).size];

(async () => {
    const downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'tolvane-bench-'));
    const browser = await puppeteer.launch({
        executablePath: '/usr/bin/chromium',
        headless: true,
        args: [...(process.getuid() === 0 ? ['--no-sandbox'] : []), '--disable-gpu'],
    });
    try {
        const session = await browser.target().createCDPSession();
        await session.send('Browser.setDownloadBehavior', { behavior: 'allowAndName', downloadPath: downloads, eventsEnabled: true });
        let saved = [];
        session.on('Browser.downloadProgress', (event) => {
            if (event.state === 'completed') saved.push(event.totalBytes);
        });
        for (let run = 1; run <= Number(runs); run++) {
            const tab = await browser.newPage();
            await tab.goto(pathToFileURL(path.resolve(page)).href);
            saved = [];
            const input = await tab.$('#files');
            const start = performance.now();
            await input.uploadFile(path.resolve(dump));
            await tab.waitForSelector('#results li.done, #results li.failed', { timeout: 600000 });
            const converted = performance.now() - start;
            const message = await tab.$eval('#results .message', (node) => node.textContent);
            while (saved.length < 2) await new Promise((resolve) => setTimeout(resolve, 20));
            const downloaded = performance.now() - start;
            const sizes = saved.sort((a, b) => a - b).join(' ') === [...wanted].sort((a, b) => a - b).join(' ');
            console.log(`browser: ${message} converted in ${converted.toFixed(0)} ms, both files saved in ` +
                `${downloaded.toFixed(0)} ms; sizes ${sizes ? 'as the program\'s' : 'DIFFER from the program\'s'}`);
            await tab.close();
            for (const file of fs.readdirSync(downloads)) fs.rmSync(path.join(downloads, file));
        }
    } finally {
        await browser.close();
        fs.rmSync(downloads, { recursive: true, force: true });
    }
})();
