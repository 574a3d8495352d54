// The maintenance items with their states and due dates, in the order of the parameter
// file. The state and the due date come right after the name, so that they stay in view
// however narrow the screen.

import { el, labelCells } from './dom.js';
import { formatDueDate, formatTime } from './format.js';

export const STATE_TEXT = {
  due: 'due', upcoming: 'upcoming', scheduled: 'scheduled', skipped: 'no reminder', invalid: 'cannot be computed',
  unknown: 'not known yet',
};

// "now" for an item never maintained that is due: a date in 1970 says nothing.
export function dueText(item) {
  if (item.due === undefined) return '–';
  return item.never && item.state === 'due' ? 'now' : formatDueDate(item.due);
}

function lastText(item) {
  if (item.fromStart) return `not recorded; counted from the data set's start, ${formatTime(item.last)}`;
  if (item.never) return 'never';
  return item.last === undefined ? item.lastText || '–' : formatTime(item.last);
}

function intervalText(item) {
  if (item.months === undefined) return item.rptText || '–';
  return `${item.months} month${item.months === 1 ? '' : 's'}`;
}

function stateCell(item) {
  return el('td', { className: 'state' }, el('span', { className: 'badge' }, STATE_TEXT[item.state]),
    item.note ? el('span', { className: 'note' }, ` ${item.note}`) : null,
    item.reminderToday && item.state === 'upcoming' ? el('span', { className: 'note' }, ' (a reminder goes out today)') : null);
}

export function maintenanceView(items) {
  if (!items.length) return el('p', { className: 'summary' }, 'The parameter file lists no maintenance items.');
  const table = el('table', { className: 'maintenance stack-narrow', id: 'maintenance-table' },
    el('thead', {}, el('tr', {}, ['Item', 'State', 'Due', 'Every', 'Last maintenance'].map((h) => el('th', { scope: 'col' }, h)))),
    el('tbody', {}, items.map((item) => el('tr', { dataset: { state: item.state, index: String(item.index) } },
      el('th', { scope: 'row', className: 'name' }, item.name || '(no name)'),
      stateCell(item),
      el('td', { className: 'due' }, dueText(item)),
      el('td', {}, intervalText(item)),
      el('td', { className: 'last' }, lastText(item))))));
  return labelCells(table);
}

// The parameter file is not there: a fresh installation, not a fault.
export function noPlanView(dataFolder) {
  return el('p', { className: 'calm', id: 'no-plan' },
    'No maintenance plan yet: the data directory has no parameter file DURpar.xml. Put one there ',
    `(${dataFolder}DURpar.xml, one element <Maintenance Name="…" RPT="months" LastMTC="seconds since 1970"/> `,
    'per item below its root element; LastMTC="0" for an item never maintained) and its due dates show here ',
    'at the next refresh.');
}
