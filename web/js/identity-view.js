// Who the data belong to, since when, and how fresh the export is.

import { el } from './dom.js';
import { formatAge, formatTime } from './format.js';

function row(label, value, properties = {}) {
  return el('div', { className: 'fact', ...properties }, el('dt', {}, label), el('dd', {}, value));
}

// A young set has not been consolidated, whatever its file holds: the service notes its
// start there until the set is committed.
function consolidatedText(block) {
  if (block.consolidated === undefined) return 'not known (the data files cannot be read here)';
  if (block.young) return 'not yet: the data set is in its two days of probation';
  if (block.consolidated === 0) return 'not yet';
  return formatTime(block.consolidated);
}

function ageText(age, staleAfter) {
  if (age < -5) return `written ${formatAge(age)} ahead of this browser's clock`;
  const text = `written ${formatAge(Math.max(age, 0))} ago`;
  return age > staleAfter ? `${text}: stale, the service has not rewritten it for more than ${formatAge(staleAfter)}` : text;
}

export function identityView(exportData, block, now, staleAfter) {
  const age = now - exportData.timestamp;
  const stale = age > staleAfter;
  return el('dl', { className: 'facts' },
    row('Robot serial', exportData.robotSerial || '(not known yet)', { id: 'robot-serial' }),
    row('Cabinet', exportData.cabinetSerial || '(not known yet)', { id: 'cabinet-serial' }),
    row('Data set began', exportData.started ? formatTime(exportData.started) : 'not yet', { id: 'started' }),
    row('Last consolidated', consolidatedText(block), { id: 'consolidated' }),
    row('Export', [formatTime(exportData.timestamp), ', ', el('span', { className: 'age' }, ageText(age, staleAfter))],
      { id: 'export-age', dataset: { stale: String(stale) }, className: stale ? 'fact stale' : 'fact' }),
    row('Format version', exportData.version, { id: 'version' }));
}
