#!/usr/bin/env bash
# The dependency check against a stand-in package database: the whole list
# is asked for in one query; with everything installed nothing is
# installed, and packages the database does not know or holds other than
# installed are the ones given to apt-get.
set -euo pipefail
script="$(cd "$(dirname "$0")/../.." && pwd)/scripts/install-deps.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "install-deps test: $*" >&2
    exit 1
}

# dpkg-query answers for every package asked about but those in UNKNOWN
# (not found) and REMOVED (only its configuration left); every call is
# counted. sudo runs its command; apt-get writes what it was asked.
mkdir "$work/bin"
cat > "$work/bin/dpkg-query" << 'STUB'
#!/usr/bin/env bash
echo call >> "$STUB_LOG/queries"
format=$2
shift 2
status=0
for p in "$@"; do
    if [[ " $UNKNOWN " == *" $p "* ]]; then
        echo "dpkg-query: no packages found matching $p" >&2
        status=1
    elif [[ " $REMOVED " == *" $p "* ]]; then
        printf '%s deinstall ok config-files\n' "$p"
    else
        printf '%s install ok installed\n' "$p"
    fi
done
exit "$status"
STUB
printf '#!/usr/bin/env bash\n"$@"\n' > "$work/bin/sudo"
printf '#!/usr/bin/env bash\necho "$*" >> "$STUB_LOG/apt-get"\n' > "$work/bin/apt-get"
chmod +x "$work/bin/"*
export PATH="$work/bin:$PATH" STUB_LOG="$work"

check() { # UNKNOWN REMOVED: runs the check; its queries and installs in $work
    rm -f "$work/queries" "$work/apt-get"
    UNKNOWN=$1 REMOVED=$2 bash "$script" > "$work/out.txt" 2>&1 || fail "the check failed: $(cat "$work/out.txt")"
    [ "$(wc -l < "$work/queries")" -eq 1 ] || fail "the database was asked $(wc -l < "$work/queries") times"
}

check "" ""
[ ! -e "$work/apt-get" ] || fail "with everything installed apt-get ran: $(cat "$work/apt-get")"
check "ccache" "xvfb"
grep -q "install -y -qq --no-install-recommends ccache xvfb$" "$work/apt-get" ||
    fail "the missing packages were not installed: $(cat "$work/apt-get" 2> /dev/null)"
echo "install-deps test: one query for the whole list; only what is missing is installed"
