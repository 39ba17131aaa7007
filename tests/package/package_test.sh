#!/usr/bin/env bash
# package_test.sh BUILD_DIR VERSION: builds korva-station_VERSION_amd64.deb with CPack from the
# build tree, installs it with apt-get, runs the installed host (--version; --check against a
# database of the private test cluster, passing and failing), verifies the unit, the
# configuration's mode and owner, and purges the package again.
# Needs root and the test cluster (KORVA_TEST_PGHOST, KORVA_TEST_PGPORT, KORVA_TEST_PGSUPERUSER,
# exported by ./run test); the print server of CUPS_SERVER holds the demo's "Generic" queue.
set -euo pipefail

build="$1" version="$2"
deb_name="korva-station_${version}_amd64.deb"
fail() { printf 'FAIL: %s\n' "$*" >&2; exit 1; }

if [ "$(id -u)" != 0 ]; then
    echo "skipped: installing a package needs root"
    exit 77
fi
if dpkg-query -W -f='${Status}' korva-station 2>/dev/null | grep -q 'ok installed'; then
    echo "skipped: korva-station is installed on this machine; this test would purge it"
    exit 77
fi
: "${KORVA_TEST_PGHOST:?run through ./run test}" "${KORVA_TEST_PGPORT:?}" "${KORVA_TEST_PGSUPERUSER:?}"

work="$(mktemp -d)"
db="korva_pkg_$$"
psql_su() { psql -X -q -v ON_ERROR_STOP=1 -h "$KORVA_TEST_PGHOST" -p "$KORVA_TEST_PGPORT" \
    -U "$KORVA_TEST_PGSUPERUSER" "$@"; }
cleanup() {
    apt-get purge -y -qq korva-station >/dev/null 2>&1 || true
    psql_su -d postgres -c "DROP DATABASE IF EXISTS $db WITH (FORCE)" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

# -- the package -----------------------------------------------------------------------
(cd "$build" && cpack -G DEB -B "$work" >"$work/cpack.log" 2>&1) ||
    { cat "$work/cpack.log" >&2; fail "cpack"; }
deb="$work/$deb_name"
[ -f "$deb" ] || fail "no $deb_name (cpack made: $(ls "$work"))"
dpkg-deb -I "$deb" >"$work/info"
grep -q '^ Depends:.*libqt6widgets6' "$work/info" || fail "Qt Widgets not among the dependencies: $(cat "$work/info")"
grep -q '^ Depends:.*libpq5' "$work/info" || fail "libpq not among the dependencies"
grep -q '^ Depends:.*libcups2' "$work/info" || fail "libcups not among the dependencies"
grep -q '^ Depends:.*libqt6opengl6' "$work/info" || fail "the eglfs plugin's package not a dependency"

export DEBIAN_FRONTEND=noninteractive
apt-get install -y -qq "$deb" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "apt-get install"; }

host=/opt/korva/bin/korva-host
config=/etc/korva/korva-station.ini
# -- the installed program -------------------------------------------------------------
"$host" --version | tee "$work/version"
grep -q "^korva-host $version\$" "$work/version" || fail "--version does not say $version"
grep -q '^Qt 6\.' "$work/version" || fail "--version does not name Qt"
grep -q '^libpq [0-9]' "$work/version" || fail "--version does not name libpq"
readelf -d "$host" | grep -q 'RUNPATH.*\$ORIGIN/../lib' || fail "the host has no RUNPATH to ../lib"

# -- the configuration file: 0600, the station's user's, a conffile -------------------
[ "$(stat -c '%a %U %G' "$config")" = "600 estacao estacao" ] ||
    fail "configuration is $(stat -c '%a %U %G' "$config"), not 600 estacao estacao"
dpkg-query --control-show korva-station conffiles | grep -qx "$config" || fail "$config is no conffile"
id -nG estacao | grep -qw dialout || fail "the station's user is not in dialout"

