// The last step of the page's build, once every file is in its folder:
//   node finish_page.mjs PAGE_DIR [CLOSURE_COMPILER]
// - with the closure compiler, the page's own scripts and sw.js minified in
//   the folder (its simple mode: local names only, so what the scripts
//   share keeps its names); updrift.js is minified already;
// - the style sheets without their comments and indents;
// - sw.js, the service worker (service_worker.js) with the build's cache
//   name, a hash of all its files, and each file's SHA-256;
// - FILE.gz and FILE.br beside every file they make smaller, for a server
//   that sends them precompressed (scripts/serve.mjs).
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { brotliCompressSync, constants, gzipSync } from 'node:zlib';

const here = dirname(fileURLToPath(import.meta.url));
const compressedSuffixes = ['.gz', '.br'];
const workerName = 'sw.js';

function pageFiles(dir) {
  return readdirSync(dir)
    .filter((name) => statSync(join(dir, name)).isFile())
    .filter((name) => name !== workerName && !compressedSuffixes.some((s) => name.endsWith(s)))
    .sort();
}

// A script the compiler refuses stays as it is, and the build says so.
function minifyScripts(dir, closure, scripts) {
  for (const name of scripts) {
    const path = join(dir, name);
    try {
      const minified = execFileSync(closure, ['--compilation_level', 'SIMPLE', '--language_out', 'NO_TRANSPILE',
                                              '--emit_use_strict', '--warning_level', 'QUIET', '--js', path],
                                    { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
      writeFileSync(path, minified);
    } catch (error) {
      console.warn(`finish_page: ${name} stays unminified: ${error.stderr || error.message}`);
    }
  }
}

// The style sheets without their comments and indents. Only a sheet with no
// strings in it, where no "/*" can be anything but a comment's start.
function stripStyleSheets(dir) {
  for (const name of pageFiles(dir).filter((n) => n.endsWith('.css'))) {
    const path = join(dir, name);
    const sheet = readFileSync(path, 'utf8');
    if (/["']/.test(sheet)) continue;
    const stripped = sheet.replace(/\/\*[\s\S]*?\*\//g, '').split('\n').map((line) => line.trim())
      .filter((line) => line !== '').join('\n');
    writeFileSync(path, stripped + '\n');
  }
}

function writeWorker(dir) {
  const files = {};
  const whole = createHash('sha256');
  for (const name of pageFiles(dir)) {
    const bytes = readFileSync(join(dir, name));
    files[name] = createHash('sha256').update(bytes).digest('base64');
    whole.update(`${name}\0${files[name]}\0`);
  }
  const build = { cache: `updrift-${whole.digest('hex').slice(0, 16)}`, files };
  const template = readFileSync(join(here, 'service_worker.js'), 'utf8');
  if (!template.includes('UPDRIFT_BUILD')) throw new Error('service_worker.js: no UPDRIFT_BUILD to fill in');
  writeFileSync(join(dir, workerName), template.replace('UPDRIFT_BUILD', JSON.stringify(build)));
  return build;
}

// Each compressed copy as small as its tool makes it; a copy no smaller than
// the file (a PNG) is left out, and so is a stale one.
function writeCompressed(dir) {
  const compressors = {
    '.gz': (bytes) => gzipSync(bytes, { level: 9 }),
    '.br': (bytes) => brotliCompressSync(bytes, {
      params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_SIZE_HINT]: bytes.length },
    }),
  };
  for (const name of [...pageFiles(dir), workerName]) {
    const bytes = readFileSync(join(dir, name));
    for (const [suffix, compress] of Object.entries(compressors)) {
      const packed = compress(bytes);
      if (packed.length < bytes.length) writeFileSync(join(dir, name + suffix), packed);
      else rmSync(join(dir, name + suffix), { force: true });
    }
  }
}

const [dir, closure] = process.argv.slice(2);
if (!dir) {
  console.error('usage: node finish_page.mjs PAGE_DIR [CLOSURE_COMPILER]');
  process.exit(2);
}
const ownScripts = pageFiles(dir).filter((name) => name.endsWith('.js') && name !== 'updrift.js');
if (closure) minifyScripts(dir, closure, ownScripts);
stripStyleSheets(dir);
const build = writeWorker(dir);
if (closure) minifyScripts(dir, closure, [workerName]);
writeCompressed(dir);
console.log(`${dir}: ${Object.keys(build.files).length} files, cache ${build.cache}`);
