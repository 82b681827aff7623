// Chromium, driven by puppeteer-core, with every download caught in a folder:
// the browser tests and the benchmark start it the same way.
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

// The first of these programs on the PATH, as `command -v` finds it, or else
// the first of the fallbacks that exists.
function findProgram(names, fallbacks = []) {
    for (const folder of (process.env.PATH || '').split(path.delimiter).filter(Boolean)) {
        for (const name of names) {
            const file = path.join(folder, name);
            try {
                fs.accessSync(file, fs.constants.X_OK);
                if (fs.statSync(file).isFile()) return file;
            } catch (error) {
                // Not here; look further.
            }
        }
    }
    return fallbacks.find((file) => fs.existsSync(file));
}

const chromiumPath = findProgram(['chromium', 'chromium-browser'], ['/usr/bin/chromium']);

// Runs `use` with a headless Chromium, a scratch folder and the downloads
// finished so far ({ name the page gave, file }), which land in the scratch
// folder's downloads/. The browser and the folder are gone afterwards.
async function withChromium(use) {
    const puppeteer = require('puppeteer-core');
    const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'tolvane-page-'));
    const downloads = path.join(scratch, 'downloads');
    fs.mkdirSync(downloads);
    const browser = await puppeteer.launch({
        executablePath: chromiumPath,
        headless: true,
        args: [
            ...(process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : []),
            '--disable-gpu',
            '--disable-background-networking',
            '--disable-component-update',
            '--disable-default-apps',
            '--disable-sync',
            '--no-first-run',
            // Should anything try the network all the same, it goes nowhere.
            '--proxy-server=127.0.0.1:9',
        ],
    });
    try {
        const session = await browser.target().createCDPSession();
        await session.send('Browser.setDownloadBehavior', { behavior: 'allowAndName', downloadPath: downloads, eventsEnabled: true });
        const named = new Map(); // guid to the name the page gave
        const finished = [];
        session.on('Browser.downloadWillBegin', (event) => named.set(event.guid, event.suggestedFilename));
        session.on('Browser.downloadProgress', (event) => {
            if (event.state === 'completed') finished.push({ name: named.get(event.guid), file: path.join(downloads, event.guid) });
        });
        return await use({ browser, scratch, finished });
    } finally {
        await browser.close();
        fs.rmSync(scratch, { recursive: true, force: true });
    }
}

module.exports = { chromiumPath, findProgram, withChromium };
