#pragma once
// A list of text lines with a change notice, as the SQL text of queries is kept. Its text is every
// line followed by a line break ("\n"); setting the text splits at CR, LF or CR LF.
#include <QObject>
#include <QStringList>

namespace brisel {

class StringList : public QObject {
    Q_OBJECT
public:
    explicit StringList(QObject *parent = nullptr);
    Q_DISABLE_COPY(StringList)

    static QString lineBreak() { return QStringLiteral("\n"); }

    int count() const { return int(m_lines.size()); }
    bool isEmpty() const { return m_lines.isEmpty(); }
    QString at(int i) const { return m_lines.at(i); }
    QString operator[](int i) const { return m_lines.at(i); }
    const QStringList &lines() const { return m_lines; }

    void add(const QString &line);
    void append(const QString &line) { add(line); }
    void insert(int i, const QString &line);
    void set(int i, const QString &line);
    void removeAt(int i);
    void clear();
    void setLines(const QStringList &lines);
    /// Copies another list's lines (the platform's Assign).
    void assign(const StringList &other) { setLines(other.lines()); }

    QString text() const;
    void setText(const QString &text);

    /// Updates between begin and end send one `changed` at the end (always, as the platform does).
    void beginUpdate();
    void endUpdate();
    bool updating() const { return m_updateCount > 0; }

signals:
    void changing();
    void changed();

private:
    void willChange();
    void didChange();
    QStringList m_lines;
    int m_updateCount = 0;
};

} // namespace brisel
