// The web client's declarations (web-runtime/desktop/commands.d.ts), the permission manifest, the
// capability and the reference page held against the command table the application registers,
// as parvel-headless describes it; and a small client type-checked against the declarations.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { test } from 'node:test';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import ts from 'typescript';

const here = dirname(fileURLToPath(import.meta.url));
const root = join(here, '..', '..');
const declarations = join(root, 'web-runtime', 'desktop', 'commands.d.ts');

// The shell's own commands, admitted beside the table's, with their permission identifiers.
const SHELL_PERMISSIONS = {
  'plugin:event|listen': 'event:allow-listen',
  'plugin:event|unlisten': 'event:allow-unlisten',
  'plugin:window|start_dragging': 'window:allow-start-dragging',
  'plugin:window|internal_toggle_maximize': 'window:allow-internal-toggle-maximize',
};

async function registeredTable() {
  const host = spawn(process.env.PARVEL_HEADLESS, ['--describe-commands', '--data-dir',
    join(process.env.TMPDIR ?? '/tmp', `parvel-describe-${process.pid}`)],
  { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: host.stdout });
  for await (const line of lines) {
    const parsed = JSON.parse(line);
    if (parsed.commands) {
      host.stdin.end();
      await new Promise((done) => host.on('close', done));
      return parsed.commands;
    }
  }
  throw new Error('the host described no command table');
}

// The declarations file's interfaces and type aliases by name.
function declared() {
  const source = ts.createSourceFile(declarations, readFileSync(declarations, 'utf8'),
    ts.ScriptTarget.Latest, true);
  const types = new Map();
  for (const statement of source.statements) {
    if (ts.isInterfaceDeclaration(statement) || ts.isTypeAliasDeclaration(statement)) {
      types.set(statement.name.text, statement);
    }
  }
  return types;
}

const nameOf = (member) => (ts.isStringLiteral(member.name) ? member.name.text : member.name.getText());

// A declared type as the table's kinds say it: {kind, choices?, members?}.
function kindOf(node, types, optional) {
  if (ts.isUnionTypeNode(node)) {
    // An optional member may also be null: the native side leaves a null one out.
    let parts = node.types.filter((t) => !(optional && ts.isLiteralTypeNode(t) &&
      t.literal.kind === ts.SyntaxKind.NullKeyword));
    if (parts.length === 1) return kindOf(parts[0], types, optional);
    if (parts.every((t) => ts.isLiteralTypeNode(t) && ts.isStringLiteral(t.literal))) {
      return { kind: 'choice', choices: parts.map((t) => t.literal.text) };
    }
    return { kind: 'union' };
  }
  if (ts.isLiteralTypeNode(node) && ts.isStringLiteral(node.literal)) {
    return { kind: 'choice', choices: [node.literal.text] };
  }
  switch (node.kind) {
    case ts.SyntaxKind.BooleanKeyword: return { kind: 'boolean' };
    case ts.SyntaxKind.StringKeyword: return { kind: 'string' };
    case ts.SyntaxKind.NumberKeyword: return { kind: 'number' };
    case ts.SyntaxKind.UnknownKeyword: return { kind: 'any' };
  }
  if (ts.isArrayTypeNode(node) && node.elementType.kind === ts.SyntaxKind.StringKeyword) {
    return { kind: 'string_array' };
  }
  if (ts.isTypeLiteralNode(node)) return { kind: 'object', members: membersOf(node.members, types) };
  if (ts.isTypeReferenceNode(node)) {
    const name = node.typeName.getText();
    const fixed = { U32: 'u32', U16: 'u16', I64: 'i64', ChannelArg: 'channel', HeaderPairs: 'string_pairs' };
    if (fixed[name]) return { kind: fixed[name] };
    if (name === 'Record') return { kind: 'object', members: [] };
    const target = types.get(name);
    if (target && ts.isInterfaceDeclaration(target)) {
      return { kind: 'object', members: membersOf(target.members, types) };
    }
    if (target) return kindOf(target.type, types, optional);
  }
  return { kind: `unknown type ${node.getText()}` };
}

function membersOf(members, types) {
  return members.filter(ts.isPropertySignature).map((m) => {
    const optional = Boolean(m.questionToken);
    return { name: nameOf(m), optional, ...kindOf(m.type, types, optional) };
  });
}

