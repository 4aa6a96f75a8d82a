// The late-bound methods other than the log-in: EjecutarSQL (client text, under the engine's boundary),
// and the server's own answers (DiviPol, AsignaEmpresa, ActualizarSalidas, Generic) on its own connection.
#include "lib/EmbeddedServer_p.h"
#include "lib/Consecutivos.h"
#include "platform/core/Clock.h"
#include "platform/core/Exceptions.h"

#include <QMutex>

#include <limits>

namespace brisel::server {

namespace {

// The sender's name, mailbox and mailbox password for the alert mail: the password is no column a
// client may read, so each session gets its own user's row here and no one else's.
int mailCredentials(GenericCall &c)
{
    // Only the session's own user may be asked for, compared after trimming and without regard to
    // case, so " abc " matches a session user "ABC".
    const QString asked = c.args.value(0).toString().trimmed();
    const QString user = c.server.session().user;
    if (asked.compare(user.trimmed(), Qt::CaseInsensitive) != 0) {
        c.error = QStringLiteral("Solo se entregan los datos de correo del usuario de la sesión.");
        return 1;
    }
    QSqlQuery q(c.server.connection());
    runStatement(q, QStringLiteral("SELECT NOM_USUA, USU_MBOX, PAS_MBOX FROM GN_USUAR WHERE UPPER(COD_USUA) = UPPER(?)"), {user});
    // A missing row still answers status 0, with three null values, so the caller always gets
    // three results.
    if (q.next())
        c.results = {q.value(0), q.value(1), q.value(2)};
    else
        c.results = {QVariant(), QVariant(), QVariant()};
    return 0;
}

// Process-wide Generic functions.
struct GenericRegistry {
    QMutex mutex;
    QHash<QString, GenericFunction> functions;
    // generic() upper-cases the name it looks up, so each key must be stored upper-case to be
    // found.
    GenericRegistry()
    {
        functions.insert(QStringLiteral("ECHO"), [](GenericCall &c) {
            c.results = c.args;
            return 0;
        });
        addNumberingFunctions(functions);
        functions.insert(QString::fromLatin1(kMailCredentialsFunction).toUpper(), mailCredentials);
    }
};

// The registry is built once, on first use, and every caller shares it under its mutex.
GenericRegistry &genericRegistry()
{
    static GenericRegistry r;
    return r;
}

} // namespace

void requireArgs(const QVariantList &args, int count, const QString &method)
{
    // Extra arguments pass; only too few of them throw.
    if (args.size() < count)
        throw Exception(QStringLiteral("Número de argumentos no válido en la llamada a %1: se esperaban %2.").arg(method).arg(count));
}

void registerGenericFunction(const QString &name, GenericFunction function)
{
    GenericRegistry &r = genericRegistry();
    QMutexLocker lock(&r.mutex);
    // A name registered again replaces the earlier function; it is trimmed and upper-cased just as
    // generic() does before its lookup.
    r.functions.insert(name.trimmed().toUpper(), std::move(function));
}

void unregisterGenericFunction(const QString &name)
{
    GenericRegistry &r = genericRegistry();
    QMutexLocker lock(&r.mutex);
    r.functions.remove(name.trimmed().toUpper());
}

QVariant EmbeddedServer::Private::ejecutarSql(QVariantList &args)
{
    requireArgs(args, 3, QStringLiteral("EjecutarSQL"));
    const QVariantList in = args.at(0).toList();
    const auto fail = [&](const QString &message) {
        args[1] = QVariantList();
        args[2] = message;
        return QVariant(1);
    };
    if (in.isEmpty())
        return fail(QStringLiteral("Falta la sentencia SQL."));
    try {
        const ClientSql cs = prepareClientSql(in.at(0).toString());
        if (tokenChecks() && forbiddenStatement(cs.firstKeyword))
            return fail(QStringLiteral("Sentencia no permitida: %1").arg(cs.firstKeyword));
        // One value per distinct name, in order of first appearance; each "?" takes its own.
        QStringList distinct;
        QList<int> slot;
        // slot holds, for each placeholder in turn, the index of its value. Names "a", "" and "A"
        // give distinct {"a", ""} and slot {0, 1, 0}: an unnamed "?" never matches anything, so
        // each one gets its own value.
        for (const QString &name : cs.params) {
            int at = -1;
            if (!name.isEmpty()) {
                for (int i = 0; i < distinct.size(); ++i) {
                    if (distinct.at(i).compare(name, Qt::CaseInsensitive) == 0)
                        at = i;
                }
            }
            if (at < 0) {
                distinct.append(name);
                at = int(distinct.size()) - 1;
            }
            slot.append(at);
        }
        QVariantList given = in.mid(1);
        // One trailing value beyond the count is dropped when it is invalid, null or an empty
        // string. With two distinct parameters and the values (5, "x", ""), the "" goes and the
        // count matches.
        if (given.size() == distinct.size() + 1) {
            const QVariant &tail = given.last();
            if (!tail.isValid() || tail.isNull() || (tail.metaType().id() == QMetaType::QString && tail.toString().isEmpty()))
                given.removeLast();
        }
        if (given.size() != distinct.size())
            return fail(QStringLiteral("La sentencia tiene %1 parámetros y se recibieron %2 valores.").arg(distinct.size()).arg(given.size()));
        QVariantList values;
        // The distinct values are spread back out to one per placeholder and converted for the
        // engine with no field type.
        for (int s : slot)
            values.append(toStored(given.at(s), FieldType::Unknown, engine));

        qint64 rows = 0;
        {
            // The transaction is a writing one only when client->readOnly() says the text is not
            // read-only.
            Transaction tx(*client, !client->readOnly(cs.text));
            rows = client->run(cs.text, values, RunAs::Client)->rowsAffected();
            tx.commit();
        }
        // The cached catalog is dropped after success and after failure alike.
        forgetCatalog();
        args[1] = QVariantList{rows};
        args[2] = QString();
        return QVariant(0);
    } catch (const Exception &e) {
        forgetCatalog();
        return fail(e.message());
    }
}

QVariant EmbeddedServer::Private::diviPol(QVariantList &args)
{
    requireArgs(args, 3, QStringLiteral("DiviPol"));
    const QVariantList in = args.at(0).toList();
    QList<int> codes;
    // At most four levels are read, and missing levels are not padded, so codes has one entry per
    // value given, up to four.
    for (int i = 0; i < qMin<int>(4, int(in.size())); ++i) {
        // Each level's code is a small integer: one outside that range names no division. (A value
        // that is no number counts as 0, as it always did.)
        bool ok = false;
        const qlonglong code = in.at(i).toLongLong(&ok);
        // Only a value that reads as a number is range-checked; 99999, for example, is refused,
        // and the message shows the values as they were given.
        if (ok && (code < std::numeric_limits<qint16>::min() || code > std::numeric_limits<qint16>::max())) {
            QStringList shown;
            for (int j = 0; j < qMin<int>(4, int(in.size())); ++j)
                shown.append(in.at(j).toString());
            args[1] = QVariantList();
            args[2] = QStringLiteral("No existe la división política %1.").arg(shown.join(QLatin1Char('-')));
            return QVariant(1);
        }
        codes.append(ok ? int(code) : 0);
    }
    QVariantList names;
    try {
        for (int level = 0; level < codes.size(); ++level) {
            // A zero below the country gives an empty name, and the following levels are still
            // looked up. For {57, 5, 0}, level 1 looks up (57, 5, 0, 0) and level 2 gives "".
            if (level > 0 && codes.at(level) == 0) {
                names.append(QString());
                continue;
            }
            // Level 0 reads the country. Level n reads GN_DIVIP with the codes past level n set to
            // 0.
            QSqlQuery q = level == 0
                ? runInternal(QStringLiteral("SELECT NOM_PAIS FROM GN_PAISE WHERE COD_PAIS = ?"), {codes.at(0)})
                : runInternal(QStringLiteral("SELECT NOM_MPIO FROM GN_DIVIP WHERE COD_PAIS = ? AND COD_DPTO = ? AND COD_MPIO = ? AND COD_LOCA = ?"),
                      {codes.at(0), codes.at(1), level >= 2 ? codes.at(2) : 0, level >= 3 ? codes.at(3) : 0});
            if (!q.next()) {
                QStringList shown;
                for (int c : codes)
                    shown.append(QString::number(c));
                args[1] = QVariantList();
                args[2] = QStringLiteral("No existe la división política %1.").arg(shown.join(QLatin1Char('-')));
                return QVariant(1);
            }
            names.append(q.value(0).toString().trimmed());
        }
    } catch (const Exception &e) {
        args[1] = QVariantList();
        args[2] = e.message();
        return QVariant(1);
    }
    args[1] = names;
    args[2] = QString();
    return QVariant(0);
}

QVariant EmbeddedServer::Private::generic(EmbeddedServer &self, QVariantList &args)
{
    requireArgs(args, 2, QStringLiteral("Generic"));
    const QVariantList in = args.at(0).toList();
    // An empty call looks up the empty name, which fails unless a function was registered under
    // it.
    const QString name = in.isEmpty() ? QString() : in.at(0).toString().trimmed();
    GenericFunction fn;
    {
        GenericRegistry &r = genericRegistry();
        QMutexLocker lock(&r.mutex);
        fn = r.functions.value(name.toUpper());
    }
    if (!fn) {
        // The error is the first item of args[1], as in the answer built below, with status 1.
        args[1] = QVariantList{QStringLiteral("La función remota '%1' no existe en el servidor de aplicaciones.").arg(name)};
        return QVariant(1);
    }
    // A number read is reserved for this session until it is confirmed or the session ends.
    if (name.compare(QLatin1String(kReadNumberFunction), Qt::CaseInsensitive) == 0)
        sessionNumbered = true;
    const QVariantList fnArgs = in.mid(1);
    QVariantList results;
    QString error;
    GenericCall c{self, fnArgs, results, error};
    int status = 0;
    try {
        status = fn(c);
    } catch (const Exception &e) {
        status = 1;
        error = e.message();
    }
    // The answer is the error text first, then the results. Only brisel::Exception becomes status
    // 1; other exceptions pass on to the caller.
    QVariantList out{error};
    out += results;
    args[1] = out;
    return QVariant(status);
}

QVariant EmbeddedServer::Private::asignaEmpresa(QVariantList &args)
{
    requireArgs(args, 1, QStringLiteral("AsignaEmpresa"));
    const QVariant a = args.at(0);
    // Takes either a bare value or a list whose first item is the company; an empty list means
    // company 0.
    const QVariant given = a.metaType().id() == QMetaType::QVariantList ? (a.toList().isEmpty() ? QVariant(0) : a.toList().at(0)) : a;
    // A company number is a small integer in every table: anything else names no company of hers,
    // and is told so before the engine reads it.
    bool ok = false;
    // A null means company 0. Anything else must read as a number and fit in qint16, so "abc" is
    // refused here without reaching the engine.
    const qlonglong number = given.isNull() ? 0 : given.toLongLong(&ok);
    if (!given.isNull() && (!ok || number < std::numeric_limits<qint16>::min() || number > std::numeric_limits<qint16>::max()))
        throw Exception(QStringLiteral("El usuario %1 no tiene permisos para la empresa %2.").arg(session->user, given.toString()));
    const int company = int(number);
    // Company 0 needs no GN_UEMPR row.
    if (company != 0) {
        QSqlQuery q = runInternal(QStringLiteral("SELECT 1 FROM GN_UEMPR WHERE COD_USUA = ? AND COD_EMPR = ?"), {session->user, company});
        if (!q.next())
            throw Exception(QStringLiteral("El usuario %1 no tiene permisos para la empresa %2.").arg(session->user).arg(company));
    }
    // The session row is written before the company in memory, so a failed write leaves
    // session->company as it was.
    sessionTransaction([&] { runSessions(QStringLiteral("UPDATE GN_SESIO SET COD_EMPR = ? WHERE ID_SESI = ?"), {company, session->id}); });
    session->company = qint16(company);
    return QVariant();
}

QVariant EmbeddedServer::Private::actualizarSalidas(QVariantList &args)
{
    requireArgs(args, 1, QStringLiteral("ActualizarSalidas"));
    // A program that leaves gives up the document numbers it read and did not confirm.
    closeSessionRecord(session->id, sessionNumbered, false);
    // The program has left: whatever comes on this connection next must log in again.
    session.reset();
    sessionNumbered = false;
    endSession();
    return QVariant();
}

} // namespace brisel::server
