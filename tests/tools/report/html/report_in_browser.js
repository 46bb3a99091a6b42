// Opens a report page in Debian's headless Chromium (driven by
// playwright-core; no browser is downloaded) and checks what a reader
// would see: every chart drawn as a Vega view that holds marks, every
// section present, no console error, no request leaving the file. Keeps a
// full-page screenshot.
// Each table's CSV download must equal `taskscope-report csv NAME`, kept
// as CSV_DIR/NAME.csv; a bounds table must suggest nothing where too few
// results were seen. --measurement PROJECT: that project's application is
// in the measurement's own table and not among the versions observed.
// --narrow WIDTH: in a window that wide, every cell of the versions
// table's first columns lies inside it (a screenshot of that window kept).
//   node report_in_browser.js --modules DIR --page FILE --screenshot PNG
//        [--chromium PATH] [--csv CSV_DIR] [--expect TEXT]... [--measurement PROJECT]
//        [--narrow WIDTH --narrow-screenshot PNG]
// Exit status: 0 pass, 1 fail, 77 when Chromium is not installed.
"use strict";
const fs = require("fs");
const os = require("os");
const path = require("path");

function options(argv) {
  const o = { chromium: "/usr/bin/chromium", expect: [] };
  for (let i = 0; i < argv.length; i += 2) {
    const name = argv[i].replace(/^--/, ""), value = argv[i + 1];
    if (name === "expect") o.expect.push(value); else o[name] = value;
  }
  return o;
}

// Runs in the page: waits for every chart, then counts the marks each one
// drew itself (not its axes, legends or title).
async function drawnCharts() {
  const views = await window.taskscopeReport;
  return views.map(v => {
    let marks = 0;
    const walk = (item) => {
      if (item.marktype !== undefined && item.role === "mark" && item.marktype !== "group") marks += item.items.length;
      (item.items || []).forEach(walk);
    };
    walk(v.view.scenegraph().root);
    return { title: v.title, marks: marks, svg: !!document.querySelector("#" + v.id + " svg") };
  });
}

