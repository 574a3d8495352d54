// Numbers, times and ages for people, in the browser's locale.

const counts = new Intl.NumberFormat(undefined, { maximumFractionDigits: 0 });
// A formatter costs far more to make than to use: one per number of decimals.
const decimalFormats = new Map();
function decimals(digits) {
  if (!decimalFormats.has(digits)) {
    decimalFormats.set(digits, new Intl.NumberFormat(undefined, { minimumFractionDigits: digits, maximumFractionDigits: digits }));
  }
  return decimalFormats.get(digits);
}
const MONTHS = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August',
  'September', 'October', 'November', 'December'];

export function formatCount(value) {
  return value === null || value === undefined || Number.isNaN(value) ? '–' : counts.format(value);
}

export function formatDecimal(value, digits) {
  return value === null || value === undefined || Number.isNaN(value) ? '–' : decimals(digits).format(value);
}

// A figure per day: whole from 100, one decimal from 10, else two.
export function rateDigits(value) {
  const magnitude = Math.abs(value);
  return magnitude >= 100 ? 0 : magnitude >= 10 ? 1 : 2;
}

export function formatRate(value) {
  if (value === null || value === undefined || !Number.isFinite(value)) return '–';
  return decimals(rateDigits(value)).format(value);
}

export function formatHours(seconds) {
  if (seconds === null || Number.isNaN(seconds)) return '–';
  const hours = seconds / 3600;
  return `${decimals(hours < 10 ? 2 : 1).format(hours)} h`;
}

const pad = (n) => String(n).padStart(2, '0');

// Local date and time, to the second: 2026-06-01 10:00:12.
export function formatTime(seconds) {
  if (!seconds) return '–';
  const d = new Date(seconds * 1000);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`;
}

// A due date as the reminders write it: July 15, 2006.
export function formatDueDate(seconds) {
  const d = new Date(seconds * 1000);
  return `${MONTHS[d.getMonth()]} ${pad(d.getDate())}, ${d.getFullYear()}`;
}

export function formatAge(seconds) {
  const s = Math.abs(Math.round(seconds));
  if (s < 120) return `${s} s`;
  if (s < 7200) return `${Math.floor(s / 60)} min`;
  if (s < 172800) return `${Math.floor(s / 3600)} h ${Math.floor((s % 3600) / 60)} min`;
  return `${counts.format(Math.floor(s / 86400))} days`;
}
