// The maintenance items of the parameter file with their due dates and states, computed as
// the service computes them for its reminders and its metrics, within the bounds it reads
// the file by.
//
// The states are the words of the metrics label voroziver_maintenance_state{state=...}:
//   scheduled  more than six weeks before the due time
//   upcoming   within the six weeks before it; the service's reminder (message key
//              NextMaintenance) goes out on the day that begins exactly 6, 5, 4, 3, 2 and 1
//              weeks before the due time
//   due        from the due time on; the reminder goes out at every daily check
// and, for items the service posts no reminder for: skipped (no interval, or a name over
// the bound), invalid (an interval or last maintenance that is no number), unknown
// (counted from the data set's start, which is not known yet).

const WEEK = 604800;
const DAY = 86400;
const UPCOMING_WEEKS = 6;

// The bounds the service reads the file within.
export const LARGEST_FILE = 1 << 20;
export const MOST_ITEMS = 256;
export const LONGEST_NAME = 256;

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
  for (let k = 1; k <= UPCOMING_WEEKS; k++) {
    const start = due - k * WEEK;
    if (start <= now && now < start + DAY) return true;
  }
  return false;
}

export function maintenanceState(now, due) {
  if (now >= due) return 'due';
  if (due - now <= UPCOMING_WEEKS * WEEK) return 'upcoming';
  return 'scheduled';
}

// The length of a name in the bytes of the file, as the service counts it.
function byteLength(name, encoding) {
  return /^utf-?8$/i.test(encoding) ? new TextEncoder().encode(name).length : name.length;
}

function lastMaintenance(item, lastText, started) {
  if (lastText.trim() === '') {
    if (!started) return { state: 'unknown', note: 'counted from the start of the data set, which is not known yet' };
    return { last: started, fromStart: true };
  }
  const last = scanUnsigned(lastText);
  if (last === null) return { state: 'invalid', note: `the last maintenance LastMTC="${lastText}" is not a time in seconds` };
  return { last };
}

function describeItem(element, index, started, now, encoding) {
  const name = element.getAttribute('Name') || '';
  const rptText = element.getAttribute('RPT') || '';
  const lastText = element.getAttribute('LastMTC') || '';
  // LastMTC="0", the start of 1970: the item was never maintained.
  const item = { index, name, rptText, lastText, never: scanUnsigned(lastText) === 0 };
  if (byteLength(name, encoding) > LONGEST_NAME) {
    return { ...item, state: 'skipped', note: `the name is longer than ${LONGEST_NAME} bytes: the service skips this item` };
  }
  if (rptText.trim() === '') {
    return { ...item, state: 'skipped', note: 'no interval (RPT): the service skips this item' };
  }
  const months = scanUnsigned(rptText);
  if (months === null) {
    return { ...item, state: 'invalid', note: `the interval RPT="${rptText}" is not a number of months` };
  }
  const last = lastMaintenance(item, lastText, started);
  if (last.state) return { ...item, months, ...last };
  const due = addMonths(last.last, months);
  return { ...item, months, ...last, due, state: maintenanceState(now, due), reminderToday: isReminderDue(now, due) };
}

// Gives { items } or { problem } for a parameter file read as { document, size, encoding };
// started is the data set's start (0 when unknown).
export function readMaintenance({ document, size, encoding }, started, now) {
  if (size > LARGEST_FILE) {
    return { problem: `is larger than 1 MiB (${size} bytes): the service does not read it, so no reminder comes from it` };
  }
  const elements = [...document.documentElement.children].filter((element) => element.nodeName === 'Maintenance');
  if (elements.length > MOST_ITEMS) {
    return { problem: `has ${elements.length} maintenance items, more than ${MOST_ITEMS}: the service uses none of them` };
  }
  return { items: elements.map((element, index) => describeItem(element, index, started, now, encoding)) };
}

// The items that need attention, soonest due first: those due and those upcoming.
export function itemsNeedingAttention(items) {
  return items.filter((item) => item.state === 'due' || item.state === 'upcoming')
    .sort((a, b) => a.due - b.due || a.index - b.index);
}