async function main() {
  const o = options(process.argv.slice(2));
  if (!fs.existsSync(o.chromium)) {
    console.log("SKIP: " + o.chromium + " is not installed (scripts/install-deps.sh installs Debian's chromium)");
    return 77;
  }
  const { chromium } = require(path.resolve(o.modules, "playwright-core"));
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "report-chromium-"));
  const failures = [];
  const browser = await chromium.launchPersistentContext(profile, {
    executablePath: o.chromium,
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync"],
    viewport: { width: 1300, height: 900 },
  });
  try {
    const page = browser.pages()[0] || await browser.newPage();
    page.on("console", m => { if (m.type() === "error") failures.push("console error: " + m.text()); });
    page.on("pageerror", e => failures.push("page error: " + e.message));
    // The page must stand alone: anything but the file itself is a fault.
    const pageUrl = "file://" + path.resolve(o.page);
    await page.route("**/*", route => {
      if (route.request().url() === pageUrl) return route.continue();
      failures.push("request outside the page: " + route.request().url());
      return route.abort();
    });
    await page.goto(pageUrl, { waitUntil: "load" });
    const charts = await page.evaluate(drawnCharts);
    const boxes = await page.evaluate(() => ({
      figures: document.querySelectorAll("figure.chart").length,
      empty: Array.from(document.querySelectorAll("figure.chart p.empty")).map(p => p.parentElement.firstChild.textContent),
      sections: Array.from(document.querySelectorAll("section > h2")).map(h => h.textContent),
      text: document.body.innerText,
    }));
    if (charts.length === 0) failures.push("no chart drawn");
    if (charts.length + boxes.empty.length !== boxes.figures) failures.push("a chart box holds neither a view nor a note");
    for (const c of charts) {
      if (c.marks === 0 || !c.svg) failures.push("chart without marks: " + c.title);
    }
    for (const s of ["Fleet", "Projects and applications", "What the measurement costs the hosts", "Hosts in trouble",
      "What changed", "Data quality"]) {
      if (!boxes.sections.includes(s)) failures.push("section missing: " + s);
    }
    for (const t of o.expect) {
      if (!boxes.text.includes(t)) failures.push("text missing: " + t);
    }
    if (o.csv) {
      const buttons = await page.$$("button.csv");
      if (buttons.length === 0) failures.push("no table to download");
      const names = [];
      for (const button of buttons) names.push(await button.getAttribute("data-table"));
      for (const name of names) {
        // A page that starts many downloads gets held back by Chromium: each
        // table's from a page loaded anew.
        await page.reload({ waitUntil: "load" });
        const button = await page.$('button.csv[data-table="' + name + '"]');
        const [download] = await Promise.all([page.waitForEvent("download"), button.click()]);
        const got = fs.readFileSync(await download.path(), "utf8");
        const want = fs.readFileSync(path.join(o.csv, name + ".csv"), "utf8");
        if (got !== want) failures.push("CSV download of " + name + " differs from taskscope-report csv");
        if (download.suggestedFilename() !== name + ".csv") failures.push("CSV file name: " + download.suggestedFilename());
      }
      console.log(buttons.length + " tables downloaded as CSV");
    }
    const suggested = await page.evaluate(() => {
      const table = document.querySelector("#table-bounds table");
      if (!table) return [];
      const at = Array.from(table.querySelectorAll("th")).findIndex(th => th.textContent === "suggested");
      return Array.from(table.querySelectorAll("tbody tr")).map(tr => tr.children[at].textContent).filter(t => t !== "");
    });
    if (o.bounds === "none" && suggested.length) failures.push("bounds suggested from too few results: " + suggested.join(", "));
    if (o.measurement) {
      const placed = await page.evaluate(project => ({
        apart: Array.from(document.querySelectorAll("#table-measurement tbody tr td:first-child")).map(td => td.textContent),
        observed: Array.from(document.querySelectorAll("#table-versions table.view tbody tr td:first-child")).map(td => td.textContent),
        project: project,
      }), o.measurement);
      if (!placed.apart.includes(o.measurement)) failures.push("measurement table without " + o.measurement);
      if (placed.observed.some(t => t.startsWith(o.measurement + " · "))) failures.push(o.measurement + " among the observed versions");
      if (placed.observed.length === 0) failures.push("versions table without rows");
    }
    await page.screenshot({ path: o.screenshot, fullPage: true });
    if (o.narrow) {
      const width = Number(o.narrow);
      await page.setViewportSize({ width: width, height: 900 });
      await page.evaluate(() => document.querySelector("#table-versions").scrollIntoView());
      const outside = await page.evaluate(w => {
        const bad = [];
        const table = document.querySelector("#table-versions table.view");
        if (!table) return ["no first-columns view of the versions table"];
        for (const cell of table.querySelectorAll("th, td")) {
          const r = cell.getBoundingClientRect();
          if (r.left < 0 || r.right > w) bad.push(cell.textContent + " (" + Math.round(r.left) + " to " + Math.round(r.right) + " px)");
        }
        // Nor may its box scroll sideways to show them.
        const box = table.parentElement;
        if (box.scrollWidth > box.clientWidth + 1) bad.push("the table scrolls sideways: " + box.scrollWidth + " > " + box.clientWidth);
        return bad;
      }, width);
      for (const b of outside) failures.push("outside " + width + " px: " + b);
      await page.screenshot({ path: o["narrow-screenshot"] });
      console.log("screenshot at " + width + " px: " + path.resolve(o["narrow-screenshot"]));
    }
    console.log(charts.length + " charts drawn (" + charts.reduce((n, c) => n + c.marks, 0) + " marks), " +
      boxes.empty.length + " without data: " + boxes.empty.join("; "));
    console.log("screenshot: " + path.resolve(o.screenshot));
  } finally {
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
  for (const f of failures) console.log("FAIL: " + f);
  return failures.length ? 1 : 0;
}

main().then(code => process.exit(code), err => { console.error(err); process.exit(1); });
