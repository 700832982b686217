// Asserts the shape of the front-end build that the desktop application embeds and
// serves: the server injects the API token before "</head>" and looks files up by
// exact path, so a drift here breaks the app in ways a plain build would not show.
//
// Usage: node scripts/check-dist.mjs [dist-dir]
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { COLOR_TYPE_RGBA, readPngHeader } from './png.mjs';

// Two on-demand modules are thin wrappers over the desktop bridge; the other scripts beside the main
// one are the pages fetched the first time they are shown.
export const MAX_ON_DEMAND_BYTES = 4096;

const ON_DEMAND_MODULES = [
  { role: 'shell-open wrapper', exports: ['open'] },
  { role: 'launch-at-login wrapper', exports: ['enable', 'disable', 'isEnabled'] },
];

function listFiles(dir) {
  const out = [];
  const walk = (d) => {
    for (const name of readdirSync(d)) {
      const full = join(d, name);
      if (statSync(full).isDirectory()) walk(full);
      else out.push(relative(dir, full).split(sep).join('/'));
    }
  };
  walk(dir);
  return out.sort();
}

function count(text, needle) {
  return text.split(needle).length - 1;
}

/** Names a minified module exports, from its trailing `export{a as b,c}` statement. */
export function exportedNames(source) {
  const names = new Set();
  for (const m of source.matchAll(/export\s*\{([^}]*)\}/g)) {
    for (const item of m[1].split(',')) {
      const parts = item.trim().split(/\s+as\s+/);
      const name = parts[parts.length - 1].trim();
      if (name) names.add(name);
    }
  }
  return names;
}

function checkPng(problems, path, bytes, expectSize) {
  let header;
  try {
    header = readPngHeader(bytes);
  } catch (err) {
    problems.push(`${path}: ${err.message}`);
    return;
  }
  if (!expectSize) return;
  const { width, height, bitDepth, colorType } = header;
  if (width !== expectSize || height !== expectSize || bitDepth !== 8 || colorType !== COLOR_TYPE_RGBA) {
    problems.push(
      `${path}: must be ${expectSize}x${expectSize} 8-bit RGBA, is ${width}x${height} depth ${bitDepth} colour type ${colorType}`,
    );
  }
}

function checkIndex(problems, html, mainScript, styleSheet) {
  const required = [
    ['<html lang="en">', 'the html element with lang="en"'],
    ['<title>Quorvelline</title>', 'the title "Quorvelline"'],
    ['id="root"', 'the element with id "root"'],
  ];
  for (const [needle, what] of required) {
    if (!html.includes(needle)) problems.push(`index.html: missing ${what}`);
  }
  if (!/<link rel="icon"[^>]*href="\/favicon\.png"/.test(html)) problems.push('index.html: missing the icon link to /favicon.png');

  // The token script is written in front of every "</head>"; exactly one keeps it single.
  const heads = count(html, '</head>');
  if (heads !== 1) problems.push(`index.html: needs exactly one "</head>", has ${heads}`);

  const scripts = [...html.matchAll(/<script\b[^>]*>/g)].map((m) => m[0]);
  const moduleScripts = scripts.filter((s) => /type="module"/.test(s));
  if (moduleScripts.length !== 1 || scripts.length !== 1) {
    problems.push(`index.html: needs exactly one script, a module; has ${scripts.length} script(s), ${moduleScripts.length} module(s)`);
  }
  const src = moduleScripts[0]?.match(/\ssrc="([^"]*)"/)?.[1];
  if (moduleScripts.length && src !== `/${mainScript}`) {
    problems.push(`index.html: the module script must be /${mainScript}, is ${src ?? 'missing'}`);
  }

  const sheets = [...html.matchAll(/<link\b[^>]*rel="stylesheet"[^>]*>/g)].map((m) => m[0]);
  const href = sheets[0]?.match(/\shref="([^"]*)"/)?.[1];
  if (sheets.length !== 1 || href !== `/${styleSheet}`) {
    problems.push(`index.html: needs exactly one style sheet, /${styleSheet}; has ${sheets.length} (${href ?? 'none'})`);
  }

  // Deep links such as /settings/ai get this same page, so every reference must be absolute.
  for (const m of html.matchAll(/\s(?:src|href)="([^"]*)"/g)) {
    const url = m[1];
    if (!url.startsWith('/') || url.startsWith('//')) problems.push(`index.html: asset path "${url}" is not absolute on this origin`);
  }
}

