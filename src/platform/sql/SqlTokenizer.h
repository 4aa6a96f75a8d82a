#pragma once
// Splits SQL text into tokens with their positions in the original text, respecting '...' strings
// (with '' escapes), "..." quoted identifiers, -- and /* */ comments and parentheses. Every clause
// rewrite in the project stands on this: positions let a rewrite keep the rest of the text byte for byte.
#include <QList>
#include <QString>
#include <QStringView>

namespace brisel::sql {

/// A half-open range [begin, end) of character positions in a text.
struct Span {
    int begin = -1;
    int end = -1;
    bool isValid() const { return begin >= 0 && end >= begin; }
    bool isEmpty() const { return !isValid() || end == begin; }
    int length() const { return isValid() ? end - begin : 0; }
    /// The spanned text of `text` (empty when the span is invalid).
    QString of(const QString &text) const { return isValid() ? text.mid(begin, end - begin) : QString(); }
    bool operator==(const Span &) const = default;
};

enum class TokenKind {
    Word,             ///< unquoted identifier or keyword: a letter or "_" then letters, digits, "_", "$", "#"
    QuotedIdentifier, ///< "..." with "" escapes
    String,           ///< '...' with '' escapes, or dollar-quoted ($$...$$, $tag$...$tag$)
    Number,           ///< 12, 12.5, .5, 1e3 (no sign: a sign is an operator)
    Parameter,        ///< :NAME or ? ("::" is a cast operator, not a parameter)
    Operator,         ///< = <> != < > <= >= + - * / % || :: and other single symbol characters
    OpenParen,
    CloseParen,
    Comma,
    Dot,
    Semicolon,
    Other,            ///< a character no SQL of ours uses ([, ], {, }, `, \, ...)
};

/// One token. `depth` is the parenthesis depth at the token; a parenthesis carries the depth outside it.
struct Token {
    TokenKind kind = TokenKind::Other;
    int begin = 0;
    int end = 0;
    int depth = 0;

    Span span() const { return {begin, end}; }
    QStringView text(const QString &sql) const { return QStringView(sql).mid(begin, end - begin); }
    /// A Word equal to `keyword`, ignoring case.
    bool isKeyword(const QString &sql, QStringView keyword) const;
    bool isKeyword(const QString &sql, QLatin1String keyword) const;
    /// An Operator token equal to `op`.
    bool isOperator(const QString &sql, QStringView op) const;
};

enum class TokenizeError {
    None,
    UnterminatedString,     ///< a ' without its closing quote
    UnterminatedIdentifier, ///< a " without its closing quote
    UnterminatedComment,    ///< a /* without */
    UnbalancedParentheses,  ///< a ) without its ( or a ( left open
};

/// The tokens of a text (comments kept apart) and the first error found, if any. Tokenizing never
/// stops at an error: the list covers the whole text so callers can still inspect it.
struct Tokens {
    QList<Token> tokens;   ///< every token but comments and white space, in text order
    QList<Span> comments;  ///< -- and /* */ comments, markers included
    TokenizeError error = TokenizeError::None;
    int errorPosition = -1;

    bool ok() const { return error == TokenizeError::None; }
};

/// Tokenizes `sql`.
Tokens tokenize(const QString &sql);

/// The message for a tokenizing error ("Comilla sin cerrar", ...), in the suite's language.
QString tokenizeErrorText(TokenizeError error);

} // namespace brisel::sql
