#pragma once
// A date, time or date-time format in the suite's own letters: d, m (the month; minutes right after
// h or hh), n, y, h, s, z, am/pm, a/p, ampm, quoted literals. The suite's screens, settings and log-in
// results speak these letters; Qt speaks others ("MM" for the month, "mm" for minutes). Only this
// class crosses between the two, so a format never travels as a bare string of uncertain letters.
#include <QString>

namespace brisel {

class DateFormat {
public:
    DateFormat() = default;
    /// A format written in the suite's letters ("dd/mm/yyyy"). Implicit on purpose: every format the
    /// suite stores or receives is in its own letters.
    DateFormat(const QString &suiteLetters) : m_text(suiteLetters) {}
    DateFormat(const char *suiteLetters) : m_text(QString::fromUtf8(suiteLetters)) {}
    /// A format in Qt's letters ("dd/MM/yyyy", a locale's format), converted.
    static DateFormat fromQt(const QString &qtLetters);

    /// The format in the suite's letters.
    const QString &text() const { return m_text; }
    /// The same format in Qt's letters, for QDate::toString and QLocale.
    QString toQt() const;
    bool isBlank() const { return m_text.trimmed().isEmpty(); }
    DateFormat trimmed() const { return DateFormat(m_text.trimmed()); }
    /// Equal ignoring the case of the letters (the suite's letters have no case).
    bool sameAs(const DateFormat &other) const { return m_text.compare(other.m_text, Qt::CaseInsensitive) == 0; }

    bool operator==(const DateFormat &) const = default;

private:
    QString m_text;
};

} // namespace brisel
