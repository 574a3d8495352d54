// The export leaves out when the data set was last consolidated; the binary data files
// carry it in the second 32-bit field of their header, right after Started.

import { fetchBytes } from './read-file.js';

const BLOCK_SIZE = 1954;
// The young set lives in the temporary file, the committed one in the data file.
const TEMPORARY_FILE = '$DURtmp.bin';
const DATA_FILE = 'DURdat.bin';
// The file that held the set at the last refresh is asked for first, so that a refresh asks
// for a file that is not there only when the set has moved.
let order = [TEMPORARY_FILE, DATA_FILE];

// Gives { consolidated, young } for the data file whose set began at started: consolidated
// in seconds since 1970 (0 for never), young when the set is still in its probation (in the
// temporary file, not yet committed). {} when no readable file holds that set.
export async function readConsolidated(base, started) {
  for (const name of order) {
    const fetched = await fetchBytes(new URL(encodeURIComponent(name), base));
    if (!fetched.bytes || fetched.bytes.length !== BLOCK_SIZE) continue;
    const view = new DataView(fetched.bytes.buffer);
    if (view.getInt32(0, true) !== started) continue;
    if (order[0] !== name) order = [name, ...order.filter((other) => other !== name)];
    return { consolidated: view.getInt32(4, true), young: name === TEMPORARY_FILE };
  }
  return {};
}
