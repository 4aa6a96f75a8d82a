#include "lib/EmbeddedServer.h"

#include "lib/Catalog.h"
#include "lib/DateLiteralRewriter.h"
#include "lib/PasswordHash.h"
#include "platform/core/Clock.h"
#include "platform/core/Exceptions.h"
#include "platform/core/FormatSettings.h"
#include "platform/sql/SqlStatement.h"
#include "platform/sql/SqlText.h"
#include "platform/sql/SqlTokenizer.h"

#include <QHash>
#include <QMutex>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>
#include <libpq-fe.h>
#include <sqlite3.h>

namespace brisel::server {

namespace {

QString engineText(const QSqlError &e)
{
    const QString db = e.databaseText().trimmed();
    return db.isEmpty() ? e.text().trimmed() : db;
}

bool same(const QString &a, const char *b) { return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0; }

QString noSession() { return QStringLiteral("No hay una sesión abierta en el servidor de aplicaciones: inicie sesión primero."); }

/// A client statement made ready for the engine.
struct ClientSql {
    QString text;          ///< placeholders as "?"
    QStringList params;    ///< parameter names in order of occurrence ("" for "?")
    QString firstKeyword;  ///< upper case
};

bool returnsRows(const QString &keyword)
{
    return keyword == QLatin1String("SELECT") || keyword == QLatin1String("WITH") || keyword == QLatin1String("VALUES");
}

// Statements that would step outside one call's transaction or the server's own database.
bool forbiddenStatement(const QString &keyword)
{
    static const QStringList words{QStringLiteral("ATTACH"), QStringLiteral("DETACH"), QStringLiteral("PRAGMA"), QStringLiteral("VACUUM"),
                                   QStringLiteral("COPY"), QStringLiteral("BEGIN"), QStringLiteral("COMMIT"), QStringLiteral("ROLLBACK"),
                                   QStringLiteral("SAVEPOINT"), QStringLiteral("RELEASE"), QStringLiteral("START"), QStringLiteral("END"),
                                   QStringLiteral("SET"), QStringLiteral("RESET"), QStringLiteral("LOAD"), QStringLiteral("ABORT")};
    return words.contains(keyword);
}

// Delphi's CommaText: items with blanks, commas or quotes are double-quoted.
QString commaText(const QStringList &items)
{
    QStringList out;
    for (const QString &s : items) {
        bool quote = s.isEmpty();
        for (QChar c : s) {
            if (c.unicode() <= ' ' || c == QLatin1Char(',') || c == QLatin1Char('"')) {
                quote = true;
                break;
            }
        }
        out.append(quote ? QLatin1Char('"') + QString(s).replace(QLatin1String("\""), QLatin1String("\"\"")) + QLatin1Char('"') : s);
    }
    return out.join(QLatin1Char(','));
}

QString unquoteName(const QString &name)
{
    QString n = name.trimmed();
    if (n.size() >= 2 && n.startsWith(QLatin1Char('"')) && n.endsWith(QLatin1Char('"')))
        n = n.mid(1, n.size() - 2).replace(QLatin1String("\"\""), QLatin1String("\""));
    return n;
}

// The name the client sees: unquoted names come back upper case on both engines.
QString clientFieldName(const QString &name)
{
    return name == name.toLower() ? name.toUpper() : name;
}

FieldType typeFromPgOid(quint32 oid, int fmod, int &size, int &precision, int &scale)
{
    size = precision = scale = 0;
    switch (oid) {
    case 16: return FieldType::Boolean;
    case 17: return FieldType::Blob;
    case 20: return FieldType::LargeInt;
    case 21: return FieldType::SmallInt;
    case 23: return FieldType::Integer;
    case 26: return FieldType::Integer;
    case 700:
    case 701: return FieldType::Float;
    case 1700:
        if (fmod >= 4) {
            precision = ((fmod - 4) >> 16) & 0xffff;
            scale = (fmod - 4) & 0xffff;
        }
        return FieldType::Float;
    case 1042:
        size = fmod >= 4 ? fmod - 4 : 1;
        return FieldType::FixedChar;
    case 1043:
        size = fmod >= 4 ? fmod - 4 : 0;
        return size > 0 ? FieldType::String : FieldType::Unknown;
    case 1082: return FieldType::Date;
    case 1083: return FieldType::Time;
    case 1114:
    case 1184: return FieldType::DateTime;
    case 790: return FieldType::Currency;
    default: return FieldType::Unknown;
    }
}

// Process-wide Generic functions.
struct GenericRegistry {
    QMutex mutex;
    QHash<QString, GenericFunction> functions;
    GenericRegistry()
    {
        functions.insert(QStringLiteral("ECHO"), [](GenericCall &c) {
            c.results = c.args;
            return 0;
        });
    }
};

GenericRegistry &genericRegistry()
{
    static GenericRegistry r;
    return r;
}

} // namespace

void registerGenericFunction(const QString &name, GenericFunction function)
{
    GenericRegistry &r = genericRegistry();
    QMutexLocker lock(&r.mutex);
    r.functions.insert(name.trimmed().toUpper(), std::move(function));
}

void unregisterGenericFunction(const QString &name)
{
    GenericRegistry &r = genericRegistry();
    QMutexLocker lock(&r.mutex);
    r.functions.remove(name.trimmed().toUpper());
}

struct EmbeddedServer::Private {
    std::shared_ptr<ServerDatabase> database;
    QSqlDatabase db;
    Engine engine = Engine::Sqlite;
    std::optional<ServerSession> session;
    QString protocol;
    QString computer;
    QHash<QString, TableInfo> tables;   ///< by upper-case name
    QHash<quint32, TableInfo> pgTables; ///< by relation oid

