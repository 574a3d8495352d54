// The maintenance items of the parameter file with their due dates and states, computed as
// the service computes them for its reminders.

const WEEK = 604800;
const DAY = 86400;
const WARNING_WEEKS = 6;

// Reads an unsigned decimal the way the service's scanning does: white space, then digits;
// whatever follows the digits is ignored. null when the text does not begin with a number.
export function scanUnsigned(text) {
  const match = /^\s*(\d+)/.exec(text);
  return match ? Number(match[1]) : null;
}

// Calendar months after t in the browser's local time; a day past the end of the new
// month rolls over into the next (31 January plus one month is 3 March).
export function addMonths(seconds, months) {
  const date = new Date(seconds * 1000);
  date.setMonth(date.getMonth() + months);
  return Math.floor(date.getTime() / 1000);
}

// True at a check on which the service posts a reminder: from the due time on, and within
// the 24 hours that begin exactly one to six weeks before it.
export function isReminderDue(now, due) {
  if (now >= due) return true;
  for (let k = 1; k <= WARNING_WEEKS; k++) {
    const start = due - k * WEEK;
    if (start <= now && now < start + DAY) return true;
  }
  return false;
}

// 'due' from the due time on, 'warning' in the six weeks before it, else 'not-due'.
export function maintenanceState(now, due) {
  if (now >= due) return 'due';
  if (now >= due - WARNING_WEEKS * WEEK) return 'warning';
  return 'not-due';
}

function describeItem(element, started, now) {
  const name = element.getAttribute('Name') || '';
  const rptText = element.getAttribute('RPT') || '';
  const lastText = element.getAttribute('LastMTC') || '';
  const item = { name, rptText, lastText };
  if (rptText.trim() === '') {
    return { ...item, state: 'skipped', note: 'no interval (RPT): the service skips this item' };
  }
  const months = scanUnsigned(rptText);
  if (months === null) {
    return { ...item, state: 'invalid', note: `the interval RPT="${rptText}" is not a number of months` };
  }
  let last;
  if (lastText.trim() === '') {
    if (!started) {
      return { ...item, months, state: 'unknown', note: 'counted from the start of the data set, which is not known yet' };
    }
    last = started;
    item.fromStart = true;
  } else {
    last = scanUnsigned(lastText);
    if (last === null) {
      return { ...item, months, state: 'invalid', note: `the last maintenance LastMTC="${lastText}" is not a time in seconds` };
    }
  }
  const due = addMonths(last, months);
  return { ...item, months, last, due, state: maintenanceState(now, due), reminderToday: isReminderDue(now, due) };
}

// Gives { items } or { problem }; started is the data set's start (0 when unknown).
export function readMaintenance(document, started, now) {
  const root = document.documentElement;
  const items = [];
  for (const element of root.children) {
    if (element.nodeName === 'Maintenance') items.push(describeItem(element, started, now));
  }
  return { items };
}
