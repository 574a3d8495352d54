// What the browser tests stand on: nginx serving the page and a folder of fixture data
// directories on a loopback port, Debian's chromium, and the real service run against the
// simulator to fill a data directory.

import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { createServer } from 'node:http';
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const sourceDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const buildDir = path.resolve(process.env.VZ_BUILD_DIR || path.join(sourceDir, 'build/asan'));
export const screenshotDir = path.resolve(process.env.VZ_WEB_SCREENSHOTS || path.join(buildDir, 'tests/web/screenshots'));

// Open to others for search: run as root, the project's script serves from here as an
// unprivileged account.
export function makeTempDir() {
  const dir = mkdtempSync(path.join(tmpdir(), 'voroziver-web-'));
  chmodSync(dir, 0o711);
  return dir;
}

// Resolves with the first line of the child's output that matches pattern, or rejects when
// the child ends or timeoutMs passes first.
function awaitLine(child, pattern, timeoutMs, what) {
  return new Promise((resolve, reject) => {
    let seen = '';
    const timer = setTimeout(() => finish(new Error(`${what}: nothing within ${timeoutMs} ms; output: ${seen}`)), timeoutMs);
    const onData = (chunk) => {
      seen += chunk;
      const match = pattern.exec(seen);
      if (match) finish(null, match);
    };
    const onExit = (code) => finish(new Error(`${what} ended (${code}) before it was ready; output: ${seen}`));
    function finish(error, match) {
      clearTimeout(timer);
      child.stdout.off('data', onData);
      child.off('exit', onExit);
      if (error) reject(error); else resolve(match);
    }
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', onData);
    child.stderr.on('data', (chunk) => { seen += chunk; });
    child.on('exit', onExit);
  });
}

async function stop(child, timeoutMs = 10000) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = once(child, 'exit');
  child.kill('SIGTERM');
  const timer = setTimeout(() => child.kill('SIGKILL'), timeoutMs);
  await exited;
  clearTimeout(timer);
}

// nginx through the project's own script: the page at /, dataRoot at /data/.
export async function startWebServer(stateDir, dataRoot) {
  const child = spawn('bash', [path.join(sourceDir, 'scripts/serve-web.sh'), stateDir, path.join(sourceDir, 'web'), dataRoot],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  const match = await awaitLine(child, /web view: (http:\/\/127\.0\.0\.1:\d+\/)/, 15000, 'nginx');
  return { origin: match[1], stop: () => stop(child) };
}

// What every browser suite stands on: a folder of its own, the data directories that fill()
// makes below its data/ folder, served by nginx at /data/, and one browser. end() undoes
// whatever start() got to.
export class WebSuite {
  async start(fill) {
    this.root = makeTempDir();
    this.dataRoot = path.join(this.root, 'data');
    mkdirSync(this.dataRoot);
    await fill(this.dataRoot);
    this.server = await startWebServer(path.join(this.root, 'nginx'), this.dataRoot);
    this.browser = await launchBrowser();
  }

  async end() {
    if (this.browser) await this.browser.close();
    if (this.server) await this.server.stop();
    if (this.root) rmSync(this.root, { recursive: true, force: true });
  }

  // The page reading the data directory `name`, with more of the query string after it.
  viewOf(name, extra = '') {
    return `${this.server.origin}?data=/data/${name}/${extra}`;
  }
}

// No host name but loopback resolves, without asking any resolver: whatever a page tries,
// nothing leaves the machine.
export async function launchBrowser() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium', headless: true,
    args: ['--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1'],
  });
}

// A page in UTC and English, so that times and numbers read the same on every machine,
// once ready (by default: once it has read the data). requests lists every URL it asked
// for, dialogs every dialog it opened.
export async function openPage(browser, url, { ready = 'body[data-refreshes]', viewport = { width: 1280, height: 900 } } = {}) {
  const context = await browser.newContext({ timezoneId: 'UTC', locale: 'en-US', viewport });
  const page = await context.newPage();
  const errors = [];
  const requests = [];
  const dialogs = [];
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('request', (request) => requests.push(request.url()));
  page.on('dialog', (dialog) => { dialogs.push(dialog.message()); dialog.dismiss().catch(() => {}); });
  await page.goto(url);
  await page.waitForSelector(ready, { timeout: 15000 });
  return { page, errors, requests, dialogs, close: () => context.close() };
}

// A plain HTTP server on a free loopback port that answers 404 and records every request:
// another origin than the page's.
export async function startRecordingServer() {
  const requests = [];
  const server = createServer((request, response) => {
    requests.push(`${request.method} ${request.url}`);
    response.writeHead(404).end();
  });
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  return {
    origin: `http://127.0.0.1:${server.address().port}/`, requests,
    close: () => new Promise((resolve) => { server.closeAllConnections(); server.close(resolve); }),
  };
}

export async function screenshot(page, name) {
  mkdirSync(screenshotDir, { recursive: true });
  const file = path.join(screenshotDir, `${name}.png`);
  await page.screenshot({ path: file, fullPage: true });
  return file;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function waitFor(condition, timeoutMs, what) {
  const end = Date.now() + timeoutMs;
  while (!condition()) {
    if (Date.now() > end) throw new Error(`${what} within ${timeoutMs} ms`);
    await sleep(50);
  }
}

// Runs the service against the simulator into dataDir until it has written the export and
// its data file and polled twice more, then stops both. The history is the empty one the
// package ships, which the service appends to but never creates.
export async function produceServiceData(dataDir) {
  const work = makeTempDir();
  mkdirSync(dataDir, { recursive: true });
  copyFileSync(path.join(sourceDir, 'packaging/DURrpl.xml.example'), path.join(dataDir, 'DURrpl.xml'));
  const simulator = spawn(path.join(buildDir, 'tools/simulator/voroziver-simulator'),
    ['--address', '127.0.0.1', '--port', '0'], { stdio: ['ignore', 'pipe', 'pipe'] });
  let service;
  try {
    const port = Number((await awaitLine(simulator, /listening 127\.0\.0\.1:(\d+)/, 15000, 'simulator'))[1]);
    const settings = path.join(work, 'registry.reg');
    writeFileSync(settings, [
      'Windows Registry Editor Version 5.00', '',
      '[HKEY_LOCAL_MACHINE\\Software\\Orvanta\\VORoziver]',
      `"DURpath"="${dataDir}/"`,
      '"VxWorksHost"="127.0.0.1"',
      `"TCPport"=dword:${port.toString(16).padStart(8, '0')}`,
      '"DBFirstUpdateTime"=dword:00000001',
      '"DBUpdateTime"=dword:00000001',
      '"LoopDelayTime"=dword:00000064', ''].join('\n'));
    service = spawn(path.join(buildDir, 'app/voroziver'), [], {
      stdio: 'ignore',
      env: { ...process.env, VOROZIVER_REGISTRY: settings, VOROZIVER_LOCK: path.join(work, 'voroziver.lock') },
    });
    const exportFile = path.join(dataDir, 'DURexp.xml');
    await waitFor(() => existsSync(exportFile) && existsSync(path.join(dataDir, '$DURtmp.bin')), 30000,
      'the service wrote no export and data file');
    const first = readFileSync(exportFile, 'latin1');
    await waitFor(() => { const now = readFileSync(exportFile, 'latin1'); return now !== first && now.includes('</DUR-Record>'); },
      30000, 'the service did not rewrite its export');
  } finally {
    if (service) await stop(service);
    await stop(simulator);
    rmSync(work, { recursive: true, force: true });
  }
}
