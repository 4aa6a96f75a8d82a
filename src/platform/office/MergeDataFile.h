#pragma once
// The data file of a Word merge: a header line of field labels, then one line per record, every
// value followed by one TAB, lines ending with CR LF, UTF-8 with a byte-order mark (Word reads it
// as a tab-separated source). A TAB, CR or LF inside a label or value becomes a blank, so that no
// value can shift the columns or start a record of its own. The file is written beside its name and
// replaces it only at `commit()`; without a commit the file that was there stays untouched.
#include "platform/office/PendingFile.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <memory>

namespace brisel::office {

class MergeDataFile {
public:
    /// Starts the file. Throws Exception when the folder cannot take it.
    explicit MergeDataFile(const QString &path);
    ~MergeDataFile();
    MergeDataFile(const MergeDataFile &) = delete;
    MergeDataFile &operator=(const MergeDataFile &) = delete;

    /// One line: each text followed by a TAB.
    void writeLine(const QStringList &texts);
    /// The same, one text at a time: `add` for each, then `endLine`.
    void add(const QString &text);
    void endLine();
    /// Writes what is left and moves the file onto its name. Throws Exception on a write failure.
    void commit();

private:
    void flush();

    PendingFile m_pending;
    QFile m_file;
    QByteArray m_buffer;
};

} // namespace brisel::office
