// The WebAssembly conversion under Node, through the same glue the page's
// worker uses: every real dump gives the Linux program's files byte for byte,
// and broken dumps give the console program's messages and no more.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const test = require('node:test');

// Run as: node golden_dumps.test.js MODULE CONVERSION DATA_FOLDER
const [modulePath, conversionPath, dataFolder] = process.argv.slice(2);
const createTolvane = require(path.resolve(modulePath));
const startTolvane = require(path.resolve(conversionPath));
const mars = path.join(dataFolder, 'mars');

// Reads from a buffer the way the worker reads from a File: a slice at a time.
async function convertBytes(convert, name, dump) {
    const outputs = [[], []];
    const read = (offset, length) => dump.subarray(offset, offset + length);
    const write = (output, bytes) => {
        outputs[output].push(Buffer.from(bytes));
        return true;
    };
    const result = await convert(name, read, write);
    return { ...result, mem: Buffer.concat(outputs[0]), coe: Buffer.concat(outputs[1]) };
}

test('every real dump converts to the Linux program\'s files', async () => {
    const convert = await startTolvane(createTolvane);
    const dumps = fs.readdirSync(mars).filter((name) => name.endsWith('.txt'));
    assert.ok(dumps.length >= 6, `real dumps in ${mars}`);
    for (const name of dumps) {
        const result = await convertBytes(convert, name, fs.readFileSync(path.join(mars, name)));
        assert.equal(result.message, 'Done.\n', name);
        assert.equal(result.status, 0, name);
        assert.ok(result.mem.equals(fs.readFileSync(path.join(mars, 'expected', `${name}.mem`))), `${name}.mem`);
        assert.ok(result.coe.equals(fs.readFileSync(path.join(mars, 'expected', `${name}.coe`))), `${name}.coe`);
    }
});

// Each dump as bytes, the status and message of the console program, and the
// rejected line's number, offset and width.
const outcomes = [
    { name: 'blank_after_word.txt', dump: '2008000a\n2009fffb \n', status: 5, message: 'Error in file! 9', line: 2, offset: 9, width: 9 },
    { name: 'crlf_then_cr.txt', dump: '2008000a\r\n2009fffb\r\r\n', status: 5, message: 'Error in file! 9', line: 2, offset: 10, width: 9 },
    { name: 'empty_line.txt', dump: '2008000a\n\n2009fffb\n', status: 5, message: 'Error in file! 0', line: 2, offset: 9, width: 0 },
    { name: 'one_char_last.txt', dump: '2008000a\nx', status: 5, message: 'Error in file! 1', line: 2, offset: 9, width: 1 },
    { name: 'byte_order_mark.txt', dump: '\ufeff2008000a\n', status: 5, message: 'Error in file! 11', line: 1, offset: 0, width: 11 },
    { name: 'empty.txt', dump: '', status: 0, message: 'Done.\n', mem: '', coe: ';' },
    // A line longer than the blocks the module reads is placed by its first
    // byte, however many it skips.
    {
        name: 'longer_than_blocks.txt',
        dump: `2008000a\n${'x'.repeat(10)}${'y'.repeat(2499990)}\n`,
        status: 5,
        message: 'Error in file! 2500000',
        line: 2,
        offset: 9,
        width: 2500000,
    },
];

test('broken dumps give the console program\'s message and the rejected line', async () => {
    const convert = await startTolvane(createTolvane);
    for (const expected of outcomes) {
        const result = await convertBytes(convert, expected.name, Buffer.from(expected.dump));
        assert.equal(result.message, expected.message, expected.name);
        assert.equal(result.status, expected.status, expected.name);
        if (expected.status === 5) {
            assert.deepEqual([result.line, result.offset, result.width], [expected.line, expected.offset, expected.width], expected.name);
        } else {
            assert.deepEqual([result.mem.toString(), result.coe.toString()], [expected.mem, expected.coe], expected.name);
        }
    }
});

// An output's name longer than a file's name may be, in bytes, is refused as
// the console program refuses it; one just short of that converts. A NUL is
// part of a name like any other character.
test('names are taken whole, and refused where a file could not have them', async () => {
    const convert = await startTolvane(createTolvane);
    const dump = Buffer.from('2008000a\n');
    const longest = `${'a'.repeat(247)}.txt`;
    const converted = await convertBytes(convert, longest, dump);
    assert.deepEqual([converted.status, converted.names], [0, [`${longest}.mem`, `${longest}.coe`]]);
    const tooLong = `${'ä'.repeat(124)}.txt`; // 252 bytes
    const refused = await convertBytes(convert, tooLong, dump);
    assert.deepEqual([refused.status, refused.message, refused.mem.length], [3, `Failed to open "${tooLong}.mem"!\n`, 0]);
    const withNul = await convertBytes(convert, 'a\0b.txt', Buffer.from('2008000a\nxyz\n'));
    assert.deepEqual([withNul.status, withNul.names], [5, ['a\0b.txt.mem', 'a\0b.txt.coe']]);
    const gone = await convert('a\0b.txt', () => null, () => true);
    assert.equal(gone.message, 'Failed to read "a\0b.txt"!\n');
});

