// The README's screenshots, taken from a running demo with Debian's chromium:
//   node tests/web/demo-screenshots.js URL
// with URL the web view's address that scripts/run-demo.sh prints last. Writes
// docs/web-view.png (1280 px wide) and docs/web-view-phone.png (390 px), whole pages.

import path from 'node:path';
import { launchBrowser, openPage, sourceDir } from './harness.js';

const SHOTS = [
  { file: 'docs/web-view.png', viewport: { width: 1280, height: 900 } },
  { file: 'docs/web-view-phone.png', viewport: { width: 390, height: 844 } },
];

const url = process.argv[2];
if (!/^http:\/\/127\.0\.0\.1:\d+\//.test(url || '')) {
  console.error('usage: node tests/web/demo-screenshots.js http://127.0.0.1:PORT/?data=/data/&poll=2');
  process.exit(2);
}
const browser = await launchBrowser();
try {
  for (const { file, viewport } of SHOTS) {
    const { page, close } = await openPage(browser, url, { viewport });
    try {
      await page.screenshot({ path: path.join(sourceDir, file), fullPage: true });
      console.log(file);
    } finally {
      await close();
    }
  }
} finally {
  await browser.close();
}
