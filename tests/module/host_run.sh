#!/usr/bin/env bash
# `kivhost run` loads the module file, lists what it found, creates and initialises the driver
# (here on SDL's dummy video driver, with no display), and ends cleanly.
set -uo pipefail
kivhost=$1
output=$("$kivhost" run --set ui.sdl.video_driver=dummy --frames 1 --quiet 2>&1)
code=$?
echo "$output"
[ "$code" = 0 ] || { echo "kivhost run exited with $code"; exit 1; }
for line in 'build identity: [0-9]+\.[0-9]+\.[0-9]+\.[0-9]+-dev\.g[0-9a-f]{8}$' \
            '^interface: kiv::IModule 2$' '^interface: kiv::IDriverModule 1$' \
            '^driver: kind 3 "sdl3" reserved 0$' '^video driver: dummy$' '^HasDisplay: false$'; do
  grep -Eq "$line" <<<"$output" || { echo "missing line: $line"; exit 1; }
done
