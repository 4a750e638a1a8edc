#!/usr/bin/env bash
# velmora-cli.exe under Wine against the sample sources that the Linux side
# serves over HTTPS on loopback (their certificate trusted through ca_file),
# beside the Linux velmora-cli: the four lists print the same, a settings file
# is the same bytes whichever program wrote it and reads back in the other,
# the workbook it saves reads back in xlrd with the list's titles, and the
# fill it recorded comes back from its history.
# Usage: LINUX_BUILD WINE_RUN VELMORA_CLI_EXE
set -euo pipefail
linux_build=$1 wine_run=$2 windows_cli=$3
linux_cli=$linux_build/tools/velmora-cli/velmora-cli
server=$linux_build/tools/sample-sources/sample-sources
work=$(mktemp -d)
server_pid=
cleanup() {
    [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
export XDG_CONFIG_HOME=$work/linux-config
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

"$server" --port 0 --endpoints "$work/endpoints.ini" >"$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 100); do
    grep -q ca_file "$work/endpoints.ini" 2>/dev/null && break
    sleep 0.1
done
grep -q ca_file "$work/endpoints.ini" || { fail "the sample sources did not start"; exit 1; }

# Windows programs end their lines with CR LF; the text is the same.
on_windows() { "$wine_run" "$windows_cli" --endpoints "$work/endpoints.ini" "$@" | tr -d '\r'; }
on_linux() { "$linux_cli" --endpoints "$work/endpoints.ini" "$@"; }

for source in weibo baidu toutiao douyin; do
    on_linux fetch "$source" >"$work/$source.linux"
    on_windows fetch "$source" >"$work/$source.windows" || true
    [[ -s $work/$source.linux ]] || fail "$source: the Linux program printed nothing"
    cmp -s "$work/$source.linux" "$work/$source.windows" ||
        fail "$source: the lists differ: $(diff "$work/$source.linux" "$work/$source.windows" | head -5)"
done
# Without the sample server's certificate the Windows program trusts only
# the Windows store, which does not hold it: nothing is fetched.
grep -v '^ca_file' "$work/endpoints.ini" >"$work/untrusted.ini"
untrusted=$("$wine_run" "$windows_cli" --endpoints "$work/untrusted.ini" fetch weibo 2>/dev/null | tr -d '\r' || true)
[[ -z $untrusted ]] || fail "a list was fetched from a server the program does not trust"

on_windows fetch weibo --json >"$work/weibo.json.windows" || true
on_linux fetch weibo --json >"$work/weibo.json.linux"
cmp -s "$work/weibo.json.linux" "$work/weibo.json.windows" || fail "weibo --json differs"

# The same changes made by each program give the same bytes, and each reads
# the other's file.
changes=("keywords" "热搜，新闻" "save_folder" "D:\\热点" "window_alpha" "200" "auto_refresh" "true")
for ((i = 0; i < ${#changes[@]}; i += 2)); do
    on_linux settings set "${changes[i]}" "${changes[i + 1]}" "$work/linux.ini" >/dev/null
    "$wine_run" "$windows_cli" settings set "${changes[i]}" "${changes[i + 1]}" \
        "$work/windows.ini" >/dev/null || fail "settings set ${changes[i]} failed under Wine"
done
cmp -s "$work/linux.ini" "$work/windows.ini" || fail "the settings files differ"
on_linux settings show "$work/windows.ini" >"$work/show.linux"
"$wine_run" "$windows_cli" settings show "$work/linux.ini" | tr -d '\r' >"$work/show.windows"
cmp -s "$work/show.linux" "$work/show.windows" || fail "settings show differs"
grep -q "热搜，新闻" "$work/show.windows" || fail "the keywords did not read back"

# A workbook saved under Wine holds the list's titles, as xlrd reads it (the
# first python3 that has it: a python3 of its own may come first on PATH).
python=/usr/bin/python3
for candidate in $(type -ap python3); do
    "$candidate" -c 'import xlrd' 2>/dev/null && { python=$candidate; break; }
done
mkdir -p "$work/saved"
saved=$(on_windows save weibo "$work/saved") || fail "save failed under Wine"
workbook=$(find "$work/saved" -name '*.xls' | head -1)
if [[ -z $workbook ]]; then
    fail "no workbook was written (said: $saved)"
else
    "$python" - "$workbook" "$work/weibo.linux" <<'PY' || fail "the workbook does not read back"
import sys, xlrd
book = xlrd.open_workbook(sys.argv[1])
cells = {str(c.value) for s in book.sheets() for r in range(s.nrows) for c in s.row(r)}
titles = [line.rstrip("\n").split("\t")[-1] for line in open(sys.argv[2], encoding="utf-8")]
missing = [t for t in titles if t and t not in cells]
if missing or not titles:
    sys.exit(f"titles missing from the workbook: {missing[:3]}")
PY
fi

# The fill fetched above was recorded and is answered back.
on_windows history weibo --since 1h >"$work/history.windows" || fail "history failed under Wine"
while IFS=$'\t' read -r -a fields; do
    title=${fields[-1]}
    grep -qF "$title" "$work/history.windows" || { fail "history lacks \"$title\""; break; }
done <"$work/weibo.linux"

exit $((failures > 0))
