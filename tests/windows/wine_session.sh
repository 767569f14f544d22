#!/bin/sh
# wine_session.sh start|stop: one persistent wineserver for the whole test run.
# Wine's helper processes would otherwise hold CTest's output pipe open and
# make every test wait; started here with their output sent away, they stay
# up until "stop". WINEPREFIX and the rest come from the test's environment.
set -e
case "$1" in
start)
    mkdir -p "$WINEPREFIX"
    # A server left over by an interrupted run goes first.
    wineserver -k </dev/null >/dev/null 2>&1 || true
    wineserver -p </dev/null >/dev/null 2>&1
    # Creates the prefix on the first run and starts Wine's services.
    wine wineboot.exe </dev/null >/dev/null 2>&1
    ;;
stop)
    wineserver -k </dev/null >/dev/null 2>&1 || true
    ;;
*)
    echo "usage: $0 start|stop" >&2
    exit 2
    ;;
esac