// The table's argument list in the declarations' terms: the table's "any" admits whatever
// the declarations narrow it to.
function comparable(tableArgs, declaredArgs) {
  const byName = new Map(declaredArgs.map((a) => [a.name, a]));
  return tableArgs.map((arg) => {
    const mine = byName.get(arg.name);
    const out = { name: arg.name, optional: arg.optional, kind: arg.kind };
    if (arg.kind === 'any' && mine) out.kind = mine.kind;
    if (arg.choices) out.choices = arg.choices;
    if (arg.members) out.members = comparable(arg.members, mine?.members ?? []);
    return out;
  });
}

function strip(args) {
  return args.map((a) => {
    const out = { name: a.name, optional: a.optional, kind: a.kind };
    if (a.choices) out.choices = a.choices;
    if (a.members) out.members = strip(a.members);
    return out;
  });
}

const table = await registeredTable();

test('every registered command is declared with its arguments, and nothing else is', () => {
  const types = declared();
  const commands = new Map(types.get('Commands').members.map((m) => [nameOf(m), m]));
  const raw = new Set(types.get('RawCommands').members.map(nameOf));
  assert.deepEqual([...commands.keys()].sort(),
    table.filter((c) => c.body === 'json').map((c) => c.name).sort());
  assert.deepEqual([...raw].sort(), table.filter((c) => c.body === 'raw').map((c) => c.name).sort());
  for (const command of table.filter((c) => c.body === 'json')) {
    const entry = commands.get(command.name).type;
    const argsMember = entry.members.find((m) => nameOf(m) === 'args');
    assert.ok(argsMember, `${command.name} declares its args`);
    assert.ok(entry.members.find((m) => nameOf(m) === 'result'), `${command.name} declares its result`);
    const mine = kindOf(argsMember.type, types, false).members;
    assert.deepEqual(strip(mine), comparable(command.args, mine), command.name);
  }
});

test('the permission manifest and the capability admit exactly the registered commands', () => {
  const manifest = JSON.parse(readFileSync(join(root, 'config', 'permissions', 'commands.json'), 'utf8'));
  const capability = JSON.parse(readFileSync(join(root, 'config', 'capabilities', 'parvel-desktop.json'), 'utf8'));
  const feature = table.map((c) => c.name).filter((n) => !SHELL_PERMISSIONS[n]);
  assert.deepEqual(Object.keys(SHELL_PERMISSIONS).filter((n) => !table.some((c) => c.name === n)), [],
    'the shell registers its four commands');
  const pairs = new Map(manifest.permissions.map((p) => [p.identifier, p.commands]));
  const expected = [];
  for (const name of feature) {
    const id = name.replaceAll('_', '-');
    assert.deepEqual(pairs.get(`allow-${id}`), { allow: [name] }, name);
    assert.deepEqual(pairs.get(`deny-${id}`), { deny: [name] }, name);
    expected.push(`allow-${id}`);
  }
  for (const [name, id] of Object.entries(SHELL_PERMISSIONS)) {
    assert.deepEqual(pairs.get(id), { allow: [name] }, name);
  }
  assert.equal(pairs.size, 2 * feature.length + Object.keys(SHELL_PERMISSIONS).length,
    'the manifest lists no other permission');
  assert.deepEqual([...capability.permissions].sort(),
    [...expected, ...Object.values(SHELL_PERMISSIONS)].sort());
});

test('the reference page has a section for every command', () => {
  const page = readFileSync(join(root, 'docs', 'web-client.md'), 'utf8');
  const sections = new Set([...page.matchAll(/^### `([^`]+)`/gm)].map((m) => m[1]));
  assert.deepEqual(table.map((c) => c.name).filter((n) => !sections.has(n)), []);
  assert.deepEqual([...sections].filter((n) => !table.some((c) => c.name === n)), []);
});

test('a client type-checks against the declarations, and wrong calls do not', () => {
  const tsc = join(here, 'node_modules', 'typescript', 'bin', 'tsc');
  const run = spawnSync(process.execPath, [tsc, '--noEmit', '-p', join(here, 'tsconfig.json')],
    { encoding: 'utf8' });
  assert.equal(run.status, 0, run.stdout + run.stderr);
});
