/*
 * Converts formats between the suite's letters and Qt's letters. toQt reads one token at a time: a
 * quoted literal, an am/pm form, or a run of one letter mapped to Qt's letter with a length cap.
 * It quotes any other letter as a Qt literal and copies other characters as they are. lastToken
 * remembers the previous letter so that a short m run after an hour becomes minutes. fromQt does
 * the reverse, turning Qt's single-quoted literals into double-quoted ones and dropping the time
 * zone.
 */
#include "DateFormat.h"
#include "DateFormat_p.h"

#include <algorithm>

namespace brisel {

namespace {

bool isQuote(QChar c) { return c == QLatin1Char('\'') || c == QLatin1Char('"'); }

// The run is compared without case, so "dDd" at 0 has length 3.
qsizetype runLength(const QString &s, qsizetype i)
{
    const QChar c = s.at(i).toLower();
    qsizetype n = 1;
    while (i + n < s.size() && s.at(i + n).toLower() == c)
        ++n;
    return n;
}

bool startsWithCI(const QString &s, qsizetype i, QLatin1String what)
{
    return QStringView(s).mid(i).startsWith(what, Qt::CaseInsensitive);
}

} // namespace

// Letters separated by other characters still count as following each other: in "hh:mm" the colon
// does not reset lastToken, so mm means minutes, while "h mmm" keeps mmm as the month.
bool minutesAfterHour(const QString &format, qsizetype i, QChar token, QChar lastToken)
{
    // "m" and "mm" right after an hour are minutes; "mmm" and "mmmm" stay month names.
    return token == QLatin1Char('M') && lastToken == QLatin1Char('H') && runLength(format, i) <= 2;
}

QString DateFormat::toQt() const
{
    const QString &delphi = m_text;
    QString out;
    QChar lastToken;
    qsizetype i = 0;
    const qsizetype n = delphi.size();
    // Literals are wrapped in single quotes with inner single quotes doubled. An empty literal
    // adds nothing, because '' in Qt means one quote character.
    auto literal = [&](const QString &text) {
        if (text.isEmpty())
            return;
        QString t = text;
        t.replace(QLatin1Char('\''), QLatin1String("''"));
        out += QLatin1Char('\'') + t + QLatin1Char('\'');
    };
    while (i < n) {
        const QChar c = delphi.at(i);
        QChar token = c.toUpper();
        // lastToken changes only on a letter that starts a token, since the loop skips the rest of
        // each run and the inside of quoted literals.
        if (token >= QLatin1Char('A') && token <= QLatin1Char('Z')) {
            if (minutesAfterHour(delphi, i, token, lastToken))
                token = QLatin1Char('N');
            lastToken = token;
        }
        if (isQuote(c)) {
            // A literal may open with either quote and closes at the next identical quote. An
            // unclosed literal runs to the end of the text, for example 'de becomes 'de'.
            const qsizetype close = delphi.indexOf(c, i + 1);
            const qsizetype end = close < 0 ? n : close;
            literal(delphi.mid(i + 1, end - i - 1));
            // When the literal is unclosed, i goes one past n and the loop ends.
            i = end + 1;
            continue;
        }
        if (token == QLatin1Char('A')) {
            if (startsWithCI(delphi, i, QLatin1String("am/pm"))) {
                // The case of the first letter picks the case of the Qt marker: "AM/PM" gives AP
                // and "am/pm" gives ap. "ampm" gives AP in either case.
                out += c.isUpper() ? QStringLiteral("AP") : QStringLiteral("ap");
                i += 5;
            } else if (startsWithCI(delphi, i, QLatin1String("a/p"))) {
                out += c.isUpper() ? QStringLiteral("A") : QStringLiteral("a");
                i += 3;
            } else if (startsWithCI(delphi, i, QLatin1String("ampm"))) {
                out += QStringLiteral("AP");
                i += 4;
            } else {
                // An "a" that starts none of the forms becomes a quoted literal.
                literal(QString(c));
                ++i;
            }
            continue;
        }
        // Letters take their whole run, whatever its case mix, while any other character is taken
        // one at a time.
        const qsizetype count = (token >= QLatin1Char('A') && token <= QLatin1Char('Z')) ? runLength(delphi, i) : 1;
        switch (token.unicode()) {
        // Runs are capped at Qt's widths: "ddddd" gives dddd, "y" or "yy" give yy, "yyy" gives
        // yyyy, "zz" gives z and "zzz" gives zzz.
        case 'D': out += QString(std::min<qsizetype>(count, 4), QLatin1Char('d')); break;
        case 'M': out += QString(std::min<qsizetype>(count, 4), QLatin1Char('M')); break;
        case 'N': out += QString(std::min<qsizetype>(count, 2), QLatin1Char('m')); break;
        case 'Y': out += count <= 2 ? QStringLiteral("yy") : QStringLiteral("yyyy"); break;
        case 'H': out += QString(std::min<qsizetype>(count, 2), QLatin1Char('h')); break;
        case 'S': out += QString(std::min<qsizetype>(count, 2), QLatin1Char('s')); break;
        case 'Z': out += count <= 2 ? QStringLiteral("z") : QStringLiteral("zzz"); break;
        default:
            // Other letters are quoted so Qt does not read them as fields, so "T" becomes 'T'.
            if (c.isLetter())
                literal(delphi.mid(i, count));
            else
                out += c;
            break;
        }
        i += count;
    }
    return out;
}

DateFormat DateFormat::fromQt(const QString &qt)
{
    QString out;
    qsizetype i = 0;
    const qsizetype n = qt.size();
    while (i < n) {
        const QChar c = qt.at(i);
        // The scan stops at the first single quote that is not doubled, or at the end of the text.
        if (c == QLatin1Char('\'')) {
            // Qt literal: '' is a quote character.
            QString text;
            qsizetype j = i + 1;
            while (j < n) {
                if (qt.at(j) == QLatin1Char('\'')) {
                    if (j + 1 < n && qt.at(j + 1) == QLatin1Char('\'')) {
                        text += QLatin1Char('\'');
                        j += 2;
                        continue;
                    }
                    break;
                }
                text += qt.at(j++);
            }
            // A bare '' is one quote character. The suite writes it as a single quote inside
            // double quotes.
            if (i + 1 < n && qt.at(i + 1) == QLatin1Char('\'') && text.isEmpty()) {
                out += QStringLiteral("\"'\"");
                i += 2;
                continue;
            }
            // An empty literal adds nothing, and any text is double-quoted for the suite.
            if (!text.isEmpty())
                out += QLatin1Char('"') + text + QLatin1Char('"');
            // j is the closing quote or n, so the scan continues after it.
            i = j + 1;
            continue;
        }
        if (c == QLatin1Char('A') || c == QLatin1Char('a')) {
            // "AP" or "ap" become AM/PM or am/pm, and a lone A or a becomes A/P or a/p, each
            // keeping the case of the first letter.
            const bool ap = i + 1 < n && (qt.at(i + 1) == QLatin1Char('P') || qt.at(i + 1) == QLatin1Char('p'));
            out += c.isUpper() ? (ap ? QStringLiteral("AM/PM") : QStringLiteral("A/P"))
                               : (ap ? QStringLiteral("am/pm") : QStringLiteral("a/p"));
            i += ap ? 2 : 1;
            continue;
        }
        qsizetype count = 1;
        // Unlike toQt, runs here are case-sensitive, because Qt's M (month) and m (minutes)
        // differ.
        while (i + count < n && qt.at(i + count) == c)
            ++count;
        switch (c.unicode()) {
        case 'd': out += QString(std::min<qsizetype>(count, 4), QLatin1Char('d')); break;
        // Qt's M month becomes the suite's m, and its m minutes become the suite's n, so
        // "dd/MM/yyyy hh:mm" gives "dd/mm/yyyy hh:nn".
        case 'M': out += QString(std::min<qsizetype>(count, 4), QLatin1Char('m')); break;
        // A lone "y" in a locale's format is the whole year; only "yy" is two digits.
        case 'y': out += count == 2 ? QStringLiteral("yy") : QStringLiteral("yyyy"); break;
        case 'h':
        // Qt's 12-hour h and 24-hour H both become the suite's h.
        case 'H': out += QString(std::min<qsizetype>(count, 2), QLatin1Char('h')); break;
        case 'm': out += QString(std::min<qsizetype>(count, 2), QLatin1Char('n')); break;
        case 's': out += QString(std::min<qsizetype>(count, 2), QLatin1Char('s')); break;
        case 'z': out += count >= 3 ? QStringLiteral("zzz") : QStringLiteral("z"); break;
        case 't': break; // time zone: the suite's formats have none
        default:
            // Other letters are double-quoted, and other characters are copied as they are.
            if (c.isLetter())
                out += QLatin1Char('"') + qt.mid(i, count) + QLatin1Char('"');
            else
                out += qt.mid(i, count);
            break;
        }
        i += count;
    }
    return out;
}

} // namespace brisel
