// What a maintenance engineer reads first, in Debian's chromium against nginx on loopback:
// the summary of what needs attention against a model of the schedule kept here, the wear
// ranking against figures computed here from the export, the heat map's legend against its
// cells, and the page at the widths of a phone, a tablet, a laptop and a wide screen.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { WebSuite, openPage, produceServiceData, screenshot } from './harness.js';
import { historyFile, parameterFile, writeLatin1 } from './fixtures.js';

const DAY = 86400;
const WEEK = 7 * DAY;
const now = Math.floor(Date.now() / 1000);

const suite = new WebSuite();
let dataRoot;
let browser;
let serviceExport;
let serviceStarted;

before(async () => {
  await suite.start(async (root) => {
    const service = path.join(root, 'service');
    await produceServiceData(service);
    serviceExport = readFileSync(path.join(service, 'DURexp.xml'), 'latin1');
    serviceStarted = Number(/<Started>(\d+)</.exec(serviceExport)[1]);
  });
  ({ dataRoot, browser } = suite);
});

after(() => suite.end());

const viewOf = (name, extra = '') => suite.viewOf(name, extra);

function dataDir(name, files) {
  const dir = path.join(dataRoot, name);
  mkdirSync(dir, { recursive: true });
  for (const [file, content] of Object.entries(files)) {
    if (Buffer.isBuffer(content)) writeFileSync(path.join(dir, file), content); else writeLatin1(dir, file, content);
  }
  return dir;
}

// The service's export with the set begun `days` ago and written just now.
function exportBegun(days, text = serviceExport) {
  const written = Math.floor(Date.now() / 1000);
  return text.replace(/<Started>\d+</, `<Started>${written - Math.round(days * DAY)}<`)
    .replace(/<Timestamp>\d+</, `<Timestamp>${written}<`);
}

// The export with attributes of axis n (its element and its MxT and MSG-A children) set.
function withAxis(text, n, { attributes = {}, mxt = {}, messages = {} }) {
  const nn = String(n).padStart(2, '0');
  const set = (element, values) => (current) => Object.entries(values).reduce(
    (line, [name, value]) => line.replace(new RegExp(`( ${name}=")[^"]*"`), `$1${value}"`), current);
  return text.replace(new RegExp(`<AXIS-${nn} [^>]*>`), set(`AXIS-${nn}`, attributes))
    .replace(new RegExp(`<MxT-${nn} [^>]*>`), set(`MxT-${nn}`, mxt))
    .replace(new RegExp(`<MSG-A${nn} [^>]*>`), set(`MSG-A${nn}`, messages));
}

// -- The schedule, as the service defines it, kept here apart from the page: the due time
// is RPT calendar months after LastMTC (the page runs in UTC), or after the set's start when
// LastMTC is empty; an item is due from then on and upcoming in the six weeks before.
// Items the service skips (no or a bad interval, a bad time, a name over 256 bytes) and
// files it does not use (over 1 MiB, over 256 items) give nothing.
function leadingNumber(text) {
  const match = /^\s*(\d+)/.exec(String(text ?? ''));
  return match ? Number(match[1]) : null;
}

function modelDue(item, started) {
  const months = leadingNumber(item.RPT);
  const lastText = String(item.LastMTC ?? '');
  const last = lastText.trim() === '' ? started : leadingNumber(lastText);
  if (months === null || last === null || Buffer.byteLength(String(item.Name ?? ''), 'latin1') > 256) return null;
  const d = new Date(last * 1000);
  return Date.UTC(d.getUTCFullYear(), d.getUTCMonth() + months, d.getUTCDate(), d.getUTCHours(),
    d.getUTCMinutes(), d.getUTCSeconds()) / 1000;
}

// At the time `at`: an item counted from the set's start falls due the moment the set began,
// after this file was loaded, so the model is asked at the time the page was read.
function modelAttention(items, started, fileBytes, at) {
  if (fileBytes > 1 << 20 || items.length > 256) return [];
  return items.map((item, index) => ({ item, index, due: modelDue(item, started) }))
    .filter(({ due }) => due !== null && (at >= due || due - at <= 6 * WEEK))
    .sort((a, b) => a.due - b.due || a.index - b.index)
    .map(({ item, due }) => ({ name: item.Name, state: at >= due ? 'due' : 'upcoming' }));
}

