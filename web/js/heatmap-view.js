// The twenty message counters of the robot and of each axis as one heat map: the more
// messages, the darker the cell, in steps of a fifth of the largest counter, with a legend
// that gives each step's counts. A wide screen shows a row per robot and axis; a narrow one
// the same cells turned, a row per message.

import { el } from './dom.js';
import { formatCount } from './format.js';

const LEVELS = 5;
const MESSAGES = 20;
const messageName = (i) => `M${String(i + 1).padStart(2, '0')}`;

function heatLevel(value, top) {
  if (!(value > 0) || !(top > 0)) return 0;
  return Math.max(1, Math.ceil((value / top) * LEVELS));
}

function cell(value, top) {
  return el('td', { dataset: { heat: String(heatLevel(value, top)) } }, formatCount(value));
}

function byRow(rows, top) {
  return el('table', { className: 'heatmap', id: 'heatmap' },
    el('thead', {}, el('tr', {}, el('td', {}), Array.from({ length: MESSAGES }, (_, i) => el('th', { scope: 'col' }, messageName(i))))),
    el('tbody', {}, rows.map((row) => el('tr', {},
      el('th', { scope: 'row' }, row.label), row.counters.map((value) => cell(value, top))))));
}

function byMessage(rows, top) {
  return el('table', { className: 'heatmap turned', id: 'heatmap-by-message' },
    el('thead', {}, el('tr', {}, el('td', {}), rows.map((row) => el('th', { scope: 'col', title: row.label }, row.short)))),
    el('tbody', {}, Array.from({ length: MESSAGES }, (_, i) => el('tr', {},
      el('th', { scope: 'row' }, messageName(i)), rows.map((row) => cell(row.counters[i], top))))));
}

// The counts each shade stands for: a step holds the counts above the step below it, up to
// its share of the largest counter.
function legend(top) {
  const steps = [el('li', { dataset: { heat: '0' } }, el('span', { className: 'swatch' }), ' 0')];
  for (let level = 1; level <= LEVELS && top > 0; level++) {
    const from = Math.floor(((level - 1) * top) / LEVELS) + 1;
    const to = Math.floor((level * top) / LEVELS);
    if (from > to) continue;
    steps.push(el('li', { dataset: { heat: String(level) } }, el('span', { className: 'swatch' }),
      ` ${from === to ? formatCount(to) : `${formatCount(from)}–${formatCount(to)}`}`));
  }
  return el('div', { className: 'legend', id: 'heatmap-legend' },
    el('p', {}, 'Each cell: how many times the robot or the axis reported that message in this data set. '
      + `Shade by the largest count, ${formatCount(top)}:`),
    el('ul', {}, steps));
}

export function heatmapView(exportData) {
  const rows = [{ label: 'Robot', short: 'Robot', counters: exportData.robotMessages },
    ...exportData.axes.map((axis) => ({ label: `Axis ${axis.number}`, short: `A${axis.number}`, counters: axis.messages }))];
  const top = Math.max(0, ...rows.flatMap((row) => row.counters.map((x) => x ?? 0)));
  return [legend(top), byRow(rows, top), byMessage(rows, top)];
}
