#!/usr/bin/env bash
# Takes a picture of the main window as it opens, for the README: zem-cardtest --simulate on an
# X server of its own (Xvfb), grabbed with xwd and turned into a PNG with netpbm.
#   tools/screenshot.sh [OUTPUT.png]      (default docs/screenshot.png)
# Builds first. Installs the few Debian packages it needs when run as root.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=$root/build
output=${1:-$root/docs/screenshot.png}
caption=" ZEM          SMARTCARD READER/WRITER TEST PROGRAM"
map_timeout_s=20

# Only this picture needs them, so they are not among the build's packages.
needed=(xvfb x11-apps x11-utils netpbm)
missing=()
for p in "${needed[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing packages: ${missing[*]}; install them with" >&2
        echo "  sudo apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

"$root/dev" build

work=$(mktemp -d)
server_pid=
program_pid=
cleanup() {
    [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# The server picks a free display number and writes it to the pipe.
mkfifo "$work/display"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$work/display" 2>"$work/xvfb.log" &
server_pid=$!
read -r -t "$map_timeout_s" number <"$work/display" || { cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$number"

XDG_RUNTIME_DIR=$work QT_QPA_PLATFORM=xcb "$build_dir/zem-cardtest" --simulate &
program_pid=$!

window=
for _ in $(seq $((map_timeout_s * 10))); do
    window=$(xwininfo -name "$caption" 2>/dev/null | awk '/Window id:/ { print $4 }') || true
    [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || { echo "the window did not appear" >&2; exit 1; }
# Mapped is not yet painted: give the first paint a moment.
sleep 1

mkdir -p "$(dirname "$output")"
xwd -silent -id "$window" | xwdtopnm 2>/dev/null | pnmtopng -compression 9 >"$work/shot.png"
mv "$work/shot.png" "$output"
echo "$output"