// LastMTC such that the item falls due `offset` seconds from now, RPT months later.
function lastFor(months, offset) {
  const d = new Date((now + offset) * 1000);
  return Date.UTC(d.getUTCFullYear(), d.getUTCMonth() - months, d.getUTCDate(), d.getUTCHours(),
    d.getUTCMinutes(), d.getUTCSeconds()) / 1000;
}

const PLAN_CASES = [
  {
    name: 'every state, the boundaries of the six weeks a day away',
    items: [
      { Name: 'Due an hour ago', RPT: 6, LastMTC: lastFor(6, -3600) },
      { Name: 'Due in an hour', RPT: 6, LastMTC: lastFor(6, 3600) },
      { Name: 'Six weeks less a day', RPT: 12, LastMTC: lastFor(12, 6 * WEEK - DAY) },
      { Name: 'Six weeks and a day', RPT: 12, LastMTC: lastFor(12, 6 * WEEK + DAY) },
      { Name: 'Next year', RPT: 24, LastMTC: lastFor(24, 300 * DAY) },
      { Name: 'Past the end of February', RPT: 6, LastMTC: 1125482400 },
    ],
  },
  {
    name: 'never maintained, and counted from the set\'s start',
    items: [
      { Name: 'Never maintained', RPT: 12, LastMTC: 0 },
      { Name: 'Never maintained, in a century', RPT: 1200, LastMTC: '0' },
      { Name: 'From the start, at once', RPT: 0, LastMTC: '' },
      { Name: 'From the start, next month', RPT: 1 },
      { Name: 'From the start, in a quarter', RPT: 3, LastMTC: ' ' },
    ],
  },
  {
    name: 'items the service skips are not listed',
    items: [
      { Name: 'No interval', RPT: '', LastMTC: 0 },
      { Name: 'Interval in words', RPT: 'twelve', LastMTC: 0 },
      { Name: 'Time in words', RPT: 1, LastMTC: 'yesterday' },
      { Name: 'Interval with a unit', RPT: '3 months', LastMTC: 0 },
      { Name: `A name of 257 bytes ${'x'.repeat(237)}`, RPT: 1, LastMTC: 0 },
      { Name: `A name of 256 bytes ${'ü'.repeat(236)}`, RPT: 1, LastMTC: 0 },
    ],
  },
  {
    name: 'nothing due',
    items: [{ Name: 'Gearbox oil', RPT: 12, LastMTC: now - 30 * DAY }, { Name: 'Cable set', RPT: 6, LastMTC: now }],
  },
  {
    name: 'more items than the service reads',
    items: Array.from({ length: 257 }, (_, i) => ({ Name: `Item ${i}`, RPT: 1, LastMTC: 0 })),
  },
  {
    name: 'a file larger than the service reads',
    items: [{ Name: 'Due', RPT: 1, LastMTC: 0 }],
    padding: 1 << 20,
  },
];

