#!/bin/sh
# Regenerates docs/screenshot.png: the main window on the simulated robot, under Xvfb.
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

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The grabber is a few lines of Qt, built here so the program itself carries no such option.
g++ -std=c++17 -fPIC "$root/scripts/screengrab.cpp" -o "$work/screengrab" $(pkg-config --cflags --libs Qt5Gui)

cat > "$work/run.sh" <<INNER
#!/bin/sh
set -eu
# An isolated user: a fresh settings store, the log in the temporary folder.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/runtime"
export VELLACOR_LOG_FILE="$work/Vellacor.log" QT_QPA_PLATFORM=xcb
mkdir -p "\$HOME" "\$XDG_RUNTIME_DIR" && chmod 700 "\$XDG_RUNTIME_DIR"
"$build/src/app/vellacor" -robot Virtual -geometry 1400x900+0+0 &
pid=\$!
sleep 6
"$work/screengrab" "$root/docs/screenshot.png"
kill -TERM \$pid
wait \$pid
INNER
chmod +x "$work/run.sh"
xvfb-run -a -s "-screen 0 1400x900x24" "$work/run.sh"
echo "Wrote $root/docs/screenshot.png"
