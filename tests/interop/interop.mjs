// Runs the official MCP client (the pinned @modelcontextprotocol/sdk) against the agent
// interface: over Streamable HTTP to the test host, which runs the real server with a stand-in
// player, and over standard input and output to `fenwa-music --mcp`, offline and relayed.
//
//   node interop.mjs   with FENWA_MUSIC (the program) and FENWA_AGENT_HOST (the test host)

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { once } from 'node:events';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test, after } from 'node:test';

const PROGRAM = process.env.FENWA_MUSIC;
const HOST = process.env.FENWA_AGENT_HOST;
assert.ok(PROGRAM && HOST, 'FENWA_MUSIC and FENWA_AGENT_HOST must name the programs');

const PLAYER_REQUIRED =
  'That needs Fenwa Music to be running. Start the player and turn on "Allow AI agents on this ' +
  'computer" in Other \u2192 A.I.';
const RELAY_FAILED = 'Player connection failed. Restart the player and reconnect.';

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'fenwa-interop-'));
after(() => fs.rmSync(scratch, { recursive: true, force: true }));

// Two short songs made with ffmpeg, shared by every data directory.
const music = path.join(scratch, 'music');
fs.mkdirSync(music);
for (const [file, title, hz] of [['morning.flac', 'Morning Light', 440], ['evening.flac', 'Evening Tide', 660]]) {
  const made = spawnSync('ffmpeg', ['-loglevel', 'error', '-f', 'lavfi', '-i', `sine=frequency=${hz}:duration=1`,
    '-metadata', `title=${title}`, '-metadata', 'artist=Interop Band', '-metadata', 'album=Loopback',
    path.join(music, file)]);
  assert.equal(made.status, 0, String(made.stderr));
}

let dirCount = 0;
// A data directory whose library holds the two songs.
function dataDir() {
  const dir = path.join(scratch, `data-${++dirCount}`);
  fs.mkdirSync(dir, { mode: 0o700 });
  const prepared = spawnSync(HOST, ['--scan', music, '--prepare'], { env: envFor(dir) });
  assert.equal(prepared.status, 0, String(prepared.error ?? prepared.stderr));
  return dir;
}

function envFor(dir) {
  return { ...process.env, FENWA_MUSIC_DATA_DIR: dir };
}

// The test host serving `dir`; resolves once it listens.
async function startHost(dir) {
  const child = spawn(HOST, [], { env: envFor(dir), stdio: ['pipe', 'pipe', 'inherit'] });
  let out = '';
  for await (const chunk of child.stdout) {
    out += chunk;
    const match = /listening (\d+)\n/.exec(out);
    if (match) return { child, port: Number(match[1]) };
  }
  throw new Error('the test host ended before it listened');
}

async function stopHost(host) {
  host.child.stdin.end();
  const [code] = await once(host.child, 'exit');
  return code;
}

function token(dir) {
  return fs.readFileSync(path.join(dir, 'agent', 'token'), 'utf8').trim();
}