describe('the summary lists exactly what the schedule says is due or upcoming', () => {
  for (const { name, items, padding = 0 } of PLAN_CASES) {
    test(name, async () => {
      const dirName = `plan-${name.replace(/\W+/g, '-')}`;
      const text = parameterFile(items).replace('<DURpar>', `<DURpar><!--${' '.repeat(padding)}-->`);
      dataDir(dirName, { 'DURexp.xml': serviceExport, 'DURpar.xml': text });
      const { page, errors, close } = await openPage(browser, viewOf(dirName));
      const readAt = Math.floor(Date.now() / 1000);
      try {
        const listed = await page.$$eval('#attention-items li', (lis) => lis.map((li) => ({
          name: li.querySelector('.name').textContent, state: li.dataset.state,
        })));
        assert.deepEqual(listed, modelAttention(items, serviceStarted, Buffer.byteLength(text, 'latin1'), readAt));
        // The same word, due or upcoming, on the item's row in the table.
        for (const { name: item, state } of listed) {
          const row = await page.$$eval('#maintenance-table tbody tr', (trs, wanted) => trs
            .filter((tr) => tr.querySelector('.name').textContent === wanted)
            .map((tr) => [tr.dataset.state, tr.querySelector('.badge').textContent]), item);
          assert.deepEqual(row, [[state, state]], item);
        }
        if (!listed.length && items.length <= 256 && !padding) {
          assert.match(await page.textContent('#attention-quiet'), /^Nothing due or upcoming: /);
        }
        assert.deepEqual(errors, []);
      } finally {
        await close();
      }
    });
  }

  test('an item never maintained is due now, its last maintenance never', async () => {
    dataDir('never', { 'DURexp.xml': serviceExport, 'DURpar.xml': parameterFile([{ Name: 'Gearbox oil', RPT: 12, LastMTC: 0 }]) });
    const { page, close } = await openPage(browser, viewOf('never'));
    try {
      assert.equal(await page.textContent('#maintenance-table td.due'), 'now');
      assert.equal(await page.textContent('#maintenance-table td.last'), 'never');
      assert.match(await page.textContent('#attention-items li'), /^due Gearbox oil due now: never maintained$/);
    } finally {
      await close();
    }
  });

  test('without a parameter file the page says calmly that there is no plan yet', async () => {
    dataDir('no-plan', { 'DURexp.xml': serviceExport });
    const { page, errors, close } = await openPage(browser, viewOf('no-plan'));
    try {
      assert.match(await page.textContent('#no-plan'), /^No maintenance plan yet: .*DURpar\.xml.*LastMTC="0"/);
      assert.match(await page.textContent('#attention-no-plan'), /^No maintenance plan yet/);
      assert.equal(await page.$('#maintenance .problem'), null);
      assert.equal(await page.$('#attention .problem'), null);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});

const startOf = (exportText) => Number(/<Started>(\d+)</.exec(exportText)[1]);

// The service's data block with the start and last consolidation given.
function blockOf(started, consolidated) {
  const block = readFileSync(path.join(dataRoot, 'service', '$DURtmp.bin'));
  block.writeInt32LE(started, 0);
  block.writeInt32LE(consolidated, 4);
  return block;
}

// -- The service's health from its files: a young set is on probation, not consolidated;
// a committed one says when it was; the export's age against the poll period.
describe('the service\'s health', () => {
  test('a young set polled just now: fresh, in probation, not yet consolidated', async () => {
    const exportText = exportBegun(0.5);
    const dir = dataDir('young', { 'DURexp.xml': exportText, 'DURrpl.xml': historyFile({}) });
    writeFileSync(path.join(dir, '$DURtmp.bin'), blockOf(startOf(exportText), startOf(exportText))); // as a young set's file has it
    const { page, close } = await openPage(browser, viewOf('young', '&poll=5'));
    try {
      const health = await page.$$eval('#health li', (lis) => lis.map((li) => [li.dataset.health, li.dataset.state]));
      assert.deepEqual(health, [['export', 'fresh'], ['data-set', 'probation'], ['exchange', 'none']]);
      assert.match(await page.textContent('#health [data-health="export"]'), /every 5 s/);
      assert.equal(await page.textContent('#consolidated dd'), 'not yet: the data set is in its two days of probation');
    } finally {
      await close();
    }
  });

  test('a committed set with an exchange, its export three polls old: stale, committed, recorded', async () => {
    const consolidated = now - 3 * DAY;
    const exportText = exportBegun(40).replace(/<Timestamp>\d+</, `<Timestamp>${now - 31}<`);
    const dir = dataDir('committed', {
      'DURexp.xml': exportText,
      'DURrpl.xml': historyFile({ cabinet: [{ component: 'IOB3', started: now - 40 * DAY, at: now - 38 * DAY, serial: '0000A001-12345678' }] }),
    });
    writeFileSync(path.join(dir, 'DURdat.bin'), blockOf(startOf(exportText), consolidated));
    const { page, close } = await openPage(browser, viewOf('committed', '&poll=10'));
    try {
      const health = await page.$$eval('#health li', (lis) => lis.map((li) => [li.dataset.health, li.dataset.state]));
      assert.deepEqual(health, [['export', 'stale'], ['data-set', 'committed'], ['exchange', 'recorded']]);
      const when = new Date(consolidated * 1000).toISOString().replace('T', ' ').slice(0, 19);
      assert.equal(await page.textContent('#consolidated dd'), when);
      assert.match(await page.textContent('#health [data-health="exchange"]'), /^recorded Last exchange: Cabinet: new IOB3 0000A001-12345678, at .*, 38 days ago\.$/);
    } finally {
      await close();
    }
  });
});

// -- Wear: per axis, the totals that grow with use a day since the set began, computed
// here from the export's text.
const WEAR_KEYS = ['MT', 'SBD', 'AR', 'MxT T01', 'MxT T02', 'MxT T03', 'MSG-A'];

function wearFromExport(text) {
  const number = (pattern) => Number((pattern.exec(text) || [])[1]);
  const days = (number(/<Timestamp>(\d+)</) - number(/<Started>(\d+)</)) / DAY;
  return [1, 2, 3, 4, 5, 6].map((n) => {
    const nn = String(n).padStart(2, '0');
    const axis = new RegExp(`<AXIS-${nn} [^>]*>`).exec(text)[0];
    const mxt = new RegExp(`<MxT-${nn} [^>]*>`).exec(text)[0];
    const messages = new RegExp(`<MSG-A${nn} [^>]*>`).exec(text)[0];
    const attribute = (element, name) => Number(new RegExp(` ${name}="([^"]*)"`).exec(element)[1]);
    const total = {
      MT: (attribute(axis, 'MT') + attribute(axis, 'MTms') / 1000) / 3600,
      SBD: attribute(axis, 'SBD'),
      AR: attribute(axis, 'AR'),
      'MxT T01': attribute(mxt, 'T01'), 'MxT T02': attribute(mxt, 'T02'), 'MxT T03': attribute(mxt, 'T03'),
      'MSG-A': [...messages.matchAll(/ M\d\d="(\d+)"/g)].reduce((sum, m) => sum + Number(m[1]), 0),
    };
    return { axis: n, perDay: Object.fromEntries(WEAR_KEYS.map((key) => [key, total[key] / days])) };
  });
}

// As the page shows a figure a day: whole from 100, one decimal from 10, else two.
function shown(value) {
  const digits = Math.abs(value) >= 100 ? 0 : Math.abs(value) >= 10 ? 1 : 2;
  return value.toLocaleString('en-US', { minimumFractionDigits: digits, maximumFractionDigits: digits });
}

describe('wear per axis', () => {
  // Ten days of a set: axes 2 and 5 ran exactly as long (the tie keeps axis order), axis 4
  // the most; its messages and AR say nothing about its rank.
  const worn = [
    [1, { MT: 200000, MTms: 0, SBD: '12.500', AR: 3 }, { T01: '4.250', T02: '1.000', T03: '0.500' }, { M01: 7 }],
    [2, { MT: 300000, MTms: 500, SBD: '30.000', AR: 0 }, { T01: '9.000', T02: '2.000', T03: '0.250' }, { M02: 1 }],
    [3, { MT: 100000, MTms: 0, SBD: '2.000', AR: 12 }, { T01: '1.000', T02: '8.000', T03: '0.125' }, {}],
    [4, { MT: 600000, MTms: 999, SBD: '1.000', AR: 1 }, { T01: '0.500', T02: '0.500', T03: '3.000' }, { M20: 40 }],
    [5, { MT: 300000, MTms: 500, SBD: '5.000', AR: 2 }, { T01: '2.000', T02: '1.500', T03: '0.750' }, {}],
    [6, { MT: 50000, MTms: 0, SBD: '0.000', AR: 0 }, { T01: '0.000', T02: '0.000', T03: '0.000' }, {}],
  ];

  test('ranks the axes by running time a day, as computed from the export, and marks the most of each figure', async () => {
    let text = exportBegun(10);
    for (const [n, attributes, mxt, messages] of worn) text = withAxis(text, n, { attributes, mxt, messages });
    dataDir('wear', { 'DURexp.xml': text });
    const expected = wearFromExport(text);
    const { page, close } = await openPage(browser, viewOf('wear', '&refresh=1'));
    try {
      const rows = await page.$$eval('#wear-table tbody tr', (trs) => trs.map((tr) => ({
        axis: Number(tr.dataset.axis),
        figures: Object.fromEntries([...tr.querySelectorAll('td[data-figure]')].map((td) => [td.dataset.figure, td.querySelector('.value').textContent])),
        top: [...tr.querySelectorAll('td.top')].map((td) => td.dataset.figure),
      })));
      const byMt = [...expected].sort((a, b) => b.perDay.MT - a.perDay.MT || a.axis - b.axis);
      assert.deepEqual(rows.map((row) => row.axis), byMt.map((axis) => axis.axis));
      assert.deepEqual(rows.map((row) => row.axis), [4, 2, 5, 1, 3, 6]);
      for (const row of rows) {
        const axis = expected.find((candidate) => candidate.axis === row.axis);
        assert.deepEqual(row.figures, Object.fromEntries(WEAR_KEYS.map((key) => [key, shown(axis.perDay[key])])), `axis ${row.axis}`);
      }
      for (const key of WEAR_KEYS) {
        const most = [...expected].sort((a, b) => b.perDay[key] - a.perDay[key] || a.axis - b.axis)[0].axis;
        assert.deepEqual(rows.filter((row) => row.top.includes(key)).map((row) => row.axis), [most], key);
      }
      // The weights and the absolute counters are not among the figures.
      const keys = await page.$$eval('#wear-table thead th', (ths) => ths.map((th) => th.textContent));
      assert.deepEqual(keys, ['Rank', 'Axis', ...WEAR_KEYS]);
      const meanings = await page.$$eval('#wear-key div', (divs) => divs.map((div) => [div.querySelector('dt').textContent, div.querySelector('dd').textContent]));
      assert.deepEqual(meanings.map(([key]) => key), WEAR_KEYS);
      assert.deepEqual(meanings[0], ['MT', 'time counter of the axis, its running time; hours a day']);

      // Refreshes of the same data keep the ranking as it stands.
      const table = await page.evaluateHandle(() => document.getElementById('wear-table'));
      const refreshes = Number(await page.getAttribute('body', 'data-refreshes'));
      await page.waitForFunction((n) => Number(document.body.dataset.refreshes) >= n + 2, refreshes, { timeout: 10000 });
      assert.ok(await page.evaluate((before) => before === document.getElementById('wear-table'), table));
    } finally {
      await close();
    }
  });

  test('a set younger than a minute shows no figure a day', async () => {
    dataDir('wear-young', { 'DURexp.xml': serviceExport.replace(/<Timestamp>\d+</, `<Timestamp>${serviceStarted + 20}<`) });
    const { page, close } = await openPage(browser, viewOf('wear-young'));
    try {
      assert.match(await page.textContent('#wear-too-young'), /began 20 s ago: figures a day follow once it is 60 s old/);
      assert.equal(await page.$('#wear-table'), null);
    } finally {
      await close();
    }
  });
});

test('the heat map\'s legend gives each shade\'s counts, and every cell has the shade of its count', async () => {
  let text = serviceExport.replace(/<MSG-R [^>]*>/, (element) => element.replace(/ M01="\d+"/, ' M01="37"').replace(/ M02="\d+"/, ' M02="8"'));
  text = withAxis(text, 3, { messages: { M05: 15, M06: 1, M07: 30 } });
  dataDir('heat', { 'DURexp.xml': text });
  const { page, close } = await openPage(browser, viewOf('heat'));
  try {
    const steps = await page.$$eval('#heatmap-legend li', (lis) => lis.map((li) => [Number(li.dataset.heat), li.textContent.trim()]));
    assert.match(await page.textContent('#heatmap-legend p'), /largest count, 37:/);
    // The steps cover every count from 0 to the largest once, in order.
    const ranges = steps.map(([level, label]) => {
      const [from, to = from] = label.split('–').map(Number);
      return { level, from, to };
    });
    assert.deepEqual(ranges[0], { level: 0, from: 0, to: 0 });
    for (let i = 1; i < ranges.length; i++) assert.equal(ranges[i].from, ranges[i - 1].to + 1, `step ${i}`);
    assert.equal(ranges[ranges.length - 1].to, 37);
    const cells = await page.$$eval('#heatmap tbody td', (tds) => tds.map((td) => [Number(td.textContent.replace(/,/g, '')), Number(td.dataset.heat)]));
    for (const [count, level] of cells) {
      const step = ranges.find((range) => range.from <= count && count <= range.to);
      assert.equal(level, step.level, `the count ${count}`);
    }
  } finally {
    await close();
  }
});

// -- Any width: no page scrolls sideways, no section hides a column behind a scrollbar, and
// every state and due date stands inside the screen.
const WIDTHS = [360, 768, 1280, 1920];

describe('the page at every width', () => {
  before(() => {
    let text = exportBegun(40);
    for (let n = 1; n <= 6; n++) {
      text = withAxis(text, n, { attributes: { MT: 500000 + n * 77777, SBD: `${n * 3}.250` }, mxt: { T01: `${n}.500` }, messages: { M03: n * 4, M11: 60 - n } });
    }
    dataDir('widths', {
      'DURexp.xml': text.replace(/<CabinetSerial>[^<]*</, '<CabinetSerial>00-30-52-55-44-01#0000A001-12345678-ANDALONGSERIALWITHOUTSPACES<'),
      'DURpar.xml': parameterFile([
        { Name: 'Gearbox oil, axes 1 to 3', RPT: 12, LastMTC: 0 },
        { Name: 'Brake test', RPT: 3, LastMTC: lastFor(3, 10 * DAY) },
        { Name: 'Zahnriemen-Spannungsprüfung-Handgelenkachsen-fünf-und-sechs', RPT: 6, LastMTC: lastFor(6, -20 * DAY) },
        { Name: 'Cooling fan filter', RPT: 6, LastMTC: lastFor(6, 120 * DAY) },
        { Name: 'Battery', RPT: 24, LastMTC: '' },
        { Name: 'Cable set', RPT: '', LastMTC: 0 },
      ]),
      'DURrpl.xml': historyFile({
        robot: [{ component: 'Robot', started: now - 400 * DAY, at: now - 398 * DAY, motSeconds: 90000, serial: '4711' }],
        cabinet: [{ component: 'Network Adapter', started: now - 250 * DAY, at: now - 248 * DAY, serial: '00-30-52-55-44-01' }],
      }),
    });
  });

  for (const width of WIDTHS) {
    test(`${width} px`, async () => {
      const { page, errors, close } = await openPage(browser, viewOf('widths'), { viewport: { width, height: 900 } });
      try {
        const layout = await page.evaluate(() => {
          const inside = (element, box) => {
            const rect = element.getBoundingClientRect();
            return rect.width > 0 && rect.left >= box.left - 0.5 && rect.right <= box.right + 0.5;
          };
          const screen = { left: 0, right: window.innerWidth };
          const outside = (selector) => [...document.querySelectorAll(selector)]
            .filter((element) => !inside(element, screen) || !inside(element, element.closest('section').getBoundingClientRect()))
            .map((element) => element.textContent);
          return {
            scrollWidth: document.documentElement.scrollWidth,
            innerWidth: window.innerWidth,
            sectionsScrolling: [...document.querySelectorAll('section')].filter((s) => s.scrollWidth > s.clientWidth + 1).map((s) => s.id),
            dueDates: document.querySelectorAll('#maintenance-table td.due, #attention-items .due').length,
            datesOutside: outside('#maintenance-table td.due .cell, #attention-items .due'),
            statesOutside: outside('#maintenance-table .badge, #attention-items .badge, #health .badge'),
            heatmaps: [...document.querySelectorAll('#heatmap, #heatmap-by-message')].filter((t) => t.offsetWidth > 0).length,
          };
        });
        assert.equal(layout.scrollWidth, layout.innerWidth, 'the page scrolls sideways');
        assert.deepEqual(layout.sectionsScrolling, [], 'a section scrolls sideways');
        assert.equal(layout.dueDates, 6 + 3);
        assert.deepEqual(layout.datesOutside, [], 'due dates outside the screen');
        assert.deepEqual(layout.statesOutside, [], 'states outside the screen');
        assert.equal(layout.heatmaps, 1);
        assert.deepEqual(errors, []);
        console.log(`[ screenshot ] ${await screenshot(page, `width-${width}`)}`);
      } finally {
        await close();
      }
    });
  }
});
