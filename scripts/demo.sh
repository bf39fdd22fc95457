#!/usr/bin/env bash
# Builds sfxpack and the stub, packs the demo folder into a package, shows what it holds, and
# installs it unattended into build/demo/installed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh native

out=build/demo
rm -rf "$out" && mkdir -p "$out"

set -x
build/apps/sfxpack/sfxpack build -o "$out/demo-setup" --stub build/apps/sfx-setup/sfx-setup \
  --payload demo/payload --config demo/config.xml
build/apps/sfxpack/sfxpack list "$out/demo-setup"
build/apps/sfxpack/sfxpack verify "$out/demo-setup"
"$out/demo-setup" --silent --dir "$out/installed"
diff -r demo/payload "$out/installed"
find "$out/installed" | sort
