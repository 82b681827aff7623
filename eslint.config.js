// ESLint's reading of every JavaScript file of the project: the page (its
// own files, put one after the other into one script, and its worker), the
// tools that build it, its tests and the benchmarks. ESLint's recommended
// rules, with each file's own globals.
'use strict';

const js = require('@eslint/js');
const globals = require('globals');

module.exports = [
    { ignores: ['build/**', 'node_modules/**'] },
    js.configs.recommended,
    {
        // The page's script: each file names what it takes from the files
        // before it (/* global */) and what it gives (/* exported */).
        files: ['web/names.js', 'web/downloads.js', 'web/page.js'],
        languageOptions: { sourceType: 'script', globals: { ...globals.browser, fflate: 'readonly' } },
    },
    {
        // The worker: the module and the conversion come before its own script.
        files: ['web/worker.js'],
        languageOptions: {
            sourceType: 'script',
            globals: { ...globals.worker, createTolvane: 'readonly', startTolvane: 'readonly' },
        },
    },
    {
        // Run in the worker, and under Node by the tests.
        files: ['web/conversion.js'],
        languageOptions: { sourceType: 'script', globals: { ...globals.worker, module: 'writable' } },
    },
    {
        files: ['web/assemble.js', 'tests/**/*.js', 'bench/**/*.js', 'eslint.config.js'],
        languageOptions: { sourceType: 'commonjs', globals: { ...globals.node } },
    },
];
