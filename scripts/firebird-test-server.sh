#!/usr/bin/env bash
# A private Firebird 3 server for tests and trials, on loopback only, run by the caller (no system service).
#
#   firebird-test-server.sh start DIR [PORT] [SYSDBA_PASSWORD]   builds DIR on first use, starts the server
#   firebird-test-server.sh stop DIR                             stops it (the files stay)
#
# DIR holds everything of this server: its configuration (FIREBIRD root), lock folder, security database, log
# and pid. Clients reach it as 127.0.0.1/PORT:/path. The server runs as the calling user; the package
# firebird3.0-server (scripts/packages.txt) provides the binary, its system service is never used.
set -euo pipefail

fbroot=/usr/lib/x86_64-linux-gnu/firebird/3.0
server=/usr/sbin/firebird
isql=/usr/bin/isql-fb

cmd=${1:-}
dir=${2:-}
[ -n "$cmd" ] && [ -n "$dir" ] || { echo "usage: $0 start|stop DIR [PORT] [SYSDBA_PASSWORD]" >&2; exit 2; }
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

case "$cmd" in
start)
  port=${3:-3055}
  password=${4:-masterkey}
  if [ -f "$dir/pid" ] && kill -0 "$(cat "$dir/pid")" 2>/dev/null; then
    echo "already running: pid $(cat "$dir/pid")"
    exit 0
  fi
  mkdir -p "$dir/lock" "$dir/data"
  for f in plugins lib UDF firebird.msg plugins.conf; do
    [ -e "$dir/$f" ] || ln -s "$fbroot/$f" "$dir/$f"
  done
  # Character sets: only the built-in ones (UTF8 among them) are offered under a root of its own; clients of
  # this server connect with UTF8 (a venue's packaged server offers WIN1251 as well).
  [ -e "$dir/intl" ] || ln -s "$fbroot/intl" "$dir/intl"
  cat > "$dir/firebird.conf" <<CONF
RemoteServicePort = $port
RemoteBindAddress = 127.0.0.1
RemoteAuxPort = 0
IpcName = FIREBIRD_TEST_$port
SecurityDatabase = $dir/security3.fdb
ServerMode = Super
AuthServer = Srp
AuthClient = Srp
UserManager = Srp
WireCrypt = Enabled
DatabaseAccess = Full
UdfAccess = None
CONF
  : > "$dir/databases.conf"
  export FIREBIRD="$dir" FIREBIRD_LOCK="$dir/lock" FIREBIRD_TMP="$dir/lock"
  if [ ! -f "$dir/security3.fdb" ]; then
    # A new security database with the administrator, made through the embedded engine.
    "$isql" -q -user SYSDBA > "$dir/setup.log" 2>&1 <<SQL
create database '$dir/security3.fdb';
create user SYSDBA password '$password' using plugin Srp;
commit;
SQL
  fi
  "$server" > "$dir/server.log" 2>&1 &
  echo $! > "$dir/pid"
  # Ready when the port answers: a few hundred milliseconds, longer on a busy machine; the bound only catches
  # a server that never listens.
  for _ in $(seq 1 1200); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "Firebird test server on 127.0.0.1/$port, pid $(cat "$dir/pid")"
      exit 0
    fi
    kill -0 "$(cat "$dir/pid")" 2>/dev/null || break
    sleep 0.05
  done
  echo "the server did not start; see $dir/server.log" >&2
  cat "$dir/server.log" >&2 || true
  exit 1
  ;;
stop)
  if [ -f "$dir/pid" ]; then
    pid=$(cat "$dir/pid")
    if kill "$pid" 2>/dev/null; then
      for _ in $(seq 1 100); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.05
      done
      kill -9 "$pid" 2>/dev/null || true
    fi
    rm -f "$dir/pid"
  fi
  ;;
*)
  echo "usage: $0 start|stop DIR [PORT] [SYSDBA_PASSWORD]" >&2
  exit 2
  ;;
esac
