# Sourced by scripts/test: starts a private PostgreSQL cluster on loopback and exports
# BRISEL_PG_CONNINFO for the tests. initdb and pg_ctl refuse root, so they run as postgres.
pg_cluster_start() {
  local bindir
  bindir="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)"
  if [ -z "$bindir" ]; then echo "PostgreSQL not installed"; return 1; fi
  PG_TMP="$(mktemp -d /tmp/brisel-pg.XXXXXX)"
  local runas=()
  if [ "$(id -u)" = "0" ]; then chown postgres:postgres "$PG_TMP"; runas=(runuser -u postgres --); fi
  # A free loopback port: nothing answers on it.
  PG_PORT=""
  for _ in $(seq 1 50); do
    local candidate=$(( 20000 + RANDOM % 40000 ))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then PG_PORT=$candidate; break; fi
  done
  if [ -z "$PG_PORT" ]; then echo "No free port for PostgreSQL"; return 1; fi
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
