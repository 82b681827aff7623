// The page as a package installs it, opened from disk in Chromium: a dump
// chosen on it converts, and its two downloads are the given files byte for
// byte, with the program's message; nothing is logged and nothing fetched.
//
// Run as: node page_from_package.js PAGE DUMP MEMORY_FILE COEFFICIENT_FILE
// Exits with 77, which the test runner counts as skipped, when Chromium is
// missing; in continuous integration that is a failure.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { engines, waitFor, withBrowser } = require('./browsers.js');
const { skip } = require('./skip.js');

const [pagePath, dump, memory, coefficients] = process.argv.slice(2);
const missing = engines.chromium.missing();
if (missing) skip(process.env.TOLVANE_TEST_NAME || 'page_from_package', `opening the packaged page needs ${missing}`);

const shown = `[...document.querySelectorAll('#results li')].map((item) => ({
    state: item.classList.contains('done') ? 'done' : item.classList.contains('failed') ? 'failed' : 'busy',
    message: item.querySelector('.message')?.textContent,
}))`;

withBrowser('chromium', async ({ session }) => {
    await session.open(pathToFileURL(path.resolve(pagePath)).href);
    await session.choose([dump]);
    const progress = async () => [session.activity(), await session.evaluate(shown)];
    await waitFor('the dump', async () => (await session.evaluate(shown)).every(({ state }) => state !== 'busy'), { progress });
    assert.deepEqual(await session.evaluate(shown), [{ state: 'done', message: 'Done.' }]);
    await waitFor('the downloads', async () => session.downloads().length >= 2, { progress });
    const name = path.basename(dump);
    const saved = Object.fromEntries(session.downloads().map(({ name: savedAs, file }) => [savedAs, fs.readFileSync(file)]));
    assert.deepEqual(Object.keys(saved).sort(), [`${name}.coe`, `${name}.mem`]);
    assert.ok(saved[`${name}.mem`].equals(fs.readFileSync(memory)), 'the memory file');
    assert.ok(saved[`${name}.coe`].equals(fs.readFileSync(coefficients)), 'the coefficient file');
    assert.deepEqual(await session.problems(), []);
    console.log(`the packaged page converted ${name} to the exact files`);
}).catch((error) => {
    console.log(`FAILED: ${error.stack || error}`);
    process.exitCode = 1;
});
