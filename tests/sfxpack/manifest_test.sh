#!/usr/bin/env bash
# The manifest built into the Windows stub, read back from the program: as XML (extracted by
# wrestool), and as Windows takes it, through an activation context under Wine.
# Usage: manifest_test.sh <work-folder> <wine runner> <sfx-setup.exe> <manifest_probe.exe>
set -uo pipefail
work=$1 wine=$2 stub=$3 probe=$4
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
passed=0 failed=0
expect() { local name=$1; shift; if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED $name"; fi; }

# One manifest, resource 1 (CREATEPROCESS_MANIFEST_RESOURCE_ID), which Windows reads at start.
expect "one manifest, resource 1" \
  test "$(wrestool -l --type=24 "$stub" | sed 's/ \[.*//')" = "--type=24 --name=1 --language=1033"
wrestool -x --raw --type=24 --name=1 "$stub" > manifest.xml

python3 - manifest.xml > xml-problems.txt <<'PY'
import sys
import xml.etree.ElementTree as ET

V1 = '{urn:schemas-microsoft-com:asm.v1}'
V3 = '{urn:schemas-microsoft-com:asm.v3}'
COMPAT = '{urn:schemas-microsoft-com:compatibility.v1}'
WS2005 = '{http://schemas.microsoft.com/SMI/2005/WindowsSettings}'
WS2016 = '{http://schemas.microsoft.com/SMI/2016/WindowsSettings}'
root = ET.parse(sys.argv[1]).getroot()
problems = []
def expect(what, ok):
    if not ok:
        problems.append(what)

levels = root.findall(f'{V3}trustInfo/{V3}security/{V3}requestedPrivileges/{V3}requestedExecutionLevel')
expect('requestedExecutionLevel asInvoker, no UI access',
       [(e.get('level'), e.get('uiAccess')) for e in levels] == [('asInvoker', 'false')])
controls = [e.attrib for e in root.iter(f'{V1}assemblyIdentity')
            if e.get('name') == 'Microsoft.Windows.Common-Controls']
expect('common controls 6', [(c.get('version'), c.get('publicKeyToken'), c.get('processorArchitecture'))
                             for c in controls] == [('6.0.0.0', '6595b64144ccf1df', '*')])
oses = {e.get('Id').lower() for e in root.iter(f'{COMPAT}supportedOS')}
expect('supportedOS for Windows 7, 8, 8.1 and 10/11', oses == {
    '{35138b9a-5d96-4fbd-8e2d-a2440225f93a}',  # 7
    '{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}',  # 8
    '{1f676c76-80e1-4239-95bb-83d0f6d0da78}',  # 8.1
    '{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}',  # 10 and 11
})
settings = root.find(f'{V3}application/{V3}windowsSettings')
def setting(name):
    found = settings.find(name) if settings is not None else None
    return found.text.strip() if found is not None and found.text else None
# Windows 10 1703 on: per monitor v2, else per monitor; before 10 1607 the older element
# counts: per monitor on 8.1, system DPI on 7 and 8.
expect('dpiAwareness PerMonitorV2 first', (setting(f'{WS2016}dpiAwareness') or '').replace(' ', '')
       .split(',')[:2] == ['PerMonitorV2', 'PerMonitor'])
expect('dpiAware true/pm', (setting(f'{WS2005}dpiAware') or '').lower() == 'true/pm')
expect('longPathAware', setting(f'{WS2016}longPathAware') == 'true')
for problem in problems:
    print(problem)
PY
expect "the manifest's XML: $(tr '\n' ';' < xml-problems.txt)" test ! -s xml-problems.txt

"$wine" "$probe" "$stub" 2> /dev/null | tr -d '\r' > probe.txt
expect "as Windows reads it: $(tr '\n' ';' < probe.txt)" test "$(sort probe.txt)" = "$(sort <<'EOF2'
run level 1 ui access 0
supported OS {35138B9A-5D96-4FBD-8E2D-A2440225F93A}
supported OS {4A2F28E3-53B9-4441-BA9C-D69D4A4A6E38}
supported OS {1F676C76-80E1-4239-95BB-83D0F6D0DA78}
supported OS {8E0F7A12-BFB3-4FE8-B9A5-48FD50A15A9A}
dpiAware=true/pm
dpiAwareness=PerMonitorV2, PerMonitor
longPathAware=true
EOF2
)"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
