#!/usr/bin/env bash
# No temporary folder, ever, in the wizard window: one whole installation in the real window
# (WizardEndToEnd.TracedInstall) with Wine tracing the program's file calls and loaded DLLs,
# then the trace checked (tests/e2e/trace_check.py): no access to a temporary folder, no DLL
# from anywhere but System32. Only the package's own process is traced.
# Usage: trace_wizard_test.sh <trace_check.py> <python> <run_wizard_tests.sh arguments...>
#        (the prefix, wine-run.sh, the test program, sfx-setup.exe, sfxpack.exe, the marker
#        program, a work folder and a screenshot folder, as run_wizard_tests.sh takes them)
set -uo pipefail
check=$1 python=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
work=$7
mkdir -p "$work"
trace="$work/wizard-trace.txt" out="$work/wizard-trace-test.txt"
SFX_E2E_TRACE=+pid,+file,+loaddll "$here/run_wizard_tests.sh" "$@" \
  --gtest_filter=WizardEndToEnd.TracedInstall >"$out" 2>"$trace"
status=$?
cat "$out"
program=$(sed -n 's/^traced program: \(.*\)$/\1/p' "$out" | tr -d '\r')
if [ "$status" -ne 0 ] || [ -z "$program" ]; then
  echo "FAILED: the traced installation did not run to its end (exit $status)"
  tail -20 "$trace"
  exit 1
fi
# The work folder as the checker sees it: the Unix path of the test's Z:\ folder.
"$python" "$check" wine "$trace" --work "$(cd "$work" && pwd)" --program "$program"
