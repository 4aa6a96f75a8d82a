// Client text made ready for the engine: placeholders numbered for it, comments out, PostgreSQL's clock
// words and the session's date literals turned into what SQLite reads. The token checks here only give
// friendlier messages; the engine (SqliteGuard, the PostgreSQL client role) is what keeps the boundary.
#include "lib/DateLiteralRewriter.h"
#include "lib/EmbeddedServer_p.h"
#include "platform/core/Exceptions.h"
#include "platform/sql/SqlStatement.h"
#include "platform/sql/SqlText.h"
#include "platform/sql/SqlTokenizer.h"
#include "platform/sql/StatementWords.h"

namespace brisel::server {

namespace {

QString unquoteName(const QString &name)
{
    QString n = name.trimmed();
    if (n.size() >= 2 && n.startsWith(QLatin1Char('"')) && n.endsWith(QLatin1Char('"')))
        n = n.mid(1, n.size() - 2).replace(QLatin1String("\"\""), QLatin1String("\""));
    return n;
}

} // namespace

// The word lists are shared with the client's own checks, so both tell a misspelt first word alike.
bool returnsRows(const QString &keyword) { return sql::returnsRows(keyword); }
bool knownStatement(const QString &keyword) { return sql::knownStatement(keyword); }
bool forbiddenStatement(const QString &keyword) { return sql::forbiddenStatement(keyword); }

void EmbeddedServer::Private::refuseInternal(const QString &name) const
{
    if (!tokenChecks())
        return;
    const TableDef *t = findTable(name);
    if (t && t->internal)
        throw DatabaseError(QStringLiteral("Acceso no permitido a la tabla %1.").arg(t->name));
}

ClientSql EmbeddedServer::Private::prepareClientSql(const QString &sql) const
{
    const bool checks = tokenChecks();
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
            if (checks)
                throw DatabaseError(QStringLiteral("Solo se admite una sentencia SQL por llamada."));
            break;
        case sql::TokenKind::Word: {
            const QString word = tok.text(sql).toString();
            if (out.firstKeyword.isEmpty())
                out.firstKeyword = word.toUpper();
            refuseInternal(word);
            if (dialect->localClockWords) {
                const bool call = i < last && t.tokens.at(i + 1).kind == sql::TokenKind::OpenParen;
                const bool qualified = i > 0 && t.tokens.at(i - 1).kind == sql::TokenKind::Dot;
                if (!call && !qualified) {
                    // PostgreSQL's clock values in local time, from the server's clock.
                    if (sameName(word, "CURRENT_DATE"))
                        edits.append({tok.span(), QStringLiteral("BRISEL_CURRENT_DATE()")});
                    else if (sameName(word, "CURRENT_TIMESTAMP") || sameName(word, "LOCALTIMESTAMP"))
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
            edits.append({tok.span(), client->placeholder(int(out.params.size()))});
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
    // Where dates are kept as ISO text, date literals in the session's format are read as PostgreSQL reads them.
    if (dialect->dateLiteralsRewritten && session) {
        ClientConnection *c = client.get();
        out.text = rewriteDateLiterals(out.text, session->dateFormat, [c](const QString &table) { return c->readTable(table); });
    }
    return out;
}

QVariantList EmbeddedServer::Private::bindValues(const QStringList &names, const Params &params) const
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

QString EmbeddedServer::Private::fromTable(const QString &text)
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

} // namespace brisel::server
