# Sourced by scripts/test.sh and scripts/sanitize.sh (ROOT set): how many tests
# run at once (TEST_JOBS, from scripts/test-jobs.sh) and, on a machine that
# shows more CPUs than it gives, how many threads ITK gives each test. ITK
# starts a thread per CPU shown; where a quota lets them run only a fraction of
# the time, every parallel step of every test waits on throttled threads (a
# command test under the sanitizers took 98 s with the eight threads shown on
# a two-CPU quota, 55 s with two). ITK_GLOBAL_DEFAULT_NUMBER_OF_THREADS or
# CTEST_PARALLEL_LEVEL, when set, are kept as given. Two threads at the least,
# so that the tests of multi-threaded runs still run several.
TEST_JOBS="$(bash "$ROOT/scripts/test-jobs.sh")"
if [[ -z "${CTEST_PARALLEL_LEVEL:-}" && -z "${ITK_GLOBAL_DEFAULT_NUMBER_OF_THREADS:-}" && "$TEST_JOBS" -lt "$(nproc)" ]]; then
  export ITK_GLOBAL_DEFAULT_NUMBER_OF_THREADS="$((TEST_JOBS > 2 ? TEST_JOBS : 2))"
fi
echo "Running up to $TEST_JOBS tests at once${ITK_GLOBAL_DEFAULT_NUMBER_OF_THREADS:+, ITK with $ITK_GLOBAL_DEFAULT_NUMBER_OF_THREADS threads in each}."
