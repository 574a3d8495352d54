// Fetches one of the data directory's files as bytes and turns it into an XML document.
// Every failure comes back as { problem } with a sentence a person can act on; nothing
// here throws.

// The service writes its files in the controller's ANSI code page and names no encoding,
// so a file without a declared encoding is read as ISO-8859-1.
const DEFAULT_ENCODING = 'iso-8859-1';

export async function fetchBytes(url) {
  let response;
  try {
    response = await fetch(url, { cache: 'no-store' });
  } catch (error) {
    return { problem: `could not be fetched from ${url} (${error.message})` };
  }
  if (response.status === 404) {
    return { missing: true, problem: `is missing: the server has no file at ${url} (404 Not Found)` };
  }
  if (!response.ok) {
    return { problem: `could not be read: the server answered ${response.status} ${response.statusText} for ${url}` };
  }
  return { bytes: new Uint8Array(await response.arrayBuffer()) };
}

export function declaredEncoding(bytes) {
  if (bytes.length >= 3 && bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf) return 'utf-8';
  const head = String.fromCharCode(...bytes.subarray(0, 200));
  const declaration = /^\s*<\?xml\b[^>]*?\bencoding\s*=\s*["']([^"']*)["']/.exec(head);
  return declaration ? declaration[1] : DEFAULT_ENCODING;
}

export function decodeBytes(bytes) {
  const encoding = declaredEncoding(bytes);
  let decoder;
  try {
    decoder = new TextDecoder(encoding);
  } catch {
    return { problem: `names the encoding "${encoding}" in its XML declaration, which this browser cannot decode` };
  }
  return { text: decoder.decode(bytes), encoding: decoder.encoding };
}

export function parseXml(text) {
  const document = new DOMParser().parseFromString(text, 'application/xml');
  const error = document.getElementsByTagName('parsererror')[0];
  if (error) {
    const detail = (error.textContent || '').replace(/\s+/g, ' ').trim().slice(0, 300);
    return { problem: `is not well-formed XML: ${detail}` };
  }
  return { document };
}

// Reads the file at url and gives { document, text, size, encoding } or { problem, missing }.
// prepare may adjust the decoded text before it is parsed.
export async function readXmlFile(url, prepare = (text) => text) {
  const fetched = await fetchBytes(url);
  if (fetched.problem) return fetched;
  if (fetched.bytes.length === 0) {
    return { problem: 'is empty (0 bytes); the next refresh reads it again' };
  }
  const decoded = decodeBytes(fetched.bytes);
  if (decoded.problem) return decoded;
  const parsed = parseXml(prepare(decoded.text));
  if (parsed.problem) return parsed;
  return { document: parsed.document, text: decoded.text, size: fetched.bytes.length, encoding: decoded.encoding };
}
