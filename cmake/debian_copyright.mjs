// Writes the Debian package's copyright file: the program's own notice, then the notice and licence
// of every other project whose code is built into the programs: the web UI's JavaScript packages
// (what frontend/package.json needs at run time, with what they need in turn) and the header-only
// JSON library. Libraries the programs load at run time come with their own packages' files.
// Usage: node debian_copyright.mjs FRONTEND_DIR JSON_HEADER OUT
import { existsSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const [frontend, jsonHeader, out] = process.argv.slice(2);
const modules = join(frontend, 'node_modules');

const packages = new Map();
const visit = (name) => {
  if (packages.has(name)) return;
  const dir = join(modules, name);
  const manifest = JSON.parse(readFileSync(join(dir, 'package.json'), 'utf8'));
  packages.set(name, { dir, version: manifest.version, license: manifest.license ?? 'see its notice' });
  for (const dependency of Object.keys(manifest.dependencies ?? {})) visit(dependency);
};
for (const dependency of Object.keys(JSON.parse(readFileSync(join(frontend, 'package.json'), 'utf8')).dependencies ?? {})) {
  visit(dependency);
}

const noticeOf = (dir) => {
  const file = readdirSync(dir).find((f) => /^(licen[cs]e|copying)(\.(md|txt))?$/i.test(f));
  return file ? readFileSync(join(dir, file), 'utf8').trim() : null;
};

const header = readFileSync(jsonHeader, 'utf8');
const spdx = (tag) => header.match(new RegExp(`SPDX-${tag}: (.*)`))?.[1]?.trim();
const jsonCopyright = spdx('FileCopyrightText') ?? 'Niels Lohmann';
const jsonLicense = spdx('License-Identifier') ?? 'MIT';

const names = [...packages.keys()].sort();
const lines = [
  'Quorvelline (Debian package quorvelline-app)',
  'Upstream: Quorvelline <support@quorvelline.example.com>',
  '',
  'Copyright: the Quorvelline authors. All rights reserved.',
  '',
  'quorvelline_app carries code of other projects, each under its own licence:',
  `- nlohmann/json (C++ JSON library, built in): ${jsonLicense}, Copyright ${jsonCopyright}`,
  '- the web UI, built from these JavaScript packages:',
  ...names.map((name) => `  ${name} ${packages.get(name).version}: ${packages.get(name).license}`),
  '',
  'Their notices and licences follow.',
  '',
  '-- nlohmann/json --',
  `Copyright (c) ${jsonCopyright}`,
  '',
  'Permission is hereby granted, free of charge, to any person obtaining a copy of this software and',
  'associated documentation files (the "Software"), to deal in the Software without restriction,',
  'including without limitation the rights to use, copy, modify, merge, publish, distribute,',
  'sublicense, and/or sell copies of the Software, and to permit persons to whom the Software is',
  'furnished to do so, subject to the following conditions:',
  '',
  'The above copyright notice and this permission notice shall be included in all copies or',
  'substantial portions of the Software.',
  '',
  'THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED, INCLUDING BUT',
  'NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR PURPOSE AND',
  'NONINFRINGEMENT. IN NO EVENT SHALL THE AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES',
  'OR OTHER LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM, OUT OF OR IN',
  'CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE SOFTWARE.',
];
for (const name of names) {
  const { dir, version, license } = packages.get(name);
  lines.push('', `-- ${name} ${version} (${license}) --`, noticeOf(dir) ?? `Licensed under ${license}; the package ships no notice file.`);
}
if (!existsSync(out) || readFileSync(out, 'utf8') !== lines.join('\n') + '\n') writeFileSync(out, lines.join('\n') + '\n');
