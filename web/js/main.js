// Reads the export, the exchange history and the parameter file every few seconds and shows
// them, what needs attention first. A section is rebuilt only when what it shows has
// changed, in one swap.

import { readXmlFile } from './read-file.js';
import { readExport } from './export-file.js';
import { readConsolidated } from './data-block.js';
import { readHistory, repairEntryNames } from './history-file.js';
import { readMaintenance } from './maintenance.js';
import { el, problemBox, replaceBody } from './dom.js';
import { identityView } from './identity-view.js';
import { axesView, robotView } from './counters-view.js';
import { wearView } from './wear-view.js';
import { heatmapView } from './heatmap-view.js';
import { timelineView } from './timeline-view.js';
import { maintenanceView, noPlanView } from './maintenance-view.js';
import { attentionView } from './attention-view.js';
import { serviceHealth } from './service-health.js';
import { formatTime } from './format.js';

const query = new URLSearchParams(location.search);
const dataValue = query.get('data') || './';
const base = dataFolder(dataValue);
const refreshSeconds = Math.max(1, Number(query.get('refresh')) || 5);
// The service's poll period (its setting DBUpdateTime, 10 s unless changed): the export is
// stale once three polls are missing, or after stale= seconds.
const pollSeconds = Math.max(1, Number(query.get('poll')) || 10);
const staleAfter = Math.max(1, Number(query.get('stale')) || 3 * pollSeconds);

const FILES = {
  export: { name: 'DURexp.xml', label: 'The export file DURexp.xml',
    ifMissing: 'the service writes it after every complete poll: is it running, and is this its data directory?' },
  history: { name: 'DURrpl.xml', label: 'The exchange history DURrpl.xml',
    ifMissing: 'the service records exchanges only into a history that exists (copy DURrpl.xml.example here)' },
  parameters: { name: 'DURpar.xml', label: 'The parameter file DURpar.xml' },
};
const SECTIONS = ['attention', 'maintenance', 'identity', 'robot', 'wear', 'axes', 'messages', 'history'];

