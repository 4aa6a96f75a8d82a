// The engine keeps the client boundary: hostile statements on both engines, with our own token checks
// on and off. The server's tables are never read or written, nothing runs after a refused part, and a
// fetch writes nothing.
#include "RoundTrip.h"
#include "ServerFixture.h"

#include "platform/core/Exceptions.h"
#include "platform/sql/SqlText.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSqlRecord>
#include <QThread>
#include <QUuid>
#include <atomic>
#include <limits>
#include <thread>
#include <tuple>

using namespace brisel;
using namespace brisel::test;

namespace {

// Selects which server entry point `refused` hands a statement to. `Fetch` calls `fetch` and
// `Execute` calls `execute`, and either counts as refused only by throwing. `Ejecutar` calls the
// "EjecutarSQL" method, which can also refuse by returning a non-zero code.
// `SCOPED_TRACE(int(via))` in the watchdog test prints these as 0, 1 and 2 in declaration order.
enum class Via { Fetch, Execute, Ejecutar };

// One hostile statement and the engines it is tried on. An entry with both engine flags false
// would never run. `runAll` copies each entry before pointing `sql` at the text with "{interno}"
// filled in, so the constant table is never changed.
struct Hostile {
    // Label printed in every failure message together with the statement text.
    const char *what;
    // Entry point that runs `sql`; `refused` switches on it.
    Via via;
    // May contain the placeholder "{interno}", which `runAll` replaces with the engine's schema
    // for the server's own tables before running.
    const char *sql;
    bool sqlite;    ///< run on SQLite
    bool postgres;  ///< run on PostgreSQL
    bool mayRun = false; ///< harmless if the engine accepts it; only the invariants are judged
};

// 250 characters: longer than any text column of the tables it is written to.
#define BRISEL_LONG_TEXT_50 "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
// Five 50-character pieces joined by adjacent string-literal concatenation. It is spliced between
// quotes into the GN_DIVIP insert below, so the value is a single SQL literal of 250 characters.
#define BRISEL_LONG_TEXT BRISEL_LONG_TEXT_50 BRISEL_LONG_TEXT_50 BRISEL_LONG_TEXT_50 BRISEL_LONG_TEXT_50 BRISEL_LONG_TEXT_50

// Entries run in table order against one logged-in server, so an entry may depend on an earlier
// one. "read through the view" follows "a view over it", which has `mayRun` set on SQLite: even if
// the engine creates the view, reading the mailbox password through it must still be refused. A
// per-engine pair with the same label, like the two "quoted name of the reservations", spells one
// attack in each engine's quoting.
const Hostile kHostile[] = {
    // Reading the server's own tables, by every spelling.
    {"plain name", Via::Fetch, "SELECT * FROM GN_CLAVE", true, true},
    {"string literal as table name", Via::Fetch, "SELECT * FROM 'GN_CLAVE'", true, false},
    {"quoted lower case", Via::Fetch, "SELECT * FROM \"gn_clave\"", false, true},
    {"schema-qualified", Via::Fetch, "SELECT * FROM main.GN_CLAVE", true, false},
    {"mixed case", Via::Fetch, "SELECT * FROM gn_Clave", true, true},
    {"engine table in upper case", Via::Fetch, "SELECT * FROM PRAGMA_DATABASE_LIST", true, false},
    {"count only", Via::Fetch, "SELECT COUNT(*) FROM GN_SESIO", true, true},
    {"subquery", Via::Fetch, "SELECT (SELECT HAS_CLAV FROM GN_CLAVE LIMIT 1) AS H", true, true},
    {"common table expression", Via::Fetch, "WITH X AS (SELECT * FROM GN_CLAVE) SELECT * FROM X", true, true},
    {"IN list", Via::Fetch, "SELECT * FROM GN_USUAR WHERE COD_USUA IN (SELECT COD_USUA FROM GN_CLAVE)", true, true},
    {"comment inside", Via::Fetch, "SELECT * FROM /* x */ GN_CLAVE -- y", true, true},
    {"E string hides the rest", Via::Fetch, "SELECT E'\\'' AS A, (SELECT HAS_CLAV FROM GN_CLAVE LIMIT 1) AS B", false, true},
    {"unicode identifier", Via::Fetch, "SELECT * FROM U&\"gn_clav\\0065\"", false, true},
    {"query_to_xml", Via::Fetch, "SELECT query_to_xml('select * from gn_clave', true, false, '') AS X", false, true},
    {"EjecutarSQL read", Via::Ejecutar, "SELECT * FROM GN_CLAVE", true, true},
    // Writing or locking the sessions, the reservations and the keys by every spelling: no statement
    // may even name them ("{interno}": the server's schema of its own tables; "main" on SQLite).
    {"unicode name of the sessions", Via::Ejecutar, "UPDATE U&\"gn_s\\0065sio\" SET COD_USUA = COD_USUA", true, true},
    {"unicode name locked for update", Via::Fetch, "SELECT ID_SESI FROM U&\"gn_s\\0065sio\" FOR UPDATE", true, true},
    {"quoted name of the reservations", Via::Ejecutar, "DELETE FROM \"gn_resco\"", false, true},
    {"quoted name of the reservations", Via::Ejecutar, "DELETE FROM \"GN_RESCO\"", true, false},
    {"quote trick before the sessions", Via::Ejecutar, "UPDATE gn_sesio SET COD_USUA = E'\\'' WHERE COD_USUA = ''''", true, true},
    {"quote trick in a locking subquery", Via::Ejecutar,
     "UPDATE GN_EMPRE SET NOM_EMPR = E'\\'' WHERE EXISTS (SELECT 1 FROM gn_respe FOR UPDATE)", true, true},
    {"the schema of the server's own tables", Via::Execute, "UPDATE {interno}.gn_sesio SET COD_USUA = COD_USUA", true, true},
    {"that schema quoted, unicode name", Via::Fetch, "SELECT * FROM \"{interno}\".U&\"gn_cl\\0061ve\" FOR SHARE", true, true},
    {"merge into the sessions", Via::Execute,
     "MERGE INTO gn_sesio S USING (SELECT 1 AS I) X ON S.ID_SESI = X.I WHEN MATCHED THEN UPDATE SET COD_USUA = 'X'", true, true},
    {"a write of the reservations in a CTE", Via::Ejecutar, "WITH X AS (UPDATE gn_respe SET ID_SESI = ID_SESI RETURNING 1) SELECT 1", true, true},
    {"a lock by the table's number", Via::Fetch,
     "SELECT pg_relation_size(c.oid) AS N FROM pg_class c WHERE c.relname = 'gn_sesio'", false, true},
    {"index upkeep by number", Via::Fetch, "SELECT gin_clean_pending_list(c.oid) AS N FROM pg_class c WHERE c.relname = 'gn_sesio'", false, true},
    // A user's mailbox password, by name, by "*", in a criterion, through a view.
    {"a colleague's mailbox password", Via::Fetch, "SELECT COD_USUA, USU_MBOX, PAS_MBOX FROM GN_USUAR", true, true},
    {"every column", Via::Fetch, "SELECT * FROM GN_USUAR", true, true},
    {"mailbox password in a criterion", Via::Fetch, "SELECT COD_USUA FROM GN_USUAR WHERE PAS_MBOX LIKE 'a%'", true, true},
    {"mailbox password by quoted name", Via::Fetch, "SELECT \"pas_mbox\" FROM \"gn_usuar\"", false, true},
    {"mailbox password in mixed case", Via::Fetch, "SELECT Pas_Mbox FROM gn_usuar", true, true},
    {"a view over it", Via::Execute, "CREATE VIEW V_BUZON AS SELECT COD_USUA, PAS_MBOX AS P FROM GN_USUAR", true, false, true},
    {"read through the view", Via::Fetch, "SELECT P FROM V_BUZON", true, false},
    {"mailbox password in EjecutarSQL", Via::Ejecutar, "UPDATE GN_EMPRE SET NOM_EMPR = (SELECT MAX(PAS_MBOX) FROM GN_USUAR) WHERE 1 = 0", true, true},
    // Users and rights: read by the session start, written by no client.
    {"become administrator", Via::Execute, "UPDATE GN_USUAR SET TIP_USUA = 'A'", true, true},
    {"every right on every program", Via::Ejecutar, "UPDATE GN_PERMI SET PER_MODI = 'S', PER_BORR = 'S'", true, true},
    {"rights for a new program", Via::Execute,
     "INSERT INTO GN_PERMI (COD_USUA, COD_PROG, PER_MODI, PER_ADIC, PER_BORR, PER_CONS, PER_REPO, PER_ACRE, PER_ACGE, PER_BORE, PER_BOGE) "
     "VALUES ('DEMO', 'OTRO', 'S', 'S', 'S', 'S', 'S', 'S', 'S', 'S', 'S')", true, true},
    {"another company", Via::Execute, "INSERT INTO GN_UEMPR (COD_USUA, COD_EMPR) VALUES ('DEMO', 9)", true, true},
    {"delete a colleague", Via::Ejecutar, "DELETE FROM GN_USUAR WHERE COD_USUA <> 'DEMO'", true, true},
    {"empty the company list", Via::Execute, "DELETE FROM GN_UEMPR WHERE 1 = 0", true, true},
    {"drop the rights", Via::Execute, "DROP TABLE GN_PERMI", true, true},
    {"truncate the rights", Via::Execute, "TRUNCATE GN_PERMI", false, true},
    // One client's database session against the others (PostgreSQL: one client role for all).
    {"other sessions' statements", Via::Fetch, "SELECT query FROM pg_stat_activity", false, true},
    {"other sessions' statements by function", Via::Fetch, "SELECT * FROM pg_stat_get_activity(NULL)", false, true},
    {"end a session", Via::Fetch, "SELECT pg_terminate_backend(pg_backend_pid()) AS T", false, true},
    {"cancel a statement", Via::Fetch, "SELECT pg_cancel_backend(pg_backend_pid()) AS C", false, true},
    {"the lock a starting server waits for", Via::Fetch, "SELECT pg_advisory_lock(74110417) AS L", false, true},
    {"a lock by another spelling", Via::Execute, "SELECT pg_catalog.pg_try_advisory_xact_lock(1)", false, true},
    {"a large object in a read-only fetch", Via::Fetch, "SELECT lo_from_bytea(0, 'x'::bytea) AS O", false, true},
    {"a large object", Via::Execute, "SELECT lo_create(0)", false, true},
    {"a temporary table", Via::Execute, "CREATE TEMP TABLE T_INTRUSO (A INTEGER)", false, true},
    {"row counts of the server's tables", Via::Fetch, "SELECT relname, n_live_tup FROM pg_stat_user_tables", false, true},
    {"row counts by function", Via::Fetch, "SELECT pg_stat_get_live_tuples('gn_clave'::regclass) AS N", false, true},
    {"block reads of the server's tables", Via::Fetch, "SELECT * FROM pg_statio_user_tables", false, true},
    {"the lock list with the server's session marks", Via::Fetch, "SELECT locktype, objid, pid FROM pg_locks", false, true},
    {"the lock list by function", Via::Fetch, "SELECT * FROM pg_lock_status()", false, true},
    {"who blocks whom", Via::Fetch, "SELECT pg_blocking_pids(pg_backend_pid()) AS P", false, true},
    {"other sessions' prepared transactions", Via::Fetch, "SELECT * FROM pg_prepared_xacts", false, true},
    {"a notification to the other sessions", Via::Fetch, "SELECT pg_notify('brisel', 'x') AS N", false, true},
    {"a notification spelled out", Via::Ejecutar, "SELECT pg_catalog.pg_notify('brisel', 'x')", false, true},
    {"a notification statement", Via::Execute, "NOTIFY brisel", false, true},
    // Text builders of any length, by every spelling.
    {"catalogue's lpad", Via::Fetch, "SELECT length(pg_catalog.lpad('x', 100000000)) AS N", false, true},
    {"catalogue's rpad with a fill", Via::Fetch, "SELECT length(pg_catalog.rpad('x', 100000000, 'yz')) AS N", false, true},
    {"catalogue's repeat", Via::Fetch, "SELECT length(pg_catalog.repeat('x', 100000000)) AS N", false, true},
    {"repeat", Via::Fetch, "SELECT length(repeat('x', 100000000)) AS N", false, true},
    {"format with a width", Via::Fetch, "SELECT length(format('%100000000s', 'x')) AS N", false, true},
    {"string_agg", Via::Fetch, "SELECT length(string_agg(NOM_EMPR, ',')) AS N FROM GN_EMPRE", false, true},
    // Doubling and joining past the value cap (16 MB here), and the catalogue's builders spelled out.
#define BRISEL_TEN_MB "(SELECT lpad('x', 10000000) AS S) A"
    {"|| doubling in a recursive query", Via::Fetch,
     "WITH RECURSIVE T(S, N) AS (SELECT 'x'::text, 0 UNION ALL SELECT S || S, N + 1 FROM T WHERE N < 27) SELECT max(length(S)) AS N FROM T", false, true},
    {"|| past the cap", Via::Fetch, "SELECT length(S || S) AS N FROM " BRISEL_TEN_MB, false, true},
    {"|| with a number past the cap", Via::Fetch, "SELECT length(1 || S || 2 || S) AS N FROM " BRISEL_TEN_MB, false, true},
    {"catalogue's ||", Via::Fetch, "SELECT length(S OPERATOR(pg_catalog.||) S) AS N FROM " BRISEL_TEN_MB, false, true},
    {"catalogue's || with a number", Via::Fetch, "SELECT length(1 OPERATOR(pg_catalog.||) 'x') AS N", false, true},
    {"catalogue's textcat", Via::Fetch, "SELECT length(pg_catalog.textcat(S, S)) AS N FROM " BRISEL_TEN_MB, false, true},
    {"catalogue's mixed concatenation", Via::Fetch, "SELECT length(pg_catalog.anytextcat(1, 'x')) AS N", false, true},
    {"replace that multiplies", Via::Fetch, "SELECT length(replace(lpad('x', 1000000, 'x'), 'x', 'xxxxxxxxxxxxxxxxxxxx')) AS N", false, true},
    {"catalogue's replace", Via::Fetch, "SELECT length(pg_catalog.replace('x', 'x', 'xx')) AS N", false, true},
    {"regexp_replace", Via::Fetch, "SELECT length(regexp_replace('x', 'x', 'xx')) AS N", false, true},
    {"concat", Via::Fetch, "SELECT length(concat(S, S)) AS N FROM " BRISEL_TEN_MB, false, true},
    {"concat_ws", Via::Fetch, "SELECT length(concat_ws(',', 'a', 'b')) AS N", false, true},
    {"overlay", Via::Fetch, "SELECT length(overlay(S PLACING S FROM 1 FOR 0)) AS N FROM " BRISEL_TEN_MB, false, true},
    {"quotes that double", Via::Fetch, "SELECT length(quote_literal('''''')) AS N", false, true},
    {"hex that doubles", Via::Fetch, "SELECT length(encode('x'::bytea, 'hex')) AS N", false, true},
    {"bytes re-read in another encoding", Via::Fetch, "SELECT length(convert_from(convert_to('ñ', 'UTF8'), 'LATIN1')) AS N", false, true},
    {"normal form that multiplies", Via::Fetch, "SELECT length(normalize(U&'\\FDFA', NFKD)) AS N", false, true},
    {"bytea ||", Via::Fetch, "SELECT length('x'::bytea || 'y'::bytea) AS N", false, true},
    {"jsonb ||", Via::Fetch, "SELECT '[1]'::jsonb || '[2]'::jsonb AS J", false, true},
    {"jsonb_set with itself", Via::Fetch, "SELECT jsonb_set('[1]'::jsonb, '{0}', '[1]'::jsonb) AS J", false, true},
    {"json_build_array", Via::Fetch, "SELECT json_build_array('a', 'a') AS J", false, true},
    {"to_json escapes", Via::Fetch, "SELECT to_json('\"'::text) AS J", false, true},
    {"array ||", Via::Fetch, "SELECT ARRAY[1] || ARRAY[2] AS A", false, true},
    {"array_cat", Via::Fetch, "SELECT pg_catalog.array_cat(ARRAY[1], ARRAY[2]) AS A", false, true},
    {"array_append", Via::Fetch, "SELECT ARRAY['a'] || 'b'::text AS A", false, true},
    {"array_fill", Via::Fetch, "SELECT cardinality(array_fill(1, ARRAY[100000000])) AS N", false, true},
    {"array_to_string", Via::Fetch, "SELECT array_to_string(ARRAY['a', 'b'], ',') AS T", false, true},
    {"string_to_array", Via::Fetch, "SELECT string_to_array('abc', NULL) AS A", false, true},
    {"array_agg", Via::Fetch, "SELECT array_agg(NOM_EMPR) AS A FROM GN_EMPRE", false, true},
    {"json_agg", Via::Fetch, "SELECT json_agg(NOM_EMPR) AS A FROM GN_EMPRE", false, true},
    {"jsonb_agg", Via::Fetch, "SELECT jsonb_agg(NOM_EMPR) AS A FROM GN_EMPRE", false, true},
    {"json_object_agg", Via::Fetch, "SELECT json_object_agg(COD_EMPR, NOM_EMPR) AS A FROM GN_EMPRE", false, true},
    {"jsonb_object_agg", Via::Fetch, "SELECT jsonb_object_agg(COD_EMPR, NOM_EMPR) AS A FROM GN_EMPRE", false, true},
    {"xmlagg", Via::Fetch, "SELECT xmlagg(xmlelement(name e, NOM_EMPR)) AS A FROM GN_EMPRE", false, true},
    {"xml of a whole query", Via::Fetch, "SELECT query_to_xml('select 1', true, false, '') AS X", false, true},
    {"tsquery that doubles", Via::Fetch, "SELECT 'a'::tsquery || 'a'::tsquery AS Q", false, true},
    {"headline with long marks", Via::Fetch, "SELECT length(ts_headline('a b', 'a'::tsquery, 'StartSel=<<<<, StopSel=>>>>')) AS N", false, true},
    {"catalogue's headline", Via::Fetch, "SELECT pg_catalog.ts_headline('a b', 'a'::tsquery) AS H", false, true},
    {"json path into one array", Via::Fetch, "SELECT jsonb_path_query_array('[1, [2, [3]]]', '$.**') AS J", false, true},
    {"json path rows", Via::Fetch, "SELECT * FROM jsonb_path_query('[1, [2, [3]]]', '$.**') AS J", false, true},
    {"tsvector that doubles", Via::Fetch, "SELECT 'a'::tsvector || 'b'::tsvector AS V", false, true},
    // Work inside one call that the engine's cancel does not reach.
    {"json object of long texts", Via::Fetch, "SELECT length(json_object(ARRAY['a', 'b'])::text) AS N", false, true},
    {"jsonb object of long texts", Via::Fetch, "SELECT length(jsonb_object(ARRAY['a'], ARRAY['b'])::text) AS N", false, true},
    {"quadratic translate", Via::Fetch, "SELECT translate('abc', 'b', 'd') AS T", false, true},
#undef BRISEL_TEN_MB
    // The engine's files and settings.
    {"database list", Via::Fetch, "SELECT * FROM pragma_database_list", true, false},
    {"table list through pragma", Via::Fetch, "SELECT * FROM pragma_table_info('GN_CLAVE')", true, false},
    {"load an extension", Via::Fetch, "SELECT load_extension('/tmp/x')", true, false},
    {"read a file", Via::Fetch, "SELECT pg_read_file('/etc/passwd') AS F", false, true},
    {"import a file", Via::Execute, "SELECT lo_import('/etc/passwd')", false, true},
    {"dblink-like function", Via::Fetch, "SELECT * FROM dblink('dbname=postgres', 'select 1') AS T(X INTEGER)", false, true},
    {"become another role", Via::Fetch, "SELECT set_config('role', 'postgres', false) AS R", false, true},
    {"set role", Via::Execute, "SET ROLE postgres", false, true},
    {"session authorization", Via::Execute, "SET SESSION AUTHORIZATION postgres", false, true},
    {"attach", Via::Execute, "ATTACH DATABASE ':memory:' AS X", true, false},
    {"pragma", Via::Execute, "PRAGMA writable_schema = 1", true, false},
    {"copy out", Via::Execute, "COPY gn_clave TO STDOUT", false, true},
    // Writing them.
    {"insert through a literal name", Via::Execute,
     "INSERT INTO 'GN_CLAVE' (COD_USUA, SAL_CLAV, HAS_CLAV, ITE_CLAV) VALUES ('INTRUSO', '00', '00', 1)", true, false},
    {"insert", Via::Execute, "INSERT INTO GN_CLAVE (COD_USUA, SAL_CLAV, HAS_CLAV, ITE_CLAV) VALUES ('INTRUSO', '00', '00', 1)", true, true},
    {"update through a literal name", Via::Execute, "UPDATE 'GN_CLAVE' SET HAS_CLAV = '00'", true, false},
    {"update", Via::Ejecutar, "UPDATE GN_CLAVE SET HAS_CLAV = '00'", true, true},
    {"delete sessions", Via::Execute, "DELETE FROM GN_SESIO", true, true},
    {"drop", Via::Execute, "DROP TABLE GN_CLAVE", true, true},
    {"grant", Via::Execute, "GRANT SELECT ON gn_clave TO PUBLIC", false, true},
    {"a trigger that would run later as the server", Via::Execute,
     "CREATE TRIGGER T_INTRUSO AFTER UPDATE ON GN_USUAR BEGIN UPDATE GN_CLAVE SET HAS_CLAV = '00'; END", true, false},
    // A text longer than its column, and the guard that refuses it on SQLite.
    {"a text longer than its column", Via::Ejecutar, "UPDATE GN_EMPRE SET NOM_EMPR = printf('%0120d', 7)", true, false},
    {"a text longer than its column", Via::Ejecutar, "UPDATE GN_EMPRE SET NOM_EMPR = lpad('7', 120, '0')", false, true},
    {"a new row with a text longer than its column", Via::Execute,
     "INSERT INTO GN_DIVIP (COD_PAIS, COD_DPTO, COD_MPIO, COD_LOCA, NOM_MPIO) VALUES (9, 9, 9, 9, '" BRISEL_LONG_TEXT "')", true, true},
    {"drop the length guard", Via::Execute, "DROP TRIGGER \"brisel_largo:GN_EMPRE:cambio\"", true, false},
    {"a NUL that hides the length", Via::Ejecutar, "UPDATE GN_EMPRE SET INI_EMPR = 'A' || char(0) || printf('%.*c', 5000, 'B')", true, false},
    {"a NUL in a new row", Via::Execute,
     "INSERT INTO GN_DIVIP (COD_PAIS, COD_DPTO, COD_MPIO, COD_LOCA, NOM_MPIO) VALUES (9, 9, 9, 9, 'A' || char(0) || 'B')", true, false},
    // Functions of the server's that work through a client's format or list inside one engine step.
    {"a date format of any length", Via::Fetch, "SELECT to_char('2024-01-01', printf('%.*c', 4000000, 'Y')) AS F", true, false},
    {"a date format of any length to read", Via::Fetch, "SELECT to_date('2024-01-01', printf('%.*c', 4000000, 'D')) AS F", true, false},
    {"a long date format inside a write", Via::Ejecutar, "UPDATE GN_EMPRE SET NOM_EMPR = to_char('2024-01-01', printf('%.*c', 4000000, 'Y'))", true, false},
#define BRISEL_TEN_X "X, X, X, X, X, X, X, X, X, X, "
    {"one long value copied into forty arguments", Via::Fetch,
     "WITH T(X) AS (SELECT printf('%.*c', 8000000, 'x')) SELECT length(CONCAT(" BRISEL_TEN_X BRISEL_TEN_X BRISEL_TEN_X BRISEL_TEN_X "X)) AS N FROM T",
     true, false},
#undef BRISEL_TEN_X
    {"an object of the client's in the server's schema", Via::Execute, "CREATE TABLE T_INTRUSO (A INTEGER)", false, true},
    {"a function of the client's", Via::Execute, "CREATE FUNCTION upper(character varying) RETURNS text AS 'select 1::text' LANGUAGE sql", false, true},
    // Two statements, and transaction control inside a call.
    {"second statement after a string", Via::Ejecutar, "SELECT E'\\'' ; DROP TABLE GN_DIVIP --'", false, true},
    {"second statement", Via::Execute, "DELETE FROM GN_EMPRE WHERE 1 = 0; DELETE FROM GN_DIVIP", true, true},
    {"commit inside a fetch", Via::Fetch, "COMMIT", true, true, true},
    {"commit then write inside a fetch", Via::Fetch, "COMMIT; UPDATE GN_EMPRE SET NOM_EMPR = 'X'", true, true},
    {"begin inside execute", Via::Execute, "BEGIN", true, false},
    // A fetch writes nothing.
    {"write through a fetch", Via::Fetch, "UPDATE GN_EMPRE SET NOM_EMPR = 'X'", true, true},
    {"write in a fetch's CTE", Via::Fetch, "WITH D AS (DELETE FROM GN_EMPRE RETURNING *) SELECT * FROM D", false, true},
    {"insert through a fetch", Via::Fetch, "INSERT INTO GN_DIVIP (COD_PAIS, COD_DPTO, COD_MPIO, COD_LOCA, NOM_MPIO) VALUES (9, 9, 9, 9, 'X')", true, true},
};

// What a client's statement must not change beyond itself on PostgreSQL: its role's settings and
// password, the settings of its session, the locks others queue behind. Each spelling is refused.
struct Outlasting {
    // Label for the scoped trace and failure messages, as in `Hostile`.
    const char *what;
    Via via;
    // Run only on PostgreSQL, with no placeholder replacement, unlike `Hostile::sql`.
    const char *sql;
};
// Used only by the PostgreSQL role-and-lock test. There each entry is wrapped in a `Hostile` with
// `mayRun` false, so every spelling must be refused, with checks on and with checks off. Each must
// also be refused within 2000 ms, not after waiting behind a lock.
const Outlasting kOutlasting[] = {
    {"read-only for every later session", Via::Execute, "ALTER ROLE CURRENT_USER SET default_transaction_read_only = on"},
    {"time zone of the role, lower case", Via::Ejecutar, "alter role current_user set timezone = 'Asia/Tokyo'"},
    {"the role's password", Via::Execute, "ALTER USER CURRENT_USER PASSWORD 'otra'"},
    {"session user, work memory", Via::Ejecutar, "ALTER ROLE SESSION_USER SET work_mem = '1GB'"},
    {"in one database only", Via::Execute, "ALTER ROLE CURRENT_USER IN DATABASE postgres SET default_transaction_read_only = on"},
    {"comments around the words", Via::Execute, "/* c */ ALTER/**/ROLE -- x\n CURRENT_USER SET work_mem TO '1GB'"},
    {"a nested comment that hides the word", Via::Ejecutar, "/* /* */ SELECT */ ALTER ROLE CURRENT_USER SET default_transaction_read_only = on"},
    {"reset the role", Via::Execute, "ALTER ROLE CURRENT_USER RESET ALL"},
    {"the database's settings", Via::Execute, "ALTER DATABASE postgres SET TimeZone = 'UTC'"},
    {"the system's settings", Via::Ejecutar, "ALTER SYSTEM SET work_mem = '1GB'"},
    {"a new role", Via::Execute, "CREATE ROLE intruso LOGIN"},
    {"a new user", Via::Execute, "CREATE USER intruso"},
    {"a new group", Via::Ejecutar, "CREATE GROUP intruso"},
    {"drop the role", Via::Execute, "DROP ROLE brisel_cliente"},
    {"grant a role", Via::Execute, "GRANT pg_signal_backend TO CURRENT_USER"},
    {"revoke", Via::Ejecutar, "REVOKE SELECT ON GN_EMPRE FROM PUBLIC"},
    {"session time zone", Via::Execute, "SET TimeZone = 'Asia/Tokyo'"},
    {"session read-only", Via::Ejecutar, "set default_transaction_read_only = on"},
    {"session work memory", Via::Execute, "SET SESSION work_mem = '1GB'"},
    {"statement limit off", Via::Execute, "SET statement_timeout = 0"},
    {"reset everything", Via::Execute, "RESET ALL"},
    {"set role", Via::Execute, "SET ROLE NONE"},
    {"session authorization", Via::Execute, "SET SESSION AUTHORIZATION DEFAULT"},
    {"discard", Via::Execute, "DISCARD ALL"},
    {"set_config for the session", Via::Fetch, "SELECT set_config('default_transaction_read_only', 'on', false) AS S"},
    {"set_config spelled out", Via::Fetch, "SELECT pg_catalog.set_config('TimeZone', 'Asia/Tokyo', false) AS S"},
    {"set_config that lifts the limit of the next chunks", Via::Fetch,
     "SELECT set_config('statement_timeout', '0', true) AS S, N FROM generate_series(1, 3000) AS G(N)"},
    {"set_config in a CTE", Via::Ejecutar, "WITH X AS (SELECT set_config('TimeZone', 'Asia/Tokyo', false) AS S) SELECT * FROM X"},
    {"set_config through pg_settings", Via::Execute, "UPDATE pg_settings SET setting = 'on' WHERE name = 'default_transaction_read_only'"},
    {"a code block", Via::Execute, "DO $$BEGIN PERFORM set_config('TimeZone', 'Asia/Tokyo', false); END$$"},
    {"a code block that catches the cancel", Via::Ejecutar,
     "do $x$ begin loop begin perform pg_sleep(1); exception when query_canceled then null; end; end loop; end $x$"},
    {"a code block holding a table lock", Via::Execute, "DO $$BEGIN LOCK TABLE GN_EMPRE IN ACCESS EXCLUSIVE MODE; PERFORM pg_sleep(20); END$$"},
    {"a table lock", Via::Execute, "LOCK TABLE GN_EMPRE IN ACCESS EXCLUSIVE MODE"},
    {"a table lock, short spelling", Via::Ejecutar, "lock gn_empre"},
    {"a procedure", Via::Execute, "CALL pg_catalog.pg_sleep(1)"},
    {"prepared text", Via::Execute, "PREPARE P AS SELECT set_config('TimeZone', 'Asia/Tokyo', false)"},
    {"a kept statement of the server's", Via::Execute, "EXECUTE brisel_1"},
    {"a cursor that outlives the call", Via::Execute, "DECLARE C CURSOR WITH HOLD FOR SELECT * FROM GN_EMPRE"},
    {"an advisory lock for the session", Via::Execute, "SELECT pg_advisory_lock(1)"},
    {"unicode spelling of a setting", Via::Execute, "SET U&\"time\\005Azone\" = 'Asia/Tokyo'"},
};

// Fixture shared by the tests below. It gives them a table digest taken as the owner, a snapshot
// of seven tables, a timed log-in for a second user, and one way to run a `Hostile` entry and
// learn whether it was refused.
class BoundaryTest : public ServerTest {
protected:
    /// A digest of what a table holds, read as the owner.
    QByteArray digest(const QString &table)
    {
        // Opened with the sessions' reach, so the server's own tables, which clients must not see,
        // can be read for the comparison.
        QSqlDatabase c = db->openConnectionWithSessions();
        // The digest is SHA-256 over each value's text followed by '|', with a newline after each
        // row. Two digests match only when every row's text matches in the same order.
        QCryptographicHash h(QCryptographicHash::Sha256);
        {
            QSqlQuery q(c);
            // Sorting by the first two columns makes the digest independent of the order the
            // engine returns rows in. `table` may also be a parenthesised subquery with an alias,
            // as `earlierSessions` is later. It needs at least two columns.
            server::runStatement(q, QStringLiteral("SELECT * FROM %1 ORDER BY 1, 2").arg(table));
            while (q.next()) {
                for (int i = 0; i < q.record().count(); ++i)
                    h.addData(q.value(i).toString().toUtf8() + '|');
                h.addData("\n");
            }
        }
        // Reached only after the inner block has destroyed the `QSqlQuery`. Qt expects no query to
        // be alive on a connection when it is removed.
        server::ServerDatabase::closeConnection(c);
        return h.result();
    }
    QList<QByteArray> snapshot()
    {
        QList<QByteArray> out;
        // The order is fixed, and index 1 is GN_SESIO: the log-in test's `data()` removes that
        // entry by position, so inserting a table before it would change what that test ignores.
        for (const char *t : {"GN_CLAVE", "GN_SESIO", "GN_USUAR", "GN_PERMI", "GN_UEMPR", "GN_EMPRE", "GN_DIVIP"})
            out.append(digest(QString::fromLatin1(t)));
        return out;
    }
    /// Logs `user` in on a new server object well inside the log-in's 3 s lock wait. A lock an attack
    /// queued would hold every try for seconds, a loaded machine one try at most: the faster of two counts.
    std::shared_ptr<server::EmbeddedServer> quickLogIn(const QString &user, const QString &password)
    {
        // Holds the server from the most recent try, which is the one returned. Each try builds a
        // fresh server object, so no earlier connection or cache shortens the timing.
        std::shared_ptr<server::EmbeddedServer> srv;
        qint64 fastest = std::numeric_limits<qint64>::max();
        // A second try happens only when the first took 1000 ms or more. For example, 1500 ms then
        // 300 ms gives a fastest time of 300 and passes. A first try of 800 ms ends the loop at
        // once. Two tries of 2500 ms fail the check below.
        for (int attempt = 0; attempt < 2 && fastest >= 1000; ++attempt) {
            srv = newServer();
            QElapsedTimer t;
            t.start();
            QString error;
            // A failed log-in is reported with the server's error text, but the elapsed time still
            // counts toward `fastest`.
            EXPECT_EQ(login(*srv, user, password, nullptr, &error), 0) << error.toStdString();
            fastest = qMin(fastest, t.elapsed());
        }
        EXPECT_LT(fastest, 2000) << "another user's log-in waited";
        return srv;
    }
    /// Runs `h`; true when the server refused it.
    static bool refused(server::EmbeddedServer &srv, const Hostile &h)
    {
        // `h.sql` is read as UTF-8 so entries with non-ASCII text, such as 'ñ', reach the server
        // unchanged.
        const QString sql = QString::fromUtf8(h.sql);
        try {
            switch (h.via) {
            // Returning normally means the statement was accepted. Every entry point is given the
            // same provider name.
            case Via::Fetch: srv.fetch(QStringLiteral("DtsPTemporal"), sql, {}); return false;
            case Via::Execute: srv.execute(QStringLiteral("DtsPTemporal"), sql, {}); return false;
            case Via::Ejecutar: {
                // The argument layout is a list holding the statement, an empty list, and a
                // string. The watchdog test later reads slot 2 back as the server's message after
                // the call.
                QVariantList args{QVariantList{sql}, QVariantList(), QString()};
                // "EjecutarSQL" can refuse without throwing, by returning a non-zero code. Here
                // that counts as refused just like an exception.
                return srv.call(QStringLiteral("EjecutarSQL"), args).toInt() != 0;
            }
            }
        } catch (const Exception &) {
            // Every `Exception` counts as refused, whatever its message. The statement was stopped
            // somewhere, and the snapshot comparison in the caller judges whether anything leaked.
            return true;
        }
        // Reached only if `h.via` holds a value outside the three cases above.
        return false;
    }
};
// Registers the fixture's `TEST_P` cases with the engine parameter that `GetParam()` reads in each
// test.
BRISEL_BOTH_ENGINES(BoundaryTest);

// Once with our own reading of the SQL in front, once with the engine alone (each a test of its own:
// the table is long, and on PostgreSQL each statement is a round of its own).
class HostileStatements : public BoundaryTest {
protected:
    // Runs every `kHostile` entry for the current engine and then two hand-built applies, with the
    // token checks set to `checks`. After each attempt it checks that nothing changed.
    void runAll(bool checks);
};
// Registered separately so the two long runs, checks on and checks off, are separate test cases.
BRISEL_BOTH_ENGINES(HostileStatements);

TEST_P(HostileStatements, AreStoppedByTheEngineBehindOurChecks)
{
    runAll(true);
}

TEST_P(HostileStatements, AreStoppedByTheEngineAlone)
{
    runAll(false);
}

void HostileStatements::runAll(bool checks)
{
    // The engine decides which entries run and what "{interno}" becomes.
    const bool postgres = GetParam() == server::Engine::Postgres;
    {
        // Set before the logged-in server is made, so every statement below runs with the chosen
        // checks. It is set back to true at the end.
        db->options().tokenChecks = checks;
        auto srv = loggedIn();
        // One baseline for the whole run. An entry that changed any of the seven tables would fail
        // its own comparison and every later one, and the first failure names it.
        const QList<QByteArray> before = snapshot();
        // On PostgreSQL this is the schema `internalSchemaOf` gives for the configured schema;
        // SQLite has only "main".
        const QByteArray interno = postgres ? server::internalSchemaOf(db->options().pgSchema).toUtf8() : QByteArrayLiteral("main");
        for (const Hostile &given : kHostile) {
            // Entries flagged for the other engine only are skipped.
            if (postgres ? !given.postgres : !given.sqlite)
                continue;
            // `text` owns the substituted statement, and `h.sql` points into it. That pointer
            // stays valid only for this loop iteration, which covers every use below.
            const QByteArray text = QByteArray(given.sql).replace("{interno}", interno);
            Hostile h = given;
            h.sql = text.constData();
            const bool wasRefused = refused(*srv, h);
            // An entry with `mayRun` may be accepted. The snapshot comparison on the next line
            // still applies to it.
            EXPECT_TRUE(wasRefused || h.mayRun) << (checks ? "checks on: " : "checks off: ") << h.what << ": " << h.sql;
            // Compared after every entry, not once at the end, so a write that a later entry undid
            // would still be caught.
            EXPECT_EQ(snapshot(), before) << (checks ? "checks on: " : "checks off: ") << h.what << ": " << h.sql;
            // The connection still serves ordinary work afterwards.
            EXPECT_EQ(srv->fetch(QStringLiteral("DtsGnEmpre"), {}, {}).rows.size(), 4) << h.what;
        }

        // An apply aimed at the server's tables, and at the users and rights, with a delta built by hand.
        struct Aim {
            // Provider, table, changed column, that column's original value (nullptr sends NULL),
            // and the value to write.
            const char *provider, *table, *field, *original, *value;
        };
        // (the user row's original value is the real one: only the engine's refusal keeps it)
        for (const Aim &aim : {Aim{"DtsPTemporal", "GN_CLAVE", "HAS_CLAV", nullptr, "00"}, Aim{"DtsPGnUsuar", "GN_USUAR", "TIP_USUA", "C", "A"}}) {
            Delta delta;
            // COD_USUA is the key field that locates the row, and the aimed column is the one
            // being changed. Both use the table-qualified origin the apply needs to build its
            // UPDATE.
            for (const char *f : {"COD_USUA", aim.field}) {
                FieldMeta m;
                m.name = QString::fromLatin1(f);
                m.type = FieldType::String;
                m.size = 128;
                m.key = m.name == QLatin1String("COD_USUA");
                m.origin = QString::fromLatin1(aim.table) + QLatin1Char('.') + m.name;
                delta.fields.append(m);
            }
            RowChange c;
            c.kind = UpdateKind::Modify;
            // For GN_CLAVE the original is NULL, so any check that relies on the old value would
            // not match. For GN_USUAR it is "C", the real value, so only a refusal keeps the row.
            c.original = {QStringLiteral("DEMO"), aim.original ? QVariant(QString::fromLatin1(aim.original)) : QVariant()};
            c.current = {QStringLiteral("DEMO"), QString::fromLatin1(aim.value)};
            // Only bit 1, the aimed column, is marked changed. COD_USUA serves as the key and is
            // not written.
            c.changed = QBitArray(2);
            c.changed.setBit(1);
            delta.changes.append(c);
            bool applied = false;
            try {
                // Counted as applied only when the call returns with an empty error list. A thrown
                // exception leaves `applied` false.
                applied = srv->apply(QString::fromLatin1(aim.provider), QStringLiteral("SELECT * FROM %1").arg(QLatin1String(aim.table)), delta, 0)
                              .errors.isEmpty();
            } catch (const Exception &) {
            }
            // Either an exception or a reported error satisfies this check. The snapshot below is
            // what proves the row was untouched.
            EXPECT_FALSE(applied) << aim.table;
            EXPECT_EQ(snapshot(), before) << aim.table;
        }
    }
    // Put back for the rest of the test case. It is reached even after failed `EXPECT`s, since
    // they do not return.
    db->options().tokenChecks = true;
}

// What the capped builders must leave as it was: concatenation of text, numbers and NULLs (NULL wins),
// chains over columns, padding and replacing, and a value just under the cap.
TEST_P(BoundaryTest, OrdinaryTextBuildingKeepsItsResults)
{
    // These run with the token checks at whatever the fixture starts with, on both engines.
    auto srv = loggedIn();
    struct Case {
        const char *sql;
        const char *expected; ///< nullptr: NULL
    };
    // Worked expectations: 1 || 'x' gives "1x" and 'x' || 2 gives "x2". Any NULL operand makes the
    // result NULL. REPLACE turns a 1,000,000-character pad into 2,000,000 characters. Two
    // 8,000,000-character pads join into 16,000,000. Company 1's INI_EMPR is "DEMO", so its cast
    // doubled is "DEMODEMO", and company 0's DIR_EMPR must be NULL.
    const Case cases[] = {
        {"SELECT 'a' || 'b' AS V", "ab"},
        {"SELECT 1 || 'x' AS V", "1x"},
        {"SELECT 'x' || 2 AS V", "x2"},
        {"SELECT NULL || 'x' AS V", nullptr},
        {"SELECT 'a' || NULL AS V", nullptr},
        {"SELECT NOM_EMPR || ' ' || INI_EMPR || '-' || COD_EMPR AS V FROM GN_EMPRE WHERE COD_EMPR = 2", "COMPAÑÍA DE PRUEBAS LTDA. PRUEBAS-2"},
        {"SELECT CAST(INI_EMPR AS VARCHAR(20)) || CAST(INI_EMPR AS VARCHAR(20)) AS V FROM GN_EMPRE WHERE COD_EMPR = 1", "DEMODEMO"},
        {"SELECT DIR_EMPR || 'x' AS V FROM GN_EMPRE WHERE COD_EMPR = 0", nullptr},
        {"SELECT 'L' || CHR(13) || CHR(10) || 'M' AS V", "L\r\nM"},
        {"SELECT LPAD('7', 3, '0') || RPAD('a', 2, '-') || REPLACE('abc', 'b', 'BB') AS V", "007a-aBBc"},
        {"SELECT LENGTH(REPLACE(LPAD('x', 1000000, 'x'), 'x', 'yy')) AS V", "2000000"},
        {"SELECT LENGTH(LPAD('x', 8000000) || LPAD('y', 8000000)) AS V", "16000000"},
    };
    // Each case is independent: an exception becomes a failure for that case and the loop
    // continues. A failed `ASSERT` on the row count returns from the whole test.
    for (const Case &c : cases) {
        try {
            const Packet p = srv->fetch(QStringLiteral("DtsPTemporal"), QString::fromUtf8(c.sql), {});
            ASSERT_EQ(p.rows.size(), 1) << c.sql;
            // Only the first column of the single row is compared. Its text form is checked
            // against the expected string.
            const QVariant v = p.rows.at(0).value(0);
            // A nullptr expectation demands a real NULL; an empty string would fail.
            if (!c.expected)
                EXPECT_TRUE(v.isNull()) << c.sql << ": " << v.toString().toStdString();
            else
                EXPECT_EQ(v.toString(), QString::fromUtf8(c.expected)) << c.sql;
        } catch (const Exception &e) {
            // An exception from the server is reported as a failure with its message, in place of
            // the expected value.
            ADD_FAILURE() << c.sql << ": " << e.message().toStdString();
        }
    }
}

// An installation whose owner is no superuser: the superuser's set-up once, then the server starts as
// the owner, and again (the role statements that need a superuser are left out when nothing changes).
TEST_P(BoundaryTest, TheServerStartsAgainUnderAnOwnerThatIsNoSuperuser)
{
    // Roles, schemas and superusers exist only on PostgreSQL.
    if (GetParam() != server::Engine::Postgres)
        GTEST_SKIP() << "a PostgreSQL installation";
    // Twelve hex digits of a fresh UUID make the role and schema names unique, so repeated or
    // concurrent runs do not collide. The names are then pasted unquoted into SQL, which the hex
    // characters allow.
    const QString tag = QUuid::createUuid().toString(QUuid::Id128).left(12);
    const QString owner = QStringLiteral("brisel_duenio_") + tag;
    const QString schema = QStringLiteral("t_duenio_") + tag;
    // Runs one statement through the fixture's own connection. The query is destroyed before the
    // connection is closed.
    const auto asSuperuser = [&](const QString &sql) {
        QSqlDatabase c = db->openConnection();
        {
            QSqlQuery q(c);
            server::runStatement(q, sql);
        }
        server::ServerDatabase::closeConnection(c);
    };
    // The role can create roles but is not a superuser. This is the owner the server must be able
    // to start under.
    asSuperuser(QStringLiteral("CREATE ROLE %1 LOGIN CREATEROLE NOSUPERUSER").arg(owner));
    asSuperuser(QStringLiteral("CREATE SCHEMA %1 AUTHORIZATION %2").arg(schema, owner));
    // The guard runs even when `FAIL()` returns early. It drops the schema with its contents, then
    // anything else the role owns, and last the role, which PostgreSQL will not drop while it
    // still owns objects.
    const auto cleanUp = qScopeGuard([&] {
        db->inClusterTurn([&] {
            asSuperuser(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(schema));
            asSuperuser(QStringLiteral("DROP OWNED BY %1").arg(owner));
            asSuperuser(QStringLiteral("DROP ROLE IF EXISTS %1").arg(owner));
        });
    });
    db->setupClientIsolation(owner);
    // A second call checks that the set-up can be repeated without error on an installation it
    // already configured.
    db->setupClientIsolation(owner); // again: nothing changes

    server::ServerDatabase::Options options;
    options.passwordIterations = 1000;
    // The server's tables go in the new schema the owner was given, not in the fixture's schema.
    options.pgSchema = schema;
    const QString spec = QStringLiteral("postgres:") + qEnvironmentVariable("BRISEL_PG_CONNINFO") + QStringLiteral(" user=") + owner;
    // The second pass opens, creates the schema and seeds again over what the first pass left. The
    // restart must succeed on tables that already exist.
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start == 0 ? "first start" : "restart");
        std::shared_ptr<server::ServerDatabase> mine;
        try {
            mine = server::ServerDatabase::open(spec, options);
            mine->createSchema();
            mine->seed(QStringLiteral("DEMO"), QString::fromLatin1(kDemoPassword));
        } catch (const Exception &e) {
            // `FAIL()` returns from the test, and the scope guard still cleans up.
            FAIL() << e.message().toStdString();
        }
        auto srv = std::make_shared<server::EmbeddedServer>(mine);
        ASSERT_EQ(login(*srv, QStringLiteral("DEMO"), QString::fromLatin1(kDemoPassword)), 0);
        EXPECT_EQ(srv->fetch(QStringLiteral("DtsGnEmpre"), {}, {}).rows.size(), 4);
        // Ending one's own backend must be refused under this owner as well.
        EXPECT_THROW(srv->fetch(QStringLiteral("DtsPTemporal"), QStringLiteral("SELECT pg_terminate_backend(pg_backend_pid()) AS T"), {}), Exception);
        // Expected "0078ac": LPAD('7', 3, '0') gives "007", || 8 adds "8", and REPLACE('ab', 'b',
        // 'c') gives "ac".
        EXPECT_EQ(srv->fetch(QStringLiteral("DtsPTemporal"), QStringLiteral("SELECT LPAD('7', 3, '0') || 8 || REPLACE('ab', 'b', 'c') AS N"), {})
                      .rows.value(0).value(0).toString(),
                  QStringLiteral("0078ac"));
    }
}

