# Sourced by scripts/test: starts a private PostgreSQL cluster on loopback and exports
# BRISEL_PG_CONNINFO for the tests. initdb and pg_ctl refuse root, so they run as postgres.
pg_cluster_start() {
  local bindir
  bindir="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)"
  if [ -z "$bindir" ]; then echo "PostgreSQL not installed"; return 1; fi
  PG_TMP="$(mktemp -d /tmp/brisel-pg.XXXXXX)"
  local runas=()
  if [ "$(id -u)" = "0" ]; then chown postgres:postgres "$PG_TMP"; runas=(runuser -u postgres --); fi
  PG_PORT="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
  "${runas[@]}" "$bindir/initdb" -D "$PG_TMP/data" -U postgres -A trust -E UTF8 --locale=C.UTF-8 >/dev/null
  "${runas[@]}" "$bindir/pg_ctl" -D "$PG_TMP/data" -l "$PG_TMP/log" -w -t 60 \
      -o "-c listen_addresses=127.0.0.1 -p $PG_PORT -k $PG_TMP -c fsync=off" start >/dev/null
  PG_BINDIR="$bindir"
  export BRISEL_PG_CONNINFO="host=127.0.0.1 port=$PG_PORT user=postgres dbname=postgres"
  echo "PostgreSQL for the tests on 127.0.0.1:$PG_PORT"
}

pg_cluster_stop() {
  if [ -n "${PG_TMP:-}" ] && [ -d "$PG_TMP/data" ]; then
    local runas=()
    if [ "$(id -u)" = "0" ]; then runas=(runuser -u postgres --); fi
    "${runas[@]}" "$PG_BINDIR/pg_ctl" -D "$PG_TMP/data" -m immediate stop >/dev/null 2>&1 || true
    rm -rf "$PG_TMP"
  fi
}
