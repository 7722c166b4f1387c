#!/usr/bin/env bash
# Renders the application's screens offscreen into PNG files, one per screen.
#
#   scripts/screenshots.sh [OUT-DIR]      (default: build/screenshots)
#
# Uses the application in the build folder (PLENVIX_BUILD_DIR, default
# build/), building it first when it is missing. Each screen is rendered by
# `plenvix --screenshot ID FILE` in a fresh temporary home, so no stored
# profile or result shows up and nothing of the user's is touched.
# To add a screen, add one "file-name:storyboard-identifier" line to SCREENS.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/build/screenshots}"
build="${PLENVIX_BUILD_DIR:-$root/build}"
app="$build/src/app/plenvix"

SCREENS=(
  "home:NQMainViewController"
)

if [ ! -x "$app" ]; then
  cmake -S "$root" -B "$build" -G Ninja >/dev/null
  ninja -C "$build" plenvix
fi

mkdir -p "$out"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT

status=0
for entry in "${SCREENS[@]}"; do
  name="${entry%%:*}"
  id="${entry#*:}"
  if PLENVIX_HOME="$home/$name" QT_QPA_PLATFORM=offscreen "$app" --screenshot "$id" "$out/$name.png" >/dev/null; then
    echo "$out/$name.png"
  else
    echo "screenshots: could not render $id" >&2
    status=1
  fi
done
exit $status
