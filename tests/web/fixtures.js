// Data-directory contents for the browser tests, written as the service and its users
// write them: ISO-8859-1 bytes, CR LF lines, entries in the service's own form.

import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';

export function writeLatin1(dir, name, text) {
  mkdirSync(dir, { recursive: true });
  writeFileSync(path.join(dir, name), Buffer.from(text, 'latin1'));
}

const escapeAttribute = (text) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
  .replace(/"/g, '&quot;').replace(/'/g, '&apos;');

// One exchange entry as the service appends it; "Date" counts 100 ns since year 1.
export function historyEntry({ component, started, at, motSeconds = 0, serial }) {
  const ticks = (BigInt(at) + 62135596800n) * 10000000n;
  return `<XCHG-${component} DURid="${started}" NodeType="XCHG" Name="autodetect" Date="${ticks}" ` +
    `POT="" MOT="${motSeconds * 1000}.000000" SerialNo="${escapeAttribute(serial)}"/>\r\n`;
}

export function historyFile({ robot = [], cabinet = [], declaration = '<?xml version="1.0" encoding="ISO-8859-1"?>\r\n' }) {
  return `${declaration}<DURrpl>\r\n<Robot>\r\n${robot.map(historyEntry).join('')}</Robot>\r\n` +
    `<Cabinet>\r\n${cabinet.map(historyEntry).join('')}</Cabinet>\r\n</DURrpl>\r\n`;
}

export function parameterFile(items, declaration = '<?xml version="1.0" encoding="ISO-8859-1"?>\r\n') {
  const lines = items.map((item) => '<Maintenance' +
    Object.entries(item).map(([name, value]) => ` ${name}="${escapeAttribute(String(value))}"`).join('') + '/>\r\n');
  return `${declaration}<DURpar>\r\n${lines.join('')}</DURpar>\r\n`;
}

// A history of count entries, robots and cabinet parts in turn, one a day.
export function largeHistory(count, started) {
  const robot = [];
  const cabinet = [];
  const parts = ['Cabinet', 'Network Adapter', 'IOB3'];
  for (let i = 0; i < count; i++) {
    const at = started + i * 86400;
    if (i % 4 === 0) robot.push({ component: 'Robot', started: at, at, serial: String(100000 + i) });
    else cabinet.push({ component: parts[i % 4 - 1], started: at, at, serial: `00-30-52-55-${String(i % 100).padStart(2, '0')}-01#0000A001-${String(i).padStart(8, '0')}` });
  }
  return historyFile({ robot, cabinet });
}
