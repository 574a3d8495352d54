// Who the data belong to, since when, and how fresh the export is.

import { el } from './dom.js';
import { formatAge, formatTime } from './format.js';

function row(label, value, properties = {}) {
  return el('div', { className: 'fact', ...properties }, el('dt', {}, label), el('dd', {}, value));
}

function consolidatedText(consolidated) {
  if (consolidated === undefined) return 'not known (the data files cannot be read here)';
  if (consolidated === 0) return 'not yet: the data set is in its first two days';
  return formatTime(consolidated);
}

function ageText(age, staleAfter) {
  if (age < -5) return `written ${formatAge(age)} ahead of this browser's clock`;
  const text = `written ${formatAge(Math.max(age, 0))} ago`;
  return age > staleAfter ? `${text}: stale, the service has not rewritten it for more than ${formatAge(staleAfter)}` : text;
}

export function identityView(exportData, consolidated, now, staleAfter) {
  const age = now - exportData.timestamp;
  const stale = age > staleAfter;
  return el('dl', { className: 'facts' },
    row('Robot serial', exportData.robotSerial || '(not known yet)', { id: 'robot-serial' }),
    row('Cabinet', exportData.cabinetSerial || '(not known yet)', { id: 'cabinet-serial' }),
    row('Data set began', formatTime(exportData.started), { id: 'started' }),
    row('Last consolidated', consolidatedText(consolidated), { id: 'consolidated' }),
    row('Export', [formatTime(exportData.timestamp), ', ', el('span', { className: 'age' }, ageText(age, staleAfter))],
      { id: 'export-age', dataset: { stale: String(stale) }, className: stale ? 'fact stale' : 'fact' }),
    row('Format version', exportData.version, { id: 'version' }));
}
