#!/usr/bin/env bash
# page: the web page and its hosted copy in Chromium, Firefox and WebKit, against the command
# line, and in its languages.
# shellcheck source=.ci/lib.sh
source .ci/lib.sh
tools/install-packages "${page_packages[@]}"
install_npm
npm_packages
step "web page and its hosted copy in Chromium, Firefox and WebKit, against the command line"
page_build
QUORVEL_EXE="$root/build/test-page/quorvel" xvfb-run -a node --test tests/web/page.test.mjs tests/web/site.test.mjs \
  tests/web/languages-page.test.mjs tests/web/no-webassembly.test.mjs