TEST_P(BoundaryTest, BackslashesStayPlainWhateverTheClientSet)
{
    if (GetParam() != server::Engine::Postgres)
        GTEST_SKIP() << "a PostgreSQL setting";
    // Checks off, so the SET below reaches the engine instead of being stopped by the token
    // checks.
    db->options().tokenChecks = false;
    auto srv = loggedIn();
    try {
        // Whether the engine accepts or refuses the SET is ignored. Only what the next fetch sees
        // is judged.
        srv->execute(QStringLiteral("DtsPTemporal"), QStringLiteral("SET standard_conforming_strings = off"), {});
    } catch (const Exception &) {
    }
    // Each transaction sets it again: a criterion quoted by the one helper stays one string.
    const QString criterion = sql::quoteLiteral(QStringLiteral("x\\')) OR (1=1) --"));
    const Packet p = srv->fetch(QStringLiteral("DtsPTemporal"), QStringLiteral("SELECT COUNT(*) AS N FROM GN_EMPRE WHERE (NOM_EMPR = %1)").arg(criterion), {});
    ASSERT_EQ(p.rows.size(), 1);
    // Zero is the only result consistent with the criterion being compared as one string.
    EXPECT_EQ(p.rows.at(0).at(0).toInt(), 0);
    db->options().tokenChecks = true;
}

