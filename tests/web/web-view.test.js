// The web view in Debian's chromium, served by nginx on loopback from fixture data
// directories: one the real service filled against the simulator, one per kind of bad
// input, and a history of 10,000 entries. Every check reads the DOM.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { WebSuite, openPage, produceServiceData, screenshot, startRecordingServer } from './harness.js';
import { historyFile, largeHistory, parameterFile, writeLatin1 } from './fixtures.js';

const DAY = 86400;
const now = Math.floor(Date.now() / 1000);
// 2006-01-15 10:00 and 2005-08-31 10:00 UTC: six months on they fall due on July 15, 2006
// and, past the end of February, on March 03, 2006.
const JAN_15_2006 = 1137319200;
const AUG_31_2005 = 1125482400;

const suite = new WebSuite();
let dataRoot;
let server;
let browser;
let normal;

before(async () => {
  await suite.start(async (root) => {
    normal = path.join(root, 'normal');
    await produceServiceData(normal);
  });
  ({ dataRoot, server, browser } = suite);
});

after(() => suite.end());

const viewOf = (name, extra = '') => suite.viewOf(name, extra);
const texts = (page, selector) => page.$$eval(selector, (nodes) => nodes.map((node) => node.textContent));

function exportValue(text, pattern) {
  const match = pattern.exec(text);
  assert.ok(match, `the export has ${pattern}`);
  return match[1];
}

