#include "platform/sql/StatementWords.h"

#include "platform/sql/SqlTokenizer.h"

#include <QSet>

namespace brisel::sql {

bool returnsRows(const QString &keyword)
{
    return keyword == QLatin1String("SELECT") || keyword == QLatin1String("WITH") || keyword == QLatin1String("VALUES");
}

bool forbiddenStatement(const QString &keyword)
{
    static const QSet<QString> words{QStringLiteral("ATTACH"), QStringLiteral("DETACH"), QStringLiteral("PRAGMA"), QStringLiteral("VACUUM"),
                                     QStringLiteral("COPY"), QStringLiteral("BEGIN"), QStringLiteral("COMMIT"), QStringLiteral("ROLLBACK"),
                                     QStringLiteral("SAVEPOINT"), QStringLiteral("RELEASE"), QStringLiteral("START"), QStringLiteral("END"),
                                     QStringLiteral("SET"), QStringLiteral("RESET"), QStringLiteral("LOAD"), QStringLiteral("ABORT")};
    return words.contains(keyword);
}

bool knownStatement(const QString &keyword)
{
    // Statements of either engine that return no rows; anything else in front is a misspelling.
    static const QSet<QString> words{
        QStringLiteral("INSERT"),    QStringLiteral("UPDATE"),   QStringLiteral("DELETE"),   QStringLiteral("MERGE"),
        QStringLiteral("REPLACE"),   QStringLiteral("CREATE"),   QStringLiteral("DROP"),     QStringLiteral("ALTER"),
        QStringLiteral("TRUNCATE"),  QStringLiteral("GRANT"),    QStringLiteral("REVOKE"),   QStringLiteral("EXPLAIN"),
        QStringLiteral("ANALYZE"),   QStringLiteral("REINDEX"),  QStringLiteral("CALL"),     QStringLiteral("DO"),
        QStringLiteral("LOCK"),      QStringLiteral("PREPARE"),  QStringLiteral("EXECUTE"),  QStringLiteral("DEALLOCATE"),
        QStringLiteral("DECLARE"),   QStringLiteral("FETCH"),    QStringLiteral("MOVE"),     QStringLiteral("CLOSE"),
        QStringLiteral("LISTEN"),    QStringLiteral("UNLISTEN"), QStringLiteral("NOTIFY"),   QStringLiteral("COMMENT"),
        QStringLiteral("CLUSTER"),   QStringLiteral("DISCARD"),  QStringLiteral("REFRESH"),  QStringLiteral("SECURITY"),
        QStringLiteral("IMPORT"),    QStringLiteral("CHECKPOINT"), QStringLiteral("TABLE"),  QStringLiteral("SHOW")};
    // The three sources together decide what counts as a misspelling: a word outside all of them
    // gets the "not an SQL instruction" text.
    return returnsRows(keyword) || forbiddenStatement(keyword) || words.contains(keyword);
}

QString notAQueryText(const QString &keyword)
{
    // Row-returning words give the empty string, which queryTextError's callers read as no error.
    if (returnsRows(keyword))
        return {};
    if (keyword.isEmpty())
        return QStringLiteral("Sentencia SQL no válida: una consulta empieza por SELECT.");
    // left(40) keeps a long run of letters from swelling the message.
    if (!knownStatement(keyword))
        return QStringLiteral("Sentencia SQL no válida: \"%1\" no es una instrucción SQL; una consulta empieza por SELECT.").arg(keyword.left(40));
    return QStringLiteral("La sentencia no devuelve registros.");
}

QString queryTextError(const QString &sql)
{
    const Tokens t = tokenize(sql);
    // Tokenizing fails on unreadable text, such as an open quote, comment or parenthesis, and the
    // tokenizer's own text is quoted.
    if (!t.ok())
        return QStringLiteral("Sentencia SQL no válida: %1").arg(tokenizeErrorText(t.error));
    bool any = false;
    // Takes the first Word token, not the first token. For "(SELECT 1)" the parenthesis sets any
    // and the loop goes on to SELECT, which returns rows, so the result is empty.
    for (const Token &tok : t.tokens) {
        if (tok.kind == TokenKind::Semicolon)
            continue;
        any = true;
        if (tok.kind == TokenKind::Word)
            return notAQueryText(tok.text(sql).toString().toUpper());
    }
    // Only semicolons, or no tokens at all, leave any false.
    if (!any)
        return QStringLiteral("La sentencia SQL está vacía.");
    // Reached when there are tokens but no word, e.g. "42;", which gets the "a query starts with
    // SELECT" text.
    return notAQueryText(QString());
}

} // namespace brisel::sql
