#include "platform/sql/SqliteFunctions.h"

#include "platform/core/Clock.h"
#include "platform/core/Exceptions.h"

#include <QDateTime>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <sqlite3.h>

#include <vector>
#include <string.h>

namespace brisel::sql {

namespace {

QString textArg(sqlite3_value *v)
{
    const void *data = sqlite3_value_text16(v);
    const int bytes = sqlite3_value_bytes16(v);
    return QString(reinterpret_cast<const QChar *>(data), bytes / int(sizeof(QChar)));
}

void resultText(sqlite3_context *ctx, const QString &s)
{
    sqlite3_result_text16(ctx, s.constData(), int(s.size() * sizeof(QChar)), SQLITE_TRANSIENT);
}

void upperFn(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
        sqlite3_result_value(ctx, argv[0]);
        return;
    }
    resultText(ctx, textArg(argv[0]).toUpper());
}

void lowerFn(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
        sqlite3_result_value(ctx, argv[0]);
        return;
    }
    resultText(ctx, textArg(argv[0]).toLower());
}

void nowFn(sqlite3_context *ctx, int, sqlite3_value **)
{
    resultText(ctx, brisel::now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
}

void currentDateFn(sqlite3_context *ctx, int, sqlite3_value **)
{
    resultText(ctx, brisel::now().date().toString(Qt::ISODate));
}

// Text stored for DATE / TIMESTAMP columns, in any of the shapes SQLite accepts.
QDateTime parseStoredDateTime(const QString &text)
{
    QString t = text.trimmed();
    if (t.size() > 10 && t.at(10) == QLatin1Char('T'))
        t[10] = QLatin1Char(' ');
    for (const char *f : {"yyyy-MM-dd HH:mm:ss.zzz", "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm", "yyyy-MM-dd"}) {
        const QDateTime dt = QDateTime::fromString(t, QLatin1String(f));
        if (dt.isValid())
            return dt;
    }
    return {};
}

// Characters (code points) of UTF-8 text before byte `offset`.
qint64 charactersBefore(const char *text, qint64 offset)
{
    qint64 n = 0;
    for (qint64 i = 0; i < offset; ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            ++n;
    }
    return n;
}

// Characters of a text argument, counted from its UTF-8 bytes without converting it.
qint64 characterCount(sqlite3_value *v)
{
    const char *p = reinterpret_cast<const char *>(sqlite3_value_text(v));
    return p ? charactersBefore(p, sqlite3_value_bytes(v)) : 0;
}

// Qt reads a date format again from each letter on, so its time grows with the square of the format's
// length; a format past the cap is refused before anything is converted.
bool formatTooLong(sqlite3_context *ctx, sqlite3_value *format)
{
    if (sqlite3_value_bytes(format) <= kMaxDateFormatLength || characterCount(format) <= kMaxDateFormatLength)
        return false;
    const QByteArray message = QStringLiteral("El formato de fecha tiene más de %1 caracteres.").arg(kMaxDateFormatLength).toUtf8();
    sqlite3_result_error(ctx, message.constData(), int(message.size()));
    return true;
}

// A text past the format's cap is no date in any format the functions take.
bool textTooLongForADate(sqlite3_value *text)
{
    return sqlite3_value_bytes(text) > kMaxDateFormatLength && characterCount(text) > kMaxDateFormatLength;
}

void toCharFn(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const int type = sqlite3_value_type(argv[0]);
    if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) {
        // Numbers: the plain text, as the common "999" style formats give it without padding.
        resultText(ctx, textArg(argv[0]).trimmed());
        return;
    }
    if (formatTooLong(ctx, argv[1]))
        return;
    const QDateTime dt = textTooLongForADate(argv[0]) ? QDateTime() : parseStoredDateTime(textArg(argv[0]));
    if (!dt.isValid()) {
        sqlite3_result_error(ctx, "invalid input syntax for type timestamp", -1);
        return;
    }
    resultText(ctx, dt.toString(postgresToQtFormat(textArg(argv[1]))));
}

