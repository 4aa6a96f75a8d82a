#pragma once
// Names of fields, columns, tables and providers are the same name whatever their case.
#include <QStringView>

namespace brisel {

/// Whether two names are one, ignoring case. Case folding goes character by character, so names of
/// different lengths are never one; letters of the plain alphabet are folded here, and from the first
/// other character on Qt's folding decides.
inline bool namesMatch(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return false;
    const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    for (qsizetype i = 0; i < a.size(); ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        if (x == y)
            continue;
        if (x >= 128 || y >= 128)
            return a.mid(i).compare(b.mid(i), Qt::CaseInsensitive) == 0;
        if (lower(x) != lower(y))
            return false;
    }
    return true;
}

} // namespace brisel
