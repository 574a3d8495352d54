// The axes ranked by how fast they wear, with the export's names as column keys and what
// each one means beside it.

import { el, labelCells } from './dom.js';
import { formatAge, formatRate, formatTime } from './format.js';
import { SHORTEST_SPAN, WEAR_FIGURES, wearPerDay } from './wear.js';

function key() {
  return el('dl', { className: 'key', id: 'wear-key' }, WEAR_FIGURES.map((figure) => el('div', {},
    el('dt', {}, figure.key), el('dd', {}, `${figure.meaning}; ${figure.unit}`))));
}

export function wearView(exportData) {
  const wear = wearPerDay(exportData);
  if (wear.tooYoung !== undefined) {
    return el('p', { className: 'summary', id: 'wear-too-young' },
      `The data set began ${formatAge(wear.tooYoung)} ago: figures a day follow once it is ${formatAge(SHORTEST_SPAN)} old.`);
  }
  const table = el('table', { className: 'wear stack-wide', id: 'wear-table' },
    el('thead', {}, el('tr', {}, el('th', { scope: 'col' }, 'Rank'), el('th', { scope: 'col' }, 'Axis'),
      WEAR_FIGURES.map((figure) => el('th', { scope: 'col', title: `${figure.meaning}; ${figure.unit}` }, figure.key)))),
    el('tbody', {}, wear.rows.map((row, i) => el('tr', { dataset: { axis: String(row.axis) } },
      el('td', { className: 'rank' }, String(i + 1)),
      el('th', { scope: 'row' }, `Axis ${row.axis}`),
      WEAR_FIGURES.map((figure) => {
        const top = wear.top[figure.key] === row.axis;
        return el('td', { className: top ? 'number top' : 'number', dataset: { figure: figure.key } },
          el('span', { className: 'value' }, formatRate(row.figures[figure.key])),
          top ? el('span', { className: 'most', title: 'the most of the axes' }, ' ▲') : null);
      })))));
  return [
    el('p', { className: 'summary', id: 'wear-span' },
      `Each total a day since the data set began, ${formatAge(wear.days * 86400)} before the export `
      + `(${formatTime(exportData.started)}); the axes ranked by MT a day, the most in each column marked.`
      + (wear.days < 1 ? ' In the set\'s first day these are projections.' : '')),
    labelCells(table),
    key(),
    el('p', { className: 'note' }, 'Not ranked: the weights (MRS-T, MRA-T, MTq-T), the means and peaks, the absolute '
      + 'counters (SRVOT, SRVCT) and the gear and bearing values. Their size says nothing about how fast an axis wears; '
      + 'they are all in the table below.'),
  ];
}