test('a long dump whose blocks meet lines everywhere converts whole', async () => {
    const convert = await startTolvane(createTolvane);
    const words = 300000;
    const lines = [];
    for (let i = 0; i < words; i++) lines.push(((i * 2654435761) >>> 0).toString(16).padStart(8, '0'));
    const result = await convertBytes(convert, 'long.txt', Buffer.from(lines.join('\n') + '\n2008000a\n\t\n'));
    assert.equal(result.message, 'Error in file! 1');
    assert.equal(result.line, words + 2);
    assert.equal(result.offset, 9 * (words + 1));
    const mem = result.mem.toString();
    assert.equal(mem.split('\n').length - 1, words + 1);
    const last = lines[words - 1];
    assert.ok(mem.includes(`${last.slice(6, 8)} ${last.slice(4, 6)} ${last.slice(2, 4)} ${last.slice(0, 2)} \n0a 00 08 20 \n`));
});

test('a dump that cannot be read and an output that cannot be kept are failures', async () => {
    const convert = await startTolvane(createTolvane);
    const unreadable = await convert('gone.txt', () => null, () => true);
    assert.deepEqual([unreadable.status, unreadable.message], [6, 'Failed to read "gone.txt"!\n']);
    const dump = Buffer.from('2008000a\n');
    const full = await convertBytes(convert, 'ok.txt', dump);
    assert.equal(full.status, 0);
    const refused = await convert('full.txt', (offset, length) => dump.subarray(offset, offset + length), (output) => output !== 1);
    assert.deepEqual([refused.status, refused.message], [7, 'Failed to write "full.txt.coe"!\n']);
});

// Each kind of ending leaves the module ready for the next dump: after it,
// a real dump converts exactly as on its own.
test('a dump converts whole after any kind of ending of the one before', async () => {
    const convert = await startTolvane(createTolvane);
    const name = 'three_words.hex.txt';
    const good = fs.readFileSync(path.join(mars, name));
    const expectedMem = fs.readFileSync(path.join(mars, 'expected', `${name}.mem`));
    const expectedCoe = fs.readFileSync(path.join(mars, 'expected', `${name}.coe`));
    // Slices given now, or promised, as the page gives them.
    const fromBytes = (bytes, failAt = Infinity) => (offset, length) => {
        if (offset >= failAt) return null;
        const slice = bytes.subarray(offset, Math.min(offset + length, failAt));
        return offset % 2 === 0 ? slice : Promise.resolve(slice);
    };
    const longLine = Buffer.alloc(700000, 'f');
    const longerLine = Buffer.alloc(3000000, 'f');
    const manyWords = Buffer.from('2009fffb\n'.repeat(200000));
    const endings = [
        { name: 'unreadable', read: () => null, write: () => true, status: 6 },
        { name: 'unreadable in a long line', read: fromBytes(longLine, 600000), write: () => true, status: 6 },
        { name: 'unreadable two blocks into a line', read: fromBytes(longerLine, 2000000), write: () => true, status: 6 },
        { name: 'many words', read: fromBytes(manyWords), write: () => true, status: 0 },
        { name: 'outputs refused', read: fromBytes(good), write: () => false, status: 7 },
        { name: 'coefficient file refused', read: fromBytes(good), write: (output) => output === 0, status: 7 },
        { name: 'bad line', read: fromBytes(Buffer.from('2008000a\nxyz\n')), write: () => true, status: 5 },
        { name: 'long bad line', read: fromBytes(longLine), write: () => true, status: 5 },
        { name: 'no line end', read: fromBytes(Buffer.from('2008000a\n2009fffb')), write: () => true, status: 0 },
        { name: 'empty', read: fromBytes(Buffer.alloc(0)), write: () => true, status: 0 },
        { name: 'binary', read: fromBytes(fs.readFileSync(path.join(mars, 'fib.text.bin.txt'))), write: () => true, status: 0 },
    ];
    for (const ending of endings) {
        const first = await convert('first.txt', ending.read, ending.write);
        assert.equal(first.status, ending.status, ending.name);
        const next = await convertBytes(convert, name, good);
        assert.deepEqual([next.status, next.message], [0, 'Done.\n'], `after ${ending.name}`);
        assert.ok(next.mem.equals(expectedMem), `memory file after ${ending.name}`);
        assert.ok(next.coe.equals(expectedCoe), `coefficient file after ${ending.name}`);
        const bad = await convertBytes(convert, 'bad.txt', Buffer.from('2008000a\r\n2009fffb\nxyz\n'));
        assert.deepEqual([bad.status, bad.line, bad.offset, bad.width], [5, 3, 19, 3], `a bad line after ${ending.name}`);
        // A bad line past the first block is placed from the dump's start.
        const far = await convertBytes(convert, 'far.txt', Buffer.from(`${'2009fffb\n'.repeat(120000)}xyz\n`));
        assert.deepEqual([far.status, far.line, far.offset], [5, 120001, 1080000], `a far bad line after ${ending.name}`);
    }
});
