#!/bin/sh
# Ingests output files into a fresh database, writes their report and
# checks the page in headless Chromium (report_in_browser.js).
# Usage: report_in_browser.sh REPORT_TOOL NODE NODE_MODULES WORK_DIR OUTPUT_FILE...
set -eu
tool=$1 node=$2 modules=$3 work=$4
shift 4
rm -rf "$work"
mkdir -p "$work"
"$tool" ingest --db "$work/report.sqlite" "$@"
"$tool" html --db "$work/report.sqlite" -o "$work/report.html"
exec "$node" "$(dirname "$0")/report_in_browser.js" --modules "$modules" --page "$work/report.html" \
  --screenshot "$work/report.png" --expect "hosts seen" --expect "Alpha · Crunch (crunch)" \
  --expect "Every line fitted a record kind."
