# Sourced by the end-to-end scripts: a private X server on a free display, and a private home,
# shell and runtime folder under $work. Sets DISPLAY and xvfb_pid.
exec 3<> "$work/display"
Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
# Xvfb writes its number once it takes connections; a busy machine may take a while. Without
# one, every start would fail: the run ends here, saying why.
for _ in $(seq 300); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "FAIL Xvfb gave no display within 30 s"; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
export SHELL=/bin/bash
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
chmod 700 "$XDG_RUNTIME_DIR"
printf 'PS1="e2e$ "\n' > "$HOME/.bashrc"
