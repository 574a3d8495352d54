// What needs attention first: every maintenance item that is due or upcoming, soonest
// first, then what the files say about the service. Each line leads with its one word of
// state, the word the rest of the page and the metrics use.

import { el } from './dom.js';
import { formatAge, formatCount, formatDueDate } from './format.js';
import { itemsNeedingAttention } from './maintenance.js';
import { dueText } from './maintenance-view.js';

const DAY = 86400;

function whenText(item, now) {
  if (item.state === 'due') {
    if (dueText(item) === 'now') return ['due ', el('span', { className: 'due' }, 'now'), ': never maintained'];
    return ['due since ', el('span', { className: 'due' }, formatDueDate(item.due)), ` (${formatAge(now - item.due)} ago)`];
  }
  const days = Math.ceil((item.due - now) / DAY);
  return ['due on ', el('span', { className: 'due' }, formatDueDate(item.due)),
    `, in ${formatCount(days)} day${days === 1 ? '' : 's'}`, item.reminderToday ? '; a reminder goes out today' : ''];
}

function itemLine(item, now) {
  return el('li', { dataset: { state: item.state, index: String(item.index) } },
    el('span', { className: 'badge' }, item.state), ' ',
    el('span', { className: 'name' }, item.name || '(no name)'), ' ', el('span', { className: 'when' }, whenText(item, now)));
}

// What the plan says when no item needs attention.
function quietPlanText(items) {
  const scheduled = items.filter((item) => item.state === 'scheduled').sort((a, b) => a.due - b.due);
  if (!scheduled.length) return 'Nothing due or upcoming: no item has a due date.';
  const count = `${scheduled.length} item${scheduled.length === 1 ? '' : 's'} scheduled`;
  return `Nothing due or upcoming: ${count}, the next on ${formatDueDate(scheduled[0].due)}.`;
}

function planPart(plan, now) {
  if (plan.missing) return el('p', { className: 'calm', id: 'attention-no-plan' }, 'No maintenance plan yet: nothing can fall due (see Maintenance).');
  if (plan.problem) return el('p', { className: 'problem' }, 'The maintenance plan cannot be used: see Maintenance.');
  const needing = itemsNeedingAttention(plan.items);
  const uncounted = plan.items.filter((item) => item.due === undefined).length;
  return [
    needing.length
      ? el('ul', { className: 'attention-items', id: 'attention-items' }, needing.map((item) => itemLine(item, now)))
      : el('p', { className: 'summary', id: 'attention-quiet' }, quietPlanText(plan.items)),
    uncounted ? el('p', { className: 'note' }, `${uncounted} item${uncounted === 1 ? ' has' : 's have'} no due date: see Maintenance.`) : null,
  ];
}

export function attentionView(plan, findings, now) {
  return [
    el('h3', {}, 'Maintenance'),
    planPart(plan, now),
    el('h3', {}, 'Service'),
    el('ul', { className: 'health', id: 'health' }, findings.map((finding) => el('li', { dataset: { health: finding.key, state: finding.state } },
      el('span', { className: 'badge' }, finding.state), ' ', el('span', { className: 'text' }, finding.text)))),
  ];
}