/** Problems with the build in `dir`; an empty list means the shape is right. */
export function checkDist(dir) {
  const problems = [];
  let files;
  try {
    files = listFiles(dir);
  } catch (err) {
    return [`cannot read ${dir}: ${err.message}`];
  }
  const read = (p) => readFileSync(join(dir, p));

  for (const name of ['index.html', 'favicon.png', 'logo.png']) {
    if (!files.includes(name)) problems.push(`missing ${name}`);
  }
  const assets = files.filter((f) => f.startsWith('assets/'));
  const stray = files.filter((f) => !['index.html', 'favicon.png', 'logo.png'].includes(f) && !assets.includes(f));
  for (const f of stray) problems.push(`unexpected file ${f}`);
  for (const f of assets) {
    if (f.split('/').length !== 2) problems.push(`unexpected nested file ${f}`);
    else if (!/\.(js|css)$/.test(f)) problems.push(`unexpected asset ${f}`);
  }

  const scripts = assets.filter((f) => f.endsWith('.js') && f.split('/').length === 2);
  const sheets = assets.filter((f) => f.endsWith('.css') && f.split('/').length === 2);
  if (sheets.length !== 1) problems.push(`needs exactly one style sheet under assets/, has ${sheets.length}`);

  let html = '';
  if (files.includes('index.html')) {
    try {
      html = new TextDecoder('utf-8', { fatal: true }).decode(read('index.html'));
    } catch {
      problems.push('index.html: not valid UTF-8');
    }
  }
  const mainScript = html.match(/<script\b[^>]*type="module"[^>]*\ssrc="\/([^"]*)"/)?.[1] ?? '';
  if (html) checkIndex(problems, html, mainScript, sheets[0] ?? '');

  if (scripts.includes(mainScript)) {
    const main = read(mainScript).toString('utf8');
    const texts = new Map(scripts.map((s) => [s, read(s).toString('utf8')]));
    const loadedOnDemand = (file, source) =>
      source.includes(`import(\`./${file}\`)`) || source.includes(`import("./${file}")`) || source.includes(`import('./${file}')`);
    const importedBy = (file, source) => source.includes(`from"./${file}"`) || source.includes(`import"./${file}"`);
    const roles = new Map();
    for (const s of scripts.filter((x) => x !== mainScript)) {
      const file = s.slice('assets/'.length);
      // The first paint evaluates the main script alone: nothing it needs may be split off.
      if (importedBy(file, main)) problems.push(`${s}: imported by the main script, so the first paint waits for it`);
      const names = exportedNames(texts.get(s));
      const kind = ON_DEMAND_MODULES.find((m) => m.exports.every((e) => names.has(e)) && names.size === m.exports.length);
      if (kind) {
        const bytes = texts.get(s).length;
        if (bytes > MAX_ON_DEMAND_BYTES) problems.push(`${s}: ${bytes} bytes is too big for an on-demand wrapper`);
        if (![...texts.values()].some((source) => loadedOnDemand(file, source))) problems.push(`${s}: not loaded on demand`);
        if (roles.has(kind.role)) problems.push(`${s}: a second ${kind.role} (first: ${roles.get(kind.role)})`);
        else roles.set(kind.role, s);
        continue;
      }
      // A part of the pages fetched when first shown: loaded on demand, or shared by such parts.
      const reached = [...texts].some(([other, source]) => other !== s && (loadedOnDemand(file, source) || (other !== mainScript && importedBy(file, source))));
      if (!reached) problems.push(`${s}: neither loaded on demand nor shared by scripts that are`);
    }
    for (const m of ON_DEMAND_MODULES) if (![...roles.keys()].includes(m.role)) problems.push(`no ${m.role} under assets/`);
  } else {
    problems.push(`the main script ${mainScript || '(none)'} is not under assets/`);
  }

  if (files.includes('favicon.png')) checkPng(problems, 'favicon.png', read('favicon.png'), 32);
  if (files.includes('logo.png')) checkPng(problems, 'logo.png', read('logo.png'), 0);
  return problems;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const dir = process.argv[2] ?? fileURLToPath(new URL('../dist', import.meta.url));
  const problems = checkDist(dir);
  if (problems.length) {
    console.error(`front-end build in ${dir} has the wrong shape:`);
    for (const p of problems) console.error(`  - ${p}`);
    process.exit(1);
  }
  const files = listFiles(dir);
  console.log(`front-end build shape ok: ${files.length} files`);
  for (const f of files) console.log(`  ${String(statSync(join(dir, f)).size).padStart(8)}  ${f}`);
}
