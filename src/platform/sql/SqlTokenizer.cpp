/*
 * Turns SQL text into a flat list of tokens with positions in one left-to-right pass. White space
 * is skipped and comments are recorded apart. Quoted strings, quoted identifiers and dollar-quoted
 * strings are consumed whole before words, numbers, parameters, punctuation and operators are
 * tried. A running parenthesis depth is stamped on each token. Errors never stop the scan: only
 * the first is kept with its position, and tokenizeErrorText turns it into a message.
 */
#include "platform/sql/SqlTokenizer.h"

namespace brisel::sql {

namespace {

bool isWordStart(QChar c) { return c.isLetter() || c == u'_'; }
bool isWordChar(QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'$' || c == u'#'; }
bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Characters that make up operators (a two-character operator is matched first).
bool isOperatorChar(QChar c)
{
    switch (c.unicode()) {
    case '=': case '<': case '>': case '!': case '+': case '-': case '*': case '/':
    case '%': case '|': case '&': case '^': case '~': case '@': case ':':
        return true;
    default:
        return false;
    }
}

} // namespace

// Only Word tokens can match, so a quoted identifier "SELECT" or a string 'SELECT' is never taken
// for a keyword; both overloads compare the same way, ignoring case.
bool Token::isKeyword(const QString &sql, QStringView keyword) const
{
    return kind == TokenKind::Word && text(sql).compare(keyword, Qt::CaseInsensitive) == 0;
}

bool Token::isKeyword(const QString &sql, QLatin1String keyword) const
{
    return kind == TokenKind::Word && text(sql).compare(keyword, Qt::CaseInsensitive) == 0;
}

bool Token::isOperator(const QString &sql, QStringView op) const
{
    return kind == TokenKind::Operator && text(sql) == op;
}

Tokens tokenize(const QString &sql)
{
    Tokens out;
    const int n = int(sql.size());
    int depth = 0;
    // Later failures leave the first error and its position untouched, so an unclosed string
    // reported mid-text is not replaced by the open-parenthesis check at the end.
    auto fail = [&](TokenizeError e, int pos) {
        if (out.error == TokenizeError::None) {
            out.error = e;
            out.errorPosition = pos;
        }
    };
    auto push = [&](TokenKind kind, int begin, int end, int d) { out.tokens.append(Token{kind, begin, end, d}); };

    int i = 0;
    while (i < n) {
        const QChar c = sql.at(i);
        const QChar next = i + 1 < n ? sql.at(i + 1) : QChar();
        if (c.isSpace()) {
            ++i;
            continue;
        }
        // The comment stops before the line break, which the next pass skips as white space; on
        // the last line it runs to the end of the text.
        if (c == u'-' && next == u'-') {
            int j = i + 2;
            while (j < n && sql.at(j) != u'\n' && sql.at(j) != u'\r')
                ++j;
            out.comments.append({i, j});
            i = j;
            continue;
        }
        if (c == u'/' && next == u'*') {
            const int close = int(sql.indexOf(QLatin1String("*/"), i + 2));
            if (close < 0) {
                fail(TokenizeError::UnterminatedComment, i);
                out.comments.append({i, n});
                i = n;
            } else {
                out.comments.append({i, close + 2});
                i = close + 2;
            }
            continue;
        }
        // One loop serves both quote kinds, with c as the closing character sought. For 'O''B' the
        // pair at offsets 2-3 is stepped over together and the token spans all six characters. An
        // unclosed quote runs to the end of the text and is still pushed.
        if (c == u'\'' || c == u'"') {
            // A doubled quote inside stands for one quote.
            int j = i + 1;
            bool closed = false;
            while (j < n) {
                if (sql.at(j) == c) {
                    if (j + 1 < n && sql.at(j + 1) == c) {
                        j += 2;
                        continue;
                    }
                    closed = true;
                    ++j;
                    break;
                }
                ++j;
            }
            if (!closed)
                fail(c == u'\'' ? TokenizeError::UnterminatedString : TokenizeError::UnterminatedIdentifier, i);
            push(c == u'\'' ? TokenKind::String : TokenKind::QuotedIdentifier, i, j, depth);
            i = j;
            continue;
        }
        // A $ followed by a digit ($1) gets no tag scan. When no second $ closes the tag, control
        // falls through: the $ becomes an Other token and any tag letters become a Word.
        if (c == u'$') {
            // PostgreSQL's dollar quoting: $$...$$ or $tag$...$tag$, one string whatever it holds.
            int j = i + 1;
            if (j < n && !isDigit(sql.at(j))) {
                while (j < n && (sql.at(j).isLetterOrNumber() || sql.at(j) == u'_'))
                    ++j;
            }
            if (j < n && sql.at(j) == u'$') {
                // The delimiter includes both dollars. For $tag$x$tag$ it is "$tag$", and the
                // search for its twin starts just after it.
                const QStringView delimiter = QStringView(sql).mid(i, j - i + 1);
                const qsizetype close = QStringView(sql).indexOf(delimiter, j + 1);
                const int end = close < 0 ? n : int(close + delimiter.size());
                if (close < 0)
                    fail(TokenizeError::UnterminatedString, i);
                push(TokenKind::String, i, end, depth);
                i = end;
                continue;
            }
        }
        if (isWordStart(c)) {
            int j = i + 1;
            while (j < n && isWordChar(sql.at(j)))
                ++j;
            push(TokenKind::Word, i, j, depth);
            i = j;
            continue;
        }
        // ".5" enters here because a digit follows the dot. An exponent is taken only when digits
        // follow, so "1e+5" is one Number, while "1ex" gives Number "1" then Word "ex".
        if (isDigit(c) || (c == u'.' && isDigit(next))) {
            int j = i;
            while (j < n && isDigit(sql.at(j)))
                ++j;
            if (j < n && sql.at(j) == u'.') {
                ++j;
                while (j < n && isDigit(sql.at(j)))
                    ++j;
            }
            if (j < n && (sql.at(j) == u'e' || sql.at(j) == u'E')) {
                int k = j + 1;
                if (k < n && (sql.at(k) == u'+' || sql.at(k) == u'-'))
                    ++k;
                if (k < n && isDigit(sql.at(k))) {
                    while (k < n && isDigit(sql.at(k)))
                        ++k;
                    j = k;
                }
            }
            push(TokenKind::Number, i, j, depth);
            i = j;
            continue;
        }
        // A following ':' is excluded so "::" reaches the operator branch as a cast. A ':' before
        // a non-word character also falls through to become an Operator.
        if (c == u':' && next != u':' && (isWordChar(next))) {
            int j = i + 1;
            while (j < n && isWordChar(sql.at(j)))
                ++j;
            push(TokenKind::Parameter, i, j, depth);
            i = j;
            continue;
        }
        switch (c.unicode()) {
        case '?':
            push(TokenKind::Parameter, i, i + 1, depth);
            ++i;
            continue;
        case '(':
            push(TokenKind::OpenParen, i, i + 1, depth);
            // The opening parenthesis is pushed before depth rises, and a closing one after it
            // falls, so both carry the depth outside them.
            ++depth;
            ++i;
            continue;
        case ')':
            // A stray ) records the error but leaves depth at 0, so no later token gets a negative
            // depth.
            if (depth == 0)
                fail(TokenizeError::UnbalancedParentheses, i);
            else
                --depth;
            push(TokenKind::CloseParen, i, i + 1, depth);
            ++i;
            continue;
        case ',':
            push(TokenKind::Comma, i, i + 1, depth);
            ++i;
            continue;
        case '.':
            push(TokenKind::Dot, i, i + 1, depth);
            ++i;
            continue;
        case ';':
            push(TokenKind::Semicolon, i, i + 1, depth);
            ++i;
            continue;
        default:
            break;
        }
        if (isOperatorChar(c)) {
            // Only these pairs join, so "=>" yields "=" then ">", and "**" yields two "*".
            static const char *const twoChar[] = {"<=", ">=", "<>", "!=", "||", "::"};
            int len = 1;
            for (const char *op : twoChar) {
                if (c == QLatin1Char(op[0]) && next == QLatin1Char(op[1])) {
                    len = 2;
                    break;
                }
            }
            push(TokenKind::Operator, i, i + len, depth);
            i += len;
            continue;
        }
        push(TokenKind::Other, i, i + 1, depth);
        ++i;
    }
    // Depth left above zero counts unclosed parentheses. The last OpenParen at depth d-1 is the
    // innermost one left open. For "(a, (b)" the final depth is 1, and the search stops at the "("
    // at position 0.
    if (depth > 0) {
        // Point at the parenthesis left open.
        int pos = n;
        int d = depth;
        for (qsizetype k = out.tokens.size() - 1; k >= 0; --k) {
            const Token &t = out.tokens.at(k);
            if (t.kind == TokenKind::OpenParen && t.depth == d - 1) {
                pos = t.begin;
                break;
            }
        }
        fail(TokenizeError::UnbalancedParentheses, pos);
    }
    return out;
}

// Each error has a message in the suite's language. None, and any value not listed, gives an empty
// string.
QString tokenizeErrorText(TokenizeError error)
{
    switch (error) {
    case TokenizeError::None: return {};
    case TokenizeError::UnterminatedString: return QStringLiteral("Comilla sencilla sin cerrar");
    case TokenizeError::UnterminatedIdentifier: return QStringLiteral("Comilla doble sin cerrar");
    case TokenizeError::UnterminatedComment: return QStringLiteral("Comentario sin cerrar");
    case TokenizeError::UnbalancedParentheses: return QStringLiteral("Paréntesis sin balancear");
    }
    return {};
}

} // namespace brisel::sql
