// The twenty message counters of the robot and of each axis as one heat map: the more
// messages, the hotter the cell, in proportion to the largest counter.

import { el } from './dom.js';
import { formatCount } from './format.js';

const LEVELS = 5;

function heatLevel(value, top) {
  if (!(value > 0) || !(top > 0)) return 0;
  return Math.max(1, Math.ceil((value / top) * LEVELS));
}

export function heatmapView(exportData) {
  const rows = [{ label: 'Robot', counters: exportData.robotMessages },
    ...exportData.axes.map((axis) => ({ label: `Axis ${axis.number}`, counters: axis.messages }))];
  const top = Math.max(0, ...rows.flatMap((row) => row.counters.map((x) => x ?? 0)));
  const header = el('tr', {}, el('th', {}, ''),
    Array.from({ length: 20 }, (_, i) => el('th', { scope: 'col' }, `M${String(i + 1).padStart(2, '0')}`)));
  return el('table', { className: 'heatmap', id: 'heatmap' },
    el('thead', {}, header),
    el('tbody', {}, rows.map((row) => el('tr', {},
      el('th', { scope: 'row' }, row.label),
      row.counters.map((value) => el('td', { dataset: { heat: String(heatLevel(value, top)) } },
        formatCount(value)))))));
}
