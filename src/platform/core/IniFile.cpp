/*
 * Reads and writes a profile file of [section] headers and key=value lines, matching names without
 * regard to case. Every public call reloads the whole file into Private::lines and finds the
 * section and key by line index. Writers then edit those lines and save the file at once. The
 * encoding (UTF-8, UTF-8 with BOM, or cp1252 when the bytes are not valid UTF-8) and the line
 * ending found on load are kept on save, so lines not touched are written back as they were read.
 */
#include "IniFile.h"

#include "Exceptions.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <iterator>

namespace brisel {

namespace {

// How the last loaded file was encoded; save() writes in the same form.
enum class Encoding { Utf8, Utf8Bom, Cp1252 };

// The 0x80-0x9F row of cp1252; used only when the codec library lacks the code page.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Uses the codec when windows-1252 is available. Otherwise bytes 0x80-0x9F go through the table,
// and every other byte becomes the code point of the same value.
QString decodeCp1252(const QByteArray &bytes)
{
    QStringDecoder decoder("windows-1252");
    if (decoder.isValid())
        return decoder.decode(bytes);
    QString out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        out += (b >= 0x80 && b < 0xA0) ? QChar(kCp1252High[b - 0x80]) : QChar(b);
    }
    return out;
}

// The fallback maps characters below 0x80 and 0xA0-0xFF to the same byte, and table entries to
// 0x80 plus their index. Anything else becomes '?', which writeString avoids for new text by
// checking cp1252CanHold first.
QByteArray encodeCp1252(const QString &text)
{
    QStringEncoder encoder("windows-1252");
    if (encoder.isValid())
        return encoder.encode(text);
    QByteArray out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            out += char(u);
            continue;
        }
        char mapped = '?';
        for (int i = 0; i < 32; ++i) {
            if (kCp1252High[i] == u) {
                mapped = char(0x80 + i);
                break;
            }
        }
        out += mapped;
    }
    return out;
}

// Whether every character of `text` has a byte in cp1252: a write must never put a substitute byte
// in place of what the caller gave.
bool cp1252CanHold(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
            continue;
        if (std::find(std::begin(kCp1252High), std::end(kCp1252High), u) == std::end(kCp1252High))
            return false;
    }
    return true;
}

// Any trimmed line starting with '[' is a header. The name runs to the first ']', or to the end
// when there is none, so "[ Main ] x" gives "Main".
bool parseSection(const QString &line, QString *name)
{
    const QString t = line.trimmed();
    if (!t.startsWith(QLatin1Char('[')))
        return false;
    const qsizetype close = t.indexOf(QLatin1Char(']'));
    *name = (close < 0 ? t.mid(1) : t.mid(1, close - 1)).trimmed();
    return true;
}

// Blank lines, ';' comments and headers are not entries. The split is at the first '=', so "a=b=c"
// gives key "a" and value "b=c". A line with no '=' or a leading '=' is skipped. value may be null
// when only the key is needed.
bool parseKeyValue(const QString &line, QString *key, QString *value)
{
    const QString t = line.trimmed();
    if (t.isEmpty() || t.startsWith(QLatin1Char(';')) || t.startsWith(QLatin1Char('[')))
        return false;
    const qsizetype eq = t.indexOf(QLatin1Char('='));
    if (eq <= 0)
        return false;
    *key = t.left(eq).trimmed();
    if (key->isEmpty())
        return false;
    if (value)
        *value = t.mid(eq + 1).trimmed();
    return true;
}

// The profile functions drop one pair of matching quotes around a value.
QString unquote(const QString &value)
{
    // Only a matching pair of quotes is stripped: "'x'" gives x, while "'x\"" is returned
    // unchanged.
    if (value.size() >= 2) {
        const QChar first = value.front();
        if ((first == QLatin1Char('"') || first == QLatin1Char('\'')) && value.back() == first)
            return value.mid(1, value.size() - 2);
    }
    return value;
}

bool hasLineBreak(const QString &s)
{
    return s.contains(QLatin1Char('\n')) || s.contains(QLatin1Char('\r'));
}

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

// Holds the file name and what the last load found; the helpers below work on indices into lines.
struct IniFile::Private {
    QString fileName;
    // Loaded fresh for every call, as the profile functions read the file each time: another program
    // of the suite may have changed it in between.
    QStringList lines;
    Encoding encoding = Encoding::Utf8;
    QString eol = QStringLiteral("\n");

