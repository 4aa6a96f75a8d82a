#pragma once
// A text file written line by line, as the batch logs keep theirs: bound to a name, then opened to
// start over or to add at the end, written a line at a time and closed. Text goes out as UTF-8 with LF
// line ends. Writing to a file that is not open, or a failed open or write, raises brisel::IOError.
#include <QString>
#include <memory>

class QFile;

namespace brisel {

class TextFile {
public:
    TextFile();
    ~TextFile();
    TextFile(const TextFile &) = delete;
    TextFile &operator=(const TextFile &) = delete;

    /// Binds the file name (closing the file first when open).
    void assign(const QString &fileName);
    QString fileName() const { return m_fileName; }

    /// Opens the bound file empty, creating it when missing.
    void rewrite();
    /// Opens the bound file for writing after its content, creating it when missing.
    void append();
    bool isOpen() const;

    /// Writes text without a line end.
    void write(const QString &text);
    /// Writes text and a line end.
    void writeLine(const QString &text = {});
    /// Sends what is buffered to the disk.
    void flush();
    /// Flushes and closes; nothing when it is not open.
    void close();

private:
    void open(bool keepContent);
    void put(const QByteArray &bytes);

    QString m_fileName;
    std::unique_ptr<QFile> m_file;
};

} // namespace brisel