describe('a data directory the service filled', () => {
  let exportText;
  let started;

  before(() => {
    exportText = readFileSync(path.join(normal, 'DURexp.xml'), 'latin1');
    started = Number(exportValue(exportText, /<Started>(\d+)<\/Started>/));
    writeLatin1(normal, 'DURrpl.xml', historyFile({
      robot: [{ component: 'Robot', started: started - 400 * DAY, at: started - 300 * DAY, motSeconds: 7200, serial: '4710' }],
      cabinet: [
        { component: 'Cabinet', started: started - 300 * DAY, at: started - 200 * DAY, serial: 'Schaltschrank Süd' },
        { component: 'Network Adapter', started: started - 200 * DAY, at: started - 100 * DAY, serial: '00-30-52-55-44-00#0000A001-12345678' },
        { component: 'IOB3', started: started - 100 * DAY, at: started - 2 * DAY, serial: '00-30-52-55-44-01#0000A001-12345678' },
      ],
    }));
    writeLatin1(normal, 'DURpar.xml', parameterFile([
      { Name: 'Getriebeöl Achse 1', RPT: 12, LastMTC: now - 20 * DAY },
      { Name: 'Zahnriemen', RPT: 1, LastMTC: now - 15 * DAY },
      { Name: 'Gearbox oil', RPT: 6, LastMTC: JAN_15_2006 },
      { Name: 'Cable set', RPT: 6, LastMTC: AUG_31_2005 },
      { Name: 'Brake test', RPT: 3, LastMTC: '' },
      { Name: 'Cooling fan', RPT: '', LastMTC: 0 },
    ]));
  });

  test('shows the identity, the counters, the heat map, the timeline and the maintenance states', async () => {
    const { page, errors, close } = await openPage(browser, viewOf('normal'));
    try {
      const serial = exportValue(exportText, /<RobotSerial>([^<]*)<\/RobotSerial>/);
      const cabinet = exportValue(exportText, /<CabinetSerial>([^<]*)<\/CabinetSerial>/);
      assert.equal(await page.textContent('#robot-serial dd'), serial);
      assert.equal(await page.textContent('#cabinet-serial dd'), cabinet);
      const startedDate = new Date(started * 1000).toISOString().replace('T', ' ').slice(0, 19);
      assert.equal(await page.textContent('#started dd'), startedDate);
      // The set is seconds old: on probation, not consolidated, whatever its file notes.
      assert.equal(await page.textContent('#consolidated dd'), 'not yet: the data set is in its two days of probation');
      assert.equal(await page.getAttribute('#export-age', 'data-stale'), 'false');

      // Running times in hours, counts with thousands separators, six axes side by side.
      const ct = Number(exportValue(exportText, /<ROBOT [^>]*\bCT="(\d+)"/));
      const ctms = Number(exportValue(exportText, /<ROBOT [^>]*\bCTms="(\d+)"/));
      const hours = (ct + ctms / 1000) / 3600;
      assert.equal(await page.textContent('#robot-table tr[data-field="CT"] td.number'),
        `${hours.toLocaleString('en-US', { minimumFractionDigits: hours < 10 ? 2 : 1, maximumFractionDigits: hours < 10 ? 2 : 1 })} h`);
      const pwudcot = Number(exportValue(exportText, /<ROBOT [^>]*\bPWUDCOT="(-?\d+)"/));
      assert.equal(await page.textContent('#robot-table tr[data-field="PWUDCOT"] td.number'), pwudcot.toLocaleString('en-US'));
      assert.deepEqual(await texts(page, '#axes-table thead th'),
        ['Field', 'Axis 1', 'Axis 2', 'Axis 3', 'Axis 4', 'Axis 5', 'Axis 6', 'What']);
      assert.equal((await page.$$('#axes-table tr[data-field="SRVOT"] td.number')).length, 6);

      const robotMessage = Number(exportValue(exportText, /<MSG-R [^>]*\bM01="(\d+)"/));
      assert.equal(await page.textContent('#heatmap tbody tr:first-child td:first-of-type'), robotMessage.toLocaleString('en-US'));
      assert.equal((await page.$$('#heatmap tbody tr')).length, 7);
      assert.equal((await page.$$('#heatmap tbody td')).length, 140);

      // Newest first, the adapter's entry despite its name with a space, Latin-1 intact.
      assert.deepEqual(await page.$$eval('#timeline .entry', (items) => items.map((item) => item.dataset.component)),
        ['IOB3', 'Network Adapter', 'Cabinet', 'Robot']);
      assert.ok((await texts(page, '#timeline .serial')).includes('Schaltschrank Süd'));

      const rows = await page.$$eval('#maintenance-table tbody tr', (trs) => trs.map((tr) => ({
        name: tr.querySelector('.name').textContent, due: tr.querySelector('.due').textContent, state: tr.dataset.state,
        badge: tr.querySelector('.badge').textContent, last: tr.querySelector('.last').textContent,
      })));
      assert.deepEqual(rows.map((row) => [row.name, row.state, row.badge]), [
        ['Getriebeöl Achse 1', 'scheduled', 'scheduled'], ['Zahnriemen', 'upcoming', 'upcoming'], ['Gearbox oil', 'due', 'due'],
        ['Cable set', 'due', 'due'], ['Brake test', 'scheduled', 'scheduled'], ['Cooling fan', 'skipped', 'no reminder']]);
      assert.equal(rows[2].due, 'July 15, 2006');
      assert.equal(rows[3].due, 'March 03, 2006');
      assert.match(rows[4].last, new RegExp(`counted from the data set's start, ${startedDate}`));
      assert.equal(rows[5].last, 'never');
      // What needs attention: the due and upcoming items, soonest due first.
      assert.deepEqual(await texts(page, '#attention-items .name'), ['Cable set', 'Gearbox oil', 'Zahnriemen']);
      assert.deepEqual(errors, []);
      console.log(`[ screenshot ] ${await screenshot(page, 'normal')}`);
    } finally {
      await close();
    }
  });

  test('a stale export says so', async () => {
    const dir = path.join(dataRoot, 'stale');
    mkdirSync(dir, { recursive: true });
    const stale = exportText.replace(/<Timestamp>\d+</, `<Timestamp>${now - 3600}<`);
    writeLatin1(dir, 'DURexp.xml', stale);
    const { page, close } = await openPage(browser, viewOf('stale'));
    try {
      assert.equal(await page.getAttribute('#export-age', 'data-stale'), 'true');
      assert.match(await page.textContent('#export-age dd'), /60 min ago: stale/);
      await screenshot(page, 'stale');
    } finally {
      await close();
    }
  });

  test('a refresh takes up a changed file in place, keeping the scroll position and unchanged sections', async () => {
    const dir = path.join(dataRoot, 'refresh');
    mkdirSync(dir, { recursive: true });
    for (const name of ['DURexp.xml', 'DURrpl.xml', 'DURpar.xml']) copyFileSync(path.join(normal, name), path.join(dir, name));
    const { page, close } = await openPage(browser, viewOf('refresh', '&refresh=1'));
    try {
      await page.evaluate(() => {
        window.scrollTo(0, 600);
        window.timelineBefore = document.getElementById('timeline');
      });
      const refreshes = Number(await page.getAttribute('body', 'data-refreshes'));
      writeLatin1(dir, 'DURexp.xml', exportText.replace(/<RobotSerial>[^<]*</, '<RobotSerial>98765<'));
      await page.waitForFunction(() => document.querySelector('#robot-serial dd').textContent === '98765', null, { timeout: 10000 });
      await page.waitForFunction((n) => Number(document.body.dataset.refreshes) > n + 1, refreshes, { timeout: 10000 });
      assert.equal(await page.evaluate(() => window.scrollY), 600);
      assert.ok(await page.evaluate(() => window.timelineBefore === document.getElementById('timeline')),
        'the unchanged timeline was not rebuilt');
    } finally {
      await close();
    }
  });
});

