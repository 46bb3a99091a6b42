#!/bin/sh
# Ingests output files (and the first one again from a host with a hostile
# processor model) into a fresh database, writes their report and
# checks the page in headless Chromium (report_in_browser.js).
# Usage: report_in_browser.sh REPORT_TOOL NODE NODE_MODULES WORK_DIR OUTPUT_FILE...
set -eu
tool=$1 node=$2 modules=$3 work=$4
shift 4
rm -rf "$work"
mkdir -p "$work"
# A second host whose processor model a spreadsheet would run as a formula.
sed -e 's/^hostid;303$/hostid;304/' -e 's/AMD EPYC \[Family 26 Model 2 Stepping 1\]/=1+2 "cmd"/g' "$1" >"$work/formula_output"
"$tool" ingest --db "$work/report.sqlite" "$@" "$work/formula_output"
"$tool" html --db "$work/report.sqlite" -o "$work/report.html"
mkdir -p "$work/csv"
for table in versions bounds hosts activity app_time platforms cpu_models processors gpus; do
  "$tool" csv --db "$work/report.sqlite" "$table" >"$work/csv/$table.csv"
done
# The demo ran each application a few times: too few results for a bound.
exec "$node" "$(dirname "$0")/report_in_browser.js" --modules "$modules" --page "$work/report.html" \
  --screenshot "$work/report.png" --csv "$work/csv" --bounds none --expect "hosts seen" \
  --expect "Alpha · Crunch (crunch)" --expect "Every line fitted a record kind." --expect "too few results"
