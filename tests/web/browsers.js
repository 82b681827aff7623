// The three browser engines, each driven as its own tools allow, behind one
// kind of session: Chromium and Firefox through puppeteer-core (Chromium's
// own protocol, and WebDriver BiDi for Firefox), WebKit through
// WebKitWebDriver, a W3C WebDriver server, with MiniBrowser under Xvfb. The
// browser tests and the benchmark start them the same way.
//
// A session opens a page, chooses files in its file chooser, drops files made
// in the page on it, presses keys, runs script in the page, and tells the
// downloads finished so far ({ name, file }) and the problems seen: errors
// and warnings the page or its worker logged, policy violations, and
// requests for anything but the page and what it made. A browser starts in
// the light or the dark scheme (options.scheme), light by default.
'use strict';

const { execFileSync, spawn } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');

// Whether a file is a program this user may run.
function runnable(file) {
    try {
        fs.accessSync(file, fs.constants.X_OK);
        return fs.statSync(file).isFile();
    } catch {
        return false;
    }
}

// The first of these programs on the PATH, as `command -v` finds it, or else
// the first of the fallbacks that can be run.
function findProgram(names, fallbacks = []) {
    for (const folder of (process.env.PATH || '').split(path.delimiter).filter(Boolean)) {
        const found = names.map((name) => path.join(folder, name)).find(runnable);
        if (found) return found;
    }
    return fallbacks.find(runnable);
}

const ticks = Number(execFileSync('getconf', ['CLK_TCK']).toString());

// Every process of this machine, with its parent, processor time so far (its
// own and that of its children that ended) and resident memory.
function processes() {
    const found = new Map();
    for (const pid of fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
        try {
            const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
            const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
            const cpu = [11, 12, 13, 14].reduce((sum, at) => sum + Number(fields[at]), 0) / ticks;
            // Memory shared among processes counts for each in its share.
            const pss = /^Pss:\s+(\d+) kB/m.exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
            found.set(Number(pid), { parent: Number(fields[1]), cpu, rss: pss ? Number(pss[1]) * 1024 : 0 });
        } catch {
            // Ended meanwhile.
        }
    }
    return found;
}

