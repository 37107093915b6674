# Sourced by the shell tests that run a program whose message box must be answered from
# outside. answer_box TITLE PID TRIES [COMMAND PREFIX...] finds the X window named TITLE (plain
# text, no sed pattern signs), gives it the focus and presses a real Return (XTEST), every 0.2 s,
# until it has gone (a key that arrives before the box listens is lost), PID has ended, or TRIES
# rounds have passed. Real keys, not keys sent to the window: SDL 3.4 shows zenity's box when it
# can, and GTK ignores sent keys. The
# X tools run under the prefix (an env that names the display, say). Sets `answered` (the
# caller's local, if it has one) to "yes" once a box was seen, else to "".
answer_box() {
  local title=$1 pid=$2 tries=$3 box
  shift 3
  answered=""
  for _ in $(seq 1 "$tries"); do
    box=$("$@" xwininfo -root -tree 2>/dev/null | sed -nE "s/^ *(0x[0-9a-f]+) \"$title\".*/\\1/p" | head -n 1)
    if [ -n "$box" ]; then
      "$@" xdotool windowfocus "$((box))" key Return >/dev/null 2>&1 || true
      answered=yes
    elif [ -n "$answered" ]; then
      break
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
  done
}
