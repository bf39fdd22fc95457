#!/usr/bin/env bash
# The portable stub on systems with nothing installed: Debian minbase chroots of the current and
# the previous release, and a root that holds only busybox (no C library at all). In each, in a
# private mount and network namespace with loopback up, the stub installs exactly the payload,
# finds the web service by a name in /etc/hosts, by DNS (dnsmasq on loopback) and through
# http_proxy (each service answers "blocked": exit 3 proves the request arrived), reads a
# windows-1251 configuration, and (in the Debian roots) installs with the terminal wizard driven
# through script(1). nsswitch.conf names modules that a static program could not load.
#
# The roots are made once with debootstrap and kept outside the clone (SFX_CHROOT_CACHE,
# default /var/cache/sfxkit/chroots), so that later runs on the machine reuse them; the tests
# never change them (their files are mounted over in the private namespace).
#
# Usage: chroot_test.sh <work-folder> <stub> <sfxpack> <fake-service> [suite...]
# (suites default to bookworm, the current release, and bullseye, the previous one)
set -uo pipefail
work=$1 stub=$2 sfxpack=$3 service=$4
shift 4
suites=("$@")
[ ${#suites[@]} -gt 0 ] || suites=(bookworm bullseye)
here=$(cd "$(dirname "$0")" && pwd)
cache=${SFX_CHROOT_CACHE:-/var/cache/sfxkit/chroots}

skip() { echo "skipped: $*"; exit 77; }
[ "$(id -u)" = 0 ] || skip "the chroot tests need root (chroot, mounts and network namespaces)"
for tool in debootstrap unshare chroot ip dnsmasq busybox script flock; do
  command -v "$tool" >/dev/null || skip "no $tool here (scripts/install-deps.sh installs it)"
done
unshare --mount --net true 2>/dev/null ||
  skip "this system refuses new mount and network namespaces (a container without them?)"

rm -rf "$work" && mkdir -p "$work" || exit 1
work=$(cd "$work" && pwd)
passed=0 failed=0
pass() { passed=$((passed + 1)); }
fail() { failed=$((failed + 1)); echo "FAILED $*"; }

# The Debian archive that apt uses here, else debootstrap's own default.
mirror() {
  local uri
  uri=$(sed -n 's/^URIs:[[:space:]]*\([^[:space:]]*\/debian\)[[:space:]]*$/\1/p' \
          /etc/apt/sources.list.d/*.sources 2>/dev/null | head -1)
  [ -n "$uri" ] || uri=$(sed -n 's/^deb[[:space:]]\+\([^[:space:]]*\/debian\)[[:space:]].*/\1/p' \
                           /etc/apt/sources.list 2>/dev/null | head -1)
  echo "$uri"
}

# make_debian_root <suite>: the minbase root of the suite in the cache; false when the archive
# does not serve the suite (any more).
make_debian_root() {
  local suite=$1 root=$cache/$1
  [ -f "$root/.sfx-complete" ] && return 0
  echo "making the $suite minbase root in $root (once; about a minute)"
  rm -rf "$root.partial"
  # shellcheck disable=SC2046
  if ! debootstrap --variant=minbase "$suite" "$root.partial" $(mirror) \
      >"$cache/$suite.log" 2>&1; then
    echo "debootstrap $suite failed (see $cache/$suite.log)"
    rm -rf "$root.partial"
    return 1
  fi
  touch "$root.partial/.sfx-complete"
  rm -rf "$root" && mv "$root.partial" "$root"
}

# The files the tests mount over must exist (minbase has no /etc/hosts); empty ones are made.
mount_points() {
  local root=$1 file
  for file in hosts resolv.conf nsswitch.conf; do
    [ -e "$root/etc/$file" ] || touch "$root/etc/$file"
  done
}

# A root with busybox alone, which is linked statically: no C library, no loader.
make_busybox_root() {
  local root=$cache/busybox
  [ -f "$root/.sfx-complete" ] && return 0
  rm -rf "$root.partial" && mkdir -p "$root.partial"/{bin,etc,tmp,dev,proc}
  cp "$(command -v busybox)" "$root.partial/bin/busybox"
  for applet in sh env cat ls find mkdir cmp; do ln -s busybox "$root.partial/bin/$applet"; done
  touch "$root.partial/etc/hosts" "$root.partial/etc/resolv.conf" "$root.partial/etc/nsswitch.conf"
  touch "$root.partial/.sfx-complete"
  rm -rf "$root" && mv "$root.partial" "$root"
}

# --- Packages (made on the host) -------------------------------------------------------------

mkdir -p "$work/payload/docs" "$work/packages" "$work/etc"
printf 'read me\n' >"$work/payload/readme.txt"
printf 'notes\n' >"$work/payload/docs/notes.txt"
head -c 300000 /dev/urandom >"$work/payload/docs/data.bin"
pack() {  # pack <name> <sfxpack build arguments...>
  local name=$1
  shift
  "$sfxpack" build -o "$work/packages/$name" --stub "$stub" --payload "$work/payload" "$@" \
    >/dev/null 2>"$work/pack-err.txt" || { echo "FAILED: sfxpack $*: $(cat "$work/pack-err.txt")"; exit 1; }
  chmod 755 "$work/packages/$name"
}
# The service's port is fixed inside the namespaces: nothing else listens there.
port=8080
pack plain --set program_name=Plain --set language=en --set alt_api_base_url=sfx-unknown.invalid:1
pack by-hosts --set program_name=Hosts --set language=en --set alt_api_base_url=sfx-hosts.test:$port
pack by-dns --set program_name=Dns --set language=en --set alt_api_base_url=sfx-dns.test:$port
pack by-proxy --set program_name=Proxy --set language=en \
  --set alt_api_base_url=sfx-proxy.invalid:$port
# A configuration in windows-1251: "Программа" (Program) as its name.
printf '<?xml version="1.0" encoding="windows-1251"?>\n<config><program_name>\xcf\xf0\xee\xe3\xf0\xe0\xec\xec\xe0</program_name><language>en</language></config>\n' \
  >"$work/cp1251.xml"
pack cp1251 --config "$work/cp1251.xml"

# The name services a desktop system configures: modules a static program cannot load.
printf 'passwd: files systemd\ngroup: files systemd\nhosts: files mdns4_minimal [NOTFOUND=return] myhostname dns\n' \
  >"$work/etc/nsswitch.conf"
printf '127.0.0.1 localhost\n127.0.0.1 api.sfx-hosts.test\n' >"$work/etc/hosts"
printf 'nameserver 127.0.0.1\n' >"$work/etc/resolv.conf"

# --- Inside the namespaces ---------------------------------------------------------------------

# The cases in one root, run in a private mount and network namespace: prints "ok <case>" or
# "FAILED <case>: ..." lines.
inner() {
  local root=$1 kind=$2
  set -u
  mount --make-rprivate /
  ip link set lo up
  mount -t proc proc "$root/proc"
  mount --rbind /dev "$root/dev"
  mount -t tmpfs tmpfs "$root/tmp"
  for file in hosts resolv.conf nsswitch.conf; do
    [ -e "$root/etc/$file" ] || { echo "FAILED $kind: no /etc/$file to mount over"; return; }
    mount --bind "$work/etc/$file" "$root/etc/$file"
  done
  mkdir -p "$root/tmp/packages" && cp "$work"/packages/* "$root/tmp/packages/"

  "$service" --script "$here/../e2e/blocked_rules.txt" --port "$port" --max-seconds 300 \
    >"$work/$kind-service.out" 2>&1 &
  local service_pid=$!
  dnsmasq --keep-in-foreground --no-resolv --no-hosts --listen-address=127.0.0.1 \
    --bind-interfaces --port=53 --address=/sfx-dns.test/127.0.0.1 --user=root --pid-file= \
    >"$work/$kind-dnsmasq.out" 2>&1 &
  local dns_pid=$!
  for _ in $(seq 1 50); do
    grep -q '^listening on' "$work/$kind-service.out" 2>/dev/null && break
    sleep 0.1
  done

  # run <case> <want> <command...>: the command in the root with a clean environment.
  run() {
    local name=$1 want=$2
    shift 2
    chroot "$root" /bin/sh -c 'cd /tmp && exec "$@"' sh env -i PATH=/usr/bin:/bin HOME=/tmp \
      "$@" >"$work/$kind-$name.out" 2>"$work/$kind-$name.err"
    local code=$?
    if [ "$code" = "$want" ]; then
      echo "ok $name"
    else
      echo "FAILED $kind $name: exit $code (want $want): $(head -c 600 "$work/$kind-$name.err")"
      return 1
    fi
  }
  if run silent-install 0 /tmp/packages/plain --silent --dir /tmp/installed; then
    if diff -r "$work/payload" "$root/tmp/installed" >"$work/$kind-diff.txt" 2>&1; then
      echo "ok installs exactly the payload"
    else
      echo "FAILED $kind: the installed files differ from the payload: $(head -c 600 "$work/$kind-diff.txt")"
    fi
  fi
  run blocked-by-hosts-file 3 /tmp/packages/by-hosts --silent --dir /tmp/h
  run blocked-by-dns 3 /tmp/packages/by-dns --silent --dir /tmp/d
  run blocked-through-proxy 3 http_proxy=http://127.0.0.1:$port /tmp/packages/by-proxy --silent --dir /tmp/p
  if run windows-1251-info 0 /tmp/packages/cp1251 --info; then
    if grep -q 'Программа' "$work/$kind-windows-1251-info.out"; then
      echo "ok the windows-1251 name reads"
    else
      echo "FAILED $kind: --info does not show the name: $(head -c 300 "$work/$kind-windows-1251-info.out")"
    fi
  fi
  if [ "$kind" != busybox ]; then
    # The wizard on a terminal that script(1) gives it: Enter takes the folder, Enter closes the
    # last page. Keys wait in the terminal until the wizard reads them.
    printf '\r\r' | run wizard 0 TERM=xterm script -qec "/tmp/packages/plain --dir /tmp/wizard" /dev/null &&
      if diff -r "$work/payload" "$root/tmp/wizard" >/dev/null 2>&1; then
        echo "ok the terminal wizard installs"
      else
        echo "FAILED $kind: the wizard did not install the payload: $(tail -c 600 "$work/$kind-wizard.out")"
      fi
  fi
  kill "$service_pid" "$dns_pid" 2>/dev/null
  wait 2>/dev/null
}

# run_root <kind> <root>: the cases, counted.
run_root() {
  local kind=$1 root=$2 line
  export -f inner
  export work here service port
  while IFS= read -r line; do
    case "$line" in
      ok*) pass ;;
      FAILED*) fail "${line#FAILED }" ;;
      *) echo "$line" ;;
    esac
  done < <(unshare --mount --net --fork bash -c 'inner "$0" "$1"' "$root" "$kind" 2>&1)
  echo "$kind: done"
}

mkdir -p "$cache"
exec 9>"$cache/.lock"
flock 9  # one maker of the roots at a time
make_busybox_root
run_root busybox "$cache/busybox"
for suite in "${suites[@]}"; do
  if make_debian_root "$suite"; then
    mount_points "$cache/$suite"
    run_root "$suite" "$cache/$suite"
  elif [ "$suite" = "${suites[0]}" ]; then
    fail "$suite: no minbase root could be made"
  else
    echo "skipped $suite: the archive does not serve it"
  fi
done
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