// The processor time and memory of a process and all its descendants, or of
// its descendants alone.
function processTree(root, { withRoot = true } = {}) {
    const all = processes();
    let cpu = 0;
    let rss = 0;
    for (const [pid, info] of all) {
        if (pid === root && !withRoot) continue;
        for (let at = pid; at > 1 && all.has(at); at = all.get(at).parent) {
            if (at === root) {
                cpu += info.cpu;
                rss += info.rss;
                break;
            }
        }
    }
    return { cpu, rss };
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Waits until `check` gives a true value, and gives it. No wait is a guess
// of how fast a machine is: it goes on while `progress` (anything JSON can
// spell: a list of files and their sizes, the states of the cards) keeps
// changing, and gives up only when it has not changed for `quiet` seconds.
async function waitFor(what, check, { progress = () => null, quiet = 300 } = {}) {
    let seen = JSON.stringify(await progress());
    let changed = Date.now();
    for (;;) {
        const value = await check();
        if (value) return value;
        const now = JSON.stringify(await progress());
        if (now !== seen) {
            seen = now;
            changed = Date.now();
        }
        if (Date.now() - changed > quiet * 1000) throw new Error(`gave up waiting for ${what}: nothing moved for ${quiet} s`);
        await sleep(100);
    }
}

// A browser at rest spends about a fiftieth of a processor on its own
// (timers, its own housekeeping), a page at work on a busy machine its
// share of it: more than a twentieth, but for a machine busier than any
// that runs these tests.
const restingShare = 0.05;
class NoAnswer extends Error {}

// Gives what a call into the browser (`call`, a promise) answers, for as
// long as the browser works on it: a call is given up only when, for
// `quiet` seconds, the browser's processes (`spent` tells the processor
// time they have spent so far) spent less than a twentieth of a processor and
// nothing in the downloads folder (`activity`) changed. So a browser that
// waits on itself is told from a slow one by what it does, never by how
// long it takes; the error says what was asked.
async function answered(what, call, { spent, activity = () => null, quiet = 300 }) {
    let ended = false;
    const settled = call.then(() => {}, () => {}).finally(() => {
        ended = true;
    });
    const seen = [];
    while (!ended) {
        await Promise.race([settled, sleep(1000)]);
        if (ended) break;
        seen.push({ cpu: spent(), files: JSON.stringify(activity()) });
        if (seen.length <= quiet) continue;
        seen.shift();
        const [first, last] = [seen[0], seen[seen.length - 1]];
        if (last.cpu - first.cpu < restingShare * quiet && seen.every(({ files }) => files === first.files)) {
            throw new NoAnswer(`no answer to ${what}: for ${quiet} s the browser spent ${(last.cpu - first.cpu).toFixed(1)} s of processor time and saved nothing`);
        }
    }
    return call;
}

// Every file in a folder, finished or not, with its size: what a download
// in progress changes.
function filesIn(folder) {
    if (!fs.existsSync(folder)) return [];
    return fs.readdirSync(folder).map((name) => {
        try {
            return `${name} ${fs.statSync(path.join(folder, name)).size}`;
        } catch {
            return name; // gone meanwhile
        }
    });
}

function puppeteerCore() {
    try {
        return require('puppeteer-core');
    } catch {
        return null;
    }
}

// What an engine lacks here, every part of it named, or null.
function lacking(parts) {
    return parts.filter(([missing]) => missing).map(([, what]) => what).join(' and ') || null;
}

// Requests a page may make: for itself, for what it made in memory, and for
// what it carries inside it.
const ownRequest = (url, page) => url === page || /^(blob|data|about):/.test(url);

// Files in a folder whose names no download in progress has: the downloads
// that have finished.
function finishedIn(folder, inProgress) {
    if (!fs.existsSync(folder)) return [];
    return fs
        .readdirSync(folder)
        .filter((name) => !inProgress.test(name) && fs.statSync(path.join(folder, name)).isFile())
        .map((name) => ({ name, file: path.join(folder, name) }));
}

// Checks the page can run at any time to tell the policy violations and the
// loads it saw itself; where no protocol reports them, they are all there is.
const pageWatch = `
    window.tolvaneProblems = window.tolvaneProblems || [];
    document.addEventListener('securitypolicyviolation', (event) =>
        window.tolvaneProblems.push('policy violation: ' + event.violatedDirective + ' ' + event.blockedURI));
    window.addEventListener('error', (event) => window.tolvaneProblems.push('error: ' + event.message));
`;

// Script that drops files made in the page, each { name, text }, on it, as a
// user drags them there, and with them the text of a selection, if any (a
// selection alone is a drop of no files): the same in every engine.
const dropScript = (files, selection) => `(() => {
    const dropped = new DataTransfer();
    for (const { name, text } of ${JSON.stringify(files)}) dropped.items.add(new File([text], name));
    if (${JSON.stringify(selection ?? null)} !== null) dropped.setData('text/plain', ${JSON.stringify(selection ?? '')});
    for (const type of ['dragenter', 'dragover', 'drop']) {
        document.body.dispatchEvent(new DragEvent(type, { dataTransfer: dropped, bubbles: true, cancelable: true }));
    }
    return true;
})()`;

// A watch on the calls into a browser started by puppeteer (`answered`),
// given up after `quiet` seconds of rest (answered's own while if none).
const watchOf = (browser, downloadsFolder, quiet) => (what, call) =>
    answered(what, call, { spent: () => processTree(browser.process().pid).cpu, activity: () => filesIn(downloadsFolder), quiet });

// Firefox, driven over WebDriver BiDi, now and then stops for good as a
// page's first worker starts: in about one launch of thirty, its content
// process waits in a nested event loop for the remote agent while the
// worker's thread waits on the content process, and neither moves again.
// The page is not at fault (the same page, in the same browser, started
// three hundred workers in a row without a stop), nor is a check: it is
// the browser's own launch that failed. So a page is opened only once its
// worker has told that it is ready, and a browser that rests without it
// (`startQuiet` seconds at under a twentieth of a processor, nothing saved)
// is ended and launched anew, a few times at most; the tests then run in a
// browser that started well. Any stop after that fails the test.
const startQuiet = 60;
const launches = 3;
class StalledAtStart extends Error {}

// Settled once the page's worker has said it is ready.
const workerReady = `new Promise((resolve) => {
    const ready = () => document.body.dataset.ready !== undefined;
    if (ready()) return resolve(true);
    new MutationObserver((_, observer) => {
        if (!ready()) return;
        observer.disconnect();
        resolve(true);
    }).observe(document.body, { attributes: true, attributeFilter: ['data-ready'] });
})`;

async function puppeteerSession(browser, page, problems, downloads, downloadsFolder) {
    const watched = watchOf(browser, downloadsFolder);
    await watched('the script run in every page', page.evaluateOnNewDocument(pageWatch));
    let pageUrl = '';
    page.on('console', (message) => {
        if (['error', 'warn', 'warning'].includes(message.type())) problems.push(`${message.type()}: ${message.text()}`);
    });
    page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
    page.on('request', (request) => {
        if (!ownRequest(request.url(), pageUrl)) problems.push(`request: ${request.url()}`);
    });
    return {
        // Opens the page, and, unless its worker is not to start
        // (`ready: false`), waits until it has.
        // The load stops as the worker does, when the worker starts while
        // the page loads: either is a launch that stopped.
        async open(url, { ready = true } = {}) {
            pageUrl = url;
            const starting = watchOf(browser, downloadsFolder, startQuiet);
            try {
                await starting(`the page ${url} to load`, page.goto(url));
                if (ready) await starting("the page's worker to start", page.evaluate(workerReady));
            } catch (error) {
                throw error instanceof NoAnswer ? new StalledAtStart(error.message) : error;
            }
        },
        async choose(files) {
            const chooser = await watched('the file chooser', page.$('#files'));
            await watched('the files chosen', chooser.uploadFile(...files));
        },
        drop: (files, selection) => watched('the drop', page.evaluate(dropScript(files, selection))),
        async press(key) {
            await watched(`the key ${key}`, page.keyboard.press(key === 'Space' ? ' ' : key));
        },
        evaluate: (script) => watched(`the script ${script.slice(0, 60)}…`, page.evaluate(script)),
        resize: (width, height) => watched('the viewport', page.setViewport({ width, height })),
        screenshot: (file) => watched('the screenshot', page.screenshot({ path: file })),
        downloads,
        activity: () => filesIn(downloadsFolder),
        async problems() {
            return [...problems, ...(await watched('the problems the page saw', page.evaluate('window.tolvaneProblems')))];
        },
        page,
        pid: () => browser.process().pid,
        close: () => watched('the browser to close', browser.close()),
        end: () => browser.process().kill('SIGKILL'),
    };
}

// What this process has started, a browser on its way up among it.
const started = { spent: () => processTree(process.pid, { withRoot: false }).cpu };

async function startChromium(scratch, { scheme = 'light' } = {}) {
    const puppeteer = puppeteerCore();
    const downloadsFolder = path.join(scratch, 'downloads');
    fs.mkdirSync(downloadsFolder);
    const browser = await answered('Chromium to start', puppeteer.launch({
        executablePath: engines.chromium.program(),
        headless: true,
        // No call is given up by the clock: `answered` watches what the
        // browser does instead.
        protocolTimeout: 0,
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
        timeout: 0,
    }), started);
    const watched = watchOf(browser, downloadsFolder);
    const cdp = await watched('a session with Chromium', browser.target().createCDPSession());
    // Saved under the names the page gives, as a user's Chromium saves them:
    // first as NAME.crdownload, which must fit a file name too.
    await watched('the downloads folder', cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloadsFolder }));
    const page = await watched('a new page', browser.newPage());
    await watched('the colour scheme', page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: scheme }]));
    const problems = [];
    // What the browser itself logs for the page and its worker (a policy
    // violation, a request refused) goes to its log, not to the console.
    const watchLog = async (client, who) => {
        client.on('Log.entryAdded', ({ entry }) => {
            if (entry.level === 'error' || entry.level === 'warning') problems.push(`${who} log ${entry.level}: ${entry.text}`);
        });
        await client.send('Log.enable').catch(() => {});
    };
    await watchLog(await watched('a session with the page', page.createCDPSession()), 'page');
    page.on('workercreated', async (worker) => {
        worker.on('console', (message) => {
            if (['error', 'warn', 'warning'].includes(message.type())) problems.push(`worker ${message.type()}: ${message.text()}`);
        });
        const client = worker.client;
        client.on('Network.requestWillBeSent', (event) => {
            if (!ownRequest(event.request.url, '')) problems.push(`worker request: ${event.request.url}`);
        });
        await client.send('Network.enable').catch(() => {});
        await watchLog(client, 'worker');
    });
    return puppeteerSession(browser, page, problems, () => finishedIn(downloadsFolder, /\.crdownload$/), downloadsFolder);
}

