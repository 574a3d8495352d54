// Reads the export file's document into plain values: identity, robot counters, the six
// axes and all message counters.

const AXIS_COUNT = 6;
const MESSAGE_COUNT = 20;

function childText(parent, name) {
  const element = parent && parent.getElementsByTagName(name)[0];
  return element ? element.textContent : '';
}

function numberAttribute(element, name) {
  if (!element || !element.hasAttribute(name)) return null;
  const value = Number(element.getAttribute(name));
  return Number.isFinite(value) ? value : null;
}

function messageCounters(element) {
  const counters = [];
  for (let i = 1; i <= MESSAGE_COUNT; i++) {
    counters.push(numberAttribute(element, `M${String(i).padStart(2, '0')}`));
  }
  return counters;
}

function attributes(element) {
  const values = {};
  if (!element) return values;
  for (const attribute of element.attributes) values[attribute.name] = attribute.value;
  return values;
}

function readAxis(axesElement, number) {
  const nn = String(number).padStart(2, '0');
  const element = axesElement && axesElement.getElementsByTagName(`AXIS-${nn}`)[0];
  if (!element) return null;
  const wear = element.getElementsByTagName(`MxT-${nn}`)[0];
  return {
    number,
    values: attributes(element),
    wear: [1, 2, 3].map((t) => numberAttribute(wear, `T0${t}`)),
    messages: messageCounters(element.getElementsByTagName(`MSG-A${nn}`)[0]),
  };
}

// Gives { exportData } or { problem } for a document that is XML but no export file.
export function readExport(document) {
  const root = document.documentElement;
  if (root.nodeName !== 'DUR-Record') {
    return { problem: `is XML but no export file: its root element is <${root.nodeName}>, not <DUR-Record>` };
  }
  const system = root.getElementsByTagName('SYSTEM')[0];
  const robot = root.getElementsByTagName('ROBOT')[0];
  const axesElement = root.getElementsByTagName('AXIS')[0];
  const axes = [];
  for (let n = 1; n <= AXIS_COUNT; n++) {
    const axis = readAxis(axesElement, n);
    if (axis) axes.push(axis);
  }
  return {
    exportData: {
      timestamp: Number(childText(system, 'Timestamp')) || 0,
      version: childText(system, 'Version'),
      started: Number(childText(system, 'Started')) || 0,
      robotSerial: childText(system, 'RobotSerial'),
      cabinetSerial: childText(system, 'CabinetSerial'),
      robot: attributes(robot),
      robotMessages: messageCounters(robot && robot.getElementsByTagName('MSG-R')[0]),
      axes,
    },
  };
}
