// Puts the page together into one file: the style, the page's script and the
// worker (the WebAssembly module, the conversion and the worker's own script)
// go inside it, and its Content-Security-Policy allows exactly those and
// nothing from anywhere else.
'use strict';

const crypto = require('crypto');
const fs = require('fs');
const path = require('path');

const [source, modulePath, version, fflatePath, output] = process.argv.slice(2);
const read = (file) => fs.readFileSync(file, 'utf8');
const hash = (text) => `'sha256-${crypto.createHash('sha256').update(text, 'utf8').digest('base64')}'`;

const style = read(path.join(source, 'page.css'));
// The program's own icon, inside the page, so that no browser asks a server
// for one.
const icon = `data:image/svg+xml;base64,${fs.readFileSync(path.join(source, '..', 'packaging', 'tolvane.svg')).toString('base64')}`;
// The page's script: fflate, which makes its zip archives, then the page's
// own files, names and their signs, downloads and memory, and the cards and
// the worker, one after the other.
const fflate = path.dirname(path.dirname(fflatePath));
const page = [
    read(fflatePath),
    ...['names.js', 'downloads.js', 'page.js'].map((file) => read(path.join(source, file))),
].join('\n');
const escaped = (text) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
// The example a visitor may try: the dump the README converts first.
const examplePath = path.join(source, '..', 'examples', 'fib.text.hex.txt');
const example = read(examplePath);
if (!/^[0-9a-f\n]*$/.test(example)) {
    console.error('assemble.js: the example dump holds more than digits and line ends');
    process.exit(1);
}
const worker = [read(modulePath), read(path.join(source, 'conversion.js')), read(path.join(source, 'worker.js'))].join(
    '\n',
);
for (const [name, text] of Object.entries({ style, page, worker })) {
    if (/<\/(script|style)/i.test(text)) {
        console.error(`assemble.js: the ${name} holds a closing tag and cannot be put inside the page`);
        process.exit(1);
    }
}

const policy = [
    "default-src 'none'",
    `script-src ${hash(page)} 'wasm-unsafe-eval'`,
    'worker-src blob:',
    // Each download starts in a frame of its own (downloads.js): a load of
    // the page's own file.
    'frame-src blob:',
    `style-src ${hash(style)}`,
    'img-src data:',
    "base-uri 'none'",
    "form-action 'none'",
].join('; ');

const parts = {
    policy,
    style,
    page,
    worker,
    version,
    // The version as a user reads it; a snapshot's detail stays in the
    // heading's title and the notices.
    short_version: version.replace(/[~+].*$/, ''),
    icon,
    example,
    example_name: path.basename(examplePath),
    fflate_version: JSON.parse(read(path.join(fflate, 'package.json'))).version,
    fflate_licence: escaped(read(path.join(fflate, 'LICENSE')).trim()),
};
const html = read(path.join(source, 'page.html')).replace(/{{(\w+)}}/g, (_, name) => parts[name]);
fs.writeFileSync(output, html);
