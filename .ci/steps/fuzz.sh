#!/usr/bin/env bash
# fuzz: the fuzz targets (tests/fuzz/) built with Clang's libFuzzer under AddressSanitizer and
# UndefinedBehaviorSanitizer, each run for a minute from its seeds, side by side.
# shellcheck source=.ci/lib.sh
source .ci/lib.sh
tools/install-packages clang libclang-rt-14-dev cmake ninja-build
step "fuzz targets: the run, the choosing and the page's door, a minute each"
cmake --workflow --preset fuzz
