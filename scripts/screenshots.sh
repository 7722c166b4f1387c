#!/usr/bin/env bash
# Renders the application's screens offscreen into PNG files, one per screen.
#
#   scripts/screenshots.sh [OUT-DIR]      (default: build/screenshots)
#
# PLENVIX_SCREENSHOT_SIZE=320x480 renders the screens in a window of that
# size instead of the 320x568 design (the scenes keep their own sizes).
#
# Uses the application in the build folder (PLENVIX_BUILD_DIR, default
# build/), building it first when it is missing. Each screen is rendered by
# `plenvix --screenshot ID FILE` in a fresh temporary home, so no stored
# profile or result shows up and nothing of the user's is touched.
# To add a screen, add one "file-name:storyboard-identifier" line to SCREENS;
# a screen that shows the radio monitor's data takes a third field, a
# recorded cell feed (relative to the repository) that it is rendered with.
# A screen that looks different for a registered tester gets the settings
# of one (REGISTERED): without a stored number the home screen is covered
# by the registration.
#
# Screens that only look like themselves while a test runs come from a test
# that drives the application against local peers and saves its pictures
# into the same folder (PLENVIX_SCREENSHOT_DIR): one "test-binary:filter"
# line per scenario in SCENES. The speed-test, page, FTP and video scenes run
# inside network namespaces of their own and need root; without it a scene
# is skipped with a message.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-$root/build/screenshots}"
build="${PLENVIX_BUILD_DIR:-$root/build}"
app="$build/src/app/plenvix"

SCREENS=(
  "home:NQMainViewController"
  "config-menu:NQConfigMainViewController"
  "config-list:NQConfigListViewController"
  "config-detail:NQConfigDetailViewController"
  "settings:SystemSettingsVID"
  "first-start:DravinaVersionEntrySBID"
  "registration:RegisterNVCID"
  "city-picker:NQCityViewController"
  "selection-list:NQSelectionViewController"
  "function-entry:FunctionEntryVID"
  "test-menu:taskMainVCID"
  "type-pages:NQTaskSessionPagesVC"
  "target-selection:SessionSelectionVCID"
  "speed-type-picker:NQSeedTypeSelectionTableViewController"
  "ping:NQPingViewController"
  "dns:NQDNSViewController"
  "traceroute:NQTraceRouteViewController"
  "http-page:NQHttpViewController"
  "ftp:NQFtpViewController"
  "video:NQMediaViewController"
  "report-menu:NQReportMainController"
  "report-list:NQReportListViewController"
  "report-detail:NQReportDetailViewController"
  "network-monitor:CurrentNetworkVID:tests/fixtures/cellfeed/lte.jsonl"
  "neighbour-cells:NQNeighborVCID:tests/fixtures/cellfeed/lte.jsonl"
  "bs-map:NQBSMapViewController"
  "coverage-map:NQCoverageViewController"
  "pick-position-map:NQBSPickPositionMapViewController"
  "position-map:NQMapPositionVCID"
  "indoor-menu:NQIndoorTableViewController"
  "indoor-new-plan:NQNewPlanViewController"
  "indoor-local-plans:NQHistoryPlanViewController"
  "indoor-local-plan-detail:NQHistoryDetailPlanViewController"
  "indoor-history-search:NQIndoorSearchViewController"
  "indoor-history-detail:NQSearchDetailViewController"
  "complaint-form:NQIssueViewController"
  "phone-information:AttachmentVCID:tests/fixtures/cellfeed/lte.jsonl"
)
# Screens rendered for a registered tester (number, home city, today's test
# script already fetched).
REGISTERED=(home)

SCENES=(
  # complaint-web-page.png, complaint-web-failed.png
  "test_ui:ComplaintWebPage.*"
  # testmenu-menu-advanced.png, testmenu-report-page.png, testmenu-type-page.png,
  # testmenu-custom-ping.png
  "test_ui:TestMenuScreens.MenuTypePageAndCustomForm"
  # speedtest-running.png, diagnosis-results.png
  "test_integration:SpeedTestRoad.PoorDownloadLeadsToDiagnosisResultsAndTheUpload"
  # ping-running.png
  "test_integration:PingScreenNamespace.AnsweringTargetThenATimedOutEcho"
  # dns-running.png
  "test_integration:DnsScreenNamespace.AnswerSilenceAnswerGiveTheirLinesCountersAndPoints"
  # traceroute-running.png
  "test_integration:TraceScreenChain.ReachedTargetEndsCompleteAndAFailedLastTargetEndsFailed"
  # http-page-running.png, http-page-diagnosis.png
  "test_integration:HttpPageScreen.ListsEveryTargetWithItsStateAndDelaysThenEnds:HttpPageScreen.ASlowPageIsDiagnosedBeforeTheNextAndTheResultsFollowTheEnd"
  # ftp-running.png
  "test_integration:FtpScreenNamespace.GaugeAndPeaksFollowEachDirection"
  # ftp-failed.png
  "test_ui:FtpScreen.ATransferCutPartWayEndsTheTestAsFailed"
  # video-running.png
  "test_integration:MediaScreen.PlaysTheClipWithRatesDelayStallsAndThePicture"
  # network-monitor-walk-1..3.png, neighbour-cells-walk.png (about 20 s)
  "test_integration:NetworkMonitorWalk.DemoFeedMovesTheRowsTheChartAndTheNeighbours"
)

binaries=()
[ -x "$app" ] || binaries+=(plenvix)
for scene in "${SCENES[@]}"; do
  [ -x "$build/tests/${scene%%:*}" ] || binaries+=("${scene%%:*}")
done
if [ ${#binaries[@]} -gt 0 ]; then
  cmake -S "$root" -B "$build" -G Ninja >/dev/null
  ninja -C "$build" "${binaries[@]}"
fi

mkdir -p "$out"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT

status=0
for entry in "${SCREENS[@]}"; do
  name="${entry%%:*}"
  rest="${entry#*:}"
  id="${rest%%:*}"
  feed=""
  [ "$rest" = "$id" ] || feed="$root/${rest#*:}"
  mkdir -p "$home/$name"
  if [[ " ${REGISTERED[*]} " == *" $name "* ]]; then
    printf '[General]\nPhone-Number=13800138000\nMorvanta-Phone-Location-Prov=%s\nMorvanta-Phone-Location-City=%s\nUpdateConfigDate=%sT00:00:00\n' \
      "浙江省" "杭州市" "$(date +%F)" >"$home/$name/settings.ini"
  fi
  if PLENVIX_HOME="$home/$name" PLENVIX_CELL_FEED="$feed" QT_QPA_PLATFORM=offscreen \
      "$app" --screenshot "$id" "$out/$name.png" >/dev/null; then
    echo "$out/$name.png"
  else
    echo "screenshots: could not render $id" >&2
    status=1
  fi
done
for scene in "${SCENES[@]}"; do
  binary="$build/tests/${scene%%:*}"
  filter="${scene#*:}"
  log="$home/scene.log"
  touch "$home/scene.start"
  if PLENVIX_SCREENSHOT_DIR="$out" QT_QPA_PLATFORM=offscreen "$binary" --gtest_filter="$filter" >"$log" 2>&1; then
    if grep -q "\[  SKIPPED \]" "$log"; then
      echo "screenshots: scene $filter skipped:" >&2
      grep -A1 "Skipped" "$log" | head -3 >&2 || true
      status=1
    else
      find "$out" -maxdepth 1 -name '*.png' -newer "$home/scene.start" | sort
    fi
  else
    echo "screenshots: scene $filter failed:" >&2
    tail -20 "$log" >&2
    status=1
  fi
done
exit $status
