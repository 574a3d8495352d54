// The robot's counters and the six axes side by side, with a bar per value so that an
// axis that wears faster stands out.

import { el } from './dom.js';
import { formatCount, formatDecimal, formatHours } from './format.js';

const number = (values, name) => (name in values ? Number(values[name]) : null);
const seconds = (values, name) =>
  name in values ? Number(values[name]) + Number(values[`${name}ms`] || 0) / 1000 : null;

const ROBOT_FIELDS = [
  { label: 'PWUDCOT', meaning: 'counter, reported absolute', value: (v) => formatCount(number(v, 'PWUDCOT')) },
  { label: 'PWUOT', meaning: 'counter, reported absolute', value: (v) => formatCount(number(v, 'PWUOT')) },
  { label: 'CT', meaning: 'time counter', value: (v) => formatHours(seconds(v, 'CT')) },
  { label: 'MT', meaning: 'time counter', value: (v) => formatHours(seconds(v, 'MT')) },
  ...['ES', 'QS', 'ERS', 'ORS', 'SCB', 'TES2QS'].map((name) => ({
    label: name, meaning: 'events', value: (v) => formatCount(number(v, name)),
  })),
  { label: 'AT', meaning: 'robot-level value', value: (v) => formatDecimal(number(v, 'AT'), 1) },
  { label: 'OTE', meaning: 'robot-level value', value: (v) => formatCount(number(v, 'OTE')) },
];

export function robotView(exportData) {
  return el('table', { className: 'counters', id: 'robot-table' },
    el('thead', {}, el('tr', {}, el('th', {}, 'Field'), el('th', {}, 'Value'), el('th', {}, 'What'))),
    el('tbody', {}, ROBOT_FIELDS.map((field) => el('tr', { dataset: { field: field.label } },
      el('th', { scope: 'row' }, field.label),
      el('td', { className: 'number' }, field.value(exportData.robot)),
      el('td', {}, field.meaning)))));
}

const measured = (name, meaning, digits) => ({
  label: name, meaning, read: (axis) => number(axis.values, name), show: (x) => formatDecimal(x, digits),
});
const AXIS_FIELDS = [
  { label: 'SRVOT', meaning: 'counter, reported absolute', read: (a) => number(a.values, 'SRVOT'), show: formatCount },
  { label: 'SRVCT', meaning: 'counter, reported absolute', read: (a) => number(a.values, 'SRVCT'), show: formatCount },
  { label: 'MT', meaning: 'time counter', read: (a) => seconds(a.values, 'MT'), show: formatHours },
  measured('MRS-V', 'mean value', 3), measured('MRS-T', 'weight of MRS-V', 3),
  measured('MRA-V', 'mean value', 3), measured('MRA-T', 'weight of MRA-V', 3),
  measured('MTq-V', 'mean magnitude', 3), measured('MTq-T', 'weight of MTq-V', 3),
  measured('MTP', 'peak, sign kept', 3),
  { label: 'GTYPE', meaning: 'gear type', text: (a) => a.values.GTYPE || '–' },
  measured('TE', 'gear value (TEIJIN)', 6), measured('TEOT', 'gear value (ZF94, ZF98)', 6),
  measured('TEUT', 'gear value (ZF94, ZF98)', 6),
  { label: 'BTYPE', meaning: 'bearing type', text: (a) => a.values.BTYPE || '–' },
  measured('FE', 'bearing value (ball)', 6), measured('AFE', 'bearing value (cross)', 6),
  measured('RFE', 'bearing value (cross)', 6),
  measured('SBD', 'accumulated value', 3),
  { label: 'AR', meaning: 'counter', read: (a) => number(a.values, 'AR'), show: formatCount },
  ...[0, 1, 2].map((i) => ({
    label: `MxT T0${i + 1}`, meaning: 'accumulated value', read: (a) => a.wear[i], show: (x) => formatDecimal(x, 3),
  })),
  measured('AT', 'axis-level value', 1),
  { label: 'OTE', meaning: 'axis-level value', read: (a) => number(a.values, 'OTE'), show: formatCount },
];

// The axis whose value is at least half again the mean of the others stands out; a value
// that only one or two axes carry (a gear or bearing value) compares nothing.
function standingOut(magnitudes) {
  const top = Math.max(...magnitudes);
  if (!(top > 0) || magnitudes.filter((x) => x > 0).length < 3) return -1;
  const index = magnitudes.indexOf(top);
  const others = magnitudes.filter((_, i) => i !== index);
  const mean = others.reduce((sum, x) => sum + x, 0) / Math.max(others.length, 1);
  return top >= 1.5 * mean ? index : -1;
}

function numericCells(field, axes) {
  const values = axes.map((axis) => field.read(axis));
  const magnitudes = values.map((x) => (x === null ? 0 : Math.abs(x)));
  const top = Math.max(...magnitudes);
  const outlier = standingOut(magnitudes);
  return values.map((value, i) => {
    const share = top > 0 ? magnitudes[i] / top : 0;
    const bar = el('span', { className: 'bar', 'aria-hidden': 'true' });
    bar.style.setProperty('--share', share.toFixed(4));
    return el('td', { className: i === outlier ? 'number stands-out' : 'number' },
      el('span', { className: 'value' }, field.show(value)), bar);
  });
}

export function axesView(exportData) {
  const axes = exportData.axes;
  const rows = AXIS_FIELDS
    .filter((field) => field.text || axes.some((axis) => field.read(axis) !== null))
    .map((field) => el('tr', { dataset: { field: field.label } },
      el('th', { scope: 'row', title: field.meaning }, field.label),
      field.text ? axes.map((axis) => el('td', {}, field.text(axis))) : numericCells(field, axes),
      el('td', { className: 'meaning' }, field.meaning)));
  return el('table', { className: 'counters axes', id: 'axes-table' },
    el('thead', {}, el('tr', {}, el('th', {}, 'Field'),
      axes.map((axis) => el('th', { scope: 'col' }, `Axis ${axis.number}`)), el('th', {}, 'What'))),
    el('tbody', {}, rows));
}