// Each case: the files of its data directory (texts written as ISO-8859-1, or raw bytes)
// and what each section must then say.
const SCRIPT = `<script>window.injected = true</script>"'`;
const BAD_INPUT_CASES = [
  {
    name: 'missing files',
    files: {},
    // A fresh installation has no parameter file: the page says so calmly (web-attention).
    expect: { identity: /DURexp\.xml is missing: .*404/, history: /DURrpl\.xml is missing/ },
  },
  {
    name: 'empty files',
    files: { 'DURexp.xml': '', 'DURrpl.xml': '', 'DURpar.xml': '' },
    expect: { identity: /DURexp\.xml is empty/, history: /DURrpl\.xml is empty/, maintenance: /DURpar\.xml is empty/ },
  },
  {
    name: 'files that are not XML',
    files: { 'DURexp.xml': 'Timestamp=1136073600\r\n', 'DURrpl.xml': Buffer.from([0, 159, 146, 150, 255]), 'DURpar.xml': '<DURpar><Maintenance Name="x"></DURpar>' },
    expect: { identity: /DURexp\.xml is not well-formed XML/, history: /DURrpl\.xml is not well-formed XML/, maintenance: /DURpar\.xml is not well-formed XML/ },
  },
  {
    name: 'XML of another kind',
    files: { 'DURexp.xml': '<html><body/></html>', 'DURrpl.xml': '<DURrpl><Robots/></DURrpl>' },
    expect: { identity: /root element is <html>, not <DUR-Record>/, history: /neither a Robot nor a Cabinet section/ },
  },
  {
    name: 'an unknown encoding',
    files: {
      'DURexp.xml': '<?xml version="1.0" encoding="X-MARTIAN-7"?><DUR-Record/>',
      'DURrpl.xml': '<?xml version="1.0" encoding="UTF-13"?><DURrpl/>',
      'DURpar.xml': '<?xml version="1.0" encoding="X-MARTIAN-7"?><DURpar/>',
    },
    expect: {
      identity: /DURexp\.xml names the encoding "X-MARTIAN-7" in its XML declaration, which this browser cannot decode/,
      history: /names the encoding "UTF-13"/, maintenance: /names the encoding "X-MARTIAN-7"/,
    },
  },
];

