// Builds elements from plain values. Text from the data files only ever becomes text
// nodes, so a serial or name holding markup is shown as it stands.

export function el(tag, properties = {}, ...children) {
  const element = document.createElement(tag);
  for (const [key, value] of Object.entries(properties)) {
    if (value === undefined || value === null || value === false) continue;
    if (key === 'className') element.className = value;
    else if (key === 'dataset') Object.assign(element.dataset, value);
    else element.setAttribute(key, value);
  }
  append(element, children);
  return element;
}

function append(element, children) {
  for (const child of children) {
    if (child === null || child === undefined || child === false) continue;
    if (Array.isArray(child)) append(element, child);
    else element.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
}

// Swaps a section's body in one step, so a refresh neither flashes nor moves the page.
export function replaceBody(sectionId, ...children) {
  const body = document.querySelector(`#${sectionId} .body`);
  body.replaceChildren(...children.flat(Infinity).filter((child) => child));
}

// Gives every data cell of the table's body the text of its column's header as data-label,
// which a table shown as a stack of cards on a narrow screen puts before the value; the value
// goes into one element of its own, to stand beside the label as a whole.
export function labelCells(table) {
  const headers = [...table.querySelectorAll('thead th')].map((th) => th.textContent);
  for (const row of table.querySelectorAll('tbody tr')) {
    [...row.children].forEach((cell, i) => {
      if (cell.nodeName !== 'TD' || !headers[i]) return;
      cell.dataset.label = headers[i];
      const value = document.createElement('span');
      value.className = 'cell';
      value.append(...cell.childNodes);
      cell.append(value);
    });
  }
  return table;
}

export function problemBox(fileLabel, problem) {
  return el('p', { className: 'problem', role: 'alert' }, `${fileLabel} ${problem}`);
}
