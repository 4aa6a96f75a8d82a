#pragma once
// A file written beside its final name and moved onto it only when the writing succeeded, so that a
// failed export never leaves a half-written file nor destroys the one that was there.
#include <QString>

namespace brisel::office {

class PendingFile {
public:
    /// Reserves a scratch name in the target's folder. Throws Exception when the folder cannot take it.
    explicit PendingFile(const QString &target);
    /// Removes the scratch file unless committed.
    ~PendingFile();
    PendingFile(const PendingFile &) = delete;
    PendingFile &operator=(const PendingFile &) = delete;

    /// Where to write.
    QString path() const { return m_path; }
    QString target() const { return m_target; }
    /// Moves the written file onto the target in one step (an existing target is replaced).
    /// Throws Exception when it cannot.
    void commit();

private:
    QString m_target;
    QString m_path;
    bool m_committed = false;
};

} // namespace brisel::office
