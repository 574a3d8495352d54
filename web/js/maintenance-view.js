// The maintenance items with their due dates and states.

import { el } from './dom.js';
import { formatDueDate, formatTime } from './format.js';

const STATE_TEXT = {
  due: 'due', warning: 'warning', 'not-due': 'not due', skipped: 'no reminder', invalid: 'cannot be computed',
  unknown: 'not known yet',
};

function lastText(item) {
  if (item.fromStart) return `not recorded; counted from the data set's start, ${formatTime(item.last)}`;
  return item.last === undefined ? item.lastText || '–' : formatTime(item.last);
}

export function maintenanceView(items) {
  if (!items.length) return el('p', { className: 'summary' }, 'The parameter file lists no maintenance items.');
  return el('table', { className: 'maintenance', id: 'maintenance-table' },
    el('thead', {}, el('tr', {}, ['Item', 'Every', 'Last maintenance', 'Due', 'State'].map((h) => el('th', {}, h)))),
    el('tbody', {}, items.map((item) => el('tr', { dataset: { state: item.state } },
      el('td', { className: 'name' }, item.name || '(no name)'),
      el('td', {}, item.months === undefined ? item.rptText || '–' : `${item.months} month${item.months === 1 ? '' : 's'}`),
      el('td', {}, lastText(item)),
      el('td', { className: 'due' }, item.due === undefined ? '–' : formatDueDate(item.due)),
      el('td', { className: 'state' }, el('span', { className: 'badge' }, STATE_TEXT[item.state]),
        item.note ? el('span', { className: 'note' }, ` ${item.note}`) : null,
        item.reminderToday && item.state === 'warning' ? el('span', { className: 'note' }, ' (a reminder goes out today)') : null)))));
}
