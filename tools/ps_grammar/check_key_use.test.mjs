// The key-use check must find each way the key could reach a command line
// or output; otherwise its pass on the install scripts means nothing. Run
// with `node --test`, with KAVRO_PS_GRAMMAR_MODULES naming the folder that
// holds the grammar packages.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { fileURLToPath } from 'node:url';

const checker = fileURLToPath(new URL('./check_key_use.mjs', import.meta.url));
const modules = process.env.KAVRO_PS_GRAMMAR_MODULES;
const folder = mkdtempSync(join(tmpdir(), 'key-use-'));
after(() => rmSync(folder, { recursive: true, force: true }));

function check(name, text) {
  const file = join(folder, name);
  writeFileSync(file, text);
  return spawnSync(process.execPath, ['--no-deprecation', checker, '--modules', modules, file], { encoding: 'utf8' });
}

test('passing the key on inside PowerShell and into the configuration is allowed', () => {
  const result = check('good.ps1', [
    '& $Installer -PbxDomain $PbxDomain -AuthKey $AuthKey',
    '$config = "pbx_domain=$PbxDomain`r`nauth_key=$AuthKey`r`n"',
    '$command = "-AuthKeyFile $(ConvertTo-Literal $AuthKeyFile)"',
    "Write-Step 'FAIL' 'No tunnel auth key was given'",
    '$bytes = $Utf8.GetBytes($AuthKey)',
    '',
  ].join('\r\n'));
  assert.equal(result.status, 0, result.stdout + result.stderr);
});

const exposed = [
  ['the key in a command line string', '$startInfo.Arguments = "-File x.ps1 -AuthKey $AuthKey"\n', 'line 1'],
  ['the key as a command line', '$x = 1\n$p.Arguments = $AuthKey\n', 'line 2'],
  ['the key quoted for an encoded command', '$c = "& x -AuthKey $(ConvertTo-Literal $AuthKey)"\n', 'line 1'],
  ['the key in a braced variable', '$c = "-AuthKey ${AuthKey}"\n', 'line 1'],
  ['the key in a failure line', "Write-Step 'FAIL' $authkey\n", 'line 1'],
  ['the key on the console', 'Write-Output -InputObject $AuthKey\n', 'line 1'],
  ['the key as an nssm argument', "Invoke-Nssm 6 'x' @('set', 'KavroProxy', 'AppParameters', $AuthKey)\n", 'line 1'],
];
for (const [name, text, where] of exposed) {
  test(`the check fails: ${name}`, () => {
    const result = check(`${name.replaceAll(' ', '-')}.ps1`, text);
    assert.equal(result.status, 1, result.stdout + result.stderr);
    assert.match(result.stdout, new RegExp(where));
  });
}

test('a grammar that cannot be loaded is an error, not a pass', () => {
  const result = spawnSync(process.execPath, ['--no-deprecation', checker, '--modules', folder, join(folder, 'good.ps1')], { encoding: 'utf8' });
  assert.equal(result.status, 2);
});
