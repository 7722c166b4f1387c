#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test.
# Idempotent and non-interactive; run as root (or through sudo).
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git clang-14 libclang-rt-14-dev lld
  # application platform
  qt6-base-dev qt6-base-dev-tools qt6-positioning-dev libqt6positioning6-plugins libqt6sql6-sqlite libgl-dev
  qt6-multimedia-dev libqt6svg6
  # web views (page resolver, complaint page)
  qt6-webengine-dev
  # the home screen's shake detection reads the accelerometer
  qt6-sensors-dev
  # named dependencies
  libsqlite3-dev zlib1g-dev libcurl4-openssl-dev libpoco-dev libssl-dev
  # the test server stand-in's HTTP engine (Boost.Asio, headers only)
  libboost1.81-dev
  libavformat-dev libavcodec-dev libavfilter-dev libswscale-dev libswresample-dev libavutil-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # fast requests against the stand-in in its load bench
  wrk
  # the yardstick of the stand-in's benches, and a web server with several
  # sites on one TLS address (HTTP/2) and error replies for the tests; both
  # start their own instance
  nginx
  # whole-process time and peak memory in the benches
  time
  # the interface is Chinese
  fonts-wqy-microhei
  # the emoji of the home screen's home-city line
  fonts-noto-color-emoji
  # real peers for integration tests
  dbus dbus-x11 python3 python3-dbus python3-dbusmock python3-gi python3-pyftpdlib
  dnsmasq-base iproute2 nftables iputils-ping traceroute dnsutils knot-dnsutils curl ffmpeg sqlite3 gzip openssl
  # the ping helper gets cap_net_raw at install (setcap), and its test gives a copy the same
  libcap2-bin
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
  # The tests start nginx themselves; the system service that the package
  # starts on port 80 is not wanted where this script installed it.
  if [[ " ${missing[*]} " == *" nginx "* ]] && command -v systemctl >/dev/null 2>&1 \
     && systemctl is-enabled nginx >/dev/null 2>&1; then
    $SUDO systemctl disable --now nginx >/dev/null 2>&1 || true
  fi
else
  echo "install-deps: everything is installed"
fi
