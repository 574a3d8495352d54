// The robot's counters and every value of the six axes side by side, each with what it
// means. Which axis wears fastest is the wear view's question: a value here is not weighed
// against the others (a weight or an absolute counter says nothing by being the largest).

import { el, labelCells } from './dom.js';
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
    el('thead', {}, el('tr', {}, el('th', { scope: 'col' }, 'Field'), el('th', { scope: 'col' }, 'Value'), el('th', { scope: 'col' }, 'What'))),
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

function numericCells(field, axes) {
  return axes.map((axis) => el('td', { className: 'number' }, field.show(field.read(axis))));
}

export function axesView(exportData) {
  const axes = exportData.axes;
  const rows = AXIS_FIELDS
    .filter((field) => field.text || axes.some((axis) => field.read(axis) !== null))
    .map((field) => el('tr', { dataset: { field: field.label } },
      el('th', { scope: 'row', title: field.meaning }, field.label),
      field.text ? axes.map((axis) => el('td', {}, field.text(axis))) : numericCells(field, axes),
      el('td', { className: 'meaning' }, field.meaning)));
  return labelCells(el('table', { className: 'counters axes stack-wide', id: 'axes-table' },
    el('thead', {}, el('tr', {}, el('th', { scope: 'col' }, 'Field'),
      axes.map((axis) => el('th', { scope: 'col' }, `Axis ${axis.number}`)), el('th', { scope: 'col' }, 'What'))),
    el('tbody', {}, rows)));
}
