// Puts the page together into one file: the style, the page's script and the
// worker (the WebAssembly module, the conversion and the worker's own script)
// go inside it, and its Content-Security-Policy allows exactly those and
// nothing from anywhere else.
'use strict';

const crypto = require('crypto');
const fs = require('fs');
const path = require('path');

const [source, modulePath, version, output] = process.argv.slice(2);
const read = (file) => fs.readFileSync(file, 'utf8');
const hash = (text) => `'sha256-${crypto.createHash('sha256').update(text, 'utf8').digest('base64')}'`;

const style = read(path.join(source, 'page.css'));
// The program's own icon, inside the page, so that no browser asks a server
// for one.
const icon = `data:image/svg+xml;base64,${fs.readFileSync(path.join(source, '..', 'packaging', 'tolvane.svg')).toString('base64')}`;
const page = read(path.join(source, 'page.js'));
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
    `style-src ${hash(style)}`,
    'img-src data:',
    "base-uri 'none'",
    "form-action 'none'",
].join('; ');

const parts = { policy, style, page, worker, version, icon };
const html = read(path.join(source, 'page.html')).replace(/{{(\w+)}}/g, (_, name) => parts[name]);
fs.writeFileSync(output, html);
