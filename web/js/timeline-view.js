// The exchange history as a timeline, newest entry first.

import { el } from './dom.js';
import { formatCount, formatHours, formatTime } from './format.js';

// Beyond this many entries only those in view are laid out.
const LONG_HISTORY = 200;

function summary(entries) {
  const counts = new Map();
  for (const entry of entries) counts.set(entry.component, (counts.get(entry.component) || 0) + 1);
  const parts = [...counts].map(([component, count]) => `${formatCount(count)} ${component}`);
  return `${formatCount(entries.length)} exchange${entries.length === 1 ? '' : 's'} recorded` +
    (parts.length ? `: ${parts.join(', ')}` : '');
}

function span(className, text) {
  const element = document.createElement('span');
  element.className = className;
  element.textContent = text;
  return element;
}

// Built by hand rather than through el(): a history may hold many thousands of entries.
function entryItem(entry) {
  const item = document.createElement('li');
  item.className = 'entry';
  item.dataset.component = entry.component;
  const time = document.createElement('time');
  time.textContent = entry.date === null ? 'date unknown' : formatTime(entry.date);
  const details = `data set of ${formatTime(entry.dataSetStarted)}` +
    (entry.motMs === null ? '' : `, time counter ${formatHours(entry.motMs / 1000)}`) +
    (entry.name ? `, ${entry.name}` : '');
  item.append(time, span('component', `${entry.section}: new ${entry.component}`), span('serial', entry.serial),
    span('details', details));
  return item;
}

export function timelineView(entries) {
  const list = el('ol', { className: entries.length > LONG_HISTORY ? 'timeline long' : 'timeline', id: 'timeline' });
  const fragment = document.createDocumentFragment();
  for (let i = entries.length - 1; i >= 0; i--) fragment.append(entryItem(entries[i]));
  list.append(fragment);
  return [el('p', { className: 'summary', id: 'history-summary' }, summary(entries)), entries.length ? list : null];
}