async function startFirefox(scratch, { scheme = 'light' } = {}) {
    const puppeteer = puppeteerCore();
    const downloadsFolder = path.join(scratch, 'downloads');
    fs.mkdirSync(downloadsFolder);
    const browser = await answered('Firefox to start', puppeteer.launch({
        browser: 'firefox',
        executablePath: engines.firefox.program(),
        headless: true,
        protocolTimeout: 0,
        extraPrefsFirefox: {
            'browser.download.dir': downloadsFolder,
            'browser.download.folderList': 2,
            'browser.download.useDownloadDir': true,
            'browser.download.always_ask_before_handling_new_types': false,
            'browser.helperApps.neverAsk.saveToDisk': 'text/plain',
            // 0 is dark, 1 light.
            'layout.css.prefers-color-scheme.content-override': scheme === 'dark' ? 0 : 1,
        },
        timeout: 0,
    }), started);
    const page = await watchOf(browser, downloadsFolder)('a new page', browser.newPage());
    // Firefox writes a download to a .part file first.
    return puppeteerSession(browser, page, [], () => finishedIn(downloadsFolder, /\.part$/), downloadsFolder);
}

// A free port on this machine's loopback.
function freePort() {
    return new Promise((resolve, reject) => {
        const server = net.createServer();
        server.on('error', reject);
        server.listen(0, '127.0.0.1', () => {
            const { port } = server.address();
            server.close(() => resolve(port));
        });
    });
}