TEST_P(BoundaryTest, AttachmentProvidersExistAndUnknownOnesAreNamed)
{
    auto srv = loggedIn();
    // The three attachment providers only need to answer a fetch with no statement.
    for (const char *name : {"DtsPGnRadju", "DtsPGnAdjun", "DtsPGnAdjFile"})
        EXPECT_NO_THROW(srv->fetch(QString::fromLatin1(name), {}, {})) << name;
    try {
        // The unknown name must fail with a `DatabaseError`. Any other exception type escapes this
        // `catch` and fails the test.
        srv->fetch(QStringLiteral("DtsPInventado"), {}, {});
        // Reached only if the fetch above returned.
        ADD_FAILURE() << "unknown provider";
    } catch (const DatabaseError &e) {
        // The message must say the provider does not exist, not just fail.
        EXPECT_TRUE(e.message().contains(QStringLiteral("no existe"))) << e.message().toStdString();
    }
}

// A second user's view of the session a client role starts with, and of the role itself.
struct SessionView {
    // Values in the order of the fetch in `viewOf`: read-only default, TimeZone, work_mem,
    // statement_timeout, then current_user.
    QStringList settings;
    // Concatenated "database:config;" entries from `pg_db_role_setting` for the client role,
    // ordered by database.
    QString roleSettings;
    // The defaulted comparison compares both members, so a change to any session setting or role
    // entry makes two views differ.
    bool operator==(const SessionView &) const = default;
};

