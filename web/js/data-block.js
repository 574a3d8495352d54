// The export leaves out when the data set was last consolidated; the binary data files
// carry it in the second 32-bit field of their header, right after Started.

import { fetchBytes } from './read-file.js';

const BLOCK_SIZE = 1954;
// The young set lives in the temporary file, the committed one in the data file.
const DATA_FILES = ['$DURtmp.bin', 'DURdat.bin'];

// Gives { consolidated } (seconds since 1970, 0 for never) for the data file whose set
// began at started, or {} when no readable file holds that set.
export async function readConsolidated(base, started) {
  for (const name of DATA_FILES) {
    const fetched = await fetchBytes(new URL(encodeURIComponent(name), base));
    if (!fetched.bytes || fetched.bytes.length !== BLOCK_SIZE) continue;
    const view = new DataView(fetched.bytes.buffer);
    if (view.getInt32(0, true) !== started) continue;
    return { consolidated: view.getInt32(4, true) };
  }
  return {};
}
