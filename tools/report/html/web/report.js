// Builds the report page from the aggregates the generator put into
// #report-data: key figures and tables as DOM nodes, charts as Vega-Lite
// views. Every text from the records reaches the page through textContent
// or Vega's own escaping, never as markup. When all charts are drawn,
// window.taskscopeReport resolves to their views (the browser test reads it).
(function () {
  "use strict";

  const data = JSON.parse(document.getElementById("report-data").textContent);
  const root = document.getElementById("report");
  const charts = [];  // {id, spec}
  const MiB = 1024 * 1024;

  // An axis of counts that reach at most `largest`: whole numbers only
  // (Vega's own ticks would put 0.5 between 0 and 1; ticks outside the
  // scale's domain are dropped).
  function countAxis(largest) {
    // ",d": a bare "," lets Vega's tick precision turn 20 into "2e+1".
    if (largest > 10) return { format: ",d", tickMinStep: 1 };
    return { format: "d", values: Array.from({ length: Math.ceil(largest) + 1 }, (_, i) => i) };
  }
  function largest(rows, field) { return Math.max(0, ...rows.map(r => r[field] || 0)); }
  function total(rows, field) { return rows.reduce((n, r) => n + (r[field] || 0), 0); }

  function el(tag, attrs, ...children) {
    const node = document.createElement(tag);
    for (const [k, v] of Object.entries(attrs || {})) node.setAttribute(k, v);
    for (const c of children) {
      if (c === null || c === undefined) continue;
      node.append(c instanceof Node ? c : document.createTextNode(String(c)));
    }
    return node;
  }

  const number = new Intl.NumberFormat("en-US");
  function count(n) { return number.format(n || 0); }
  function bytes(n) {
    const units = ["B", "KiB", "MiB", "GiB", "TiB"];
    let i = 0;
    while (n >= 1024 && i < units.length - 1) { n /= 1024; i++; }
    return (i === 0 ? n : n.toFixed(n < 10 ? 2 : 1)) + " " + units[i];
  }

  function figures(items) {
    return el("dl", { class: "figures" }, ...items.map(([label, value]) =>
      el("div", {}, el("dt", {}, label), el("dd", {}, value))));
  }

  function table(headers, rows) {
    return el("table", {},
      el("thead", {}, el("tr", {}, ...headers.map(h => el("th", {}, h)))),
      el("tbody", {}, ...rows.map(r => el("tr", {}, ...r.map(c => el("td", {}, c))))));
  }

  let chartCount = 0;
  // A chart when there is something to draw, else a short note: an empty
  // chart would only look broken.
  function chart(title, rows, spec, note) {
    const box = el("figure", { class: "chart" }, el("figcaption", {}, title));
    if (!rows || rows.length === 0) {
      box.append(el("p", { class: "empty" }, note || "No data."));
      return box;
    }
    const id = "chart-" + (++chartCount);
    box.append(el("div", { id: id, class: "view" }));
    charts.push({ id: id, title: title, spec: Object.assign({
      $schema: "https://vega.github.io/schema/vega-lite/v6.json",
      data: { values: rows },
      width: "container",
      config: { view: { stroke: null }, axis: { labelLimit: 260 }, font: "system-ui, sans-serif" },
    }, spec) });
    return box;
  }

  // Horizontal bars of counts, most frequent first.
  function bars(rows, field, countField, extra) {
    return Object.assign({
      mark: { type: "bar", tooltip: true },
      encoding: {
        y: { field: field, type: "nominal", sort: "-x", title: null },
        x: { field: countField, type: "quantitative", title: "hosts", axis: countAxis(largest(rows, countField)) },
      },
    }, extra || {});
  }

  function fleetSection(fleet) {
    const gpus = (fleet.gpus || []).map(g => Object.assign({ label: g.vendor + " · " + g.model }, g));
    return el("section", { id: "fleet" },
      el("h2", {}, "Fleet"),
      figures([["hosts seen", count(fleet.hosts)], ["processor models", count(fleet.cpu_model_count)],
        ["hosts with a GPU", count(fleet.hosts_with_gpu)], ["projects", count(fleet.projects)],
        ["applications", count(fleet.apps)], ["results followed", count(fleet.results)]]),
      el("div", { class: "grid" },
        chart("Hosts by processor model", fleet.cpu_models, bars(fleet.cpu_models || [], "model", "hosts", {
          encoding: {
            y: { field: "model", type: "nominal", sort: "-x", title: null },
            x: { aggregate: "sum", field: "hosts", type: "quantitative", title: "hosts",
              axis: countAxis(total(fleet.cpu_models || [], "hosts")) },
            color: { field: "cores", type: "ordinal", title: "processors", scale: { scheme: "tealblues" } },
            tooltip: [{ field: "model" }, { field: "cores", title: "processors" }, { field: "hosts" }],
          },
        })),
        chart("Hosts by number of processors", fleet.core_counts, {
          height: 160,
          width: { step: 48 },
          mark: { type: "bar", color: "#0f766e", tooltip: true },
          encoding: { x: { field: "cores", type: "ordinal", title: "processors (system)", axis: { labelAngle: 0 } },
            y: { field: "hosts", type: "quantitative", title: "hosts", axis: countAxis(largest(fleet.core_counts || [], "hosts")) } },
        }),
        chart("GPUs by vendor and model", gpus, bars(gpus, "label", "hosts", {
          encoding: {
            y: { field: "label", type: "nominal", sort: "-x", title: null },
            x: { field: "hosts", type: "quantitative", title: "hosts", axis: countAxis(largest(gpus, "hosts")) },
            color: { field: "vendor", type: "nominal", title: "vendor" },
            tooltip: [{ field: "vendor" }, { field: "model" }, { field: "hosts" }, { field: "gpus", title: "GPUs" },
              { field: "compute_units", title: "compute units" }, { field: "clock_mhz", title: "clock (MHz)" }],
          },
        }), "No GPU reported by any host."),
        chart("Display adapters", fleet.displays, bars(fleet.displays || [], "name", "hosts"), "No display adapter reported."),
      ));
  }

  function versionName(v) {
    return (v.version || "(unknown)") + " · " + (v.platform || "(unknown)") + (v.plan_class ? " · " + v.plan_class : "");
  }

  // One row per bin (10 per decade, [lo, hi)) and version: {version, lo, hi, results}, scaled.
  function bucketRows(app, metric, scale, positiveOnly) {
    const rows = [];
    for (const v of app.versions) {
      for (const [lo, hi, n] of (v.buckets || {})[metric] || []) {
        if (positiveOnly && lo <= 0) continue;
        rows.push({ version: versionName(v), lo: lo / scale, hi: hi / scale, results: n });
      }
    }
    return rows;
  }

  // Bucket counts on a log scale, one colour per application version.
  function logHistogram(rows, xTitle, symlog) {
    return {
      height: 170,
      mark: { type: "rect", opacity: 0.65, tooltip: true },
      encoding: {
        x: { field: "lo", type: "quantitative", title: xTitle, scale: { type: symlog ? "symlog" : "log" } },
        x2: { field: "hi" },
        y: { field: "results", type: "quantitative", title: "results", stack: null,
          axis: countAxis(largest(rows, "results")) },
        y2: { datum: 0 },
        color: { field: "version", type: "nominal", title: "version · platform · plan class" },
        tooltip: [{ field: "version" }, { field: "lo", format: ".3~g", title: "from" },
          { field: "hi", format: ".3~g", title: "to" }, { field: "results" }],
      },
    };
  }

  function usedAgainstClaimed(app) {
    const rows = [];
    for (const v of app.versions) {
      for (const measure of ["used, median", "used, 90th percentile", "claimed, median"]) {
        const x = (v.cpus || {})[measure];
        if (x !== undefined && x !== null) rows.push({ version: versionName(v), measure: measure, cpus: x });
      }
    }
    return rows;
  }

  function appSection(app, index) {
    const lateShare = app.finished ? (100 * app.late / app.finished).toFixed(1) + " %" : "–";
    const finishedShare = app.followed ? Math.round(100 * app.finished / app.followed) + " %" : "–";
    const cpus = usedAgainstClaimed(app);
    const elapsed = bucketRows(app, "elapsed", 1, true), cpuTime = bucketRows(app, "cpu_time", 1, true);
    const workingSet = bucketRows(app, "working_set", MiB, true), slot = bucketRows(app, "slot_size", MiB, true);
    const slack = bucketRows(app, "slack", 3600, false);
    return el("section", { class: "app", id: "app-" + index },
      el("h3", {}, appName(app)),
      figures([["results followed", count(app.followed)], ["finished", count(app.finished) + " (" + finishedShare + ")"],
        ["finished late", count(app.late) + " (" + lateShare + ")"], ["hosts", count(app.hosts)],
        ["versions", count(app.versions.length)]]),
      el("div", { class: "grid" },
        chart("How long do tasks run? Elapsed time per version (log scale)", elapsed,
          logHistogram(elapsed, "elapsed time (s, log scale)"), "No finished result with its times."),
        chart("How much CPU time do tasks take? CPU time per version (log scale)", cpuTime,
          logHistogram(cpuTime, "CPU time (s, log scale)"), "No finished result with its times."),
        chart("How many processors do tasks use, against what they claim?", cpus, {
          height: { step: 16 },
          mark: { type: "bar", tooltip: true },
          encoding: {
            y: { field: "version", type: "nominal", title: null },
            yOffset: { field: "measure", sort: ["used, median", "used, 90th percentile", "claimed, median"] },
            x: { field: "cpus", type: "quantitative", title: "processors (CPU time / elapsed time; claimed)" },
            color: { field: "measure", type: "nominal", title: null,
              sort: ["used, median", "used, 90th percentile", "claimed, median"],
              scale: { range: ["#0f766e", "#5eead4", "#7c3aed"] } },
            tooltip: [{ field: "version" }, { field: "measure" }, { field: "cpus", format: ".3~g" }],
          },
        }, "No processors measured or claimed."),
        chart("How much memory do tasks need? Peak working set (MiB, log scale)", workingSet,
          logHistogram(workingSet, "peak working set (MiB, log scale)"), "No working set above zero measured."),
        chart("How much disk do tasks need? Peak slot directory size (MiB, log scale)", slot,
          logHistogram(slot, "peak slot size (MiB, log scale)"), "No slot size measured."),
        chart("Do tasks meet their deadlines? Hours before the deadline a result finished (negative: late)", slack,
          logHistogram(slack, "hours before the deadline (symmetric log scale)", true), "No finished result with a deadline."),
        chart("How much new work arrives? New work units received per day", app.new_work, {
          height: 140,
          mark: { type: "bar", color: "#4d7c0f", tooltip: true },
          encoding: { x: (app.new_work || []).length <= 42 ?
            { field: "day", type: "ordinal", timeUnit: "yearmonthdate", title: "day", axis: { format: "%b %d", labelAngle: -45 } } :
            { field: "day", type: "temporal", timeUnit: "yearmonthdate", title: "day" },
            y: { field: "count", type: "quantitative", title: "new work units", axis: countAxis(largest(app.new_work || [], "count")) } },
        }, "No new work counted."),
      ));
  }

  function appName(a) {
    return a.project + " · " + (a.friendly && a.friendly !== a.app ? a.friendly + " (" + a.app + ")" : a.app);
  }

  // RFC 4180, as `taskscope-report csv` writes it, text that a spreadsheet
  // would run as a formula behind an apostrophe.
  function csvText(t) {
    // Each digit can be taken one way only: the matcher would otherwise
    // backtrack for minutes over a long run of digits.
    const number = /^[-+]?([0-9]+([.][0-9]*)?|[.][0-9]+)([eE][-+]?[0-9]+)?$/;
    const safe = f => /^[=+\-@\t\r]/.test(f) && !number.test(f) ? "'" + f : f;
    const quoted = f => /[",\r\n]/.test(f) ? '"' + f.replace(/"/g, '""') + '"' : f;
    const field = f => quoted(safe(f));
    return [t.columns].concat(t.rows).map(r => r.map(field).join(",") + "\r\n").join("");
  }

  const tablesByName = {};
  for (const t of data.tables || []) tablesByName[t.name] = t;
  const rowsShown = 500;

  // A table of the report: sortable by a click on a column's head, and
  // downloadable as CSV (all rows, also those beyond the ones shown).
  // A sortable table of `columns` and `rows`, at most rowsShown rows.
  function sortableTable(columns, allRows, className) {
    const body = el("tbody");
    const numeric = columns.map((_, c) => allRows.every(r => r[c] === "" || isFinite(Number(r[c]))));
    let rows = allRows.slice(), sortedBy = -1, descending = false;
    function fill() {
      body.replaceChildren(...rows.slice(0, rowsShown).map(r => el("tr", {}, ...r.map((c, i) =>
        el("td", numeric[i] ? { class: "num" } : {}, c)))));
    }
    const heads = columns.map((c, i) => {
      const th = el("th", { title: "sort" }, c);
      th.addEventListener("click", () => {
        descending = sortedBy === i ? !descending : numeric[i];
        sortedBy = i;
        const key = r => numeric[i] ? (r[i] === "" ? -Infinity : Number(r[i])) : r[i];
        rows.sort((a, b) => { const x = key(a), y = key(b); return (x < y ? -1 : x > y ? 1 : 0) * (descending ? -1 : 1); });
        fill();
      });
      return th;
    });
    fill();
    return el("table", className ? { class: className } : {}, el("thead", {}, el("tr", {}, ...heads)), body);
  }

  function reportTable(name) {
    const t = tablesByName[name];
    if (!t) return null;
    const download = el("button", { type: "button", class: "csv", "data-table": t.name }, "Download CSV");
    download.addEventListener("click", () => {
      const a = el("a", { href: URL.createObjectURL(new Blob([csvText(t)], { type: "text/csv" })), download: t.name + ".csv" });
      document.body.append(a);
      a.click();
      a.remove();
    });
    // A wide table shows its first columns; every column stays behind them.
    const shown = t.rows.length === 0 ? el("p", { class: "empty" }, "No rows.") : t.view ?
      el("div", {},
        el("div", { class: "scroll" }, sortableTable(t.view.columns, t.view.rows, "view")),
        el("details", { class: "all-columns" }, el("summary", {}, "All " + t.columns.length + " columns"),
          el("div", { class: "scroll" }, sortableTable(t.columns, t.rows)))) :
      el("div", { class: "scroll" }, sortableTable(t.columns, t.rows));
    return el("div", { class: "table", id: "table-" + t.name },
      el("h3", {}, t.title), el("p", { class: "note" }, t.note + " ", download),
      shown,
      t.rows.length > rowsShown ? el("p", { class: "empty" }, "The first " + rowsShown + " of " + count(t.rows.length) +
        " rows are shown; the CSV holds them all.") : null);
  }

  function appsSection(apps, totalApps) {
    const shownApps = apps.length;
    const overview = [];
    for (const a of apps) {
      const label = appName(a);
      overview.push({ app: label, state: "followed", results: a.followed });
      overview.push({ app: label, state: "finished", results: a.finished });
      overview.push({ app: label, state: "late", results: a.late });
    }
    // The charts of one application at a time: a page opens as fast with
    // one application as with forty.
    const holder = el("div");
    const pick = el("select", { id: "app-pick" }, ...apps.map((a, i) => el("option", { value: String(i) }, appName(a))));
    pick.addEventListener("change", () => {
      const first = chartCount;
      holder.replaceChildren(appSection(apps[Number(pick.value)], Number(pick.value)));
      embed(charts.slice(charts.findIndex(c => Number(c.id.slice(6)) > first)));
    });
    if (apps.length) holder.append(appSection(apps[0], 0));
    return el("section", { id: "apps" },
      el("h2", {}, "Projects and applications"),
      chart("Results followed, finished and late, per application", overview, {
        height: { step: 12 },
        mark: { type: "bar", tooltip: true },
        encoding: {
          y: { field: "app", type: "nominal", title: null },
          yOffset: { field: "state", sort: ["followed", "finished", "late"] },
          x: { field: "results", type: "quantitative", title: "results", axis: countAxis(largest(overview, "results")) },
          color: { field: "state", type: "nominal", title: null, sort: ["followed", "finished", "late"],
            scale: { range: ["#94a3b8", "#0f766e", "#be123c"] } },
        },
      }, "No result followed yet."),
      reportTable("versions"),
      reportTable("bounds"),
      el("h3", {}, "Charts of one application"),
      el("p", {}, el("label", { for: "app-pick" }, "Application: "), pick,
        shownApps < totalApps ? " (the " + shownApps + " most followed of " + count(totalApps) + " applications)" : null),
      holder);
  }

  function numbersOf(name, columns) {
    const t = tablesByName[name];
    if (!t) return [];
    const at = columns.map(c => t.columns.indexOf(c));
    return t.rows.map(r => at.map(i => r[i]));
  }

  function timeSection() {
    const activity = tablesByName.activity || { columns: [], rows: [] };
    const period = activity.columns[0] || "day";
    const counts = [], hosts = [], medians = [];
    for (const [p, followed, finished, late, reporting] of numbersOf("activity", [period, "followed", "finished", "late", "hosts reporting"])) {
      counts.push({ period: p, measure: "followed", results: Number(followed) });
      counts.push({ period: p, measure: "finished", results: Number(finished) });
      counts.push({ period: p, measure: "late", results: Number(late) });
      hosts.push({ period: p, hosts: Number(reporting) });
    }
    for (const [p, project, app, median] of numbersOf("app_time", [period, "project", "application", "elapsed p50 (s)"])) {
      if (median !== "") medians.push({ period: p, app: project + " · " + app, median: Number(median) });
    }
    // The points are whole UTC days or weeks: no tick between two of them,
    // and a few points get a tick each.
    const periods = [...new Set(counts.map(c => c.period))].map(p => Date.parse(p)).sort((a, b) => a - b);
    const x = { field: "period", type: "temporal", scale: { type: "utc" },
      title: period === "day" ? "day (UTC)" : "week from (UTC)",
      axis: periods.length <= 14 ? { format: "%b %d", values: periods } : { format: "%b %d" } };
    return el("section", { id: "time" },
      el("h2", {}, "What changed"),
      el("div", { class: "grid" },
        chart("Are results still coming in, and finishing on time? Results per " + (period === "day" ? "day" : "week"), counts, {
          height: 170,
          mark: { type: "line", point: true, tooltip: true },
          encoding: { x: x, y: { field: "results", type: "quantitative", title: "results" },
            color: { field: "measure", type: "nominal", title: null, sort: ["followed", "finished", "late"],
              scale: { range: ["#94a3b8", "#0f766e", "#be123c"] } } },
        }, "No result in the window."),
        chart("How many hosts report?", hosts, {
          height: 170,
          mark: { type: "line", point: true, color: "#2563eb", tooltip: true },
          encoding: { x: x, y: { field: "hosts", type: "quantitative", title: "hosts reporting" } },
        }, "No host in the window."),
        chart("Did run times change? Median elapsed time per application (log scale)", medians, {
          height: 170,
          mark: { type: "line", point: true, tooltip: true },
          encoding: { x: x, y: { field: "median", type: "quantitative", title: "elapsed p50 (s)", scale: { type: "log" } },
            color: { field: "app", type: "nominal", title: null } },
        }, "No finished result in the window.")),
      reportTable("activity"),
      reportTable("app_time"));
  }

  function limitsSection() {
    return el("section", { id: "limits" }, el("h2", {}, "Are my estimates and limits right?"),
      reportTable("limits"), reportTable("errors"));
  }

  function measurementSection() {
    return el("section", { id: "measurement" }, el("h2", {}, "What the measurement costs the hosts"),
      reportTable("measurement"));
  }

  function hostsSection() {
    return el("section", { id: "hosts" }, el("h2", {}, "Hosts in trouble"), reportTable("hosts"));
  }

  function fleetShape() {
    const platforms = numbersOf("platforms", ["platform", "hosts"]).map(([p, n]) => ({ platform: p, hosts: Number(n) }));
    return el("div", {},
      el("div", { class: "grid" },
        chart("Which platforms do the hosts run?", platforms, bars(platforms, "platform", "hosts"), "No platform seen.")),
      reportTable("platforms"), reportTable("cpu_models"), reportTable("processors"), reportTable("gpus"));
  }

  function qualitySection(q) {
    const rejected = q.rejected_examples || [], problems = q.problems || [];
    return el("section", { id: "quality" },
      el("h2", {}, "Data quality"),
      figures([["files", count(q.files)], ["bytes read", bytes(q.bytes || 0)], ["records", count(q.records)],
        ["rejected lines", count(q.rejected)], ["files with rejected lines", count(q.files_with_rejects)],
        ["duplicate finish groups dropped", count(q.duplicate_groups)], ["files not taken whole", count(q.files_with_problems)]]),
      rejected.length === 0 ? el("p", {}, "Every line fitted a record kind.") : el("div", {},
        el("h3", {}, "Rejected lines, by file" + (q.files_with_rejects > rejected.length ? " (the " + rejected.length + " files with most)" : "")),
        table(["file", "rejected lines", "first rejected line"], rejected.map(r => [r.file, count(r.count), el("code", {}, r.first)]))),
      problems.length === 0 ? null : el("div", {},
        el("h3", {}, "Files not taken whole" + (q.files_with_problems > problems.length ? " (the first " + problems.length + ")" : "")),
        table(["file", "why"], problems.map(r => [r.file, r.problem]))));
  }

  document.title = data.title || document.title;
  root.append(
    el("header", {},
      el("h1", {}, data.title || "taskscope report"),
      el("p", {}, "Generated " + data.generated + " from " + data.source + ". Uploaded output files " +
        (data.first_record ? "cover " + data.first_record + " to " + data.last_record : "hold no timed record yet") + ".")),
    el("nav", {}, el("a", { href: "#fleet" }, "Fleet"), el("a", { href: "#apps" }, "Projects and applications"),
      el("a", { href: "#limits" }, "Estimates and limits"),
      el("a", { href: "#measurement" }, "What the measurement costs"),
      el("a", { href: "#hosts" }, "Hosts in trouble"), el("a", { href: "#time" }, "What changed"),
      el("a", { href: "#quality" }, "Data quality")),
    fleetSection(data.fleet || {}),
    appsSection(data.apps || [], ((data.fleet || {}).apps || 0) - (data.measurement_apps || 0)),
    limitsSection(),
    measurementSection(),
    hostsSection(),
    timeSection(),
    qualitySection(data.quality || {}));
  document.getElementById("fleet").append(fleetShape());

  const options = { renderer: "svg", actions: { export: true, source: false, compiled: false, editor: false } };
  function embed(list) {
    return Promise.all(list.map(c =>
      vegaEmbed("#" + c.id, c.spec, options).then(result => ({ id: c.id, title: c.title, view: result.view }))));
  }
  window.taskscopeReport = embed(charts);
  window.taskscopeReport.catch(err => console.error("chart failed:", err));
})();