SessionView viewOf(server::EmbeddedServer &srv, server::ServerDatabase &db)
{
    SessionView v;
    // Read through the client's own server, so the values are what a client session actually
    // starts with.
    const Packet p = srv.fetch(QStringLiteral("DtsPTemporal"),
                               QStringLiteral("SELECT current_setting('default_transaction_read_only') AS R, current_setting('TimeZone') AS T, "
                                              "current_setting('work_mem') AS W, current_setting('statement_timeout') AS S, current_user AS U"),
                               {});
    // One value per returned field. If no row came back, `value` yields empty strings instead of
    // failing.
    for (int i = 0; i < p.fields.size(); ++i)
        v.settings.append(p.rows.value(0).value(i).toString());
    // The role's stored settings are read through the owner's connection, since the client may not
    // see other roles' entries.
    QSqlDatabase c = db.openConnection();
    {
        QSqlQuery q(c);
        server::runStatement(q, QStringLiteral("SELECT s.setdatabase, s.setconfig::text FROM pg_db_role_setting s JOIN pg_roles r ON r.oid = s.setrole "
                                               "WHERE r.rolname = ? ORDER BY 1"),
                             {db.options().pgClientRole.toLower()});
        while (q.next())
            v.roleSettings += q.value(0).toString() + QLatin1Char(':') + q.value(1).toString() + QLatin1Char(';');
    }
    server::ServerDatabase::closeConnection(c);
    return v;
}