    void requireSession() const
    {
        if (!session)
            throw Exception(noSession());
    }

    void forgetCatalog()
    {
        tables.clear();
        pgTables.clear();
    }

    const TableInfo &tableInfo(const QString &name)
    {
        const QString key = name.toUpper();
        auto it = tables.find(key);
        if (it == tables.end())
            it = tables.insert(key, readTableInfo(db, engine, name));
        return *it;
    }

    const TableInfo &tableInfoByOid(quint32 oid)
    {
        auto it = pgTables.find(oid);
        if (it == pgTables.end())
            it = pgTables.insert(oid, readTableInfoByOid(db, oid));
        return *it;
    }

    const ProviderDef &provider(const QString &name) const
    {
        const ProviderDef *p = findProvider(name.trimmed());
        if (!p)
            throw DatabaseError(QStringLiteral("El proveedor \"%1\" no existe en el servidor de aplicaciones.").arg(name));
        return *p;
    }

    static void refuseInternal(const QString &name)
    {
        const TableDef *t = findTable(name);
        if (t && t->internal)
            throw DatabaseError(QStringLiteral("Acceso no permitido a la tabla %1.").arg(t->name));
    }

    ClientSql prepareClientSql(const QString &sql) const
    {
        const sql::Tokens t = sql::tokenize(sql);
        if (!t.ok())
            throw DatabaseError(QStringLiteral("Sentencia SQL no válida: %1").arg(sql::tokenizeErrorText(t.error)));
        int last = int(t.tokens.size()) - 1;
        while (last >= 0 && t.tokens.at(last).kind == sql::TokenKind::Semicolon)
            --last;
        if (last < 0)
            throw DatabaseError(QStringLiteral("La sentencia SQL está vacía."));

        ClientSql out;
        QList<std::pair<sql::Span, QString>> edits;
        for (int i = 0; i <= last; ++i) {
            const sql::Token &tok = t.tokens.at(i);
            switch (tok.kind) {
            case sql::TokenKind::Semicolon:
                throw DatabaseError(QStringLiteral("Solo se admite una sentencia SQL por llamada."));
            case sql::TokenKind::Word: {
                const QString word = tok.text(sql).toString();
                if (out.firstKeyword.isEmpty())
                    out.firstKeyword = word.toUpper();
                refuseInternal(word);
                if (engine == Engine::Sqlite) {
                    const bool call = i < last && t.tokens.at(i + 1).kind == sql::TokenKind::OpenParen;
                    const bool qualified = i > 0 && t.tokens.at(i - 1).kind == sql::TokenKind::Dot;
                    if (!call && !qualified) {
                        // PostgreSQL's clock values in local time, from the server's clock.
                        if (same(word, "CURRENT_DATE"))
                            edits.append({tok.span(), QStringLiteral("BRISEL_CURRENT_DATE()")});
                        else if (same(word, "CURRENT_TIMESTAMP") || same(word, "LOCALTIMESTAMP"))
                            edits.append({tok.span(), QStringLiteral("NOW()")});
                    }
                }
                break;
            }
            case sql::TokenKind::QuotedIdentifier:
                refuseInternal(unquoteName(tok.text(sql).toString()));
                break;
            case sql::TokenKind::Parameter: {
                QString name = tok.text(sql).toString();
                if (name.startsWith(QLatin1Char(':')))
                    name = name.mid(1);
                else
                    name.clear();
                out.params.append(name);
                edits.append({tok.span(), QStringLiteral("?")});
                break;
            }
            default:
                break;
            }
        }
        // Comments go: a "?" inside one must not count as a placeholder on any driver.
        for (const sql::Span &c : t.comments) {
            if (c.begin < t.tokens.at(last).end)
                edits.append({c, QStringLiteral(" ")});
        }
        out.text = sql::replaceSpans(sql.left(t.tokens.at(last).end), edits);
        // SQLite keeps dates as ISO text: date literals in the session's format are read as PostgreSQL reads them.
        if (engine == Engine::Sqlite && session) {
            QSqlDatabase conn = db;
            out.text = rewriteDateLiterals(out.text, session->dateFormat,
                                           [&conn, this](const QString &table) { return readTableInfo(conn, engine, table); });
        }
        return out;
    }

    QVariantList bindValues(const QStringList &names, const Params &params) const
    {
        QVariantList values;
        int positional = 0;
        for (const QString &name : names) {
            const Param *found = nullptr;
            if (name.isEmpty()) {
                if (positional < params.size())
                    found = &params.at(positional);
                ++positional;
            } else {
                for (const Param &p : params) {
                    QString pn = p.name.trimmed();
                    if (pn.startsWith(QLatin1Char(':')))
                        pn = pn.mid(1);
                    if (pn.compare(name, Qt::CaseInsensitive) == 0) {
                        found = &p;
                        break;
                    }
                }
            }
            if (!found)
                throw DatabaseError(QStringLiteral("Falta el valor del parámetro %1.").arg(name.isEmpty() ? QStringLiteral("?") : QLatin1Char(':') + name));
            values.append(toStored(found->value, found->type, engine));
        }
        return values;
    }

    // The table a statement provider applies to: the first table of its FROM.
    static QString fromTable(const QString &text)
    {
        const sql::SqlStatement st(text);
        if (!st.isValid())
            return {};
        const sql::TableRef t = st.firstTable();
        if (t.subquery || t.name.isEmpty())
            return {};
        QString name = t.name;
        const int dot = int(name.lastIndexOf(QLatin1Char('.')));
        if (dot >= 0)
            name = name.mid(dot + 1);
        return unquoteName(name).toUpper();
    }

