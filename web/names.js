// Names and their signs: how the page shows a name or a line that holds
// characters that draw nothing, and the names under which every browser
// saves the outputs as they are given.
'use strict';

/* exported element, isolated, shownName, decoded, signed, savedNames, savedNote, longestSavedName, sameFile */

function element(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
}

// --- Signs for what draws nothing -------------------------------------------

// Characters that draw nothing or move the text around them, each shown as
// a short label in a box, which needs no particular font: the control and
// format characters, every character that is ignorable by default, and every
// blank (in a line of a dump the ordinary blank too, which is what most often
// makes a line too wide).
const unseen = /[\p{Cc}\p{Cf}\p{Zs}\p{Zl}\p{Zp}\p{Default_Ignorable_Code_Point}]/u;
const labels = new Map([
    [0x00, 'NUL'], [0x09, 'TAB'], [0x0a, 'LF'], [0x0b, 'VT'], [0x0c, 'FF'], [0x0d, 'CR'], [0x1b, 'ESC'],
    [0x20, 'SP'], [0x7f, 'DEL'], [0xa0, 'NBSP'], [0xad, 'SHY'], [0xfeff, 'BOM'],
]);

function label(c) {
    const code = c.codePointAt(0);
    return labels.get(code) || `U+${code.toString(16).toUpperCase().padStart(4, '0')}`;
}

// Text as pieces to show: runs of plain text, and { sign } for each
// character that draws nothing or moves the text around it. Of the ordinary
// blanks, `blanks` says which get a sign: 'all', or 'odd' (one at the start,
// or after another blank: those a browser changes in a saved name), or none.
function signed(text, { blanks }) {
    const pieces = [];
    let plain = '';
    let before = '';
    for (const c of text) {
        const odd = before === '' || before === ' ';
        if (unseen.test(c) && (c !== ' ' || blanks === 'all' || (blanks === 'odd' && odd))) {
            pieces.push(plain, { sign: label(c) });
            plain = '';
        } else {
            plain += c;
        }
        before = c;
    }
    pieces.push(plain);
    return pieces;
}

// How a character of UTF-8 that begins with `lead` goes on: how many bytes
// follow, and the range the first of them lies in (so that there is no
// overlong form, no surrogate and nothing beyond U+10FFFF); null for a byte
// that begins none.
function utf8Form(lead) {
    if (lead >= 0xc2 && lead <= 0xdf) return [1, 0x80, 0xbf];
    if (lead === 0xe0) return [2, 0xa0, 0xbf];
    if (lead === 0xed) return [2, 0x80, 0x9f];
    if (lead >= 0xe1 && lead <= 0xef) return [2, 0x80, 0xbf];
    if (lead === 0xf0) return [3, 0x90, 0xbf];
    if (lead >= 0xf1 && lead <= 0xf3) return [3, 0x80, 0xbf];
    if (lead === 0xf4) return [3, 0x80, 0x8f];
    return null;
}

// The bytes of a line as pieces to show: the text they spell in UTF-8, and
// each byte that spells none as a sign naming it (x80).
function decoded(bytes) {
    const pieces = [];
    let text = '';
    for (let at = 0; at < bytes.length;) {
        const lead = bytes[at];
        if (lead < 0x80) {
            text += String.fromCharCode(lead);
            at += 1;
            continue;
        }
        const form = utf8Form(lead);
        let valid = form !== null && at + form[0] < bytes.length;
        for (let k = 1; valid && k <= form[0]; k++) {
            const [low, high] = k === 1 ? [form[1], form[2]] : [0x80, 0xbf];
            valid = bytes[at + k] >= low && bytes[at + k] <= high;
        }
        if (!valid) {
            pieces.push(...signed(text, { blanks: 'all' }), { sign: `x${lead.toString(16).padStart(2, '0')}` });
            text = '';
            at += 1;
            continue;
        }
        const more = form[0];
        let code = lead & (0x3f >> more);
        for (let k = 1; k <= more; k++) code = (code << 6) | (bytes[at + k] & 0x3f);
        text += String.fromCodePoint(code);
        at += more + 1;
    }
    pieces.push(...signed(text, { blanks: 'all' }));
    return pieces;
}

// Pieces of text, each sign in its box, isolated from the text around them
// so that nothing in them can reorder what surrounds them.
function isolated(pieces) {
    const node = element('bdi');
    for (const piece of pieces) node.append(typeof piece === 'string' ? piece : element('span', 'sign', piece.sign));
    return node;
}