async function startWebKit(scratch, { scheme = 'light' } = {}) {
    // MiniBrowser saves downloads in its home folder, which is the scratch
    // folder's own.
    const home = path.join(scratch, 'home');
    fs.mkdirSync(home);
    const port = await freePort();
    const driver = spawn(engines.webkit.xvfb(), ['-a', engines.webkit.program(), `--port=${port}`], {
        // WebKitGTK takes its scheme from the GTK theme.
        env: { ...process.env, HOME: home, GTK_THEME: scheme === 'dark' ? 'Adwaita:dark' : 'Adwaita' },
        stdio: 'ignore',
        detached: true,
    });
    // A call to the driver, in plain HTTP, which gives up on nothing by the
    // clock: `answered` watches what the browser does while it waits.
    const request = (method, url, body) =>
        new Promise((resolve, reject) => {
            const sent = http.request({ host: '127.0.0.1', port, path: url, method, headers: { 'content-type': 'application/json' } }, (response) => {
                const parts = [];
                response.on('data', (part) => parts.push(part));
                response.on('end', () => resolve(Buffer.concat(parts).toString()));
                response.on('error', reject);
            });
            sent.on('error', reject);
            sent.end(body === undefined ? undefined : JSON.stringify(body));
        });
    const call = async (method, url, body) => {
        const what = `WebKitWebDriver's ${method} ${url.replace(/^\/session\/[^/]+/, '')}${body && body.script ? ` of ${body.script.slice(0, 60)}…` : ''}`;
        const { value } = JSON.parse(await answered(what, request(method, url, body), { spent: () => processTree(driver.pid).cpu, activity: () => filesIn(home) }));
        if (value && value.error) throw new Error(`WebKitWebDriver: ${value.error}: ${value.message}`);
        return value;
    };
    const stop = () => {
        try {
            process.kill(-driver.pid, 'SIGTERM');
        } catch {
            // Gone already.
        }
    };
    try {
        await waitFor('WebKitWebDriver', () => call('GET', '/status').then((status) => status.ready, () => false));
        const { sessionId } = await call('POST', '/session', {
            capabilities: {
                alwaysMatch: {
                    browserName: 'MiniBrowser',
                    'webkitgtk:browserOptions': { binary: engines.webkit.browser(), args: ['--automation'] },
                },
            },
        });
        const session = `/session/${sessionId}`;
        const run = (script) => call('POST', `${session}/execute/sync`, { script, args: [] });
        let pageUrl = '';
        return {
            async open(url) {
                pageUrl = url;
                await call('POST', `${session}/url`, { url });
                await run(pageWatch);
            },
            // The driver types paths only into a file chooser that is shown.
            async choose(files) {
                await run("document.getElementById('files').hidden = false;");
                const found = await call('POST', `${session}/element`, { using: 'css selector', value: '#files' });
                await call('POST', `${session}/element/${Object.values(found)[0]}/value`, { text: files.join('\n') });
                await run("document.getElementById('files').hidden = true;");
            },
            drop: (files, selection) => run(`return ${dropScript(files, selection)};`),
            async press(key) {
                const value = { Tab: '\uE004', Enter: '\uE007', Space: ' ' }[key] || key;
                await call('POST', `${session}/actions`, {
                    actions: [{ type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value }, { type: 'keyUp', value }] }],
                });
            },
            evaluate: (script) => run(`return (${script});`),
            // The window at a size, its page's viewport as near it as the
            // window's frame allows.
            async resize(width, height) {
                await call('POST', `${session}/window/rect`, { width, height });
            },
            async screenshot(file) {
                fs.writeFileSync(file, Buffer.from(await call('GET', `${session}/screenshot`), 'base64'));
            },
            downloads: () => finishedIn(home, /^\./),
            activity: () => filesIn(home),
            pid: () => driver.pid,
            async problems() {
                const seen = await run(
                    "return [...window.tolvaneProblems, ...performance.getEntriesByType('resource').map((entry) => entry.name)];",
                );
                return seen.filter((problem) => !ownRequest(problem, pageUrl));
            },
            async close() {
                await call('DELETE', session).catch(() => {});
                stop();
            },
        };
    } catch (error) {
        stop();
        throw error;
    }
}

