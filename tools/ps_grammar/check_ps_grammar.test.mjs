// The grammar check must tell a broken script from a good one; otherwise its
// pass on the install scripts means nothing. Run with `node --test`, with
// KAVRO_PS_GRAMMAR_MODULES naming the folder that holds the grammar packages.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { fileURLToPath } from 'node:url';

const checker = fileURLToPath(new URL('./check_ps_grammar.mjs', import.meta.url));
const modules = process.env.KAVRO_PS_GRAMMAR_MODULES;
const folder = mkdtempSync(join(tmpdir(), 'ps-grammar-'));
after(() => rmSync(folder, { recursive: true, force: true }));

function check(name, text) {
  const file = join(folder, name);
  writeFileSync(file, text);
  return spawnSync(process.execPath, ['--no-deprecation', checker, '--modules', modules, file], { encoding: 'utf8' });
}

test('the grammar packages are there', () => {
  assert.ok(modules, 'KAVRO_PS_GRAMMAR_MODULES is not set');
});

test('a well-formed script passes', () => {
  const result = check('good.ps1', [
    '\uFEFF[CmdletBinding()]',
    'param([Parameter(Mandatory = $true)][string]$Name)',
    "$ErrorActionPreference = 'Stop'",
    'function Get-Twice([int]$N) { return 2 * $N }',
    'try { & "$env:SystemRoot\\System32\\where.exe" x 2>&1 | Out-Null } catch { exit 9 } finally { }',
    'exit (Get-Twice 3)',
    '',
  ].join('\r\n'));
  assert.equal(result.status, 0, result.stdout + result.stderr);
});

// Each broken script is reported with the line of its fault.
const broken = [
  ['unclosed function body', 'function Write-Step([string]$Text) {\n  Write-Output $Text\n', 'line'],
  ['unclosed parameter list', "param(\n  [string]$A\n\n$b = 'x'\n", 'line'],
  ['unterminated string', "Write-Output 'no end\nexit 0\n", 'line'],
  ['catch without a block', 'try { exit 1 } catch\nexit 0\n', 'line'],
  ['operator without an operand', '$x = 1 +\n', 'line'],
  ['stray closing brace', 'if ($true) { exit 0 } }\n', 'line 1'],
];
for (const [name, text, where] of broken) {
  test(`a script with a fault fails: ${name}`, () => {
    const result = check(`${name.replaceAll(' ', '-')}.ps1`, text);
    assert.equal(result.status, 1, result.stdout + result.stderr);
    assert.match(result.stdout, new RegExp(where));
  });
}

test('a grammar that cannot be loaded is an error, not a pass', () => {
  const result = spawnSync(process.execPath, ['--no-deprecation', checker, '--modules', folder, join(folder, 'good.ps1')], { encoding: 'utf8' });
  assert.equal(result.status, 2);
});

// The same for the real install scripts with their last closing brace gone,
// the kind of slip an edit makes.
for (const script of ['install-offline.ps1', 'run-elevated.ps1']) {
  test(`${script} without its last closing brace fails`, () => {
    const text = readFileSync(new URL(`../../payload/scripts/${script}`, import.meta.url), 'utf8');
    const cut = text.lastIndexOf('}');
    const result = check(`cut-${script}`, text.slice(0, cut) + text.slice(cut + 1));
    assert.equal(result.status, 1, result.stdout + result.stderr);
  });
}