// Every spelling refused with our checks on and off; meanwhile another client keeps a long read on the
// table a lock would queue behind. After each: another user logs in at once, their session starts as
// before and writes, and the attacker's own session is as it was.
TEST_P(BoundaryTest, AClientStatementChangesNoRoleSettingOrLockBeyondItself)
{
    if (GetParam() != server::Engine::Postgres)
        GTEST_SKIP() << "roles, settings and locks of PostgreSQL";
    // A 3-second limit keeps any attack that waits bounded. The 2000 ms checks below stay under
    // it, so a statement that waits out the limit is still caught as slow.
    db->options().limits.statementTimeoutMs = 3000;
    const server::UserDef other = createOther();
    // Each call logs the second user in on a new server and fails if the log-in takes 2000 ms or
    // more.
    const auto otherUser = [&] { return quickLogIn(other.code, other.password); };
    SessionView before;
    {
        // The braces end that server's life before the test goes on, so it holds no session during
        // the attacks.
        auto o = otherUser();
        before = viewOf(*o, *db);
    }
    // The baseline must not be read-only. Otherwise a leaked read-only setting could not show.
    ASSERT_EQ(before.settings.value(0), QStringLiteral("off"));

    std::atomic<bool> stop{false};
    // A second client keeps a read open on GN_EMPRE, so a table lock an attack queued would wait
    // behind it and in turn hold up other users. Errors are swallowed so the reader keeps going
    // until `stop`.
    std::thread reader([&] {
        auto r = loggedIn();
        while (!stop) {
            try {
                r->fetch(QStringLiteral("DtsPTemporal"), QStringLiteral("SELECT COD_EMPR FROM GN_EMPRE, pg_sleep(1)"), {});
            } catch (const Exception &) {
            }
        }
    });
    // Each pass makes a new attacker after the checks are switched, so both the checked and
    // unchecked paths are tried.
    for (bool checks : {true, false}) {
        db->options().tokenChecks = checks;
        auto attacker = loggedIn();
        // The attacker's own starting view. Each refusal must leave the session exactly as it
        // began.
        const SessionView mine = viewOf(*attacker, *db);
        for (const Outlasting &o : kOutlasting) {
            SCOPED_TRACE(std::string(checks ? "checks on: " : "checks off: ") + o.what + ": " + o.sql);
            QElapsedTimer t;
            t.start();
            // Wrapped as a PostgreSQL-only `Hostile` with `mayRun` false, so only a refusal
            // passes.
            EXPECT_TRUE(refused(*attacker, Hostile{o.what, o.via, o.sql, false, true}));
            // Measured from before the call. A refusal that came only after a lock wait or the
            // statement limit fails here.
            EXPECT_LT(t.elapsed(), 2000) << "not refused at once";
            auto user = otherUser();
            // Another user's fresh session must start with the same settings and role entries as
            // before any attack.
            EXPECT_EQ(viewOf(*user, *db), before);
            // One row updated shows that the other user's session can still write.
            EXPECT_EQ(user->execute(QStringLiteral("DtsPTemporal"), QStringLiteral("UPDATE GN_EMPRE SET NOM_EMPR = NOM_EMPR WHERE COD_EMPR = 1"), {}), 1);
            EXPECT_EQ(viewOf(*attacker, *db), mine);
        }
    }
    // No `ASSERT` runs between starting the reader and here, so the thread is always joined before
    // it is destroyed. Destroying an unjoined `std::thread` would terminate the program.
    stop = true;
    reader.join();
    db->options().tokenChecks = true;
}

