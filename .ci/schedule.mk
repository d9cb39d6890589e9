# What keeps CI's steps apart, for GNU make: .ci/run runs
#   make -f .ci/schedule.mk -j JOBS steps="STEP..." jobs=JOBS
# with the steps in the order of .ci/order, and make starts each step (.ci/step STEP) in that
# order as far as the rules below allow, JOBS at a time. Besides these, each step keeps to its
# own build folders (quick build/test, lint build/lint*, suites build/test-* and a Wine prefix of
# its own, readme build/release and a clone, release two clones, page and large-zip build/web
# and build/test-page, built once).
run := $(steps)

# The machine's cores go first to quick, which should answer within a minute or two, and to
# large-zip and page, one after the other the longest path through the run; the others run at
# the lowest priority and take what is left.
first := quick large-zip page

.PHONY: all $(run)
all: $(run)
$(run):
	@$(if $(filter $@,$(first)),,nice -n 19 ).ci/step $@

# A step starts only once those after its bar have ended, passed or failed.
# packages reads the release files that release writes to dist/, and writes them itself in the
# work tree when release is not run: then it comes after all the others.
packages: | $(filter release,$(run))
ifeq ($(filter release,$(run))$(wildcard dist/SHA256SUMS),)
packages: | $(filter-out packages,$(run))
endif
# large-zip writes over 10 GB and holds three browsers' memory, and runs beside no other step
# that needs much (none of the others does: at most 2.5 GB of memory and 1.5 GB of disk each);
# nor beside page, whose test got a WebKit download with the wrong bytes the one time the two
# ran together. The two also start their browsers under xvfb-run -a, which may give two that
# start together the same display.
page: | $(filter large-zip,$(run))
# On a machine that runs fewer than four steps at a time, large-zip runs by itself, once quick
# has ended and before the others start: on two cores, beside suites, its test once got a
# WebKit zip cut short.
ifneq ($(filter 1 2 3,$(jobs)),)
large-zip: | $(filter quick,$(run))
$(filter-out quick large-zip,$(run)): | $(filter large-zip,$(run))
endif
