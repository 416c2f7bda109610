#!/usr/bin/env bash
# The checked build: clang with AddressSanitizer + UndefinedBehaviorSanitizer
# (leaks on) into ${SANITIZE_BUILD_DIR:-build-sanitize}; runs the whole test
# suite there, then the NIfTI reader fuzz target for ${FUZZ_SECONDS:-60}
# seconds from the files the tests make. Fails on any finding.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${SANITIZE_BUILD_DIR:-$ROOT/build-sanitize}"
FUZZ_SECONDS="${FUZZ_SECONDS:-60}"
JOBS="$(nproc)"
SUPP="$ROOT/scripts/sanitizers"

bash "$ROOT/scripts/install-deps.sh"

# Findings end the process with a report; only those inside third-party
# libraries are suppressed, each with its reason in the file.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=0:check_initialization_order=1"
export LSAN_OPTIONS="suppressions=$SUPP/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="suppressions=$SUPP/ubsan.supp:print_stacktrace=1:halt_on_error=1"

CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DRIDIZOVE_FUZZ=ON -DRIDIZOVE_BUILD_BENCHMARKS=OFF
cmake --build "$BUILD" --parallel "$JOBS"
# Motion correction of whole series runs many times slower under the
# sanitizers (each sample's interpolation and transform calls are checked), so
# the four tests that correct the kit's series are left to the normal build:
# its full-size accuracy, four whole runs compared, the in-process runs on the
# small series (six minutes here) and the 4-D adni-pet-core demo with every
# level (ten minutes here). So are the accuracy tables of small series (four
# minutes here, one series of 128 x 128 x 8 voxels registered on every voxel)
# and of series whose uptake changes or that move more than half their field,
# and the table of frames that show different parts of the kit's head beside
# true large moves, and the bench's short axial field run through the program
# (eight frames of 128 x 128 x 24 voxels). The answer check's own tests run
# here on small frames.
# The same code runs here on the corrector's three-frame phantom, on the
# series about each size limit, through pet-motion-correct, and on
# adni-pet-core's two-frame series with every level.
source "$ROOT/scripts/test-settings.sh"
(cd "$BUILD" && ctest --output-on-failure --parallel "$TEST_JOBS" \
  -E '^(PetMotionCorrectionCommand[.](KitSeriesMotionMatchesItsTruth|RepeatedRunsGiveTheSameTableAndMean)|PetMotionCorrectorKit[.]FramesComeOutWhereTheyAreAndTheSameEveryRun|PetMotionCorrector[.](SmallSeriesComeOutNearTheirTruthOrAreRefused|SeriesOfChangingUptakeAndLargeMovesComeOutNearTheirTruthOrAreRefused|FramesOfDifferentPartsOfTheHeadAreRefusedAndTrueLargeMovesAnswered)|AdniPetCoreDefacing[.]DemoSeriesLosesItsFaceAndKeepsItsBrain|py_test_motion_registrable_series)$')

# The fuzz run starts from the test files (plus what earlier runs found in
# this build folder), with a fixed random seed, and stops after the time
# given; a crash, a sanitizer finding, a hang of 10 s or 2 GB of memory is a
# failure, its input kept in $BUILD/fuzz-findings.
corpus="$BUILD/fuzz-corpus"
mkdir -p "$corpus" "$BUILD/fuzz-findings"
RIDIZOVE_FUZZ_SEEDS="$corpus" "$BUILD/bin/ridizove_tests" --gtest_filter=NiftiFuzzSeeds.* >/dev/null
"$BUILD/bin/ridizove_fuzz_nifti_read" -seed=1 -max_total_time="$FUZZ_SECONDS" -timeout=10 -rss_limit_mb=2048 \
  -max_len=16384 -print_final_stats=1 -artifact_prefix="$BUILD/fuzz-findings/" "$corpus"
