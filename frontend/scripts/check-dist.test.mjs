// @vitest-environment node
import { mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { checkDist, exportedNames } from './check-dist.mjs';

const favicon = readFileSync(new URL('../public/favicon.png', import.meta.url));
const logo = readFileSync(new URL('../public/logo.png', import.meta.url));

const INDEX = `<!doctype html>
<html lang="en">
  <head>
    <meta charset="UTF-8" />
    <link rel="icon" type="image/png" href="/favicon.png" />
    <title>Quorvelline</title>
    <script type="module" crossorigin src="/assets/index-main.js"></script>
    <link rel="stylesheet" crossorigin href="/assets/index-style.css">
  </head>
  <body>
    <div id="root"></div>
  </body>
</html>
`;

function goodBuild() {
  return {
    'index.html': INDEX,
    'favicon.png': favicon,
    'logo.png': logo,
    'assets/index-main.js':
      'function t(e){}var a=()=>import(`./shell-a1.js`),p=()=>import(`./Settings-c3.js`);export{t};',
    'assets/shell-a1.js': 'import{t as e}from"./index-main.js";async function t(t){await e(`shell.open`,{path:t})}export{t as open};',
    'assets/autostart-b2.js':
      'import{t as e}from"./index-main.js";function t(){}async function n(){}async function r(){}export{r as disable,n as enable,t as isEnabled};',
    'assets/Settings-c3.js':
      'import{t as e}from"./index-main.js";import{u}from"./shared-d4.js";var b=()=>import(`./autostart-b2.js`);function s(){}export{s as SettingsRoutes};',
    'assets/shared-d4.js': 'import{t as e}from"./index-main.js";function u(){}export{u};',
    'assets/index-style.css': 'body{margin:0}',
  };
}

const dirs = [];
function writeBuild(files) {
  const dir = mkdtempSync(join(tmpdir(), 'dist-check-'));
  dirs.push(dir);
  for (const [path, content] of Object.entries(files)) {
    if (content === undefined) continue;
    mkdirSync(dirname(join(dir, path)), { recursive: true });
    writeFileSync(join(dir, path), content);
  }
  return dir;
}

afterEach(() => {
  for (const d of dirs.splice(0)) rmSync(d, { recursive: true, force: true });
});

describe('checkDist', () => {
  it('accepts the expected build', () => {
    expect(checkDist(writeBuild(goodBuild()))).toEqual([]);
  });

  const bigIcon = readFileSync(new URL('../../assets/icons/128x128.png', import.meta.url));
  const cases = [
    ['a missing logo', { 'logo.png': undefined }, 'missing logo.png'],
    ['a stray top-level file', { 'robots.txt': 'x' }, 'unexpected file robots.txt'],
    ['a non-script asset', { 'assets/font.woff2': 'x' }, 'unexpected asset assets/font.woff2'],
    ['a second style sheet', { 'assets/other.css': 'a{}' }, 'exactly one style sheet under assets/'],
    ['a script nothing loads', { 'assets/extra.js': 'export{a};' }, 'assets/extra.js: neither loaded on demand nor shared'],
    [
      'a part the main script needs at once',
      { 'assets/index-main.js': 'import{u}from"./shared-d4.js";var a=()=>import(`./shell-a1.js`),p=()=>import(`./Settings-c3.js`);' },
      'assets/shared-d4.js: imported by the main script',
    ],
    ['a relative script path', { 'index.html': INDEX.replace('src="/assets/', 'src="./assets/') }, 'module script'],
    ['a relative icon path', { 'index.html': INDEX.replace('href="/favicon.png"', 'href="favicon.png"') }, 'icon link'],
    ['no head end tag', { 'index.html': INDEX.replace('</head>', '') }, 'exactly one "</head>"'],
    ['two head end tags', { 'index.html': INDEX.replace('<body>', '<body><!-- </head> -->') }, 'exactly one "</head>"'],
    ['an inline script', { 'index.html': INDEX.replace('<title>', '<script>1</script><title>') }, 'exactly one script'],
    ['a wrong title', { 'index.html': INDEX.replace('Quorvelline</title>', 'App</title>') }, 'the title'],
    ['no root element', { 'index.html': INDEX.replace('id="root"', 'id="app"') }, 'id "root"'],
    ['index.html that is not UTF-8', { 'index.html': Buffer.from([0x3c, 0xff, 0xfe]) }, 'not valid UTF-8'],
    ['a favicon of the wrong size', { 'favicon.png': bigIcon }, 'must be 32x32'],
    ['a favicon that is no PNG', { 'favicon.png': 'GIF89a' }, 'favicon.png: not a PNG'],
    [
      'an on-demand module that is not loaded on demand',
      { 'assets/index-main.js': 'var p=()=>import(`./Settings-c3.js`);' },
      'assets/shell-a1.js: not loaded on demand',
    ],
    ['an oversized on-demand module', { 'assets/shell-a1.js': `/*${'x'.repeat(5000)}*/export{t as open};` }, 'too big'],
    [
      'two modules with the same role',
      { 'assets/autostart-b2.js': 'export{t as open};' },
      'a second shell-open wrapper',
    ],
    ['a wrapper with other exports', { 'assets/shell-a1.js': 'export{t as run};' }, 'no shell-open wrapper under assets/'],
  ];

  it.each(cases)('reports %s', (_what, change, expected) => {
    const problems = checkDist(writeBuild({ ...goodBuild(), ...change }));
    expect(problems.join('\n')).toContain(expected);
  });

  it('reports an unreadable directory instead of throwing', () => {
    expect(checkDist(join(tmpdir(), 'no-such-dist-dir-for-check'))[0]).toMatch(/^cannot read/);
  });
});

describe('exportedNames', () => {
  it.each([
    ['export{r as disable,n as enable,t as isEnabled};', ['disable', 'enable', 'isEnabled']],
    ['export { open };', ['open']],
    ['const a=1;', []],
  ])('%s', (source, names) => {
    expect([...exportedNames(source)].sort()).toEqual(names);
  });
});