async function httpClient(port, bearer) {
  const client = new Client({ name: 'fenwa-interop', version: '1.0.0' });
  const transport = new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${port}/mcp`), {
    requestInit: { headers: { Authorization: `Bearer ${bearer}` } },
  });
  await client.connect(transport);
  return client;
}

async function stdioClient(dir) {
  const client = new Client({ name: 'fenwa-interop', version: '1.0.0' });
  const transport = new StdioClientTransport({ command: PROGRAM, args: ['--mcp'], env: envFor(dir), stderr: 'inherit' });
  await client.connect(transport);
  return client;
}

function textOf(result) {
  return result.content.map((c) => c.text).join('');
}

async function call(client, name, args = {}) {
  return client.callTool({ name, arguments: args });
}

// `fenwa-music --mcp` driven by hand: the lines written and the exit code.
async function rawStdio(dir, input) {
  const child = spawn(PROGRAM, ['--mcp'], { env: envFor(dir), stdio: ['pipe', 'pipe', 'inherit'] });
  let out = '';
  child.stdout.on('data', (chunk) => { out += chunk; });
  child.stdin.end(input);
  const [code] = await once(child, 'exit');
  return { code, lines: out.split('\n').filter((l) => l !== '') };
}

let toolNames;

test('HTTP: the SDK client lists the tools and calls them with the bearer token', async () => {
  const dir = dataDir();
  const host = await startHost(dir);
  const client = await httpClient(host.port, token(dir));
  const { tools } = await client.listTools();
  toolNames = tools.map((t) => t.name);
  assert.equal(tools.length, 67);
  assert.equal(toolNames[0], 'player_status');
  assert.equal(toolNames[32], 'library_search');
  assert.equal(toolNames[66], 'app_quit');

  const found = await call(client, 'library_search', { query: 'morning' });
  assert.ok(!found.isError, textOf(found));
  assert.match(textOf(found), /Morning Light/);
  assert.doesNotMatch(textOf(found), /Evening Tide/);

  const status = await call(client, 'player_status');
  assert.ok(!status.isError, textOf(status));
  assert.equal(JSON.parse(textOf(status)).player_running, true);
  await client.close();

  await assert.rejects(httpClient(host.port, '0'.repeat(64)));
  assert.equal(await stopHost(host), 0);
  assert.ok(!fs.existsSync(path.join(dir, 'agent', 'listen.json')));
});

test('stdio offline: tools, resources, prompts and writes saved to the files', async () => {
  const dir = dataDir();
  const client = await stdioClient(dir);
  const { tools } = await client.listTools();
  assert.deepEqual(tools.map((t) => t.name), toolNames);

  const found = await call(client, 'library_search', { query: 'evening' });
  assert.ok(!found.isError, textOf(found));
  const id = JSON.parse(textOf(found)).items[0].id;
  assert.match(textOf(found), /Evening Tide/);

  const settings = await client.readResource({ uri: 'fenwa://settings' });
  assert.equal(typeof JSON.parse(settings.contents[0].text).volume, 'number');

  const prompt = await client.getPrompt({ name: 'smart-queue', arguments: { seed: 'Loopback' } });
  assert.match(prompt.messages[0].content.text, /Build a listening queue from 'Loopback'/);

  const play = await call(client, 'player_play');
  assert.equal(play.isError, true);
  assert.equal(JSON.parse(textOf(play)).error, PLAYER_REQUIRED);
  const info = await call(client, 'app_info');
  assert.equal(JSON.parse(textOf(info)).player_running, false);

  const volume = await call(client, 'player_set_volume', { volume: 40 });
  assert.ok(!volume.isError, textOf(volume));
  const added = await call(client, 'queue_add', { track_ids: [id] });
  assert.ok(!added.isError, textOf(added));
  await client.close();

  const savedSettings = JSON.parse(fs.readFileSync(path.join(dir, 'settings.json'), 'utf8'));
  assert.ok(Math.abs(savedSettings.volume - 0.4) < 1e-6, JSON.stringify(savedSettings.volume));
  const session = JSON.parse(fs.readFileSync(path.join(dir, 'session.json'), 'utf8'));
  assert.deepEqual(session.queue_ids, [id]);
  assert.equal(session.position_ms, 0);
});

test('stdio relay: calls reach the host; a refused token and a dead host give failure replies', async () => {
  const dir = dataDir();
  const host = await startHost(dir);

  const client = await stdioClient(dir);
  const info = await call(client, 'app_info');
  assert.equal(JSON.parse(textOf(info)).player_running, true);
  const found = await call(client, 'library_search', { query: 'morning' });
  assert.match(textOf(found), /Morning Light/);

  // A notification gets no line; requests are answered in order.
  const quiet = await rawStdio(dir,
    '{"jsonrpc":"2.0","method":"notifications/initialized"}\n{"jsonrpc":"2.0","id":5,"method":"ping"}\n');
  assert.equal(quiet.code, 0);
  assert.deepEqual(quiet.lines.map((l) => JSON.parse(l).id), [5]);

  // The host kept the token it started with; a relay that reads a replaced one is refused.
  const original = token(dir);
  fs.writeFileSync(path.join(dir, 'agent', 'token'), 'ab'.repeat(32));
  const refused = await rawStdio(dir,
    '{"jsonrpc":"2.0","id":7,"method":"ping"}\n' +
    '[{"jsonrpc":"2.0","id":"a","method":"ping"},{"jsonrpc":"2.0","method":"notifications/initialized"},{"jsonrpc":"2.0","id":null,"method":"ping"}]\n' +
    '{"jsonrpc":"2.0","method":"notifications/initialized"}\n');
  assert.equal(refused.code, 0);
  const failure = (id) => ({ error: { code: -32603, message: RELAY_FAILED }, id, jsonrpc: '2.0' });
  assert.deepEqual(refused.lines.map((l) => JSON.parse(l)), [failure(7), [failure('a'), failure(null)]]);
  assert.equal(refused.lines[0], '{"error":{"code":-32603,"message":"' + RELAY_FAILED + '"},"id":7,"jsonrpc":"2.0"}');
  fs.writeFileSync(path.join(dir, 'agent', 'token'), original);

  // The relay chose the host at start: once the host is gone, calls fail and nothing is answered
  // offline.
  host.child.kill('SIGKILL');
  await once(host.child, 'exit');
  await assert.rejects(call(client, 'library_search', { query: 'morning' }),
    (error) => error.code === -32603 && error.message.includes(RELAY_FAILED));
  await assert.rejects(call(client, 'app_info'), (error) => error.code === -32603);
  await client.close();
});

test('stdio: end of input exits 0, a framing error 1, a stale listen.json gives offline', async () => {
  const dir = dataDir();
  assert.equal((await rawStdio(dir, '')).code, 0);
  const framing = await rawStdio(dir, '{"jsonrpc":"2.0","id":1,"method":"ping"}\n\r\n');
  assert.equal(framing.code, 1);
  assert.deepEqual(framing.lines.map((l) => JSON.parse(l).id), [1]);

  // A live endpoint, but the pid in listen.json has ended.
  const host = await startHost(dir);
  const listen = path.join(dir, 'agent', 'listen.json');
  const record = JSON.parse(fs.readFileSync(listen, 'utf8'));
  const gone = spawnSync('true');
  fs.writeFileSync(listen, JSON.stringify({ ...record, pid: gone.pid }, null, 2));
  const client = await stdioClient(dir);
  const info = await call(client, 'app_info');
  assert.equal(JSON.parse(textOf(info)).player_running, false);
  await client.close();
  assert.equal(await stopHost(host), 0);
});
