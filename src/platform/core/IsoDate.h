#pragma once
// Dates as ISO text ("yyyy-MM-dd", as Qt::ISODate writes one) read and written by position. The stored
// dates of SQLite and the dates of a fetch reply come by the million; QDate's own text functions go
// through the general formatter and parser.
#include <QDate>

namespace brisel {

/// The number in `count` ASCII digits of `p` from `at`, or -1 where one is no digit.
inline int asciiDigits(const char *p, int at, int count)
{
    int v = 0;
    for (int i = 0; i < count; ++i) {
        const char c = p[at + i];
        if (c < '0' || c > '9')
            return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

/// The date "yyyy-MM-dd" at the start of `p` (at least 10 bytes); invalid for any other text there.
inline QDate isoDateAt(const char *p)
{
    if (p[4] != '-' || p[7] != '-')
        return {};
    const int y = asciiDigits(p, 0, 4), m = asciiDigits(p, 5, 2), d = asciiDigits(p, 8, 2);
    return y < 0 || m < 0 || d < 0 ? QDate() : QDate(y, m, d);
}

/// Writes `date` as "yyyy-MM-dd" into 10 bytes at `out`; false for a date that form cannot hold.
inline bool writeIsoDate(QDate date, char *out)
{
    int y = 0, m = 0, d = 0;
    date.getDate(&y, &m, &d);
    if (!date.isValid() || y < 1 || y > 9999)
        return false;
    const int parts[3][2] = {{y, 4}, {m, 2}, {d, 2}};
    int at = 0;
    for (const auto &[value, width] : parts) {
        if (at > 0)
            out[at++] = '-';
        for (int i = width - 1, v = value; i >= 0; --i, v /= 10)
            out[at + i] = char('0' + v % 10);
        at += width;
    }
    return true;
}

} // namespace brisel