void toDateFn(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    if (formatTooLong(ctx, argv[1]))
        return;
    const QDateTime dt = textTooLongForADate(argv[0]) ? QDateTime()
                                                      : QDateTime::fromString(textArg(argv[0]).trimmed(), postgresToQtFormat(textArg(argv[1])));
    if (!dt.isValid()) {
        sqlite3_result_error(ctx, "invalid value for the date format", -1);
        return;
    }
    const bool dateOnly = sqlite3_user_data(ctx) != nullptr;
    resultText(ctx, dateOnly ? dt.date().toString(Qt::ISODate) : dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
}

// The connection's length cap (SQLITE_LIMIT_LENGTH), in bytes.
qint64 lengthLimit(sqlite3_context *ctx) { return sqlite3_limit(sqlite3_context_db_handle(ctx), SQLITE_LIMIT_LENGTH, -1); }

void concatFn(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    // The result's size is known from the arguments: one past the cap is refused before it is built.
    qint64 bytes = 0;
    for (int i = 0; i < argc; ++i) {
        if (sqlite3_value_type(argv[i]) != SQLITE_NULL)
            bytes += sqlite3_value_bytes(argv[i]);
    }
    if (bytes > lengthLimit(ctx)) {
        sqlite3_result_error_toobig(ctx);
        return;
    }
    QByteArray out;
    out.reserve(bytes);
    for (int i = 0; i < argc; ++i) {
        if (sqlite3_value_type(argv[i]) != SQLITE_NULL)
            out.append(reinterpret_cast<const char *>(sqlite3_value_text(argv[i])), sqlite3_value_bytes(argv[i]));
    }
    sqlite3_result_text(ctx, out.constData(), int(out.size()), SQLITE_TRANSIENT);
}

// Where `needle` first occurs in `haystack` at or after `from`, or -1. glibc's memmem is linear in
// both lengths, where a plain scan costs their product: a long needle of a client must not hold a
// statement beyond its time limit inside one function call.
qint64 findBytes(const char *haystack, qint64 size, const char *needle, qint64 needleSize, qint64 from)
{
    if (needleSize == 0)
        return from;
    if (from + needleSize > size)
        return -1;
    const void *at = memmem(haystack + from, size_t(size - from), needle, size_t(needleSize));
    return at ? static_cast<const char *>(at) - haystack : -1;
}

// INSTR and STRPOS: the 1-based position of the second argument in the first (characters for text,
// bytes when both are blobs), 0 when absent, NULL with a NULL.
void instrFn(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    const int t0 = sqlite3_value_type(argv[0]), t1 = sqlite3_value_type(argv[1]);
    if (t0 == SQLITE_NULL || t1 == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const bool blobs = t0 == SQLITE_BLOB && t1 == SQLITE_BLOB;
    const char *h = blobs ? static_cast<const char *>(sqlite3_value_blob(argv[0])) : reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    const qint64 hn = sqlite3_value_bytes(argv[0]);
    const char *n = blobs ? static_cast<const char *>(sqlite3_value_blob(argv[1])) : reinterpret_cast<const char *>(sqlite3_value_text(argv[1]));
    const qint64 nn = sqlite3_value_bytes(argv[1]);
    if (!h || !n) { // a zero-length blob has no bytes to point at
        sqlite3_result_int(ctx, nn == 0 ? 1 : 0);
        return;
    }
    const qint64 at = findBytes(h, hn, n, nn, 0);
    if (at < 0)
        sqlite3_result_int(ctx, 0);
    else
        sqlite3_result_int64(ctx, (blobs ? at : charactersBefore(h, at)) + 1);
}

// REPLACE(x, from, to) as the engine's own, in linear time and within the length cap.
void replaceFn(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL || sqlite3_value_type(argv[2]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const char *x = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    const qint64 xn = sqlite3_value_bytes(argv[0]);
    const char *from = reinterpret_cast<const char *>(sqlite3_value_text(argv[1]));
    const qint64 fromn = sqlite3_value_bytes(argv[1]);
    if (!x || !from || fromn == 0) {
        sqlite3_result_value(ctx, argv[0]);
        return;
    }
    const char *to = reinterpret_cast<const char *>(sqlite3_value_text(argv[2]));
    const qint64 ton = sqlite3_value_bytes(argv[2]);
    const qint64 cap = lengthLimit(ctx);
    QByteArray out;
    qint64 at = 0;
    for (;;) {
        const qint64 hit = findBytes(x, xn, from, fromn, at);
        const qint64 end = hit < 0 ? xn : hit;
        if (out.size() + (end - at) + (hit < 0 ? 0 : ton) > cap) {
            sqlite3_result_error_toobig(ctx);
            return;
        }
        out.append(x + at, end - at);
        if (hit < 0)
            break;
        out.append(to, ton);
        at = hit + fromn;
    }
    sqlite3_result_text(ctx, out.constData(), int(out.size()), SQLITE_TRANSIENT);
}

// TRIM, LTRIM and RTRIM with a set of characters: each character is looked up in a hash of the set,
// where the engine's own compares it with every character of the set.
void trimSetFn(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const QString text = textArg(argv[0]);
    // The set as a bitmap of the basic plane (and a hash for the rest): built and read in time linear
    // in the two texts, however long the set.
    std::vector<bool> basic(0x10000, false);
    QSet<uint> beyond;
    for (const uint c : textArg(argv[1]).toUcs4()) {
        if (c < 0x10000)
            basic[c] = true;
        else
            beyond.insert(c);
    }
    struct {
        const std::vector<bool> &basic;
        const QSet<uint> &beyond;
        bool contains(uint c) const { return c < 0x10000 ? bool(basic[c]) : beyond.contains(c); }
    } set{basic, beyond};
    const QList<uint> chars = text.toUcs4();
    const qintptr side = reinterpret_cast<qintptr>(sqlite3_user_data(ctx)); // 1 left, 2 right, 3 both
    qsizetype begin = 0, end = chars.size();
    if (side & 1) {
        while (begin < end && set.contains(chars.at(begin)))
            ++begin;
    }
    if (side & 2) {
        while (end > begin && set.contains(chars.at(end - 1)))
            --end;
    }
    resultText(ctx, QString::fromUcs4(reinterpret_cast<const char32_t *>(chars.constData() + begin), end - begin));
}

void padFn(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const bool left = sqlite3_user_data(ctx) != nullptr;
    const QString s = textArg(argv[0]);
    const int n = qMax(0, sqlite3_value_int(argv[1]));
    const QString fill = argc > 2 ? textArg(argv[2]) : QStringLiteral(" ");
    // The connection's length cap holds before the text is built, not only when it is returned.
    if (qint64(n) * 2 > sqlite3_limit(sqlite3_context_db_handle(ctx), SQLITE_LIMIT_LENGTH, -1)) {
        sqlite3_result_error_toobig(ctx);
        return;
    }
    if (s.size() >= n || fill.isEmpty()) {
        resultText(ctx, s.left(n));
        return;
    }
    QString pad;
    while (pad.size() < n - s.size())
        pad += fill;
    pad.truncate(n - s.size());
    resultText(ctx, left ? pad + s : s + pad);
}

// GREATEST / LEAST ignore NULLs as PostgreSQL does.
void extremeFn(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    const bool greatest = sqlite3_user_data(ctx) != nullptr;
    sqlite3_value *best = nullptr;
    for (int i = 0; i < argc; ++i) {
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL)
            continue;
        if (!best) {
            best = argv[i];
            continue;
        }
        const int ti = sqlite3_value_numeric_type(argv[i]);
        const int tb = sqlite3_value_numeric_type(best);
        bool better;
        if ((ti == SQLITE_INTEGER || ti == SQLITE_FLOAT) && (tb == SQLITE_INTEGER || tb == SQLITE_FLOAT))
            better = greatest ? sqlite3_value_double(argv[i]) > sqlite3_value_double(best) : sqlite3_value_double(argv[i]) < sqlite3_value_double(best);
        else
            better = greatest ? textArg(argv[i]) > textArg(best) : textArg(argv[i]) < textArg(best);
        if (better)
            best = argv[i];
    }
    if (best)
        sqlite3_result_value(ctx, best);
    else
        sqlite3_result_null(ctx);
}

// CHR(n): the character of a code point, refusing what PostgreSQL refuses (zero, surrogates, beyond Unicode).
void chrFn(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const sqlite3_int64 code = sqlite3_value_int64(argv[0]);
    if (code == 0) {
        sqlite3_result_error(ctx, "null character not permitted", -1);
        return;
    }
    if (code < 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        sqlite3_result_error(ctx, "requested character too large for encoding", -1);
        return;
    }
    const char32_t c = char32_t(code);
    resultText(ctx, QString::fromUcs4(&c, 1));
}

void add(sqlite3 *h, const char *name, int args, bool deterministic, void (*fn)(sqlite3_context *, int, sqlite3_value **), void *userData = nullptr)
{
    const int flags = SQLITE_UTF16 | (deterministic ? SQLITE_DETERMINISTIC : 0);
    if (sqlite3_create_function_v2(h, name, args, flags, userData, fn, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw DatabaseError(QStringLiteral("No fue posible registrar la función %1: %2").arg(QLatin1String(name), QString::fromUtf8(sqlite3_errmsg(h))));
}

int tagMarker;

} // namespace

QString postgresToQtFormat(const QString &pg)
{
    struct Map { const char *pg; const char *qt; };
    // Longest first, so that HH24 wins over HH.
    static const Map map[] = {{"YYYY", "yyyy"}, {"HH24", "HH"}, {"HH12", "hh"}, {"YY", "yy"}, {"MM", "MM"},
                              {"DD", "dd"}, {"HH", "hh"}, {"MI", "mm"}, {"SS", "ss"}, {"MS", "zzz"}};
    QString out;
    int i = 0;
    while (i < pg.size()) {
        bool matched = false;
        for (const Map &m : map) {
            const QLatin1String token(m.pg);
            if (QStringView(pg).mid(i).startsWith(token, Qt::CaseInsensitive)) {
                out += QLatin1String(m.qt);
                i += int(token.size());
                matched = true;
                break;
            }
        }
        if (matched)
            continue;
        const QChar c = pg.at(i++);
        if (c.isLetter())
            out += QLatin1Char('\'') + c + QLatin1Char('\'');
        else
            out += c;
    }
    return out;
}

void installSqliteFunctions(QSqlDatabase &db)
{
    const QVariant v = db.driver()->handle();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        throw DatabaseError(QStringLiteral("La conexión no es de SQLite."));
    sqlite3 *h = *static_cast<sqlite3 *const *>(v.constData());
    if (!h)
        throw DatabaseError(QStringLiteral("La conexión de SQLite no está abierta."));

    void *marker = &tagMarker;
    add(h, "UPPER", 1, true, upperFn);
    add(h, "LOWER", 1, true, lowerFn);
    add(h, "NOW", 0, false, nowFn);
    add(h, "BRISEL_CURRENT_DATE", 0, false, currentDateFn);
    add(h, "TO_CHAR", 2, true, toCharFn);
    add(h, "TO_DATE", 2, true, toDateFn, marker);
    add(h, "TO_TIMESTAMP", 2, true, toDateFn);
    add(h, "CONCAT", -1, true, concatFn);
    add(h, "STRPOS", 2, true, instrFn);
    add(h, "INSTR", 2, true, instrFn);
    add(h, "REPLACE", 3, true, replaceFn);
    add(h, "TRIM", 2, true, trimSetFn, reinterpret_cast<void *>(qintptr(3)));
    add(h, "LTRIM", 2, true, trimSetFn, reinterpret_cast<void *>(qintptr(1)));
    add(h, "RTRIM", 2, true, trimSetFn, reinterpret_cast<void *>(qintptr(2)));
    add(h, "LPAD", 2, true, padFn, marker);
    add(h, "LPAD", 3, true, padFn, marker);
    add(h, "RPAD", 2, true, padFn);
    add(h, "RPAD", 3, true, padFn);
    add(h, "CHR", 1, true, chrFn);
    add(h, "GREATEST", -1, true, extremeFn, marker);
    add(h, "LEAST", -1, true, extremeFn);

    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA case_sensitive_like = ON")))
        throw DatabaseError(q.lastError().text());
}

} // namespace brisel::sql
