#!/bin/sh
# Regenerates the README's screenshots: the main window on the simulated robot under Xvfb, as a
# first start shows it, at 1920x1080 (docs/screenshot.png) and at 1366x768
# (docs/screenshot-1366x768.png).
#   scripts/screenshot.sh [build-dir]      (default: build; the vellacor target is built first)
# Needs xvfb-run (Debian package xvfb) and the Qt development packages of the README.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
# An existing build directory keeps its own configuration.
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target vellacor -j4

# A neutral folder: the program, its configuration, the user's home and the log all live under
# it, so the log shown in the picture names no folder of the machine that made it.
work=/tmp/vellacor
rm -rf "$work"
mkdir -p "$work/bin"
trap 'rm -rf "$work"' EXIT
cp "$build/src/app/vellacor" "$work/bin/"
cp -r "$build/src/app/config" "$work/bin/"
# The grabber is a few lines of Qt, built here so the program itself carries no such option.
g++ -std=c++17 -fPIC "$root/scripts/screengrab.cpp" -o "$work/screengrab" $(pkg-config --cflags --libs Qt5Gui)

shoot() {
  size=$1 out=$2
  rm -rf "$work/home" "$work/runtime" "$work/Vellacor.log" "$work/Vellacor.command.log"
  cat > "$work/run.sh" <<INNER
#!/bin/sh
set -eu
cd "$work"
# An isolated user: a fresh settings store, the log in the neutral folder.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/runtime"
export VELLACOR_LOG_FILE="$work/Vellacor.log" QT_QPA_PLATFORM=xcb
mkdir -p "\$HOME" "\$XDG_RUNTIME_DIR" && chmod 700 "\$XDG_RUNTIME_DIR"
# No geometry given: a fresh store is the first start, which takes the screen's available area.
"$work/bin/vellacor" -robot Virtual -no-camera &
pid=\$!
sleep 6
"$work/screengrab" "$out"
kill -TERM \$pid
wait \$pid
INNER
  chmod +x "$work/run.sh"
  xvfb-run -a -s "-screen 0 ${size}x24" "$work/run.sh"
  echo "Wrote $out"
}

shoot 1920x1080 "$root/docs/screenshot.png"
shoot 1366x768 "$root/docs/screenshot-1366x768.png"
