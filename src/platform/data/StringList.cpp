/*
 * Keeps the lines of a text and tells listeners about edits. A single edit sends changing, then
 * changed. Edits between beginUpdate and endUpdate stay silent: the first beginUpdate sends
 * changing and the outermost endUpdate sends changed. setLines, and so setText and assign, always
 * run as such a batch.
 */
#include "platform/data/StringList.h"

namespace brisel {

StringList::StringList(QObject *parent) : QObject(parent) {}

// Silent inside a batch, since the batch's own begin and end send the notices.
void StringList::willChange()
{
    if (m_updateCount == 0)
        emit changing();
}

void StringList::didChange()
{
    if (m_updateCount == 0)
        emit changed();
}

void StringList::add(const QString &line)
{
    willChange();
    m_lines.append(line);
    didChange();
}

void StringList::insert(int i, const QString &line)
{
    willChange();
    m_lines.insert(i, line);
    didChange();
}

void StringList::set(int i, const QString &line)
{
    willChange();
    m_lines[i] = line;
    didChange();
}

void StringList::removeAt(int i)
{
    willChange();
    m_lines.removeAt(i);
    didChange();
}

void StringList::clear()
{
    if (m_lines.isEmpty())
        return; // the platform sends no notice for clearing an empty list
    willChange();
    m_lines.clear();
    didChange();
}

void StringList::setLines(const QStringList &lines)
{
    beginUpdate();
    m_lines = lines;
    endUpdate();
}

QString StringList::text() const
{
    // Reserves one character per line for the one-character break, e.g. ["a","bc"] gives
    // "a\nbc\n", five characters.
    QString out;
    qsizetype total = 0;
    for (const QString &l : m_lines)
        total += l.size() + 1;
    out.reserve(total);
    for (const QString &l : m_lines) {
        out += l;
        out += lineBreak();
    }
    return out;
}

void StringList::setText(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    qsizetype i = 0;
    // CR LF counts as one break, and a final break adds no empty line: "a\r\nb\n" gives ["a","b"],
    // while "a\n\nb" gives ["a","","b"].
    while (i < n) {
        const QChar c = text.at(i);
        if (c == u'\r' || c == u'\n') {
            lines.append(text.mid(start, i - start));
            if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
                ++i;
            start = i + 1;
        }
        ++i;
    }
    if (start < n)
        lines.append(text.mid(start));
    setLines(lines);
}

void StringList::beginUpdate()
{
    if (m_updateCount == 0)
        emit changing();
    ++m_updateCount;
}

void StringList::endUpdate()
{
    // An endUpdate without a matching beginUpdate is ignored, so the count never goes below zero.
    if (m_updateCount == 0)
        return;
    if (--m_updateCount == 0)
        emit changed();
}

} // namespace brisel
