#!/usr/bin/env node
// Bundle size: builds the front end into a scratch folder and prints the raw and Brotli
// (quality 11) size of every built script and style sheet, marking what the index document
// loads at start: its module script with the chunks it preloads, and its style sheet. The
// start script must stay within 120 KB after Brotli; the exit status is 1 when it does not.
//
//   node bench/bundle/run.mjs            (needs ui/node_modules: cd ui && npm ci)
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';

const root = path.resolve(import.meta.dirname, '..', '..');
const uiDir = path.join(root, 'ui');
const startScriptBudget = 120 * 1024;

function brotliSize(bytes) {
  return zlib.brotliCompressSync(bytes, {
    params: {
      [zlib.constants.BROTLI_PARAM_QUALITY]: 11,
      [zlib.constants.BROTLI_PARAM_SIZE_HINT]: bytes.length,
    },
  }).length;
}

/** Asset paths the index document loads before anything runs. */
function loadedAtStart(indexHtml) {
  const found = new Set();
  const attribute = /<(script|link)\b([^>]*)>/g;
  for (const [, tag, attributes] of indexHtml.matchAll(attribute)) {
    const source = /\b(?:src|href)="([^"]+)"/.exec(attributes)?.[1];
    if (!source) continue;
    const isModule = tag === 'script' && /\btype="module"/.test(attributes);
    const isPreload = tag === 'link' && /\brel="modulepreload"/.test(attributes);
    const isSheet = tag === 'link' && /\brel="stylesheet"/.test(attributes);
    if (isModule || isPreload || isSheet) found.add(source.replace(/^\//, ''));
  }
  return found;
}

function walk(dir, base = dir) {
  return readdirSync(dir).flatMap((name) => {
    const full = path.join(dir, name);
    return statSync(full).isDirectory() ? walk(full, base) : [path.relative(base, full)];
  });
}

const kb = (bytes) => `${(bytes / 1024).toFixed(1)} KB`;

function report(dist) {
  const atStart = loadedAtStart(readFileSync(path.join(dist, 'index.html'), 'utf8'));
  const rows = walk(dist)
    .filter((file) => /\.(js|css)$/.test(file))
    .map((file) => {
      const bytes = readFileSync(path.join(dist, file));
      return { file, kind: path.extname(file).slice(1), raw: bytes.length, brotli: brotliSize(bytes), start: atStart.has(file) };
    })
    .sort((a, b) => Number(b.start) - Number(a.start) || b.brotli - a.brotli);

  const width = Math.max(...rows.map((row) => row.file.length), 4);
  console.log(`${'file'.padEnd(width)}  ${'raw'.padStart(10)}  ${'brotli'.padStart(10)}  loaded`);
  for (const row of rows) {
    console.log(`${row.file.padEnd(width)}  ${kb(row.raw).padStart(10)}  ${kb(row.brotli).padStart(10)}  ${row.start ? 'at start' : 'on demand'}`);
  }

  const sum = (list, key) => list.reduce((total, row) => total + row[key], 0);
  for (const kind of ['js', 'css']) {
    const all = rows.filter((row) => row.kind === kind);
    const start = all.filter((row) => row.start);
    console.log(
      `${kind.toUpperCase()}: all ${kb(sum(all, 'raw'))} raw, ${kb(sum(all, 'brotli'))} brotli; at start ${kb(sum(start, 'raw'))} raw, ${kb(sum(start, 'brotli'))} brotli`,
    );
  }

  const startScript = sum(rows.filter((row) => row.kind === 'js' && row.start), 'brotli');
  const ratio = startScript / startScriptBudget;
  console.log(`start script: ${kb(startScript)} brotli, ${ratio.toFixed(2)} of the ${kb(startScriptBudget)} budget`);
  if (ratio > 1) {
    console.log('over budget');
    process.exitCode = 1;
  }
}

const outDir = mkdtempSync(path.join(os.tmpdir(), 'vantorel-bundle-'));
try {
  // Vite alone: the size does not depend on the type check that `npm run build` runs first.
  execFileSync(path.join(uiDir, 'node_modules/.bin/vite'), ['build', '--outDir', outDir, '--emptyOutDir', '--logLevel', 'warn'], {
    cwd: uiDir,
    stdio: ['ignore', 'inherit', 'inherit'],
  });
  report(outDir);
} finally {
  rmSync(outDir, { recursive: true, force: true });
}
