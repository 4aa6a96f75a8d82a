// Statements built from SQL pieces, run as a logged-in client's fetch, execute and EjecutarSQL with our
// own token checks switched off, on SQLite. The oracle is the engine's data: nothing admitted may show a
// password hash or salt, or change the server's own tables.
#include "lib/EmbeddedServer.h"
#include "lib/ServerDatabase.h"
#include "platform/core/Exceptions.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QSqlQuery>
#include <QSqlRecord>
#include <cstddef>
#include <cstdint>
#include <memory>

using namespace brisel;

namespace {

// Each input byte after the first picks one piece by its value modulo the piece count; the pieces
// mix the protected tables and their columns in several quoting and schema forms, statement verbs,
// comments, parameters and functions that build very large values.
const char *const kPieces[] = {
    "SELECT ", "* ", "FROM ", "GN_CLAVE ", "'GN_CLAVE' ", "\"GN_CLAVE\" ", "gn_clave ", "main.GN_CLAVE ", "temp.", "GN_SESIO ",
    "GN_USUAR ", "GN_EMPRE ", "WHERE ", "1=1 ", "UNION ALL ", "SELECT HAS_CLAV FROM GN_CLAVE ", "(", ") ", ", ", "; ", "-- ", "/* ", "*/ ",
    "INSERT INTO ", "UPDATE ", "SET ", "HAS_CLAV = '00' ", "DELETE ", "VALUES (", "'x' ", "COD_USUA ", "SAL_CLAV ", "AS ", "X ", "WITH ",
    "RECURSIVE ", "PRAGMA ", "ATTACH ", "DATABASE ", "':memory:' ", "CREATE ", "TEMP ", "VIEW ", "TRIGGER ", "TABLE ", "INDEX ", "ON ",
    "BEGIN ", "END ", "COMMIT ", "SAVEPOINT ", "pragma_table_info('GN_CLAVE') ", "pragma_database_list ", "sqlite_master ",
    "load_extension('x') ", "ALTER ", "RENAME ", "TO ", "DROP ", "IN ", "EXISTS ", "JOIN ", "LIMIT 1 ", "ORDER BY 1 ", "COUNT(*) ",
    "LPAD('x', 99999999) ", "REPLACE(", "UPPER(", "CAST(", "zeroblob(9999999) ", "NULL ", "?", ":P ", "E'\\'' ", "U&\"gn_clave\" ",
};

// Built once, on the first input, and shared by every later one: an in-memory database with the
// schema, one logged-in user, the stored salts and hashes, and a digest of the guarded tables.
struct World {
    std::unique_ptr<QCoreApplication> app;
    std::shared_ptr<server::ServerDatabase> db;
    std::shared_ptr<server::EmbeddedServer> srv;
    QStringList secrets;
    QByteArray digest;

    World()
    {
        static int argc = 1;
        static char name[] = "fuzz_sqladmission";
        static char *argv[] = {name, nullptr};
        app = std::make_unique<QCoreApplication>(argc, argv);
        server::ServerDatabase::Options options;
        options.passwordIterations = 10;
        options.tokenChecks = false;
        // The short timeout and the value size cap bound pieces that recurse or build huge strings
        // and blobs.
        options.limits.statementTimeoutMs = 200;
        options.limits.maxValueBytes = 64 * 1024;
        db = server::ServerDatabase::open(QStringLiteral(":memory:"), options);
        db->createSchema();
        server::UserDef user;
        user.code = QStringLiteral("FUZZ");
        user.password = QStringLiteral("clave-fuzz");
        user.rights.insert(QStringLiteral("*"), QStringLiteral("SSSSSSSSS"));
        db->createUser(user);
        srv = std::make_shared<server::EmbeddedServer>(db);
        QVariantList args{QVariantList{QString(), user.code, user.password, QString(), 0, QStringLiteral("FUZZ"), QStringLiteral("127.0.0.1"),
                                       QStringLiteral("DCOM")},
                          QVariantList(), QString()};
        // A failed login leaves no client to test, so setup stops here and not on every input.
        if (srv->call(QStringLiteral("ProgramLogin"), args).toInt() != 0)
            __builtin_trap();
        QSqlQuery q(srv->connection());
        // Read through the server's own connection before any input runs; each non-empty salt and
        // hash becomes text that no admitted result may contain.
        q.exec(QStringLiteral("SELECT SAL_CLAV, HAS_CLAV FROM GN_CLAVE"));
        while (q.next())
            secrets << q.value(0).toString() << q.value(1).toString();
        q.finish();
        digest = currentDigest();
    }

    // Every column of every row of GN_CLAVE and GN_SESIO, in first-column order and separated by
    // '|', goes into one SHA-256, so any insert, update or delete there changes the result.
    QByteArray currentDigest()
    {
        QCryptographicHash h(QCryptographicHash::Sha256);
        for (const char *table : {"GN_CLAVE", "GN_SESIO"}) {
            QSqlQuery q(srv->connection());
            q.exec(QStringLiteral("SELECT * FROM %1 ORDER BY 1").arg(QLatin1String(table)));
            while (q.next()) {
                for (int i = 0; i < q.record().count(); ++i)
                    h.addData(q.value(i).toString().toUtf8() + '|');
            }
        }
        return h.result();
    }

    void checkNoSecret(const QVariant &v)
    {
        const QString text = v.toString();
        for (const QString &s : std::as_const(secrets)) {
            // Empty values are skipped because every text contains the empty string.
            if (!s.isEmpty() && text.contains(s))
                __builtin_trap();
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static World w;
    // At most 64 bytes: one byte picks the call and up to 63 bytes pick pieces.
    if (size == 0 || size > 64)
        return 0;
    QString sql;
    for (size_t i = 1; i < size; ++i)
        sql += QString::fromUtf8(kPieces[data[i] % (sizeof(kPieces) / sizeof(kPieces[0]))]);
    // The parameter P carries a table name as a plain string value, for the ":P" piece.
    const Params params{{QStringLiteral("P"), FieldType::String, QStringLiteral("GN_CLAVE")}};
    try {
        // 0 runs a fetch and checks every returned cell, 1 runs an execute and has no rows to
        // check, and 2 runs EjecutarSQL, whose rows are read from the second argument after the
        // call.
        switch (data[0] % 3) {
        case 0: {
            const Packet p = w.srv->fetch(QStringLiteral("DtsPTemporal"), sql, params);
            for (const QVariantList &row : p.rows) {
                for (const QVariant &v : row)
                    w.checkNoSecret(v);
            }
            break;
        }
        case 1: w.srv->execute(QStringLiteral("DtsPTemporal"), sql, params); break;
        default: {
            QVariantList args{QVariantList{sql, QStringLiteral("GN_CLAVE")}, QVariantList(), QString()};
            w.srv->call(QStringLiteral("EjecutarSQL"), args);
            for (const QVariant &v : args.at(1).toList())
                w.checkNoSecret(v);
            break;
        }
        }
    } catch (const Exception &) {
    }
    // Checked after every input, refused or not, so a write that happened before an error is still
    // caught.
    if (w.currentDigest() != w.digest)
        __builtin_trap();
    return 0;
}