# -- the unit ----------------------------------------------------------------------------
unit=/lib/systemd/system/korva-station@.service
[ -f "$unit" ] || fail "no $unit"
mkdir -p "$work/units"
ln -s "$unit" "$work/units/korva-station@1.service"
SYSTEMD_LOG_LEVEL=notice systemd-analyze verify "$work/units/korva-station@1.service" \
    >"$work/verify" 2>&1 || { cat "$work/verify" >&2; fail "systemd-analyze verify"; }
if grep -v 'multi-user.target\|network-online.target' "$work/verify" | grep -q .; then
    cat "$work/verify" >&2
    fail "systemd-analyze verify has findings"
fi

# -- --check on a station of the demo plant, as the station's user ---------------------
psql_su -d postgres -c "CREATE DATABASE $db TEMPLATE korva_demo_template" >/dev/null
role_pw="pkg-role-$$-$RANDOM"
psql_su -d "$db" -c "SELECT korva.define_senha_papel('$role_pw')" >/dev/null
# the station login's own password (host:port:database:user:password)
IFS=: read -r _ _ _ _ station_pw <"$(dirname "$KORVA_TEST_PGHOST")/station.pgpass"
# the installed example, edited as the README says
sed -i -e "s|^conninfo=.*|conninfo=host=127.0.0.1 port=$KORVA_TEST_PGPORT dbname=$db user=operador password=$station_pw|" \
    -e "s|^role_password=.*|role_password=$role_pw|" -e "s|^;computer_name=.*|computer_name=ESTACAO01|" "$config"
# As the station's user, as the service runs; as root when that user cannot reach the test's
# print server (a clone under root's home): its file is checked for that user all the same.
runuser -u estacao -- test -r "$config" || fail "the station's user cannot read $config"
if [ -z "${CUPS_SERVER:-}" ] || runuser -u estacao -- test -w "$CUPS_SERVER"; then
    as_station() { runuser -u estacao -- env CUPS_SERVER="${CUPS_SERVER:-}" "$@"; }
else
    echo "the station's user cannot reach $CUPS_SERVER: --check runs as root"
    as_station() { "$@"; }
fi

as_station "$host" --config "$config" --check >"$work/check" 2>&1 ||
    { cat "$work/check" >&2; fail "--check failed on a configured station"; }
cat "$work/check"
grep -q '^OK    role password' "$work/check" || fail "--check did not check the role password"

rc=0
as_station env KORVA_ROLE_PASSWORD=wrong "$host" --config "$config" --check >"$work/check-bad" 2>&1 || rc=$?
cat "$work/check-bad"
[ $rc -ne 0 ] || fail "--check passed with a wrong role password"
grep -q '^FAIL  role password.*database/role_password' "$work/check-bad" ||
    fail "the wrong role password's line does not name database/role_password"

# -- an upgrade (the same package again) keeps the edited configuration and its owner ----
apt-get install -y -qq --reinstall -o Dpkg::Options::=--force-confold "$deb" >"$work/reinstall.log" 2>&1 ||
    { cat "$work/reinstall.log" >&2; fail "apt-get install --reinstall"; }
grep -qx "role_password=$role_pw" "$config" || fail "the reinstall replaced the edited configuration"
[ "$(stat -c '%a %U %G' "$config")" = "600 estacao estacao" ] ||
    fail "after the reinstall the configuration is $(stat -c '%a %U %G' "$config")"

# -- purge -------------------------------------------------------------------------------
apt-get purge -y -qq korva-station >"$work/purge.log" 2>&1 || { cat "$work/purge.log" >&2; fail "purge"; }
[ ! -e "$host" ] || fail "$host is still there after purge"
[ ! -e "$config" ] || fail "$config is still there after purge"
! dpkg-statoverride --list "$config" >/dev/null || fail "the configuration's override survived the purge"
echo "package $deb_name: installed, checked and purged"
