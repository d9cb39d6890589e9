#!/usr/bin/env bash
# large-zip: a zip of 300 fixed images of 16 MiB (over 4 GiB) saved from the page in Chromium,
# Firefox and WebKit, checked entry by entry, with the browsers' memory while saving it.
# shellcheck source=.ci/lib.sh
source .ci/lib.sh
tools/install-packages "${page_packages[@]}"
install_npm
npm_packages
step "a zip of 300 fixed images of 16 MiB saved from the page in Chromium, Firefox and WebKit"
page_build >/dev/null
QUORVEL_EXE="$root/build/test-page/quorvel" xvfb-run -a node --test tests/web/zip.test.mjs
