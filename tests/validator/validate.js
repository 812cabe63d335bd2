// Validates glTF files with the Khronos glTF validator and fails on any
// error. Usage: node validate.js FILE...
// Prints one line per file (its error, warning and info counts) and every
// error message; exits 1 when any file has an error or cannot be read.
'use strict';

const fs = require('fs');
const path = require('path');
const validator = require('gltf-validator');

async function validate(file) {
    const bytes = new Uint8Array(fs.readFileSync(file));
    const report = await validator.validateBytes(bytes, {
        uri: path.basename(file),
        maxIssues: 0,
        // The scenes embed their buffer; anything external is an error.
        externalResourceFunction: (uri) => Promise.reject(new Error('external resource ' + uri)),
    });
    const issues = report.issues;
    console.log(`${file}: ${issues.numErrors} errors, ${issues.numWarnings} warnings, ` +
                `${issues.numInfos} infos`);
    for (const message of issues.messages) {
        if (message.severity === 0) {
            console.log(`  error ${message.code} at ${message.pointer || ''}: ${message.message}`);
        }
    }
    return issues.numErrors === 0;
}

async function main(files) {
    if (files.length === 0) {
        console.error('usage: node validate.js FILE...');
        return 2;
    }
    let ok = true;
    for (const file of files) {
        try {
            ok = (await validate(file)) && ok;
        } catch (error) {
            console.log(`${file}: cannot be validated: ${error.message || error}`);
            ok = false;
        }
    }
    return ok ? 0 : 1;
}

main(process.argv.slice(2)).then((status) => process.exit(status));
