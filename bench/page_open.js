// How long a report page takes to open in Debian's headless Chromium: from
// the request to every chart drawn, in a fresh tab each time (the browser
// itself is started once, as a reader's already is). Prints the median of
// the runs in milliseconds; keeps a full-page screenshot when asked.
//   node page_open.js --modules DIR --page FILE [--runs 5] [--screenshot PNG] [--chromium PATH]
// Exit status: 0 measured, 1 failed, 77 when Chromium is not installed.
"use strict";
const fs = require("fs");
const os = require("os");
const path = require("path");

function options(argv) {
  const o = { chromium: "/usr/bin/chromium", runs: "5" };
  for (let i = 0; i < argv.length; i += 2) o[argv[i].replace(/^--/, "")] = argv[i + 1];
  return o;
}

async function main() {
  const o = options(process.argv.slice(2));
  if (!fs.existsSync(o.chromium)) {
    console.log("skipped: " + o.chromium + " is not installed");
    return 77;
  }
  const { chromium } = require(path.resolve(o.modules, "playwright-core"));
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "report-open-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: o.chromium,
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking"],
    viewport: { width: 1300, height: 900 },
  });
  try {
    const url = "file://" + path.resolve(o.page);
    const times = [];
    for (let i = 0; i < Number(o.runs); ++i) {
      const page = await context.newPage();
      const start = Date.now();
      await page.goto(url, { waitUntil: "load" });
      const charts = await page.evaluate(async () => (await window.taskscopeReport).length);
      times.push(Date.now() - start);
      if (charts === 0) throw new Error("no chart drawn");
      if (o.screenshot && i === 0) await page.screenshot({ path: o.screenshot, fullPage: true });
      await page.close();
    }
    times.sort((a, b) => a - b);
    console.log(times[Math.floor(times.length / 2)]);
  } finally {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
  return 0;
}

main().then(code => process.exit(code), err => { console.error(err.message || err); process.exit(1); });
