// What the files say about the service: whether it polls the controller (the export is
// rewritten after every complete poll), whether the data set is still in its probation,
// and the last exchange it recorded. Each finding has one word of state:
//   export    fresh, stale (older than the stale limit), missing
//   data set  probation (its first two days, in the temporary file), committed
//   exchange  recorded, none, unknown (the history cannot be read)

import { formatAge, formatTime } from './format.js';

export const PROBATION_SECONDS = 172800;

function exportFinding(exportData, exportProblem, now, { pollSeconds, staleAfter }) {
  if (!exportData) return { key: 'export', state: 'missing', text: `No export to show: ${exportProblem}.` };
  const age = now - exportData.timestamp;
  const period = `the service rewrites it after every poll, every ${pollSeconds} s`;
  if (age < -5) {
    return { key: 'export', state: 'fresh', text: `The export was written ${formatAge(age)} ahead of this browser's clock (${period}).` };
  }
  if (age > staleAfter) {
    return {
      key: 'export', state: 'stale',
      text: `The export was last written ${formatAge(age)} ago, at ${formatTime(exportData.timestamp)}: more than `
        + `${formatAge(staleAfter)} without a poll (${period}). Is the service running, and does it reach the controller?`,
    };
  }
  return { key: 'export', state: 'fresh', text: `Polling: the export was written ${formatAge(Math.max(age, 0))} ago (${period}).` };
}

function dataSetFinding(exportData, block, now) {
  const started = exportData.started;
  const young = block.young ?? now - started <= PROBATION_SECONDS;
  if (young) {
    return {
      key: 'data-set', state: 'probation',
      text: `The data set began ${formatAge(now - started)} ago, at ${formatTime(started)}; it is in its two days of `
        + `probation and is committed at ${formatTime(started + PROBATION_SECONDS)}.`,
    };
  }
  const consolidated = block.consolidated ? `, last consolidated at ${formatTime(block.consolidated)}` : '';
  return { key: 'data-set', state: 'committed', text: `The data set began at ${formatTime(started)} and is committed${consolidated}.` };
}

function exchangeFinding(history, now) {
  if (history.problem) return { key: 'exchange', state: 'unknown', text: 'The exchange history cannot be read (see below).' };
  const last = history.entries[history.entries.length - 1];
  if (!last) return { key: 'exchange', state: 'none', text: 'No exchange recorded.' };
  const when = last.date === null ? 'at an unknown date' : `at ${formatTime(last.date)}, ${formatAge(now - last.date)} ago`;
  return { key: 'exchange', state: 'recorded', text: `Last exchange: ${last.section}: new ${last.component} ${last.serial}, ${when}.` };
}

// The findings, in the order a reader checks them.
export function serviceHealth({ exportData, exportProblem, block, history, now, timing }) {
  const findings = [exportFinding(exportData, exportProblem, now, timing)];
  if (exportData && exportData.started) findings.push(dataSetFinding(exportData, block, now));
  findings.push(exchangeFinding(history, now));
  return findings;
}