const engines = {
    chromium: {
        program: () => findProgram(['chromium', 'chromium-browser'], ['/usr/bin/chromium']),
        missing: () =>
            lacking([
                [!engines.chromium.program(), 'chromium (apt-get install chromium)'],
                [!puppeteerCore(), 'puppeteer-core (scripts/browser-modules.sh)'],
            ]),
        start: startChromium,
    },
    firefox: {
        program: () => findProgram(['firefox-esr', 'firefox'], ['/usr/bin/firefox-esr']),
        missing: () =>
            lacking([
                [!engines.firefox.program(), 'firefox-esr (apt-get install firefox-esr)'],
                [!puppeteerCore(), 'puppeteer-core (scripts/browser-modules.sh)'],
            ]),
        start: startFirefox,
    },
    webkit: {
        program: () => findProgram(['WebKitWebDriver']),
        // MiniBrowser is no command of its own: it lies with WebKitGTK's
        // programs, beside the driver's library.
        browser: () =>
            findProgram(['MiniBrowser'], [
                `/usr/lib/${os.arch() === 'arm64' ? 'aarch64' : 'x86_64'}-linux-gnu/webkit2gtk-4.1/MiniBrowser`,
                '/usr/libexec/webkit2gtk-4.1/MiniBrowser',
            ]),
        xvfb: () => findProgram(['xvfb-run']),
        missing: () =>
            lacking([
                [!engines.webkit.program() || !engines.webkit.browser(), 'WebKitWebDriver and MiniBrowser (apt-get install webkit2gtk-driver)'],
                [!engines.webkit.xvfb(), 'xvfb-run (apt-get install xvfb xauth)'],
            ]),
        start: startWebKit,
    },
};

// Runs `use` with a session of the engine and a scratch folder; the browser
// and the folder are gone afterwards.
// A browser whose launch stopped as its page's worker started (see
// `StalledAtStart`) is ended and `use` runs again in a new one.
async function withBrowser(engine, use, options = {}) {
    for (let launch = 1; ; launch++) {
        const scratch = fs.mkdtempSync(path.join(os.tmpdir(), `tolvane-${engine}-`));
        let session = null;
        let stalled = false;
        try {
            session = await engines[engine].start(scratch, options);
            return await use({ session, scratch });
        } catch (error) {
            if (!(error instanceof StalledAtStart) || launch === launches) throw error;
            stalled = true;
            process.stderr.write(`${engine} stopped while its page's worker started (launch ${launch} of ${launches}: ${error.message}); launching it anew\n`);
        } finally {
            if (session && stalled) session.end();
            else if (session) await session.close();
            fs.rmSync(scratch, { recursive: true, force: true });
        }
    }
}

module.exports = { answered, dropScript, engines, findProgram, processTree, sleep, waitFor, withBrowser };
