// Reads the exchange history: the entries of its Robot and Cabinet sections, oldest first.

const TICKS_PER_SECOND = 10000000n;
const SECONDS_FROM_YEAR_1_TO_1970 = 62135596800n;

// The service names the network adapter's entry "XCHG-Network Adapter", a start tag that
// is not well-formed XML; give it a name a strict parser accepts before parsing.
export function repairEntryNames(text) {
  return text.replace(/<XCHG-Network Adapter(?=[\s/>])/g, '<XCHG-Network-Adapter');
}

const COMPONENTS = {
  'XCHG-Robot': 'Robot',
  'XCHG-Cabinet': 'Cabinet',
  'XCHG-Network-Adapter': 'Network Adapter',
  'XCHG-IOB3': 'IOB3',
};

// "Date" counts 100 ns steps since 0001-01-01 UTC; gives seconds since 1970 or null.
export function dateSeconds(ticksText) {
  if (!/^-?\d+$/.test(ticksText || '')) return null;
  return Number(BigInt(ticksText) / TICKS_PER_SECOND - SECONDS_FROM_YEAR_1_TO_1970);
}

function firstChildNamed(parent, name) {
  for (const child of parent.children) if (child.nodeName === name) return child;
  return null;
}

// Gives { entries } or { problem }.
export function readHistory(document) {
  const root = document.documentElement;
  const sections = ['Robot', 'Cabinet'].map((name) => firstChildNamed(root, name));
  if (!sections[0] && !sections[1]) {
    return { problem: `is XML but has neither a Robot nor a Cabinet section below its root <${root.nodeName}>` };
  }
  const entries = [];
  for (const section of sections) {
    if (!section) continue;
    for (const element of section.children) {
      const component = COMPONENTS[element.nodeName];
      if (!component) continue;
      const mot = Number(element.getAttribute('MOT'));
      entries.push({
        section: section.nodeName,
        component,
        date: dateSeconds(element.getAttribute('Date')),
        serial: element.getAttribute('SerialNo') || '',
        dataSetStarted: Number(element.getAttribute('DURid')) || 0,
        name: element.getAttribute('Name') || '',
        motMs: Number.isFinite(mot) ? mot : null,
      });
    }
  }
  entries.sort((a, b) => (a.date ?? 0) - (b.date ?? 0));
  return { entries };
}