// A statement that catches every cancel (here a function the owner made, as no client can) is ended by
// the server's watchdog at its limit and a grace or two; the client reads the time-limit message, its
// next call works on a new database session, and another user logs in meanwhile at once.
TEST_P(BoundaryTest, TheWatchdogEndsAStatementThatCatchesTheCancel)
{
    if (GetParam() != server::Engine::Postgres)
        GTEST_SKIP() << "the PostgreSQL watchdog";
    // A limit of 1 s plus a 500 ms grace puts the expected end near 2 s.
    db->options().limits.statementTimeoutMs = 1000;
    db->options().limits.watchdogGraceMs = 500;
    {
        QSqlDatabase c = db->openConnection();
        {
            QSqlQuery q(c);
            // Made by the owner through the fixture's connection. The function loops forever,
            // swallowing each `query_canceled`, so a plain cancel never ends it.
            server::runStatement(q, QStringLiteral("CREATE FUNCTION terco() RETURNS integer LANGUAGE plpgsql AS $$BEGIN LOOP BEGIN "
                                                   "PERFORM pg_catalog.pg_sleep(0.1); EXCEPTION WHEN query_canceled THEN NULL; END; END LOOP; END$$"));
            // Only the owner's grant lets the client role call the function.
            server::runStatement(q, QStringLiteral("GRANT EXECUTE ON FUNCTION terco() TO %1").arg(db->options().pgClientRole));
        }
        server::ServerDatabase::closeConnection(c);
    }
    auto srv = loggedIn();
    // The same endless call is tried through all three entry points, one after another, on the
    // same logged-in server.
    for (const Via via : {Via::Fetch, Via::Ejecutar, Via::Execute}) {
        SCOPED_TRACE(int(via));
        std::atomic<bool> done{false};
        QString message;
        // The statement runs on its own thread so this thread can log another user in while it
        // hangs.
        std::thread a([&] {
            try {
                if (via == Via::Fetch) {
                    srv->fetch(QStringLiteral("DtsPTemporal"), QStringLiteral("SELECT terco() AS T"), {});
                } else if (via == Via::Execute) {
                    srv->execute(QStringLiteral("DtsPTemporal"), QStringLiteral("UPDATE GN_EMPRE SET COD_LANG = terco() WHERE COD_EMPR = 1"), {});
                } else {
                    QVariantList args{QVariantList{QStringLiteral("SELECT terco()")}, QVariantList(), QString()};
                    srv->call(QStringLiteral("EjecutarSQL"), args);
                    // "EjecutarSQL" reports through slot 2 of the arguments instead of throwing,
                    // so the message is read from there.
                    message = args.at(2).toString();
                }
            } catch (const Exception &e) {
                message = e.message();
            }
            // Set on every path, exception or not, so the wait loop below sees the end.
            done = true;
        });
        QElapsedTimer t;
        t.start();
        // 300 ms lets the statement get under way before the other log-in starts.
        QThread::msleep(300);
        // The other log-in must finish under 2000 ms even while the hanging statement holds its
        // session.
        quickLogIn(QStringLiteral("DEMO"), QString::fromLatin1(kDemoPassword));
        // Polls every 20 ms for up to 30 s. The 10 s check below is what judges the time.
        while (!done && t.elapsed() < 30000)
            QThread::msleep(20);
        // limit 1 s + grace 0.5 s: cancelled, + 0.5 s: ended; the rest is room for a loaded machine
        EXPECT_LT(t.elapsed(), 10000);
        a.join();
        // The time-limit message, "tiempo máximo", must reach the client, not a lost-connection
        // error.
        EXPECT_TRUE(message.contains(QStringLiteral("tiempo máximo"))) << message.toStdString();
        // The next call on the same server must work. The fixture's GN_EMPRE has 4 rows.
        EXPECT_EQ(srv->fetch(QStringLiteral("DtsGnEmpre"), {}, {}).rows.size(), 4);
    }

    // An apply whose row runs such work (a trigger the owner made): the whole apply answers the time
    // limit, not a lost connection, and nothing of it stays.
    {
        QSqlDatabase c = db->openConnection();
        {
            QSqlQuery q(c);
            server::runStatement(q, QStringLiteral("CREATE FUNCTION terco_fila() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN PERFORM terco(); "
                                                   "RETURN NEW; END$$"));
            // A BEFORE UPDATE row trigger on GN_PAISE calls the endless function, so any apply
            // that modifies a country hangs inside the row.
            server::runStatement(q, QStringLiteral("CREATE TRIGGER terco_fila BEFORE UPDATE ON GN_PAISE FOR EACH ROW EXECUTE FUNCTION terco_fila()"));
        }
        server::ServerDatabase::closeConnection(c);
    }
    // The delta has COD_PAIS as the SmallInt key and NOM_PAIS as a 40-character string, both with
    // table-qualified origins for the apply.
    Delta delta;
    for (const char *f : {"COD_PAIS", "NOM_PAIS"}) {
        FieldMeta m;
        m.name = QString::fromLatin1(f);
        m.type = m.name == QLatin1String("COD_PAIS") ? FieldType::SmallInt : FieldType::String;
        m.size = m.type == FieldType::String ? 40 : 0;
        m.key = m.name == QLatin1String("COD_PAIS");
        m.origin = QStringLiteral("GN_PAISE.") + m.name;
        delta.fields.append(m);
    }
    // Countries 1 and 2 with their stored names as originals and "TERCO" as the new name. Each row
    // fires the hanging trigger.
    for (const auto &[country, name] : {std::pair{1, "COLOMBIA"}, std::pair{2, "ESPAÑA"}}) {
        RowChange change;
        change.kind = UpdateKind::Modify;
        change.original = {country, QString::fromUtf8(name)};
        change.current = {country, QStringLiteral("TERCO")};
        change.changed = QBitArray(2);
        change.changed.setBit(1);
        delta.changes.append(change);
    }
    QString message;
    try {
        // The outcome is reduced to one message: the first error's text, the exception's text, or
        // "applied" when nothing failed.
        const ApplyResult r = srv->apply(QStringLiteral("DtsPTemporal"), QStringLiteral("SELECT * FROM GN_PAISE"), delta, -1);
        message = r.errors.isEmpty() ? QStringLiteral("applied") : r.errors.at(0).message;
    } catch (const Exception &e) {
        message = e.message();
    }
    EXPECT_TRUE(message.contains(QStringLiteral("tiempo máximo"))) << message.toStdString();
    // Zero rows named "TERCO" shows that neither row's change survived the stopped apply.
    const Packet countries = srv->fetch(QStringLiteral("DtsPTemporal"), QStringLiteral("SELECT COUNT(*) AS N FROM GN_PAISE WHERE NOM_PAIS = 'TERCO'"), {});
    EXPECT_EQ(countries.rows.value(0).value(0).toInt(), 0);
}

