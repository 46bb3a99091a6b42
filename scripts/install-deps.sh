#!/usr/bin/env bash
# Installs the Debian 12 packages taskscope builds and tests with.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config python3
  libboinc-app-dev libpugixml-dev libpci-dev
  libgtest-dev libgmock-dev
  boinc-client
  ocl-icd-libopencl1 pocl-opencl-icd
  clang libclang-rt-14-dev
  iproute2 util-linux procps
  # the report tool's databases
  libsqlite3-dev sqlite3 libpq-dev postgresql
  # BOINC built from source: the project server of the server tests, and
  # the 8.2.15 client of the end-to-end tests (scripts/build-boinc-client.sh;
  # its configure requires zlib); MariaDB, Apache with PHP, the Python
  # MySQL module make_project needs
  autoconf automake libtool m4 make xz-utils
  default-libmysqlclient-dev libssl-dev libcurl4-openssl-dev zlib1g-dev
  mariadb-server apache2 libapache2-mod-php php-cli php-mysql php-xml python3-mysqldb
  # crontab, which taskscope-admin reads for the project's bin/start --cron
  # (the tests keep their crontabs in a mount namespace; no cron job runs)
  cron
)
# The report page: its chart libraries come through npm at build time, and
# its test opens it in a real browser.
packages+=(chromium)
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)  # a node installed otherwise is kept
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update
$sudo apt-get install -y --no-install-recommends "${missing[@]}"
# The client and database packages start system services; the tests start
# their own clients and PostgreSQL servers (and the server tests their
# MariaDB and Apache, in a network namespace of their own).
if command -v systemctl >/dev/null 2>&1; then
  $sudo systemctl stop boinc-client 2>/dev/null || true
  $sudo systemctl stop postgresql 2>/dev/null || true
fi