    void exec(const QString &sql)
    {
        QSqlQuery q(db);
        if (!q.exec(sql))
            throw DatabaseError(engineText(q.lastError()));
    }

    void begin(bool write)
    {
        if (engine == Engine::Sqlite) {
            if (write) {
                exec(QStringLiteral("BEGIN IMMEDIATE"));
                return;
            }
            exec(QStringLiteral("PRAGMA query_only = 1"));
            try {
                exec(QStringLiteral("BEGIN"));
            } catch (...) {
                QSqlQuery(db).exec(QStringLiteral("PRAGMA query_only = 0"));
                throw;
            }
        } else {
            exec(write ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN READ ONLY"));
        }
    }

    void end(bool commit, bool write)
    {
        QSqlQuery q(db);
        const bool ok = q.exec(commit ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK"));
        const QString error = ok ? QString() : engineText(q.lastError());
        if (engine == Engine::Sqlite && !write)
            q.exec(QStringLiteral("PRAGMA query_only = 0"));
        if (!ok && commit) {
            q.exec(QStringLiteral("ROLLBACK"));
            throw DatabaseError(error);
        }
    }

    QSqlQuery run(const QString &sql, const QVariantList &values, bool forwardOnly = true)
    {
        QSqlQuery q(db);
        q.setForwardOnly(forwardOnly);
        // PostgreSQL prepares only plain DML: a statement without values (already checked to be
        // one statement) runs as it is.
        if (engine == Engine::Postgres && values.isEmpty()) {
            if (!q.exec(sql))
                throw DatabaseError(engineText(q.lastError()));
            return q;
        }
        if (!q.prepare(sql))
            throw DatabaseError(engineText(q.lastError()));
        for (const QVariant &v : values)
            q.addBindValue(v);
        if (!q.exec())
            throw DatabaseError(engineText(q.lastError()));
        return q;
    }

    QList<FieldMeta> describe(QSqlQuery &q, const QString &target, QList<bool> &typeFromValues);
    Packet fetch(const ClientSql &cs, const QString &target, const QVariantList &values);
    void applyChange(const TableInfo &table, const std::optional<CounterDef> &counterDef, const Delta &delta, int index,
                     const QList<const ColumnInfo *> &columns, ApplyResult &result, bool &locked);

    // Methods.
    QVariant programLogin(QVariantList &args);
    QVariant ejecutarSql(QVariantList &args);
    QVariant diviPol(QVariantList &args);
    QVariant generic(EmbeddedServer &self, QVariantList &args);
    QVariant asignaEmpresa(QVariantList &args);
    QVariant actualizarSalidas(QVariantList &args);
};

EmbeddedServer::EmbeddedServer(std::shared_ptr<ServerDatabase> database)
    : d(std::make_unique<Private>())
{
    d->database = std::move(database);
    d->engine = d->database->engine();
    d->db = d->database->openConnection();
}

EmbeddedServer::~EmbeddedServer()
{
    d->tables.clear();
    ServerDatabase::closeConnection(d->db);
}

bool EmbeddedServer::hasSession() const { return d->session.has_value(); }

const ServerSession &EmbeddedServer::session() const
{
    d->requireSession();
    return *d->session;
}

QString EmbeddedServer::protocol() const { return d->protocol; }
QString EmbeddedServer::computer() const { return d->computer; }
Engine EmbeddedServer::engine() const { return d->engine; }
const std::shared_ptr<ServerDatabase> &EmbeddedServer::database() const { return d->database; }
QSqlDatabase &EmbeddedServer::connection() { return d->db; }

// ---- fetch --------------------------------------------------------------------------------------

QList<FieldMeta> EmbeddedServer::Private::describe(QSqlQuery &q, const QString &target, QList<bool> &typeFromValues)
{
    const QSqlRecord rec = q.record();
    const int count = rec.count();
    QList<FieldMeta> fields;
    typeFromValues = QList<bool>(count, false);
    const QVariant handle = q.result() ? q.result()->handle() : QVariant();

    for (int i = 0; i < count; ++i) {
        FieldMeta f;
        f.name = clientFieldName(rec.fieldName(i));
        f.readOnly = true;
        const TableInfo *table = nullptr;
        QString column;
        QString declared;
        FieldType pgType = FieldType::Unknown;
        int pgSize = 0, pgPrecision = 0, pgScale = 0;

        if (engine == Engine::Sqlite && handle.isValid() && qstrcmp(handle.typeName(), "sqlite3_stmt*") == 0) {
            sqlite3_stmt *stmt = *static_cast<sqlite3_stmt *const *>(handle.constData());
            if (stmt) {
                const auto text16 = [](const void *p) { return p ? QString::fromUtf16(static_cast<const char16_t *>(p)) : QString(); };
                const QString tableName = text16(sqlite3_column_table_name16(stmt, i));
                column = text16(sqlite3_column_origin_name16(stmt, i));
                declared = text16(sqlite3_column_decltype16(stmt, i));
                if (!tableName.isEmpty() && !column.isEmpty())
                    table = &tableInfo(tableName);
            }
        } else if (engine == Engine::Postgres && handle.isValid() && (qstrcmp(handle.typeName(), "PGresult*") == 0 || qstrcmp(handle.typeName(), "pg_result*") == 0)) {
            const PGresult *res = *static_cast<PGresult *const *>(handle.constData());
            if (res) {
                const Oid oid = PQftable(res, i);
                const int attnum = PQftablecol(res, i);
                pgType = typeFromPgOid(PQftype(res, i), PQfmod(res, i), pgSize, pgPrecision, pgScale);
                if (oid != InvalidOid && attnum > 0) {
                    const TableInfo &ti = tableInfoByOid(oid);
                    if (attnum - 1 < ti.columns.size()) {
                        table = &ti;
                        // attnum counts dropped columns too; look the name up to be safe.
                        column = ti.columns.at(attnum - 1).name;
                    }
                }
            }
        }

        const ColumnInfo *ci = table ? table->column(column) : nullptr;
        if (ci) {
            f.type = ci->type;
            f.size = ci->size;
            f.precision = ci->precision;
            f.scale = ci->scale;
            f.origin = table->name + QLatin1Char('.') + ci->name;
            const bool inTarget = !target.isEmpty() && table->name.compare(target, Qt::CaseInsensitive) == 0;
            f.readOnly = !inTarget;
            f.key = inTarget && ci->keyPosition > 0;
            f.required = inTarget && ci->notNull;
        } else if (!declared.isEmpty()) {
            ColumnInfo c;
            typeFromDeclared(declared, c);
            f.type = c.type;
            f.size = c.size;
            f.precision = c.precision;
            f.scale = c.scale;
        } else {
            f.type = pgType;
            f.size = pgSize;
            f.precision = pgPrecision;
            f.scale = pgScale;
        }
        if (f.type == FieldType::Unknown)
            typeFromValues[i] = true;
        fields.append(f);
    }
    return fields;
}

Packet EmbeddedServer::Private::fetch(const ClientSql &cs, const QString &target, const QVariantList &values)
{
    if (!returnsRows(cs.firstKeyword))
        throw DatabaseError(QStringLiteral("La sentencia no devuelve registros."));
    Packet packet;
    begin(false);
    try {
        // PostgreSQL keeps the whole result so that its column origins can be read from it.
        QSqlQuery q = run(cs.text, values, engine == Engine::Sqlite);
        QList<bool> byValues;
        packet.fields = describe(q, target, byValues);
        const int count = int(packet.fields.size());
        while (q.next()) {
            QVariantList row;
            row.reserve(count);
            for (int i = 0; i < count; ++i) {
                const QVariant raw = q.isNull(i) ? QVariant() : q.value(i);
                row.append(byValues.at(i) ? raw : fromStored(raw, packet.fields.at(i).type));
            }
            packet.rows.append(row);
        }
        q.finish();
        // Computed columns: the type of their values.
        for (int i = 0; i < count; ++i) {
            if (!byValues.at(i))
                continue;
            FieldMeta &f = packet.fields[i];
            int longest = 0;
            for (const QVariantList &row : std::as_const(packet.rows)) {
                const QVariant &v = row.at(i);
                if (!v.isValid())
                    continue;
                switch (v.metaType().id()) {
                case QMetaType::LongLong:
                case QMetaType::ULongLong: f.type = FieldType::LargeInt; break;
                case QMetaType::Int:
                case QMetaType::UInt: f.type = FieldType::Integer; break;
                case QMetaType::Short: f.type = FieldType::SmallInt; break;
                case QMetaType::Double: f.type = FieldType::Float; break;
                case QMetaType::QByteArray: f.type = FieldType::Blob; break;
                case QMetaType::Bool: f.type = FieldType::Boolean; break;
                case QMetaType::QDate: f.type = FieldType::Date; break;
                case QMetaType::QDateTime: f.type = FieldType::DateTime; break;
                case QMetaType::QTime: f.type = FieldType::Time; break;
                default:
                    f.type = FieldType::String;
                    longest = qMax(longest, int(v.toString().size()));
                    break;
                }
            }
            if (f.type == FieldType::Unknown)
                f.type = FieldType::String;
            if (f.type == FieldType::String)
                f.size = qMax(1, longest);
            for (QVariantList &row : packet.rows)
                row[i] = fromStored(row.at(i), f.type);
        }
        end(true, false);
    } catch (...) {
        end(false, false);
        throw;
    }
    return packet;
}

Packet EmbeddedServer::fetch(const QString &providerName, const QString &commandText, const Params &params)
{
    d->requireSession();
    const ProviderDef &p = d->provider(providerName);
    QString text = commandText;
    if (text.trimmed().isEmpty()) {
        if (p.table.isEmpty())
            throw DatabaseError(QStringLiteral("El proveedor %1 necesita el texto de la consulta.").arg(p.name));
        text = QStringLiteral("SELECT * FROM ") + p.table;
    }
    const QString target = p.table.isEmpty() ? Private::fromTable(text) : p.table;
    const ClientSql cs = d->prepareClientSql(text);
    return d->fetch(cs, target, d->bindValues(cs.params, params));
}

// ---- execute ------------------------------------------------------------------------------------

qint64 EmbeddedServer::execute(const QString &providerName, const QString &commandText, const Params &params)
{
    d->requireSession();
    d->provider(providerName);
    const ClientSql cs = d->prepareClientSql(commandText);
    if (returnsRows(cs.firstKeyword))
        throw DatabaseError(QStringLiteral("La sentencia devuelve registros: use una consulta."));
    if (forbiddenStatement(cs.firstKeyword))
        throw DatabaseError(QStringLiteral("Sentencia no permitida: %1").arg(cs.firstKeyword));
    const QVariantList values = d->bindValues(cs.params, params);
    d->begin(true);
    qint64 rows = 0;
    try {
        QSqlQuery q = d->run(cs.text, values);
        rows = q.numRowsAffected();
        q.finish();
        d->end(true, true);
    } catch (...) {
        d->end(false, true);
        d->forgetCatalog();
        throw;
    }
    d->forgetCatalog();
    return rows;
}

// ---- apply --------------------------------------------------------------------------------------

namespace {

QString equalsCondition(const ColumnInfo &c, Engine engine)
{
    if (engine == Engine::Postgres)
        return c.name + QStringLiteral(" IS NOT DISTINCT FROM ?");
    if (isDateTimeType(c.type))
        return QStringLiteral("strftime('%Y-%m-%d %H:%M:%f', %1) IS strftime('%Y-%m-%d %H:%M:%f', ?)").arg(c.name);
    return c.name + QStringLiteral(" IS ?");
}

bool isZeroOrNull(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return true;
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok && d == 0;
}

class RowError : public std::exception {
public:
    RowError(int code, QString message) : code(code), message(std::move(message)) {}
    int code;
    QString message;
};

} // namespace

void EmbeddedServer::Private::applyChange(const TableInfo &table, const std::optional<CounterDef> &counterDef, const Delta &delta, int index,
                                          const QList<const ColumnInfo *> &columns, ApplyResult &result, bool &locked)
{
    const RowChange &change = delta.changes.at(index);
    const int n = int(delta.fields.size());
    const bool needsOriginal = change.kind != UpdateKind::Insert;
    const bool needsCurrent = change.kind != UpdateKind::Delete;
    if ((needsOriginal && change.original.size() != n) || (needsCurrent && change.current.size() != n))
        throw RowError(ApplyKeyMissing, QStringLiteral("El cambio del registro no corresponde a los campos del paquete."));

    const auto isChanged = [&](int i) {
        if (change.changed.size() == n)
            return change.changed.testBit(i);
        if (change.kind == UpdateKind::Insert)
            return change.current.at(i).isValid();
        return change.current.at(i) != change.original.at(i);
    };

    // The row to touch: its key (or, without one, every plain column) as it was fetched, plus the
    // original value of every field this change sets, so that a concurrent change is never overwritten.
    const auto whereClause = [&](QStringList &conds, QVariantList &values, bool withChanged) {
        const QStringList keys = table.keyColumns();
        QList<int> used;
        if (!keys.isEmpty()) {
            for (const QString &k : keys) {
                int at = -1;
                for (int i = 0; i < n; ++i) {
                    if (columns.at(i) && columns.at(i)->name == k) {
                        at = i;
                        break;
                    }
                }
                if (at < 0)
                    throw RowError(ApplyKeyMissing, QStringLiteral("No es posible identificar el registro en %1: falta el campo llave %2.").arg(table.name, k));
                used.append(at);
            }
        } else {
            for (int i = 0; i < n; ++i) {
                if (columns.at(i) && !isBlobType(columns.at(i)->type))
                    used.append(i);
            }
        }
        if (withChanged) {
            for (int i = 0; i < n; ++i) {
                if (columns.at(i) && isChanged(i) && !used.contains(i))
                    used.append(i);
            }
        }
        for (int i : used) {
            conds.append(equalsCondition(*columns.at(i), engine));
            values.append(toStored(change.original.at(i), columns.at(i)->type, engine));
        }
    };

    QSqlQuery q(db);
    QString sql;
    QVariantList values;
    if (change.kind == UpdateKind::Insert) {
        QStringList names, marks;
        QVariantMap assigned;
        bool counterSent = false;
        for (int i = 0; i < n; ++i) {
            const ColumnInfo *c = columns.at(i);
            if (!c || !(isChanged(i) || change.current.at(i).isValid()))
                continue;
            QVariant v = change.current.at(i);
            if (counterDef && c->name.compare(counterDef->column, Qt::CaseInsensitive) == 0) {
                counterSent = true;
                if (isZeroOrNull(v))
                    continue;
            }
            names.append(c->name);
            marks.append(QStringLiteral("?"));
            values.append(toStored(v, c->type, engine));
        }
        if (counterDef) {
            const ColumnInfo *counter = table.column(counterDef->column);
            const bool given = counterSent && names.contains(counter ? counter->name : QString());
            if (counter && !given) {
                if (engine == Engine::Postgres && !locked) {
                    exec(QStringLiteral("LOCK TABLE %1 IN SHARE ROW EXCLUSIVE MODE").arg(table.name));
                    locked = true;
                }
                QStringList conds;
                QVariantList scope;
                for (const QString &s : counterDef->scope) {
                    const ColumnInfo *sc = table.column(s);
                    if (!sc)
                        continue;
                    int at = -1;
                    for (int i = 0; i < n; ++i) {
                        if (columns.at(i) == sc)
                            at = i;
                    }
                    conds.append(equalsCondition(*sc, engine));
                    scope.append(at >= 0 ? toStored(change.current.at(at), sc->type, engine) : QVariant());
                }
                QSqlQuery m = run(QStringLiteral("SELECT COALESCE(MAX(%1), 0) + 1 FROM %2%3")
                                      .arg(counter->name, table.name, conds.isEmpty() ? QString() : QStringLiteral(" WHERE ") + conds.join(QStringLiteral(" AND "))),
                                  scope);
                const qint64 next = m.next() ? m.value(0).toLongLong() : 1;
                names.append(counter->name);
                marks.append(QStringLiteral("?"));
                values.append(next);
                assigned.insert(counter->name, fromStored(next, counter->type));
            }
        }
        if (names.isEmpty())
            throw RowError(ApplyEngineError, QStringLiteral("El registro nuevo no tiene valores para %1.").arg(table.name));
        sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table.name, names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
        if (!q.prepare(sql))
            throw RowError(ApplyEngineError, engineText(q.lastError()));
        for (const QVariant &v : values)
            q.addBindValue(v);
        if (!q.exec())
            throw RowError(ApplyEngineError, engineText(q.lastError()));
        if (!assigned.isEmpty())
            result.assigned.append({index, assigned});
        return;
    }

    QStringList conds;
    QVariantList whereValues;
    if (change.kind == UpdateKind::Modify) {
        QStringList sets;
        for (int i = 0; i < n; ++i) {
            if (!columns.at(i) || !isChanged(i))
                continue;
            sets.append(columns.at(i)->name + QStringLiteral(" = ?"));
            values.append(toStored(change.current.at(i), columns.at(i)->type, engine));
        }
        if (sets.isEmpty())
            return;
        whereClause(conds, whereValues, true);
        sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3").arg(table.name, sets.join(QStringLiteral(", ")), conds.join(QStringLiteral(" AND ")));
    } else {
        whereClause(conds, whereValues, false);
        sql = QStringLiteral("DELETE FROM %1 WHERE %2").arg(table.name, conds.join(QStringLiteral(" AND ")));
    }
    values += whereValues;
    if (!q.prepare(sql))
        throw RowError(ApplyEngineError, engineText(q.lastError()));
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec())
        throw RowError(ApplyEngineError, engineText(q.lastError()));
    const int touched = q.numRowsAffected();
    if (touched == 0)
        throw RowError(ApplyRecordChanged, QStringLiteral("El registro fue modificado o eliminado por otro usuario."));
    if (touched > 1)
        throw RowError(ApplyKeyMissing, QStringLiteral("El cambio afectaría %1 registros de %2; no se aplicó.").arg(touched).arg(table.name));
}

ApplyResult EmbeddedServer::apply(const QString &providerName, const QString &commandText, const Delta &delta, int maxErrors)
{
    d->requireSession();
    const ProviderDef &p = d->provider(providerName);
    QString target = p.table;
    if (target.isEmpty()) {
        d->prepareClientSql(commandText); // the same checks as a fetch of that text
        target = Private::fromTable(commandText);
    }
    if (target.isEmpty())
        throw DatabaseError(QStringLiteral("No es posible determinar la tabla a actualizar del proveedor %1.").arg(p.name));
    Private::refuseInternal(target);
    const TableInfo table = d->tableInfo(target);
    if (!table.exists())
        throw DatabaseError(QStringLiteral("La tabla %1 no existe.").arg(target));
    const std::optional<CounterDef> counterDef = findCounter(target);

    // Each field of the packet to its column of the table, when it is one.
    QList<const ColumnInfo *> columns;
    for (const FieldMeta &f : delta.fields) {
        QString name;
        if (!f.origin.isEmpty()) {
            const QString t = f.origin.section(QLatin1Char('.'), 0, -2);
            if (t.compare(table.name, Qt::CaseInsensitive) == 0)
                name = f.origin.section(QLatin1Char('.'), -1);
        } else if (!f.readOnly) {
            name = f.name;
        }
        columns.append(name.isEmpty() ? nullptr : table.column(name));
    }

    ApplyResult result;
    d->begin(true);
    bool locked = false;
    try {
        for (int i = 0; i < delta.changes.size(); ++i) {
            d->exec(QStringLiteral("SAVEPOINT brisel_row"));
            try {
                d->applyChange(table, counterDef, delta, i, columns, result, locked);
                d->exec(QStringLiteral("RELEASE SAVEPOINT brisel_row"));
            } catch (const RowError &e) {
                d->exec(QStringLiteral("ROLLBACK TO SAVEPOINT brisel_row"));
                d->exec(QStringLiteral("RELEASE SAVEPOINT brisel_row"));
                result.errors.append(ApplyError{i, e.message, e.code});
                if (maxErrors >= 0 && result.errors.size() > maxErrors) {
                    d->end(false, true);
                    result.assigned.clear();
                    result.rolledBack = true;
                    return result;
                }
            }
        }
        d->end(true, true);
    } catch (...) {
        d->end(false, true);
        throw;
    }
    return result;
}

// ---- methods ------------------------------------------------------------------------------------

namespace {

void requireArgs(const QVariantList &args, int count, const QString &method)
{
    if (args.size() < count)
        throw Exception(QStringLiteral("Número de argumentos no válido en la llamada a %1: se esperaban %2.").arg(method).arg(count));
}

} // namespace

QVariant EmbeddedServer::call(const QString &method, QVariantList &args)
{
    const QString m = method.trimmed();
    if (same(m, "Set_Appserver")) {
        requireArgs(args, 2, m);
        d->protocol = args.at(0).toString();
        d->computer = args.at(1).toString();
        if (d->session) {
            d->session->protocol = d->protocol;
            d->session->computer = d->computer;
        }
        return QVariant();
    }
    if (same(m, "ProgramLogin"))
        return d->programLogin(args);

    d->requireSession();
    if (same(m, "BuscarFechaServidor"))
        return QVariant(brisel::now());
    if (same(m, "EjecutarSQL"))
        return d->ejecutarSql(args);
    if (same(m, "Generic"))
        return d->generic(*this, args);
    if (same(m, "DiviPol"))
        return d->diviPol(args);
    if (same(m, "AsignaEmpresa"))
        return d->asignaEmpresa(args);
    if (same(m, "ActualizarSalidas"))
        return d->actualizarSalidas(args);
    throw Exception(QStringLiteral("El servidor de aplicaciones no tiene el método %1.").arg(m));
}

QVariant EmbeddedServer::Private::programLogin(QVariantList &args)
{
    requireArgs(args, 3, QStringLiteral("ProgramLogin"));
    const QVariantList in = args.at(0).toList();
    const auto fail = [&](const QString &message) {
        args[1] = QVariantList();
        args[2] = message;
        return QVariant(1);
    };
    if (in.size() < 8)
        return fail(QStringLiteral("Datos de inicio de sesión incompletos."));
    const QString userText = in.at(1).toString().trimmed();
    const QString password = in.at(2).toString();
    const int wantedCompany = in.at(4).toInt();
    const QString program = in.at(5).toString().trimmed();
    const QString address = in.at(6).toString();
    const QString loginProtocol = in.at(7).toString();

    QString code, userType, state, blockedMessage;
    PasswordHash stored;
    {
        QSqlQuery q = run(QStringLiteral("SELECT U.COD_USUA, U.TIP_USUA, U.EST_USUA, U.MEN_BLOQ, C.SAL_CLAV, C.HAS_CLAV, C.ITE_CLAV "
                                         "FROM GN_USUAR U JOIN GN_CLAVE C ON C.COD_USUA = U.COD_USUA WHERE UPPER(U.COD_USUA) = UPPER(?)"),
                          {userText});
        if (q.next()) {
            code = q.value(0).toString().trimmed();
            userType = q.value(1).toString().trimmed();
            state = q.value(2).toString().trimmed();
            blockedMessage = q.value(3).toString().trimmed();
            stored.salt = q.value(4).toString().toLatin1();
            stored.hash = q.value(5).toString().toLatin1();
            stored.iterations = q.value(6).toInt();
        }
    }
    // One message for an unknown user and a wrong password: the answer tells nothing about which.
    if (userText.isEmpty() || code.isEmpty() || !verifyPassword(password, stored))
        return fail(QStringLiteral("Usuario o clave no válidos."));

    const ServerDatabase::Options &opt = database->options();
    const QDateTime stamp = brisel::now();
    QVariantList result(16);
    result[0] = QStringLiteral("PG");
    result[1] = database->databaseName();
    result[2] = database->serverName();
    result[3] = QString();
    result[4] = false;
    result[5] = false;
    result[9] = opt.serverVersion;
    result[10] = stamp.toString(delphiToQtDateFormat(opt.dateFormat) + QStringLiteral(" HH:mm:ss"));
    result[13] = opt.dateFormat;
    result[14] = QVariant::fromValue(qint16(qMax<int>(1, opt.threadCount)));
    result[15] = opt.trace;

    if (state != QLatin1String("A")) {
        result[3] = blockedMessage.isEmpty() ? QStringLiteral("El usuario %1 está bloqueado.").arg(code) : blockedMessage;
        result[4] = true;
        result[6] = false;
        result[7] = QString();
        result[8] = QString();
        result[11] = QString();
        result[12] = 0;
        args[1] = result;
        args[2] = QString();
        session.reset();
        return QVariant(0);
    }

    QStringList codes, names;
    QList<int> companies;
    {
        QSqlQuery q = run(QStringLiteral("SELECT E.COD_EMPR, E.NOM_EMPR FROM GN_UEMPR U JOIN GN_EMPRE E ON E.COD_EMPR = U.COD_EMPR "
                                         "WHERE U.COD_USUA = ? ORDER BY E.COD_EMPR"),
                          {code});
        while (q.next()) {
            companies.append(q.value(0).toInt());
            codes.append(QString::number(q.value(0).toInt()));
            names.append(q.value(1).toString().trimmed());
        }
    }
    QString flags = QStringLiteral("NNNNNNNNN");
    for (const QString &prog : {program, QStringLiteral("*")}) {
        QSqlQuery q = run(QStringLiteral("SELECT PER_MODI, PER_ADIC, PER_BORR, PER_CONS, PER_REPO, PER_ACRE, PER_ACGE, PER_BORE, PER_BOGE "
                                         "FROM GN_PERMI WHERE COD_USUA = ? AND UPPER(COD_PROG) = UPPER(?)"),
                          {code, prog});
        if (q.next()) {
            flags.clear();
            for (int i = 0; i < 9; ++i)
                flags += q.value(i).toString().trimmed() == QLatin1String("S") ? QLatin1Char('S') : QLatin1Char('N');
            break;
        }
    }
    const int company = companies.contains(wantedCompany) ? wantedCompany : (companies.isEmpty() ? 0 : companies.first());

    // A new session number, reserved while no other log-in can take the same one.
    int id = 0;
    begin(true);
    try {
        if (engine == Engine::Postgres)
            exec(QStringLiteral("LOCK TABLE GN_SESIO IN EXCLUSIVE MODE"));
        {
            QSqlQuery q = run(QStringLiteral("SELECT COALESCE(MAX(ID_SESI), 0) + 1 FROM GN_SESIO"), {});
            id = q.next() ? q.value(0).toInt() : 1;
        }
        run(QStringLiteral("INSERT INTO GN_SESIO (ID_SESI, COD_USUA, COD_PROG, COD_EMPR, DIR_IPDI, PRO_TOCO, FEC_INIC) VALUES (?, ?, ?, ?, ?, ?, ?)"),
            {id, code, program, company, address, loginProtocol, toStored(stamp, FieldType::DateTime, engine)});
        end(true, true);
    } catch (...) {
        end(false, true);
        throw;
    }

    ServerSession s;
    s.id = id;
    s.user = code;
    s.userType = userType;
    s.program = program;
    s.company = qint16(company);
    s.address = address;
    s.dateFormat = opt.dateFormat;
    s.protocol = protocol.isEmpty() ? loginProtocol : protocol;
    s.computer = computer;
    session = s;
    if (engine == Engine::Postgres)
        exec(QStringLiteral("SET DateStyle TO ") + postgresDateStyle(s.dateFormat));

    result[6] = !companies.isEmpty();
    result[7] = commaText(codes);
    result[8] = commaText(names);
    result[11] = QString::number(company) + userType + flags;
    result[12] = id;
    args[1] = result;
    args[2] = QString();
    return QVariant(opt.requireLaunchToken ? 2 : 0);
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
        if (forbiddenStatement(cs.firstKeyword))
            return fail(QStringLiteral("Sentencia no permitida: %1").arg(cs.firstKeyword));
        // One value per distinct name, in order of first appearance; each "?" takes its own.
        QStringList distinct;
        QList<int> slot;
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
        if (given.size() == distinct.size() + 1) {
            const QVariant &tail = given.last();
            if (!tail.isValid() || tail.isNull() || (tail.metaType().id() == QMetaType::QString && tail.toString().isEmpty()))
                given.removeLast();
        }
        if (given.size() != distinct.size())
            return fail(QStringLiteral("La sentencia tiene %1 parámetros y se recibieron %2 valores.").arg(distinct.size()).arg(given.size()));
        QVariantList values;
        for (int s : slot)
            values.append(toStored(given.at(s), FieldType::Unknown, engine));

        begin(true);
        qint64 rows = 0;
        try {
            QSqlQuery q = run(cs.text, values);
            rows = q.numRowsAffected();
            q.finish();
            end(true, true);
        } catch (...) {
            end(false, true);
            throw;
        }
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
    for (int i = 0; i < qMin<int>(4, int(in.size())); ++i)
        codes.append(in.at(i).toInt());
    QVariantList names;
    try {
        for (int level = 0; level < codes.size(); ++level) {
            if (level > 0 && codes.at(level) == 0) {
                names.append(QString());
                continue;
            }
            QSqlQuery q = level == 0
                ? run(QStringLiteral("SELECT NOM_PAIS FROM GN_PAISE WHERE COD_PAIS = ?"), {codes.at(0)})
                : run(QStringLiteral("SELECT NOM_MPIO FROM GN_DIVIP WHERE COD_PAIS = ? AND COD_DPTO = ? AND COD_MPIO = ? AND COD_LOCA = ?"),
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
    const QString name = in.isEmpty() ? QString() : in.at(0).toString().trimmed();
    GenericFunction fn;
    {
        GenericRegistry &r = genericRegistry();
        QMutexLocker lock(&r.mutex);
        fn = r.functions.value(name.toUpper());
    }
    if (!fn) {
        args[1] = QVariantList{QStringLiteral("La función remota '%1' no existe en el servidor de aplicaciones.").arg(name)};
        return QVariant(1);
    }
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
    QVariantList out{error};
    out += results;
    args[1] = out;
    return QVariant(status);
}

QVariant EmbeddedServer::Private::asignaEmpresa(QVariantList &args)
{
    requireArgs(args, 1, QStringLiteral("AsignaEmpresa"));
    const QVariant a = args.at(0);
    const int company = a.metaType().id() == QMetaType::QVariantList ? (a.toList().isEmpty() ? 0 : a.toList().at(0).toInt()) : a.toInt();
    if (company != 0) {
        QSqlQuery q = run(QStringLiteral("SELECT 1 FROM GN_UEMPR WHERE COD_USUA = ? AND COD_EMPR = ?"), {session->user, company});
        if (!q.next())
            throw Exception(QStringLiteral("El usuario %1 no tiene permisos para la empresa %2.").arg(session->user).arg(company));
    }
    session->company = qint16(company);
    begin(true);
    try {
        run(QStringLiteral("UPDATE GN_SESIO SET COD_EMPR = ? WHERE ID_SESI = ?"), {company, session->id});
        end(true, true);
    } catch (...) {
        end(false, true);
        throw;
    }
    return QVariant();
}

QVariant EmbeddedServer::Private::actualizarSalidas(QVariantList &args)
{
    requireArgs(args, 1, QStringLiteral("ActualizarSalidas"));
    begin(true);
    try {
        run(QStringLiteral("UPDATE GN_SESIO SET FEC_FINA = ? WHERE ID_SESI = ?"), {toStored(brisel::now(), FieldType::DateTime, engine), session->id});
        end(true, true);
    } catch (...) {
        end(false, true);
        throw;
    }
    return QVariant();
}

// ---- registration -------------------------------------------------------------------------------

void registerEmbeddedServer(std::shared_ptr<ServerDatabase> database)
{
    const AppServerRegistry::Factory factory = [database]() -> AppServerPtr { return std::make_shared<EmbeddedServer>(database); };
    AppServerRegistry::registerServer(kServerClassId, QString::fromLatin1(kServerProgId), factory);
    AppServerRegistry::registerServer(kServerClassIdNet, QString::fromLatin1(kServerProgIdNet), factory);
}

void unregisterEmbeddedServer()
{
    AppServerRegistry::unregisterServer(kServerClassId);
    AppServerRegistry::unregisterServer(kServerClassIdNet);
}

} // namespace brisel::server
