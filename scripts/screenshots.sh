#!/usr/bin/env bash
# Builds the Windows flavour, runs the wizard's tests under Wine in a virtual display (they keep
# a screenshot of every stage in build-win/tests/ui/screenshots), and copies the welcome page in
# English, in Russian, in the dark and in Arabic to docs/ for the README; then runs the README's
# quick start and copies its package's welcome page too.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh windows
(cd build-win && ctest -R '^wizard_window$' --output-on-failure)
mkdir -p docs
cp build-win/tests/ui/screenshots/welcome-en.png docs/wizard-en.png
cp build-win/tests/ui/screenshots/welcome-ru.png docs/wizard-ru.png
cp build-win/tests/ui/screenshots/dark-welcome.png docs/wizard-dark.png
cp build-win/tests/ui/screenshots/welcome-ar.png docs/wizard-ar.png
bash scripts/quick_start_check.sh
cp build-win/tests/ui/screenshots-quick-start/quick-start-welcome.png docs/quick-start.png
echo "docs/wizard-{en,ru,dark,ar}.png, docs/quick-start.png; every stage: build-win/tests/ui/screenshots/"
