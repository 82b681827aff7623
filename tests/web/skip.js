// The one way a JavaScript test says that it cannot run here: it exits as
// skipped (77), with the reason, which also goes to the list that
// scripts/test.sh shows at the end (TOLVANE_SKIP_LOG); in continuous
// integration, where everything must run, it fails instead.
'use strict';

const fs = require('node:fs');

function skip(test, reason) {
    if (process.env.CI) {
        console.log(`FAILED: cannot run here, and under CI nothing may be skipped: ${reason}`);
        process.exit(1);
    }
    console.log(`skipped: ${reason}`);
    if (process.env.TOLVANE_SKIP_LOG) fs.appendFileSync(process.env.TOLVANE_SKIP_LOG, `${test}: ${reason}\n`);
    process.exit(77);
}

module.exports = { skip };
