#!/usr/bin/env bash
# Starts or stops the sample-source control of a Linux build for the suites
# under Wine (CTest fixture set-up and clean-up).
# Usage: sample_control.sh start SAMPLE_SOURCES PORT_FILE | stop PORT_FILE
set -euo pipefail
case $1 in
start)
    program=$2 port_file=$3
    rm -f "$port_file" "$port_file.pid"
    # Detached: the set-up test ends, the control stays until clean-up.
    setsid "$program" --control "$port_file" >"$port_file.log" 2>&1 </dev/null &
    echo $! >"$port_file.pid"
    for _ in $(seq 200); do
        [[ -s $port_file ]] && exit 0
        kill -0 "$(cat "$port_file.pid")" 2>/dev/null || break
        sleep 0.05
    done
    echo "the sample-source control did not start: $(cat "$port_file.log")" >&2
    exit 1
    ;;
stop)
    port_file=$2
    [[ -f $port_file.pid ]] && kill "$(cat "$port_file.pid")" 2>/dev/null || true
    rm -f "$port_file" "$port_file.pid" "$port_file.log"
    ;;
esac