    // A missing or unreadable file leaves an empty list with UTF-8 and "\n", so the first write
    // creates a new UTF-8 file.
    void load()
    {
        lines.clear();
        encoding = Encoding::Utf8;
        eol = QStringLiteral("\n");
        QFile f(fileName);
        if (!f.open(QIODevice::ReadOnly))
            return;
        QByteArray bytes = f.readAll();
        QString text;
        if (bytes.startsWith("\xEF\xBB\xBF")) {
            encoding = Encoding::Utf8Bom;
            bytes.remove(0, 3);
        }
        QStringDecoder utf8(QStringDecoder::Utf8);
        text = utf8.decode(bytes);
        // One invalid UTF-8 sequence makes the whole file cp1252, and the UTF-8 text is dropped.
        if (utf8.hasError()) {
            encoding = Encoding::Cp1252;
            text = decodeCp1252(bytes);
        }
        // A single CRLF anywhere makes the whole file save with CRLF. A lone '\r' stays inside its
        // line.
        if (text.contains(QLatin1String("\r\n")))
            eol = QStringLiteral("\r\n");
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        lines = text.split(QLatin1Char('\n'));
        // A final line ending leaves an empty last item. It is dropped here and put back by
        // save(), so "a\nb\n" loads as two lines.
        if (!lines.isEmpty() && lines.back().isEmpty())
            lines.removeLast();
    }

    void save()
    {
        // A non-empty file always ends with the line ending. An empty list writes an empty file,
        // or just the BOM if the file had one.
        QString text = lines.join(eol);
        if (!lines.isEmpty())
            text += eol;
        QByteArray bytes;
        switch (encoding) {
        case Encoding::Utf8Bom: bytes = QByteArray("\xEF\xBB\xBF") + text.toUtf8(); break;
        case Encoding::Utf8: bytes = text.toUtf8(); break;
        case Encoding::Cp1252: bytes = encodeCp1252(text); break;
        }
        // QSaveFile replaces the file only on a successful commit, so a failed write leaves the
        // old contents.
        QSaveFile f(fileName);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
            throw IOError(QStringLiteral("Unable to write to %1").arg(fileName));
    }

    // Index of the first header of `section`, or -1.
    qsizetype findSection(const QString &section) const
    {
        // When a section name repeats, only the first header counts, and entries under later
        // copies are never found.
        QString name;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (parseSection(lines[i], &name) && sameName(name, section))
                return i;
        }
        return -1;
    }

    // Returns the next header's index, or lines.size(), so the body is [header + 1, end).
    qsizetype sectionEnd(qsizetype header) const
    {
        QString name;
        for (qsizetype i = header + 1; i < lines.size(); ++i) {
            if (parseSection(lines[i], &name))
                return i;
        }
        return lines.size();
    }

    // The first matching key in the section body wins.
    qsizetype findKey(qsizetype header, const QString &key, QString *value = nullptr) const
    {
        const qsizetype end = sectionEnd(header);
        QString k;
        for (qsizetype i = header + 1; i < end; ++i) {
            if (parseKeyValue(lines[i], &k, value) && sameName(k, key))
                return i;
        }
        return -1;
    }

    // Runs before any load, so invalid names or values never touch the file.
    void checkWritable(const QString &section, const QString &key, const QString &value) const
    {
        // A line break or bracket in a name, or a line break in a value, would add entries the caller
        // never wrote.
        if (section.trimmed().isEmpty() || hasLineBreak(section) || section.contains(QLatin1Char(']'))
            || key.trimmed().isEmpty() || hasLineBreak(key) || key.contains(QLatin1Char('='))
            || key.trimmed().startsWith(QLatin1Char(';')) || key.trimmed().startsWith(QLatin1Char('['))
            || hasLineBreak(value))
            throw IOError(QStringLiteral("Unable to write to %1").arg(fileName));
    }
};

// Only stores the name; the file is first read by whichever call needs it.
IniFile::IniFile(const QString &fileName) : d(std::make_unique<Private>())
{
    d->fileName = fileName;
}

IniFile::~IniFile() = default;

QString IniFile::fileName() const { return d->fileName; }

// A key present with an empty value returns an empty string, not def.
QString IniFile::readString(const QString &section, const QString &key, const QString &def) const
{
    d->load();
    const qsizetype header = d->findSection(section);
    if (header < 0)
        return def;
    QString value;
    if (d->findKey(header, key, &value) < 0)
        return def;
    return unquote(value);
}