// The folder the data files are read from: data= resolved against this page, on this
// page's own server only. What the page shows carries its authority, so a folder of another
// server (another host, port or scheme), a scheme fetch does not read (javascript:, data:)
// or a URL with credentials gives null, and nothing is read.
function dataFolder(value) {
  let url;
  try {
    url = new URL(value, location.href);
  } catch {
    return null;
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') return null;
  if (url.origin !== location.origin || url.username || url.password) return null;
  if (!url.pathname.endsWith('/')) url.pathname += '/';
  return url;
}

function showRefusedFolder(value) {
  const shown = value.length > 200 ? `${value.slice(0, 200)}…` : value;
  const message = `The data= parameter must name a folder on this server (${location.origin}), `
    + `a path such as /DUR/Data/: "${shown}" does not, so nothing was read.`;
  document.getElementById('refreshed').textContent = 'Nothing was read: the data= parameter names no folder on this server.';
  replaceBody('attention', el('p', { className: 'problem', role: 'alert', id: 'data-refused' }, message));
  for (const id of SECTIONS.slice(1)) replaceBody(id, el('p', { className: 'summary' }, 'Nothing read.'));
}

// The reason a file could not be shown, with what to do about a missing one.
function problemOf(file, result) {
  return result.missing && file.ifMissing ? `${result.problem}; ${file.ifMissing}` : result.problem;
}

// What each section shows now, to rebuild it only when that changes.
const shown = new Map();
let lastGoodExport = null;

function showIfChanged(sectionId, key, build) {
  if (shown.get(sectionId) === key) return;
  shown.set(sectionId, key);
  replaceBody(sectionId, build());
}

function preservingScroll(update) {
  const timeline = document.getElementById('timeline');
  const timelineScroll = timeline ? timeline.scrollTop : 0;
  const { scrollX, scrollY } = window;
  update();
  const newTimeline = document.getElementById('timeline');
  if (newTimeline && timelineScroll) newTimeline.scrollTop = timelineScroll;
  // Reading the position lays the page out; at the top there is nothing to keep.
  if ((scrollX || scrollY) && (window.scrollX !== scrollX || window.scrollY !== scrollY)) window.scrollTo(scrollX, scrollY);
}

async function readExportFile() {
  const file = await readXmlFile(new URL(FILES.export.name, base));
  if (file.problem) return file;
  const read = readExport(file.document);
  return read.problem ? read : { ...read, text: file.text };
}

async function readHistoryFile() {
  const file = await readXmlFile(new URL(FILES.history.name, base), repairEntryNames);
  if (file.problem) return file;
  const read = readHistory(file.document);
  return read.problem ? read : { ...read, text: file.text };
}

// Gives { items, text }, { missing } or { problem }.
async function readPlan(started, now) {
  const file = await readXmlFile(new URL(FILES.parameters.name, base));
  if (file.missing) return { missing: true };
  if (file.problem) return { problem: file.problem };
  const read = readMaintenance(file, started, now);
  return read.problem ? read : { ...read, text: file.text };
}

// A read that fails while the service rewrites the file keeps the last good data on
// screen, with the reason beside it.
function exportSections(result, data, block, now) {
  const note = result.problem ? problemBox(FILES.export.label, problemOf(FILES.export, result)) : null;
  if (!data) {
    for (const id of ['identity', 'robot', 'wear', 'axes', 'messages']) {
      showIfChanged(id, `problem:${result.problem}`, () => (id === 'identity' ? note
        : el('p', { className: 'summary' }, 'Nothing to show until the export file can be read.')));
    }
    return;
  }
  const stale = now - data.timestamp > staleAfter;
  showIfChanged('identity', `${data.timestamp}|${block.consolidated}|${block.young}|${Math.floor(now / 5)}|${stale}|${result.problem}`,
    () => [note, identityView(data, block, now, staleAfter)]);
  const dataKey = lastGoodExport.text;
  showIfChanged('robot', dataKey, () => robotView(data));
  showIfChanged('wear', dataKey, () => wearView(data));
  showIfChanged('axes', dataKey, () => axesView(data));
  showIfChanged('messages', dataKey, () => heatmapView(data));
}

function historySection(result) {
  showIfChanged('history', result.problem ? `problem:${result.problem}` : result.text, () => {
    if (result.problem) return problemBox(FILES.history.label, problemOf(FILES.history, result));
    const begin = performance.now();
    const view = timelineView(result.entries);
    document.body.dataset.historyRenderMs = (performance.now() - begin).toFixed(1);
    return view;
  });
}

function planKey(plan) {
  if (plan.missing) return 'missing';
  if (plan.problem) return `problem:${plan.problem}`;
  return `${plan.text}|${plan.items.map((item) => `${item.state}${item.reminderToday}${item.due}`).join()}`;
}

function maintenanceSection(plan) {
  showIfChanged('maintenance', planKey(plan), () => {
    if (plan.missing) return noPlanView(base.href);
    if (plan.problem) return problemBox(FILES.parameters.label, plan.problem);
    return maintenanceView(plan.items);
  });
}

function attentionSection(plan, health, now) {
  const key = `${planKey(plan)}|${Math.floor(now / 60)}|${health.map((finding) => `${finding.state}:${finding.text}`).join('|')}`;
  showIfChanged('attention', key, () => attentionView(plan, health, now));
}

async function refresh() {
  const begin = performance.now();
  const now = Math.floor(Date.now() / 1000);
  const [exportResult, historyResult] = await Promise.all([readExportFile(), readHistoryFile()]);
  if (exportResult.exportData) lastGoodExport = exportResult;
  const data = exportResult.exportData || (lastGoodExport && lastGoodExport.exportData);
  const [block, plan] = await Promise.all([
    data ? readConsolidated(base, data.started) : {}, readPlan(data ? data.started : 0, now)]);
  const health = serviceHealth({
    exportData: data, exportProblem: `${FILES.export.label} ${problemOf(FILES.export, exportResult)}`, block,
    history: historyResult, now, timing: { pollSeconds, staleAfter },
  });
  preservingScroll(() => {
    attentionSection(plan, health, now);
    maintenanceSection(plan);
    exportSections(exportResult, data, block, now);
    historySection(historyResult);
  });
  document.getElementById('refreshed').textContent =
    `Read from ${base.href} at ${formatTime(now)}; refreshed every ${refreshSeconds} s.`;
  // How long the page takes to read and show everything, for anyone measuring it.
  document.body.dataset.refreshMs = (performance.now() - begin).toFixed(1);
  document.body.dataset.shownAtMs = performance.now().toFixed(1);
  document.body.dataset.refreshes = String(Number(document.body.dataset.refreshes || 0) + 1);
}

async function refreshForever() {
  try {
    await refresh();
  } catch (error) {
    // The readers report their own problems; this catches only a fault of the page itself.
    document.getElementById('refreshed').textContent = `The page could not refresh: ${error.message}`;
  }
  setTimeout(refreshForever, refreshSeconds * 1000);
}

if (base) refreshForever(); else showRefusedFolder(dataValue);
