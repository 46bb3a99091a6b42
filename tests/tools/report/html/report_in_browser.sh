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
# The demo's file as a task that writes version and limits records has it, named as
# BOINC names it after the task's own result: Alpha's two results ran two
# versions of it, and Scope's taskscope is the measurement itself.
own="$work/taskscope_wu_1_0_r1804289383_0"
sed -e '/;resources;alpha_2_0;/{p;s/;resources;\(alpha_2_0\);.*/;version;\1;101/;}' \
    -e '/;resources;/{/;alpha_2_0;/!{p;s/;resources;\([^;]*\);.*/;version;\1;100/;};}' "$1" |
  sed -e '/;version;/{p;s/;version;\([^;]*\);.*/;limits;\1;3600000000000.000000;36000000000000.000000;536870912.000000;1073741824.000000;1000000000.000000/;}' >"$own"
shift
# A second host whose processor model a spreadsheet would run as a formula.
sed -e 's/^hostid;303$/hostid;304/' -e 's/AMD EPYC \[Family 26 Model 2 Stepping 1\]/=1+2 "cmd"/g' "$own" >"$work/formula_output"
"$tool" ingest --db "$work/report.sqlite" "$own" "$@" "$work/formula_output"
"$tool" html --db "$work/report.sqlite" -o "$work/report.html"
mkdir -p "$work/csv"
for table in versions bounds limits errors measurement hosts activity app_time platforms cpu_models processors gpus; do
  "$tool" csv --db "$work/report.sqlite" "$table" >"$work/csv/$table.csv"
done
# The demo ran each application a few times: too few results for a bound.
exec "$node" "$(dirname "$0")/report_in_browser.js" --modules "$modules" --page "$work/report.html" \
  --screenshot "$work/report.png" --csv "$work/csv" --bounds none --expect "hosts seen" --expect "Are my estimates and limits right?" \
  --expect "Alpha · Crunch (crunch)" --expect "Every line fitted a record kind." --expect "too few results" \
  --expect "Alpha · crunch 1.00 · x86_64-pc-linux-gnu" --expect "Alpha · crunch 1.01 · x86_64-pc-linux-gnu" \
  --measurement "Scope" --narrow 1400 --narrow-screenshot "$work/versions-1400.png"
