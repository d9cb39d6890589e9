#!/usr/bin/env bash
# large-zip: a zip of 300 fixed images of 16 MiB (over 4 GiB) saved from the page in Chromium,
# Firefox and WebKit, checked entry by entry, with the browsers' memory while saving it.
# shellcheck source=.ci/lib.sh
source .ci/lib.sh
tools/install-packages "${page_packages[@]}"
install_npm
npm_packages
page_build >/dev/null
# The three engines side by side, each with a zip of its own (three times 5 GB of disk, under
# 2 GB of memory each): each makes and saves its zip mostly on one core. Only WebKit needs a
# display.
export QUORVEL_EXE="$root/build/test-page/quorvel"
side_by_side 3 "a zip of 300 fixed images of 16 MiB saved from the page in Chromium" \
  "QUORVEL_ENGINES=chromium node --test tests/web/zip.test.mjs" \
  "the same in Firefox" "QUORVEL_ENGINES=firefox node --test tests/web/zip.test.mjs" \
  "the same in WebKit" "QUORVEL_ENGINES=webkit xvfb-run -a node --test tests/web/zip.test.mjs"
