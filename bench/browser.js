// Times the web page against the program on one dump, in every browser
// engine on this machine, in rounds that run each once, in turn, all in one
// page:
//   - the program's wall time and processor time;
//   - the page's time from choosing the dump to its "Done.", and the
//     processor time of all the browser's processes meanwhile, with the most
//     memory they held together (each its share of what they share), so
//     that the rounds show whether memory grows from one conversion to the
//     next;
// and, on a small dump, in a fresh page each round: the time from loading
// the page to its being ready to convert, and from choosing the dump to both
// its downloads started. Prints every round, then for each engine the median
// ratios to the program and their spread; checks that the downloads have the
// program's sizes.
//   node bench/browser.js PAGE DUMP SMALL_DUMP PROGRAM [ROUNDS]
'use strict';

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { engines, processTree: tree, waitFor, withBrowser } = require(path.join(__dirname, '..', 'tests', 'web', 'browsers.js'));

const [pagePath, dump, smallDump, program, rounds = '5'] = process.argv.slice(2);
function timeProgram() {
    const scratch = fs.mkdtempSync('/dev/shm/tolvane-bench-program-');
    const copy = path.join(scratch, path.basename(dump));
    fs.symlinkSync(path.resolve(dump), copy);
    const report = spawnSync('/usr/bin/time', ['-f', '%e %U %S', program, copy], { stdio: ['ignore', 'ignore', 'pipe'] })
        .stderr.toString()
        .trim()
        .split('\n')
        .pop()
        .split(' ')
        .map(Number);
    fs.rmSync(scratch, { recursive: true });
    return { wall: report[0], cpu: report[1] + report[2] };
}

const median = (values) => {
    const sorted = [...values].sort((a, b) => a - b);
    const middle = Math.floor(sorted.length / 2);
    return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const wanted = [`${dump}.mem`, `${dump}.coe`].map((file) => fs.statSync(file).size).sort((a, b) => a - b).join(' ');

(async () => {
    for (const engine of Object.keys(engines)) {
        const missing = engines[engine].missing();
        if (missing) {
            console.log(`${engine}: skipped, it needs ${missing}`);
            continue;
        }
        await withBrowser(engine, async ({ session }) => {
            const cpuRatios = [];
            const wallRatios = [];
            const page = pathToFileURL(path.resolve(pagePath)).href;
            // A fresh page each round: how soon it is ready, and how soon a
            // small dump's downloads start.
            const mark = (name) => session.evaluate(`performance.getEntriesByName('tolvane:${name}')[0]?.startTime ?? null`);
            const readies = [];
            const smalls = [];
            for (let round = 1; round <= Number(rounds); round++) {
                await session.open(page);
                await waitFor('the page to be ready', async () => (await mark('ready')) !== null);
                const ready = await mark('ready');
                await session.choose([path.resolve(smallDump)]);
                await waitFor('the small dump', async () => (await mark('downloaded')) !== null);
                const small = (await mark('downloaded')) - (await mark('chosen'));
                readies.push(ready);
                smalls.push(small);
                console.log(`${engine} round ${round}: ready ${ready.toFixed(0)} ms after loading; ` +
                    `the small dump's downloads started ${small.toFixed(0)} ms after choosing it`);
            }
            for (const { file } of session.downloads()) fs.rmSync(file, { force: true });
            await session.open(page);
            for (let round = 1; round <= Number(rounds); round++) {
                const alone = timeProgram();
                const root = session.pid();
                const earlier = session.downloads().length;
                const before = tree(root).cpu;
                let most = 0;
                const start = performance.now();
                await session.choose([path.resolve(dump)]);
                await waitFor('the message', async () => {
                    most = Math.max(most, tree(root).rss);
                    return session.evaluate(`document.querySelectorAll('#results .message').length === ${round}`);
                }, { progress: () => Math.round(tree(root).cpu) });
                const wall = (performance.now() - start) / 1000;
                const cpu = tree(root).cpu - before;
                const message = await session.evaluate("document.querySelector('#results .message').textContent");
                // Both downloads saved in full, before the next round begins.
                const sizesOf = (saved) => saved.map(({ file }) => fs.statSync(file).size).sort((a, b) => a - b).join(' ');
                await waitFor('both downloads', async () => session.downloads().length >= earlier + 2, { progress: session.activity });
                await waitFor('the downloads in full', async () => sizesOf(session.downloads().slice(earlier)) === wanted, { progress: session.activity }).catch(() => {});
                const saved = session.downloads().slice(earlier);
                const sizes = sizesOf(saved);
                for (const { file } of saved) fs.rmSync(file);
                cpuRatios.push(cpu / alone.cpu);
                wallRatios.push(wall / alone.wall);
                console.log(`${engine} round ${round}: program ${alone.wall.toFixed(2)} s (cpu ${alone.cpu.toFixed(2)} s); ` +
                    `page ${message} in ${wall.toFixed(2)} s (cpu ${cpu.toFixed(2)} s, at most ${(most / 2 ** 20).toFixed(0)} MiB); ` +
                    `sizes ${sizes === wanted ? 'as the program\'s' : 'DIFFER from the program\'s'}`);
            }
            const spread = (values) => `${Math.min(...values).toFixed(2)} to ${Math.max(...values).toFixed(2)}`;
            const milliseconds = (values) => `median ${median(values).toFixed(0)} ms, spread ${Math.min(...values).toFixed(0)} to ${Math.max(...values).toFixed(0)}`;
            console.log(`${engine}: ready after loading: ${milliseconds(readies)}`);
            console.log(`${engine}: a small dump's downloads started after choosing it: ${milliseconds(smalls)}`);
            console.log(`${engine}: page / program, processor time: median ${median(cpuRatios).toFixed(2)}, spread ${spread(cpuRatios)}`);
            console.log(`${engine}: page's "Done." / program's wall time: median ${median(wallRatios).toFixed(2)}, spread ${spread(wallRatios)}`);
        });
    }
})().catch((error) => {
    console.error(error);
    process.exit(1);
});