// "$1F" and "0x1F" both read as hexadecimal 31, and other text reads as decimal. Empty or
// unparsable text gives def.
int IniFile::readInteger(const QString &section, const QString &key, int def) const
{
    const QString s = readString(section, key).trimmed();
    if (s.isEmpty())
        return def;
    bool ok = false;
    int v = 0;
    if (s.startsWith(QLatin1Char('$')))
        v = s.mid(1).toInt(&ok, 16);
    else if (s.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        v = s.mid(2).toInt(&ok, 16);
    else
        v = s.toInt(&ok, 10);
    return ok ? v : def;
}

bool IniFile::readBool(const QString &section, const QString &key, bool def) const
{
    // Any nonzero integer is true; text such as "yes" is not an integer and gives def.
    return readInteger(section, key, def ? 1 : 0) != 0;
}

bool IniFile::sectionExists(const QString &section) const
{
    d->load();
    return d->findSection(section) >= 0;
}

bool IniFile::valueExists(const QString &section, const QString &key) const
{
    d->load();
    const qsizetype header = d->findSection(section);
    return header >= 0 && d->findKey(header, key) >= 0;
}

// Every header in file order, duplicates included.
QStringList IniFile::sections() const
{
    d->load();
    QStringList out;
    QString name;
    for (const QString &line : std::as_const(d->lines)) {
        if (parseSection(line, &name))
            out << name;
    }
    return out;
}

QStringList IniFile::keys(const QString &section) const
{
    d->load();
    QStringList out;
    const qsizetype header = d->findSection(section);
    if (header < 0)
        return out;
    const qsizetype end = d->sectionEnd(header);
    QString key;
    for (qsizetype i = header + 1; i < end; ++i) {
        if (parseKeyValue(d->lines[i], &key, nullptr))
            out << key;
    }
    return out;
}

// Pairs come back as "key=value" with trimmed names and any quotes kept, unlike readString.
QStringList IniFile::sectionValues(const QString &section) const
{
    d->load();
    QStringList out;
    const qsizetype header = d->findSection(section);
    if (header < 0)
        return out;
    const qsizetype end = d->sectionEnd(header);
    QString key, value;
    for (qsizetype i = header + 1; i < end; ++i) {
        if (parseKeyValue(d->lines[i], &key, &value))
            out << key + QLatin1Char('=') + value;
    }
    return out;
}

void IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    d->checkWritable(section, key, value);
    d->load();
    // This check must follow load(), since only the load tells the encoding.
    if (d->encoding == Encoding::Cp1252 && !(cp1252CanHold(section) && cp1252CanHold(key) && cp1252CanHold(value))) {
        // The file is left as it was: a character that cp1252 has no byte for would be lost.
        throw IOError(QStringLiteral("No se puede escribir en %1: la clave \"%2\" de la sección [%3] lleva caracteres "
                                     "que la codificación del archivo (cp1252) no admite")
                          .arg(d->fileName, key.trimmed(), section.trimmed()));
    }
    const QString name = section.trimmed();
    const QString keyName = key.trimmed();
    const qsizetype header = d->findSection(name);
    // A new section goes at the end of the file together with its key, with no blank line before
    // it.
    if (header < 0) {
        d->lines << QLatin1Char('[') + name + QLatin1Char(']') << keyName + QLatin1Char('=') + value;
    } else {
        QString existing;
        const qsizetype at = d->findKey(header, keyName);
        if (at >= 0) {
            // Keep the key as the file spells it.
            parseKeyValue(d->lines[at], &existing, nullptr);
            // The value is written as given, with no quotes added. Surrounding spaces are dropped
            // on the next read.
            d->lines[at] = existing + QLatin1Char('=') + value;
        } else {
            // After the section's last entry, before the blank lines that separate it from the next one.
            qsizetype insertAt = header + 1;
            const qsizetype end = d->sectionEnd(header);
            // With the header at 4, "a=1" at 5, a blank at 6 and the next header at 7, insertAt
            // ends at 6, so the key lands before the blank line.
            for (qsizetype i = header + 1; i < end; ++i) {
                if (!d->lines[i].trimmed().isEmpty())
                    insertAt = i + 1;
            }
            d->lines.insert(insertAt, keyName + QLatin1Char('=') + value);
        }
    }
    d->save();
}

void IniFile::writeInteger(const QString &section, const QString &key, int value)
{
    writeString(section, key, QString::number(value));
}

void IniFile::writeBool(const QString &section, const QString &key, bool value)
{
    // Writes "1" or "0", which readBool reads back through readInteger.
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

// Removes only the first matching line. Nothing is saved when the section or key is absent.
void IniFile::deleteKey(const QString &section, const QString &key)
{
    d->load();
    const qsizetype header = d->findSection(section);
    if (header < 0)
        return;
    const qsizetype at = d->findKey(header, key);
    if (at < 0)
        return;
    d->lines.removeAt(at);
    d->save();
}

// Removes the first header of that name and its whole body up to the next header, comments and
// blank lines included. Later sections with the same name stay.
void IniFile::eraseSection(const QString &section)
{
    d->load();
    const qsizetype header = d->findSection(section);
    if (header < 0)
        return;
    const qsizetype end = d->sectionEnd(header);
    d->lines.remove(header, end - header);
    d->save();
}

} // namespace brisel
