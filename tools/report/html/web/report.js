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
    if (largest > 10) return { format: ",", tickMinStep: 1 };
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

  // Histogram of pre-binned counts (lo = left edge of a bin `step` wide),
  // re-binned over an extent that holds at least `least`, so that a single
  // bin stays a bar and not the whole width.
  function histogram(rows, xTitle, color, step, least) {
    const los = rows.map(r => r.lo);
    const extent = [Math.min(least[0], Math.floor(Math.min(...los))), Math.max(least[1], Math.max(...los) + step)];
    return {
      height: 160,
      transform: [{ bin: { maxbins: 40, minstep: step, extent: extent }, field: "lo", as: ["b0", "b1"] }],
      mark: { type: "bar", color: color, tooltip: true },
      encoding: {
        x: { field: "b0", bin: { binned: true }, title: xTitle, scale: { domain: extent } },
        x2: { field: "b1" },
        y: { aggregate: "sum", field: "results", type: "quantitative", title: "results", axis: countAxis(total(rows, "results")) },
      },
    };
  }

  // The unit that suits the largest of some byte counts.
  function byteUnit(largest) {
    const units = [["B", 1], ["KiB", 1024], ["MiB", MiB], ["GiB", 1024 * MiB]];
    let u = units[0];
    for (const candidate of units) if (largest >= candidate[1]) u = candidate;
    return u;
  }

  // Quantile bands of one usage figure (bytes) over the share of a result's life.
  function bands(rows, color) {
    const [unit, size] = byteUnit(Math.max(...rows.map(r => r.q90 || 0)));
    const x = { field: "pos", type: "quantitative", title: "share of the result's life", axis: { format: "%" } };
    const scaled = ["q10", "q25", "q50", "q75", "q90"].map(q => ({ calculate: "datum." + q + " / " + size, as: q }));
    return {
      height: 170,
      transform: scaled,
      layer: [
        { mark: { type: "area", color: color, opacity: 0.25 },
          encoding: { x: x, y: { field: "q10", type: "quantitative", title: unit }, y2: { field: "q90" } } },
        { mark: { type: "area", color: color, opacity: 0.45 },
          encoding: { x: x, y: { field: "q25", type: "quantitative" }, y2: { field: "q75" } } },
        { mark: { type: "line", color: color, point: true, tooltip: true },
          encoding: { x: x, y: { field: "q50", type: "quantitative" },
            tooltip: [{ field: "pos", format: ".0%", title: "life" }, { field: "q10", format: ".3~f" },
              { field: "q50", format: ".3~f", title: "median" }, { field: "q90", format: ".3~f" },
              { field: "results", title: "samples" }] } },
      ],
    };
  }

  // Five-number summaries of sizes, one row per kind, on a log scale.
  function sizeSummary() {
    // Ticks at powers of 32 of a byte: 1 B, 32 B, 1 KiB, 32 KiB, 1 MiB...
    const ticks = [0, 1, 2, 3, 4, 5, 6, 7, 8].map(k => Math.pow(32, k));
    const x = { type: "quantitative", scale: { type: "log" }, title: "bytes (log scale)",
      axis: { values: ticks, labelExpr: "datum.value >= 1073741824 ? format(datum.value / 1073741824, '~g') + ' GiB' : " +
        "datum.value >= 1048576 ? format(datum.value / 1048576, '~g') + ' MiB' : " +
        "datum.value >= 1024 ? format(datum.value / 1024, '~g') + ' KiB' : datum.value + ' B'" } };
    const y = { field: "kind", type: "nominal", title: null, sort: ["input", "output", "application"] };
    const clamp = ["min", "q25", "q50", "q75", "max"].map(q => ({ calculate: "max(datum." + q + ", 1)", as: q + "_" }));
    return {
      height: 100,
      transform: clamp,
      layer: [
        { mark: { type: "rule", color: "#64748b" }, encoding: { y: y, x: Object.assign({ field: "min_" }, x), x2: { field: "max_" } } },
        { mark: { type: "bar", color: "#0f766e", size: 14 }, encoding: { y: y, x: Object.assign({ field: "q25_" }, x), x2: { field: "q75_" } } },
        { mark: { type: "tick", color: "#0f172a", thickness: 2, size: 18 }, encoding: { y: y, x: Object.assign({ field: "q50_" }, x),
          tooltip: [{ field: "kind" }, { field: "count", title: "results" }, { field: "min" }, { field: "q50", title: "median" }, { field: "max" }] } },
      ],
    };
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

  function appSection(app, index) {
    const workingSet = (app.life || []).filter(r => r.metric === "working_set");
    const slotSize = (app.life || []).filter(r => r.metric === "slot_size");
    const finishedShare = app.followed ? Math.round(100 * app.finished / app.followed) + " %" : "–";
    return el("section", { class: "app", id: "app-" + index },
      el("h3", {}, appName(app)),
      figures([["results followed", count(app.followed)], ["finished", count(app.finished) + " (" + finishedShare + ")"],
        ["hosts", count(app.hosts)], ["median CPU efficiency", app.median_efficiency == null ? "–" : app.median_efficiency.toFixed(2)]]),
      el("div", { class: "grid" },
        chart("CPU efficiency (CPU time / elapsed time)", app.efficiency,
          histogram(app.efficiency, "CPU time / elapsed time", "#0f766e", 0.02, [0, 1]),
          "No finished result with its times."),
        chart("Claimed processors", app.claimed, {
          height: { step: 22 },
          mark: { type: "bar", color: "#7c3aed", tooltip: true },
          encoding: { y: { field: "resources", type: "nominal", sort: "-x", title: null },
            x: { field: "results", type: "quantitative", title: "results", axis: countAxis(largest(app.claimed || [], "results")) } },
        }),
        chart("Working set over a result's life (median, 25–75 %, 10–90 %)",
          workingSet, bands(workingSet, "#2563eb"), "No working-set samples."),
        chart("Slot directory size over a result's life (median, 25–75 %, 10–90 %)",
          slotSize, bands(slotSize, "#b45309"), "No slot-size samples."),
        chart("Input, output and application sizes", app.sizes, sizeSummary(), "No sizes recorded."),
        chart("Deadline slack (hours before the deadline a result finished; negative: late)", app.slack,
          histogram(app.slack, "hours before deadline", "#be123c", 1, [0, 24]), "No finished result with a deadline."),
        chart("New work received per day", app.new_work, {
          height: 140,
          mark: { type: "bar", color: "#4d7c0f", tooltip: true },
          // A few weeks as one bar per day; a longer time on a time axis.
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

  function appsSection(apps, totalApps) {
    const shownApps = apps.length;
    const overview = [];
    for (const a of apps) {
      const label = appName(a);
      overview.push({ app: label, state: "followed", results: a.followed });
      overview.push({ app: label, state: "finished", results: a.finished });
    }
    return el("section", { id: "apps" },
      el("h2", {}, "Projects and applications"),
      chart("Results followed and finished", overview, {
        height: { step: 14 },
        mark: { type: "bar", tooltip: true },
        encoding: {
          y: { field: "app", type: "nominal", title: null },
          yOffset: { field: "state", sort: ["followed", "finished"] },
          x: { field: "results", type: "quantitative", title: "results", axis: countAxis(largest(overview, "results")) },
          color: { field: "state", type: "nominal", title: null, sort: ["followed", "finished"],
            scale: { range: ["#94a3b8", "#0f766e"] } },
        },
      }, "No result followed yet."),
      el("nav", { class: "apps" }, ...apps.map((a, i) => el("a", { href: "#app-" + i }, appName(a)))),
      shownApps < totalApps ? el("p", { class: "empty" }, "The " + shownApps + " most followed of " + count(totalApps) +
        " applications are shown.") : null,
      ...apps.map(appSection));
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
      el("a", { href: "#quality" }, "Data quality")),
    fleetSection(data.fleet || {}),
    appsSection(data.apps || [], (data.fleet || {}).apps || 0),
    qualitySection(data.quality || {}));

  const options = { renderer: "svg", actions: { export: true, source: false, compiled: false, editor: false } };
  window.taskscopeReport = Promise.all(charts.map(c =>
    vegaEmbed("#" + c.id, c.spec, options).then(result => ({ id: c.id, title: c.title, view: result.view }))));
  window.taskscopeReport.catch(err => console.error("chart failed:", err));
})();