// A dump's name as its card shows it: with a sign for every character that
// draws nothing, and for each blank that a browser would change in the
// name of a file it saves.
const shownName = (name) => isolated(signed(name, { blanks: 'odd' }));

// --- The names outputs are saved under --------------------------------------

// Characters that some browser changes or refuses in the name of a file it
// saves (Chromium, Firefox and WebKit differ): controls, format characters,
// separators of lines and paragraphs, blanks other than the plain one, and
// those that paths and shells give a meaning.
const refused = /[\p{Cc}\p{Cf}\p{Zl}\p{Zp}"*/:<>?\\|%~]|[^\S ]/u;
// The longest name, in bytes of UTF-8, that every browser keeps as given:
// Chromium saves a download first as NAME.crdownload, and cancels it where
// that is longer than a file name may be (255 bytes).
const longestSavedName = 255 - '.crdownload'.length;
const utf8Length = (text) => new TextEncoder().encode(text).length;

// A dump's name with every character a browser would change replaced by "_"
// (and a blank or dot that would be dropped from the start, and a blank that
// would merge with the one before it); the characters replaced.
function replacedName(name) {
    const replaced = new Set();
    let kept = '';
    for (const c of name) {
        const atStart = /^_*$/.test(kept);
        if (refused.test(c) || (atStart && (c === ' ' || c === '.')) || (c === ' ' && kept.endsWith(' '))) {
            replaced.add(c);
            kept += '_';
        } else {
            kept += c;
        }
    }
    return { kept, replaced: [...replaced] };
}

// An output's name from the dump's (its stem, then `number` as "-2" where it
// is not the first of its name, then its own ending) and the output's
// ending: the stem loses its end where the whole is longer than every
// browser keeps, so that every ending stays: name-2.txt.mem.
function fitted(stem, number, extension, ending) {
    const after = `${number > 1 ? `-${number}` : ''}${extension}${ending}`;
    const kept = [...stem];
    let shortened = false;
    while (kept.length > 0 && utf8Length(kept.join('') + after) > longestSavedName) {
        kept.pop();
        shortened = true;
    }
    let name = kept.join('') + after;
    while (utf8Length(name) > longestSavedName) {
        name = [...name].slice(0, -1).join('');
        shortened = true;
    }
    return { name, shortened };
}

// Names that would be saved as one file: alike but for case, or for how
// their letters are composed, which many file systems do not tell apart.
const sameFile = (name) => name.normalize('NFC').toLowerCase();

// The names under which a dump's outputs (one for each of `endings`) are
// saved, told apart from every name in `taken`, the names of the outputs
// saved before in the same batch, which they join: where the name is taken,
// the next number is added to the dump's own name. With them, what was
// changed: the characters replaced, whether a name was shortened, and the
// number added (1 for none).
function savedNames(dumpName, endings, taken) {
    const { kept, replaced } = replacedName(dumpName);
    const dot = kept.lastIndexOf('.');
    const [stem, extension] = dot > 0 ? [kept.slice(0, dot), kept.slice(dot)] : [kept, ''];
    for (let number = 1; ; number++) {
        const names = endings.map((ending) => fitted(stem, number, extension, ending));
        if (names.every(({ name }) => !taken.has(sameFile(name)))) {
            for (const { name } of names) taken.add(sameFile(name));
            return {
                names: names.map(({ name }) => name),
                replaced,
                shortened: names.some(({ shortened }) => shortened),
                number,
            };
        }
    }
}

// What the card says of names that are saved otherwise than the outputs are
// called, or null when they are saved as called.
function savedNote(saved) {
    const changes = [];
    if (saved.replaced.length > 0) {
        const signs = element('span');
        saved.replaced.forEach((c, at) => signs.append(at > 0 ? ' ' : '', isolated(signed(c, { blanks: 'all' }))));
        changes.push(['what browsers change in the name of a file (', signs, ') is replaced by _']);
    }
    if (saved.shortened) {
        changes.push([`the name is shortened to ${longestSavedName} bytes, the longest every browser keeps`]);
    }
    if (saved.number > 1) {
        changes.push([`-${saved.number} is added, as another dump given with it is saved under the same name`]);
    }
    if (changes.length === 0) return null;
    const note = element('p', 'saved-as');
    note.append('Saved as ');
    saved.names.forEach((name, at) => note.append(at > 0 ? ' and ' : '', isolated([name])));
    note.append(': ');
    changes.forEach((change, at) => note.append(at === 0 ? '' : at === changes.length - 1 ? ', and ' : ', ', ...change));
    note.append('.');
    return note;
}
