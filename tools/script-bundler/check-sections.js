// Build-time check of the built-in scripts' sections, run before they are
// joined: every section parses on its own, uses only the names its leading
// comment says it takes (besides the language's own globals), and gives only
// names it declares at its top level. The bundler checks the order.
//
//   node check-sections.js <list> [<dir>]...
//
// Parsing and finding a section's free names is acorn's (Debian's
// node-acorn); NODE_PATH must reach it.
'use strict';

const acorn = require('acorn');
const findGlobals = require('acorn-globals');
const fs = require('fs');
const path = require('path');

// The ECMAScript globals a section may use without taking them. What the
// engine and the browser layer put on the global object is not among them:
// a section takes it from the section that makes it, or reads it from
// `global` or `window` as a property.
const LANGUAGE = new Set(
    ('Object Function Array Number Boolean String Symbol BigInt Date Promise RegExp Error AggregateError ' +
     'EvalError RangeError ReferenceError SyntaxError TypeError URIError JSON Math Intl Reflect Proxy ' +
     'ArrayBuffer SharedArrayBuffer DataView Atomics Int8Array Uint8Array Uint8ClampedArray Int16Array ' +
     'Uint16Array Int32Array Uint32Array Float32Array Float64Array BigInt64Array BigUint64Array Map Set ' +
     'WeakMap WeakSet WeakRef FinalizationRegistry globalThis undefined NaN Infinity parseInt parseFloat ' +
     'isNaN isFinite decodeURI decodeURIComponent encodeURI encodeURIComponent escape unescape eval arguments')
        .split(' '));

function header(source) {
    const out = { takes: [], gives: [] };
    for (const line of source.split('\n')) {
        const t = line.trim();
        if (t === '') continue;
        if (!t.startsWith('//')) break;
        const m = /^\/\/\s*(takes|gives):(.*)$/.exec(t);
        if (m) out[m[1]].push(...m[2].split(/[\s,]+/).filter(Boolean));
    }
    return out;
}

function topLevelNames(ast) {
    const names = new Set();
    for (const s of ast.body) {
        if (s.type === 'FunctionDeclaration' || s.type === 'ClassDeclaration') names.add(s.id.name);
        if (s.type === 'VariableDeclaration')
            for (const d of s.declarations) if (d.id.type === 'Identifier') names.add(d.id.name);
    }
    return names;
}

function checkSection(name, source) {
    const problems = [];
    let ast;
    try {
        ast = acorn.parse(source, { ecmaVersion: 2020, sourceType: 'script', locations: true });
    } catch (e) {
        return [`${name}: does not parse on its own: ${e.message}`];
    }
    const { takes, gives } = header(source);
    const declared = topLevelNames(ast);
    const used = new Map();
    for (const g of findGlobals(ast)) used.set(g.name, g.nodes[0].loc.start.line);
    for (const [n, line] of used) {
        if (!LANGUAGE.has(n) && !takes.includes(n))
            problems.push(`${name}:${line}: uses ${n}, which its "// takes:" line does not name`);
    }
    for (const n of takes) {
        if (!used.has(n)) problems.push(`${name}: takes ${n} but never uses it`);
        if (declared.has(n)) problems.push(`${name}: takes ${n} and declares it too`);
    }
    for (const n of gives) {
        if (!declared.has(n)) problems.push(`${name}: gives ${n}, which it does not declare at its top level`);
    }
    return problems;
}

function main(args) {
    if (args.length < 1) {
        console.error('usage: node check-sections.js <list> [<dir>]...');
        return 2;
    }
    const list = args[0];
    const roots = [path.dirname(list), ...args.slice(1)];
    const problems = [];
    for (const raw of fs.readFileSync(list, 'utf8').split('\n')) {
        const name = raw.trim();
        if (name === '' || name.startsWith('#') || name.startsWith('[')) continue;
        const file = roots.map((r) => path.join(r, name)).find((f) => fs.existsSync(f));
        if (!file) {
            problems.push(`${name}: not found`);
            continue;
        }
        problems.push(...checkSection(name, fs.readFileSync(file, 'utf8')));
    }
    for (const p of problems) console.error(`${list}: ${p}`);
    return problems.length ? 1 : 0;
}

process.exitCode = main(process.argv.slice(2));
