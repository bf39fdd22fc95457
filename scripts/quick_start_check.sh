#!/usr/bin/env bash
# Runs the README's quick start as its reader would, from the repository's top folder: the
# block after "<!-- run: quick-start -->", line by line, failing at the first command that fails.
# The reader's last step, "wine out/Tool-setup.exe", opens the wizard for them to click through;
# here that one command is handed to the wizard's end-to-end test (QuickStartPackage), which
# starts the same package the same way under Wine in a virtual display, clicks it through to its
# end, checks the installed file and keeps screenshots in build-win/tests/ui/screenshots-quick-start/.
# Every other wine command runs as it is. CI runs this after the tests (scripts/test.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
block=$(python3 scripts/doc_block.py README.md quick-start)
real_wine=$(command -v wine)
shots=$top/build-win/tests/ui/screenshots-quick-start
work=$top/build-win/tests/ui/work-quick-start
rm -rf out/tool out/Tool out/Tool-setup.exe

# A wine on the PATH that hands the wizard to the test and passes everything else to Wine.
shim=$(mktemp -d)
trap 'rm -rf "$shim"' EXIT
cat > "$shim/wine" <<SHIM
#!/usr/bin/env bash
export PATH=\${PATH#$shim:}
if [ \$# -eq 1 ] && [[ \$1 == *.exe ]]; then
  package=\$(cd "\$(dirname "\$1")" && pwd)/\$(basename "\$1")
  export SFX_E2E_PACKAGE="Z:\${package//\\//\\\\}"
  exec "$top/tests/ui/run_wizard_tests.sh" "$top/build-win/wineprefix-ui" "$top/scripts/wine-run.sh" \\
    "$top/build-win/tests/ui/wizard_ui_tests.exe" "$top/build-win/apps/sfx-setup/sfx-setup.exe" \\
    "$top/build-win/apps/sfxpack/sfxpack.exe" "$top/build-win/tests/ui/marker_program.exe" \\
    "$work" "$shots" --gtest_filter=WizardEndToEnd.QuickStartPackage
fi
exec "$real_wine" "\$@"
SHIM
chmod +x "$shim/wine"

printf '%s\n' "$block" | sed 's/^/quick start: /'
PATH=$shim:$PATH bash -euo pipefail -c "$block"
test -f "$shots/quick-start-welcome.png" || { echo "FAILED: no screenshot of the wizard" >&2; exit 1; }
echo "the README's quick start ran as written; screenshots: $shots"
rm -rf out/tool out/Tool out/Tool-setup.exe