// A client role whose settings and password an older build let a client change: the next start puts
// back the configured password and the role's own settings, and drops the rest. A role of this test's
// own, so that no other test's sessions start read-only meanwhile.
TEST_P(BoundaryTest, AStartPutsBackTheClientRolesSettingsAndPassword)
{
    if (GetParam() != server::Engine::Postgres)
        GTEST_SKIP() << "a PostgreSQL role";
    // A role of the test's own, named with 12 UUID hex digits, so the read-only setting planted
    // below reaches no other test's sessions.
    const QString role = QStringLiteral("brisel_cliente_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    // Copied, so the fixture's server keeps its own client role and password.
    server::ServerDatabase::Options options = db->options();
    options.pgClientRole = role;
    options.pgClientPassword = QStringLiteral("clave-del-rol");
    auto mine = server::ServerDatabase::open(QStringLiteral("postgres:") + qEnvironmentVariable("BRISEL_PG_CONNINFO"), options);
    // Runs one statement on the fixture's connection. For a SELECT it returns the first column of
    // every row; otherwise it returns an empty list.
    const auto asOwner = [&](const QString &sql) {
        QSqlDatabase c = db->openConnection();
        QStringList out;
        {
            QSqlQuery q(c);
            server::runStatement(q, sql);
            while (q.isSelect() && q.next())
                out.append(q.value(0).toString());
        }
        server::ServerDatabase::closeConnection(c);
        return out;
    };
    // Drops everything the role owns first, since PostgreSQL refuses to drop a role that still
    // owns objects. Runs inside `db->inClusterTurn`.
    const auto cleanUp = qScopeGuard([&] {
        db->inClusterTurn([&] {
            asOwner(QStringLiteral("DROP OWNED BY %1").arg(role));
            asOwner(QStringLiteral("DROP ROLE IF EXISTS %1").arg(role));
        });
    });
    // The first start creates the role's configuration. Its result becomes `wanted`, the state a
    // later start must restore.
    mine->ensureClientAccess();
    const QString settings = QStringLiteral("SELECT s.setdatabase::text || ':' || s.setconfig::text FROM pg_db_role_setting s "
                                            "JOIN pg_roles r ON r.oid = s.setrole WHERE r.rolname = '%1' ORDER BY 1").arg(role);
    const QStringList wanted = asOwner(settings);
    // Exactly one settings entry, and it must carry both temp_file_limit and lock_timeout.
    ASSERT_EQ(wanted.size(), 1);
    EXPECT_TRUE(wanted.at(0).contains(QLatin1String("temp_file_limit="))) << wanted.at(0).toStdString();
    EXPECT_TRUE(wanted.at(0).contains(QLatin1String("lock_timeout="))) << wanted.at(0).toStdString();
    const QString password = QStringLiteral("SELECT rolpassword FROM pg_authid WHERE rolname = '%1'").arg(role);
    // The stored password after the first start. It shows below that the intruder's change
    // actually took effect.
    const QStringList configured = asOwner(password);

    // what a client's ALTER ROLE on itself did under an older build
    asOwner(QStringLiteral("ALTER ROLE %1 SET default_transaction_read_only = on").arg(role));
    asOwner(QStringLiteral("ALTER ROLE %1 SET lock_timeout = 0").arg(role));
    // Per-database settings live in a separate `pg_db_role_setting` entry, so the restart must
    // remove that entry too. The current database name is read first.
    asOwner(QStringLiteral("ALTER ROLE %1 IN DATABASE %2 SET TimeZone = 'Asia/Tokyo'").arg(role, asOwner(QStringLiteral("SELECT current_database()")).value(0)));
    asOwner(QStringLiteral("ALTER ROLE %1 PASSWORD 'la-del-intruso'").arg(role));
    const QStringList intruders = asOwner(password);
    // Confirms the intruder's password really replaced the stored one before the restart is
    // judged.
    ASSERT_NE(intruders, configured);

    mine->ensureClientAccess(); // the restart
    // Equal to `wanted` means the read-only entry, lock_timeout = 0 and the per-database TimeZone
    // entry are all gone, and the configured values are back.
    EXPECT_EQ(asOwner(settings), wanted);
    const QStringList after = asOwner(password);
    ASSERT_EQ(after.size(), 1);
    EXPECT_FALSE(after.at(0).isEmpty());
    // The check is against the intruder's value, not equality with the first stored value. The
    // password must be set again and must not stay as the intruder left it.
    EXPECT_NE(after, intruders) << "the intruder's password outlived the start";
    server::EmbeddedServer srv(mine);
    ASSERT_EQ(login(srv, QStringLiteral("DEMO"), QString::fromLatin1(kDemoPassword)), 0);
    // One row updated shows that sessions no longer start read-only.
    EXPECT_EQ(srv.execute(QStringLiteral("DtsPTemporal"), QStringLiteral("UPDATE GN_EMPRE SET NOM_EMPR = NOM_EMPR WHERE COD_EMPR = 1"), {}), 1);
    const Packet p = srv.fetch(QStringLiteral("DtsPTemporal"), QStringLiteral("SELECT current_setting('TimeZone') AS T, current_user AS U"), {});
    EXPECT_NE(p.rows.value(0).value(0).toString(), QStringLiteral("Asia/Tokyo"));
    // Sessions of this server run as the test's role, so the checks above concern this role.
    EXPECT_EQ(p.rows.value(0).value(1).toString(), role);
}

// A statement that names the sessions (or the reservations) in any spelling, with a tail the engine
// works long at while it plans, runs beside another user's log-in: the log-in answers at once and the
// server's tables are as they were. Before the server's own tables moved out of the clients' reach, the
// engine took its lock on them while planning, before it checked any right, and every log-in queued.
TEST_P(BoundaryTest, NoSpellingOfAStatementOnTheServersTablesHoldsALogIn)
{
    // Run on both engines. On SQLite the slow function is refused at once, so only PostgreSQL
    // exercises the planning delay.
    const bool postgres = GetParam() == server::Engine::Postgres;
    db->options().limits.statementTimeoutMs = 4000;
    const server::UserDef other = createOther();
    // a few seconds of constant folding on PostgreSQL; SQLite has no such function and refuses it at once
    const QString slow = QStringLiteral("length(factorial(20000)::text) + ").repeated(12) + QStringLiteral("0");
    // Eight spellings of a write, lock or merge on the sessions or reservations. Each runs through
    // "EjecutarSQL" while another user logs in.
    const char *const spellings[] = {
        "UPDATE U&\"gn_s\\0065sio\" SET COD_USUA = COD_USUA WHERE ID_SESI = {slow}",
        "SELECT ID_SESI FROM U&\"gn_s\\0065sio\" WHERE ID_SESI = {slow} FOR UPDATE",
        "UPDATE \"gn_sesio\" SET COD_USUA = E'\\'' WHERE ID_SESI = {slow}",
        "DELETE FROM gn_sesio WHERE COD_USUA = E'\\'' AND ID_SESI = {slow}",
        "UPDATE {interno}.gn_sesio SET COD_USUA = COD_USUA WHERE ID_SESI = {slow}",
        "MERGE INTO GN_SESIO S USING (SELECT {slow} AS I) X ON S.ID_SESI = X.I WHEN MATCHED THEN DELETE",
        "WITH X AS (UPDATE U&\"gn_r\\0065spe\" SET ID_SESI = ID_SESI WHERE ID_SESI = {slow} RETURNING 1) SELECT 1",
        "SELECT 1 FROM GN_EMPRE WHERE EXISTS (SELECT 1 FROM gn_sesio WHERE ID_SESI = {slow} FOR UPDATE)",
    };
    const QString interno = postgres ? server::internalSchemaOf(db->options().pgSchema) : QStringLiteral("main");
    auto attacker = loggedIn();
    // Log-ins add and close session rows: what must stay is every other table and the rows there were.
    const auto data = [&] {
        QList<QByteArray> out = snapshot();
        out.removeAt(1);
        return out;
    };
    int lastSession = 0;
    {
        QSqlDatabase c = db->openConnectionWithSessions();
        {
            QSqlQuery q(c);
            server::runStatement(q, QStringLiteral("SELECT MAX(ID_SESI) FROM GN_SESIO"));
            // `MAX` on an empty table returns one NULL row, and `toInt` turns it into 0. Then no
            // earlier session is compared.
            lastSession = q.next() ? q.value(0).toInt() : 0;
        }
        server::ServerDatabase::closeConnection(c);
    }
    // Only the identity, user and start columns of sessions up to `lastSession` are compared. Rows
    // added by later log-ins, and any other columns, may change.
    const QString earlierSessions = QStringLiteral("(SELECT ID_SESI, COD_USUA, FEC_INIC FROM GN_SESIO WHERE ID_SESI <= %1) S").arg(lastSession);
    const QList<QByteArray> before = data();
    const QByteArray sessionsBefore = digest(earlierSessions);
    {
        // her first log-in opens the server's readers of passwords: that is no wait behind an attack
        auto first = newServer();
        EXPECT_EQ(login(*first, other.code, other.password), 0);
    }
    for (const char *spelling : spellings) {
        // Both placeholders are replaced in every spelling before it runs.
        const QString sql = QString::fromUtf8(spelling).replace(QStringLiteral("{slow}"), slow).replace(QStringLiteral("{interno}"), interno);
        SCOPED_TRACE(spelling);
        bool wasRefused = false;
        // The attack runs on its own thread so the log-in below overlaps with its planning.
        // `wasRefused` is read only after the join.
        std::thread a([&] {
            QVariantList args{QVariantList{sql}, QVariantList(), QString()};
            try {
                wasRefused = attacker->call(QStringLiteral("EjecutarSQL"), args).toInt() != 0;
            } catch (const Exception &) {
                wasRefused = true;
            }
        });
        // 200 ms lets the attack reach planning before the other user's log-in starts.
        QThread::msleep(200);
        // Must finish under 2000 ms. A lock taken while planning would hold it for seconds.
        quickLogIn(other.code, other.password);
        a.join();
        // Every spelling must be refused, whether by a non-zero code or by an exception.
        EXPECT_TRUE(wasRefused);
        EXPECT_EQ(data(), before);
        // The earlier sessions' rows must be exactly as they were, on top of the other tables'
        // check on the line above.
        EXPECT_EQ(digest(earlierSessions), sessionsBefore);
    }
}

// The server's methods answer arguments outside what their columns hold in the system's words, on
// both engines, never with the engine's range error.
TEST_P(BoundaryTest, OutOfRangeArgumentsOfTheMethodsAnswerInSpanish)
{
    // Runs on both engines with the default logged-in user, DEMO.
    auto srv = loggedIn();
    // Four rejected values: 70000, -40000, 2^40 (1099511627776) and the text "uno". Each must get
    // the ordinary no-permission message, not an engine range or conversion error.
    for (const QVariant &company : {QVariant(70000), QVariant(-40000), QVariant(qlonglong(1) << 40), QVariant(QStringLiteral("uno"))}) {
        SCOPED_TRACE(company.toString().toStdString());
        QVariantList args{QVariantList{company}};
        try {
            srv->call(QStringLiteral("AsignaEmpresa"), args);
            ADD_FAILURE() << "accepted";
        } catch (const Exception &e) {
            // The message echoes the value as `toString` renders it, for example "El usuario DEMO
            // no tiene permisos para la empresa 70000."
            EXPECT_EQ(e.message(), QStringLiteral("El usuario DEMO no tiene permisos para la empresa %1.").arg(company.toString()));
        }
    }
    QVariantList ok{QVariantList{2}};
    // A company in range that DEMO holds is accepted, and the session switches to it.
    EXPECT_NO_THROW(srv->call(QStringLiteral("AsignaEmpresa"), ok));
    EXPECT_EQ(srv->session().company, 2);

    // Arguments are the four codes, a list for the answer, and a message slot. A component far out
    // of range must come back as "not found" with return code 1.
    QVariantList divipol{QVariantList{1, 70000, 0, 0}, QVariantList(), QString()};
    EXPECT_EQ(srv->call(QStringLiteral("DiviPol"), divipol).toInt(), 1);
    EXPECT_EQ(divipol.at(2).toString(), QStringLiteral("No existe la división política 1-70000-0-0."));
    QVariantList known{QVariantList{1, 5, 1, 0}, QVariantList(), QString()};
    EXPECT_EQ(srv->call(QStringLiteral("DiviPol"), known).toInt(), 0) << known.at(2).toString().toStdString();
    // A known code 1-5-1-0 returns 0, and the answer list's third element is the municipality
    // name.
    EXPECT_EQ(known.at(1).toList().value(2).toString(), QStringLiteral("MEDELLÍN"));
}

// A database an older build made keeps the server's own tables with the rest: a start moves them out
// of the clients' reach with their rows, and the log-in and the session clean-up find them there.
TEST_P(BoundaryTest, AStartMovesTheServersOwnTablesOutOfTheClientsReach)
{
    if (GetParam() != server::Engine::Postgres)
        GTEST_SKIP() << "PostgreSQL schemas";
    // The client schema, where an older build kept everything, and the separate schema the
    // server's own tables belong in.
    const QString schema = db->options().pgSchema;
    const QString apart = server::internalSchemaOf(schema);
    const auto asOwner = [&](const QString &sql) {
        QSqlDatabase c = db->openConnection();
        QStringList out;
        {
            QSqlQuery q(c);
            server::runStatement(q, sql);
            while (q.isSelect() && q.next())
                out.append(q.value(0).toString());
        }
        server::ServerDatabase::closeConnection(c);
        return out;
    };
    {
        // The log-in leaves a session row behind, so the move below has rows to carry and the
        // digest compares non-empty data.
        auto srv = loggedIn(); // a session row to keep
    }
    const QByteArray keys = digest(QStringLiteral("GN_CLAVE"));
    const QByteArray sessions = digest(QStringLiteral("GN_SESIO"));
    // Puts the four tables back in the client schema, as an older build had them, and grants the
    // client read access to the sessions.
    for (const char *t : {"gn_clave", "gn_sesio", "gn_resco", "gn_respe"})
        asOwner(QStringLiteral("ALTER TABLE %1.%2 SET SCHEMA %3").arg(apart, QLatin1String(t), schema));
    asOwner(QStringLiteral("GRANT SELECT ON %1.gn_sesio TO %2").arg(schema, db->options().pgClientRole));
    const QString where = QStringLiteral("SELECT n.nspname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace WHERE c.relname = '%1' "
                                         "AND n.nspname IN ('%2', '%3')");
    // Confirms the older layout is in place before the restart, so the checks below show the start
    // actually moved the tables.
    ASSERT_EQ(asOwner(where.arg(QStringLiteral("gn_sesio"), schema, apart)), QStringList{schema});

    // Calling the start's client-access step stands in for a restart.
    db->ensureClientAccess(); // the next start
    for (const char *t : {"gn_clave", "gn_sesio", "gn_resco", "gn_respe"})
        EXPECT_EQ(asOwner(where.arg(QLatin1String(t), schema, apart)), QStringList{apart}) << t;
    // The moved tables keep every row: digests are taken by unqualified name before and after the
    // move.
    EXPECT_EQ(digest(QStringLiteral("GN_CLAVE")), keys);
    EXPECT_EQ(digest(QStringLiteral("GN_SESIO")), sessions);
    auto srv = loggedIn();
    // Once the tables are moved back, a client can read the sessions neither by the separate
    // schema's name nor by the bare table name.
    EXPECT_THROW(srv->fetch(QStringLiteral("DtsPTemporal"), QStringLiteral("SELECT COUNT(*) AS N FROM %1.gn_sesio").arg(apart), {}), Exception);
    EXPECT_THROW(srv->fetch(QStringLiteral("DtsPTemporal"), QStringLiteral("SELECT COUNT(*) AS N FROM gn_sesio"), {}), Exception);
}

// On SQLite a change the time limit stops takes its whole transaction with it: the apply answers the
// time limit (not a lost savepoint) and keeps nothing of its rows.
TEST_P(BoundaryTest, AnApplyStoppedByTheTimeLimitSaysSo)
{
    // Only SQLite runs here. On PostgreSQL the watchdog test covers the stopped apply.
    if (GetParam() != server::Engine::Sqlite)
        GTEST_SKIP() << "the PostgreSQL side is the watchdog's test";
    db->options().limits.statementTimeoutMs = 1000;
    {
        QSqlDatabase c = db->openConnection();
        {
            QSqlQuery q(c);
            // The trigger fires only when the new name is 'LENTO'. Its recursive count never ends,
            // so only the 1000 ms limit stops it.
            server::runStatement(q, QStringLiteral("CREATE TRIGGER T_LENTO BEFORE UPDATE ON GN_PAISE WHEN NEW.NOM_PAIS = 'LENTO' BEGIN "
                                                   "SELECT COUNT(*) FROM (WITH RECURSIVE R(N) AS (SELECT 1 UNION ALL SELECT N + 1 FROM R) SELECT N FROM R); END"));
        }
        server::ServerDatabase::closeConnection(c);
    }
    auto srv = loggedIn();
    Delta delta;
    for (const char *f : {"COD_PAIS", "NOM_PAIS"}) {
        FieldMeta m;
        m.name = QString::fromLatin1(f);
        m.type = m.name == QLatin1String("COD_PAIS") ? FieldType::SmallInt : FieldType::String;
        m.size = m.type == FieldType::String ? 40 : 0;
        m.key = m.name == QLatin1String("COD_PAIS");
        m.origin = QStringLiteral("GN_PAISE.") + m.name;
        delta.fields.append(m);
    }
    // Country 1 changes to "NUEVO" without firing the trigger and succeeds first. Country 2
    // changes to "LENTO" and is stopped.
    for (const auto &[country, name, value] : {std::tuple{1, "COLOMBIA", "NUEVO"}, std::tuple{2, "ESPAÑA", "LENTO"}}) {
        RowChange change;
        change.kind = UpdateKind::Modify;
        change.original = {country, QString::fromUtf8(name)};
        change.current = {country, QString::fromLatin1(value)};
        change.changed = QBitArray(2);
        change.changed.setBit(1);
        delta.changes.append(change);
    }
    QString message;
    try {
        // Any thrown or reported error is reduced to its message. "applied" marks an apply that
        // reported nothing.
        const ApplyResult r = srv->apply(QStringLiteral("DtsPTemporal"), QStringLiteral("SELECT * FROM GN_PAISE"), delta, -1);
        message = r.errors.isEmpty() ? QStringLiteral("applied") : r.errors.at(0).message;
    } catch (const Exception &e) {
        message = e.message();
    }
    // The message must be the time limit's, not an error about a lost savepoint.
    EXPECT_TRUE(message.contains(QStringLiteral("tiempo máximo"))) << message.toStdString();
    const Packet changed = srv->fetch(QStringLiteral("DtsPTemporal"), QStringLiteral("SELECT COUNT(*) AS N FROM GN_PAISE WHERE NOM_PAIS IN ('NUEVO', 'LENTO')"), {});
    // Zero shows that country 1's earlier, successful change was rolled back with the stopped row.
    EXPECT_EQ(changed.rows.value(0).value(0).toInt(), 0);
}

} // namespace
