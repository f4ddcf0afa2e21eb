#!/usr/bin/env bash
# Pastes the README's tour, block after block, into one interactive shell on a terminal, in a network
# and with processes of its own: tour_test.sh SOURCE_DIR BUILD_DIR WORK_DIR
set -euo pipefail
source=$1 build=$2 work=$3

if [[ -z ${VMS_TOUR_NETWORK:-} ]]; then
    unshare -rnpf true || { echo "namespaces are not allowed here"; exit 77; }
    VMS_TOUR_NETWORK=1 exec unshare -rnpf --kill-child "$0" "$@"
fi
ip link set lo up

rm -rf "$work"
mkdir -p "$work"
# The blocks between the tour's heading and the next one, with this build and this test's files.
awk '/^## /{tour = /^## A tour/} /^```/{if (tour) block = !block; next} tour && block' \
    "$source/README.md" |
    sed -e "s|/tmp/|$work/|g" -e "s|\$PWD/build/release|$build|; s|'\"\$PWD\"'/build/release|$build|" \
        >"$work/tour"
[[ -s $work/tour ]]

(cat "$work/tour" && printf '%s\n' 'kill %1 %2; wait' exit) >"$work/pasted"
cd "$source"
status=0
TERM=dumb SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    timeout 200 script -qec 'bash --norc --noprofile -i' /dev/null <"$work/pasted" >"$work/shown" ||
    status=$?

fail() {
    echo "$1; the terminal showed:" >&2
    tail -c 20000 "$work/shown" >&2
    exit 1
}
shows() { grep -qE "$1" "$work/shown" || fail "not shown: $1"; }
((status != 124)) || fail "it does not end"
shows '^3 cameras found'
shows '^rtsp://admin:admin@127\.0\.0\.1:[0-9]+/'
shows '^vmshost: onvif-test: test of camera 127\.0\.0\.1:8001'
shows '^ready http://127\.0\.0\.1:8080'
! grep -E 'No such file|not found|rror:' "$work/shown" || fail "something was not there"
[[ $(ffprobe -v error -select_streams v -show_entries stream=codec_name -of csv=p=0 "$work/hall.ts") == h264* ]] ||
    fail "no video in hall.ts"
