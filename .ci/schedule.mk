# What keeps CI's steps apart, for GNU make: .ci/run runs
#   make -f .ci/schedule.mk -j JOBS steps="STEP..." jobs=JOBS
# with the steps in the order of .ci/order, and make starts each step (.ci/step STEP) in that
# order as far as the rules below allow, JOBS at a time. Besides these, each step keeps to its
# own build folders (quick build/test, lint build/lint*, suites build/test-* and a Wine prefix of
# its own, readme build/release and a clone, release two clones, page and large-zip build/web
# and build/test-page, built once).
run := $(steps)

# The machine's cores go first to quick, which should answer within a minute or two, and to
# large-zip and page, the steps the others' load slows the most (large-zip, which saves three
# zips of 5 GB, is the longest); the others run at the lowest priority and take what is left.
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
# large-zip writes over 10 GB and holds three browsers' memory beside the other steps, which
# need at most 2.5 GB of memory and 1.5 GB of disk each; page, beside it, holds its own browsers.
# page, which has the cores as early as quick, starts once quick has ended, whose cores it would
# take: it still ends well before large-zip.
page: | $(filter quick,$(run))
# On a machine that runs fewer than four steps at a time, quick runs by itself before the others,
# which would otherwise take its cores.
ifneq ($(filter 1 2 3,$(jobs)),)
$(filter-out quick,$(run)): | $(filter quick,$(run))
endif
