// Which axis wears fastest: per axis, the totals that grow with use, each divided by the
// days since the data set began, and the axes ranked by their running time a day (the
// figure of wear the controller reports for every axis). Weights, means, peaks and absolute
// counters are left out: their size says nothing about how fast an axis wears.
//
// The ranking compares the figures as the page shows them, and equal figures keep the axes
// in their own order, so that a refresh moves an axis only when its shown figure passes
// another's.

import { rateDigits } from './format.js';

const DAY = 86400;
// Below this age of the set a figure a day would say more about the first poll than about
// the robot.
export const SHORTEST_SPAN = 60;

const number = (values, name) => (name in values ? Number(values[name]) : null);

export const WEAR_FIGURES = [
  { key: 'MT', meaning: 'time counter of the axis, its running time', unit: 'hours a day',
    total: (axis) => (number(axis.values, 'MT') === null ? null
      : (number(axis.values, 'MT') + (number(axis.values, 'MTms') || 0) / 1000) / 3600) },
  { key: 'SBD', meaning: 'accumulated value', unit: 'a day', total: (axis) => number(axis.values, 'SBD') },
  { key: 'AR', meaning: 'counter', unit: 'a day', total: (axis) => number(axis.values, 'AR') },
  ...[0, 1, 2].map((i) => ({
    key: `MxT T0${i + 1}`, meaning: 'accumulated value', unit: 'a day', total: (axis) => axis.wear[i],
  })),
  { key: 'MSG-A', meaning: 'the axis\'s messages, M01 to M20 together', unit: 'a day',
    total: (axis) => (axis.messages.every((count) => count === null) ? null
      : axis.messages.reduce((sum, count) => sum + (count || 0), 0)) },
];

// The figure rounded as the page shows it, so that ranking and display agree.
function shownValue(value) {
  if (value === null) return -Infinity;
  const scale = 10 ** rateDigits(value);
  return Math.round(value * scale) / scale;
}

// Gives { days, rows, top } or { tooYoung: seconds }: rows per axis, most running time a day
// first, each with its figures a day; top[key] is the axis number with the largest figure.
export function wearPerDay(exportData) {
  const span = exportData.timestamp - exportData.started;
  if (!exportData.started || span < SHORTEST_SPAN) return { tooYoung: Math.max(span, 0) };
  const days = span / DAY;
  const rows = exportData.axes.map((axis) => ({
    axis: axis.number,
    figures: Object.fromEntries(WEAR_FIGURES.map((figure) => {
      const total = figure.total(axis);
      return [figure.key, total === null || !Number.isFinite(total) ? null : total / days];
    })),
  }));
  const top = {};
  for (const figure of WEAR_FIGURES) {
    const best = rankBy(rows, figure.key)[0];
    if (best && shownValue(best.figures[figure.key]) > 0) top[figure.key] = best.axis;
  }
  return { days, rows: rankBy(rows, 'MT'), top };
}

function rankBy(rows, key) {
  return [...rows].sort((a, b) => shownValue(b.figures[key]) - shownValue(a.figures[key]) || a.axis - b.axis);
}
