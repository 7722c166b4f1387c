#!/usr/bin/env bash
# Makes the sample video clip that the stand-in's default test script plays
# (files/media/sample.mp4): two minutes of a moving test picture and a tone,
# MPEG-4 video of about 5.6 Mbit/s (about 85 MB) with its index first, so a
# player can start while the rest still arrives.
#
# Why that size: the video test lets the player read ahead by the clip's own
# length, up to 50 MiB. A clip smaller than that is read whole within
# moments on loopback, before playback has got anywhere, and every rate
# sample after it reads 0 bps. This clip is still being read some 45 s into
# playback (longer than the default script's 30 s), so the test measures
# the stream as it plays. One recipe for scripts/run.sh and the tests.
#
# Usage: scripts/make-sample-clip.sh OUT.mp4   (needs ffmpeg; about 10 s)
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 OUT.mp4" >&2; exit 2; }
command -v ffmpeg >/dev/null || { echo "make-sample-clip: ffmpeg is not installed" >&2; exit 1; }
out=$1
part="$out.part-$$"
trap 'rm -f "$part"' EXIT
ffmpeg -hide_banner -loglevel error -nostdin -y \
  -f lavfi -i testsrc2=size=640x360:rate=25:duration=120 \
  -f lavfi -i sine=frequency=440:duration=120 \
  -c:v mpeg4 -qmin 1 -q:v 1 -g 25 -c:a aac -b:a 64k -movflags +faststart -f mp4 "$part"
mv -f "$part" "$out"