describe('bad input gets a clear message', () => {
  for (const { name, files, expect } of BAD_INPUT_CASES) {
    test(name, async () => {
      const dirName = name.replace(/\W+/g, '-');
      const dir = path.join(dataRoot, dirName);
      mkdirSync(dir, { recursive: true });
      for (const [file, content] of Object.entries(files)) {
        if (Buffer.isBuffer(content)) writeFileSync(path.join(dir, file), content); else writeLatin1(dir, file, content);
      }
      const { page, errors, close } = await openPage(browser, viewOf(dirName));
      try {
        for (const [section, pattern] of Object.entries(expect)) {
          assert.match(await page.textContent(`#${section} .problem`), pattern, `${section} of ${name}`);
        }
        assert.deepEqual(errors, []);
        await screenshot(page, dirName);
      } finally {
        await close();
      }
    });
  }

  test('markup and quotes in serials and names are shown as text', async () => {
    const dir = path.join(dataRoot, 'markup');
    const exportText = readFileSync(path.join(normal, 'DURexp.xml'), 'latin1');
    const escaped = SCRIPT.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
    writeLatin1(dir, 'DURexp.xml', exportText.replace(/<RobotSerial>[^<]*</, `<RobotSerial>${escaped}<`));
    writeLatin1(dir, 'DURrpl.xml', historyFile({ robot: [{ component: 'Robot', started: now, at: now, serial: `<img src=x onerror="window.injected=true">` }] }));
    writeLatin1(dir, 'DURpar.xml', parameterFile([{ Name: SCRIPT, RPT: 12, LastMTC: now }]));
    const { page, close } = await openPage(browser, viewOf('markup'));
    try {
      assert.equal(await page.textContent('#robot-serial dd'), SCRIPT);
      assert.equal(await page.textContent('#timeline .serial'), '<img src=x onerror="window.injected=true">');
      assert.equal(await page.textContent('#maintenance-table .name'), SCRIPT);
      assert.equal(await page.$$eval('main script, main img', (nodes) => nodes.length), 0);
      assert.equal(await page.evaluate(() => window.injected), undefined);
      await screenshot(page, 'markup');
    } finally {
      await close();
    }
  });

  test('an interval or last maintenance that is no number marks its item, the others still count', async () => {
    const dir = path.join(dataRoot, 'intervals');
    writeLatin1(dir, 'DURpar.xml', parameterFile([
      { Name: 'words', RPT: 'twelve', LastMTC: now },
      { Name: 'number then words', RPT: '12 months', LastMTC: now },
      { Name: 'bad time', RPT: 12, LastMTC: 'yesterday' },
    ], ''));
    const { page, close } = await openPage(browser, viewOf('intervals'));
    try {
      const rows = await page.$$eval('#maintenance-table tbody tr', (trs) => trs.map((tr) => [tr.dataset.state, tr.querySelector('.state').textContent]));
      assert.equal(rows[0][0], 'invalid');
      assert.match(rows[0][1], /the interval RPT="twelve" is not a number of months/);
      assert.equal(rows[1][0], 'scheduled');
      assert.equal(rows[2][0], 'invalid');
      assert.match(rows[2][1], /LastMTC="yesterday" is not a time/);
      await screenshot(page, 'intervals');
    } finally {
      await close();
    }
  });

  test('Latin-1 text in files without a declaration shows as written', async () => {
    const dir = path.join(dataRoot, 'latin1');
    const exportText = readFileSync(path.join(normal, 'DURexp.xml'), 'latin1');
    writeLatin1(dir, 'DURexp.xml', exportText.replace(/<CabinetSerial>[^<]*</, '<CabinetSerial>Schrank Nr. 7 – Größe ½<'.replace('–', '-')));
    writeLatin1(dir, 'DURpar.xml', parameterFile([{ Name: 'Öl wechseln: Übersetzung ÿ', RPT: 1, LastMTC: now }], ''));
    const { page, close } = await openPage(browser, viewOf('latin1'));
    try {
      assert.equal(await page.textContent('#cabinet-serial dd'), 'Schrank Nr. 7 - Größe ½');
      assert.equal(await page.textContent('#maintenance-table .name'), 'Öl wechseln: Übersetzung ÿ');
    } finally {
      await close();
    }
  });
});

// Each case: a value of data= (given the page's server and another loopback server).
// Another origin could put its files, a forged serial say, in this page that its reader
// trusts; a scheme fetch cannot read would leave the page blank.
const REFUSED_DATA_CASES = [
  { name: 'another loopback origin', data: ({ other }) => other.origin },
  { name: 'another port of the same host, on a path that exists here', data: ({ other }) => `${other.origin}data/normal/` },
  { name: 'the same host and port over another scheme', data: ({ origin }) => `${origin.replace(/^http:/, 'https:')}data/normal/` },
  { name: 'a protocol-relative URL', data: () => '//other-host/DUR/Data/' },
  { name: 'a protocol-relative URL written with a backslash', data: () => '/\\other-host/DUR/Data/' },
  { name: 'a javascript: URL', data: () => 'javascript:alert(1)' },
  { name: 'a data: URL', data: () => 'data:application/xml,<DUR-Record><RobotSerial>forged</RobotSerial></DUR-Record>' },
  { name: 'credentials in a URL of this server', data: ({ origin }) => origin.replace('http://', 'http://reader:secret@') + 'data/normal/' },
];

