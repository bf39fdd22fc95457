#!/usr/bin/env bash
# Builds sfxpack and the stub, packs the demo folder into a package, and shows what it holds.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh native

out=build/demo
rm -rf "$out" && mkdir -p "$out"
(cd demo/payload && python3 -m zipfile -c "../../$out/payload.zip" readme.txt docs)

set -x
build/apps/sfxpack/sfxpack build -o "$out/demo-setup" --stub build/apps/sfx-setup/sfx-setup \
  --zip "$out/payload.zip" --config demo/config.xml
build/apps/sfxpack/sfxpack list "$out/demo-setup"
build/apps/sfxpack/sfxpack cat "$out/demo-setup" config
build/apps/sfxpack/sfxpack verify "$out/demo-setup"
"$out/demo-setup" || true