describe('the data= parameter names a folder on this server only', () => {
  let other;
  let serial;

  before(async () => {
    other = await startRecordingServer();
    serial = exportValue(readFileSync(path.join(normal, 'DURexp.xml'), 'latin1'), /<RobotSerial>([^<]*)<\/RobotSerial>/);
  });

  after(async () => {
    if (other) await other.close();
  });

  for (const { name, data } of REFUSED_DATA_CASES) {
    test(`refused: ${name}`, async () => {
      const value = data({ origin: server.origin, other });
      other.requests.length = 0;
      // Refreshing every second: a second that passes must not read anything either.
      const { page, errors, requests, dialogs, close } = await openPage(browser,
        `${server.origin}?data=${encodeURIComponent(value)}&refresh=1`, { ready: '#data-refused' });
      try {
        const message = await page.textContent('#data-refused');
        assert.ok(message.startsWith(`The data= parameter must name a folder on this server (${server.origin.slice(0, -1)})`), message);
        assert.ok(message.includes(`"${value}" does not, so nothing was read`), message);
        await page.waitForTimeout(1500);
        assert.equal(await page.$('#robot-serial'), null);
        const read = requests.map((url) => new URL(url))
          .filter((url) => `${url.origin}/` !== server.origin || /^\/data\/|DUR|\.bin$/.test(url.pathname)).map(String);
        assert.deepEqual(read, [], 'the page asked for nothing but itself');
        assert.deepEqual(other.requests, [], 'the other server was asked nothing');
        assert.deepEqual(dialogs, []);
        assert.deepEqual(errors, []);
        await screenshot(page, `refused-${name.replace(/\W+/g, '-')}`);
      } finally {
        await close();
      }
    });
  }

  // The same folder named as an absolute URL of this server and as a path relative to the
  // page, without its closing slash.
  for (const [name, data] of [['an absolute URL of this server', () => `${server.origin}data/normal/`], ['a relative path', () => 'data/normal']]) {
    test(`read: ${name}`, async () => {
      const { page, errors, close } = await openPage(browser, `${server.origin}?data=${encodeURIComponent(data())}`);
      try {
        assert.equal(await page.textContent('#robot-serial dd'), serial);
        assert.match(await page.textContent('#refreshed'), new RegExp(`^Read from ${server.origin}data/normal/ at `));
        assert.equal(await page.$('#data-refused'), null);
        assert.deepEqual(errors, []);
      } finally {
        await close();
      }
    });
  }
});

test('a history of 10,000 entries renders every entry', async () => {
  const dir = path.join(dataRoot, 'large');
  copyFileSync(path.join(normal, 'DURexp.xml'), path.join(mkdirSync(dir, { recursive: true }) || dir, 'DURexp.xml'));
  writeLatin1(dir, 'DURrpl.xml', largeHistory(10000, now - 10000 * DAY));
  const begin = Date.now();
  const { page, close } = await openPage(browser, viewOf('large'));
  try {
    await page.waitForFunction(() => document.querySelectorAll('#timeline .entry').length === 10000, null, { timeout: 30000 });
    const shown = Date.now() - begin;
    assert.match(await page.textContent('#history-summary'), /^10,000 exchanges recorded: /);
    const figures = await page.evaluate(() => ({ ...document.body.dataset, elements: document.getElementsByTagName('*').length }));
    console.log(`[ figures  ] web view, history of 10,000 entries: timeline built in ${figures.historyRenderMs} ms; ` +
      `first refresh (fetch, decode, parse, build) ${figures.refreshMs} ms; shown ${figures.shownAtMs} ms after navigation ` +
      `(${shown} ms with the browser context); ${figures.elements} elements in the page`);
    await screenshot(page, 'large-history');
  } finally {
    await close();
  }
});
