#pragma once
// Version information of our shared libraries. Each package carries an ELF note (owner "Brisel",
// type 1) written at build time whose description is a list of NUL-terminated "Name=Value" texts in
// UTF-8. The note is read straight from the file: nothing is loaded or run.
#include "platform/core/Exceptions.h"

#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>

namespace brisel {

/// An operating-system failure, as the platform reports it ("System Error.  Code: n.\n<text>").
BRISEL_EXCEPTION_CLASS(OSError, Exception, "EOSError")

/// Raises OSError for an errno-style code with the system's text for it.
[[noreturn]] void raiseOSError(int code);

inline constexpr char kVersionNoteOwner[] = "Brisel";
inline constexpr quint32 kVersionNoteType = 1;

/// What a file's version note holds. `found` is false when there is no readable note; `error` then
/// says why as an errno-style code (ENOENT and friends when the file cannot be read, ENOEXEC when it
/// is not a well-formed ELF file, ENODATA when it has no note of ours) and the entries are empty.
struct VersionNote {
    bool found = false;
    int error = 0;
    QList<QPair<QString, QString>> entries; ///< in file order

    /// The first value of that name; empty when absent.
    QString value(const QString &name) const;
    bool contains(const QString &name) const;
};

/// Reads the version note of a file. Never throws: a missing, truncated or foreign file gives an
/// empty note. Only regular files are read.
VersionNote readVersionNote(const QString &fileName);
/// The same over a whole file image in memory.
VersionNote parseVersionNote(QByteArrayView image);

/// Whether the file is an ELF shared object for the machine this program runs on (by its header).
bool isLoadableLibraryFile(const QString &fileName);

/// Where the loader would take the library `fileName` (a bare file name such as "libBriselGnNorma.so")
/// from, without loading it: the copy this process has loaded already (under that name or a versioned
/// one such as "libBriselGnNorma.so.1", the name the loader opens a package by), else the first loadable
/// file of that name, or failing it of its highest versioned name, in the configured library folder,
/// the folders of LD_LIBRARY_PATH, the folder our own packages were loaded from and the system's library
/// folders. Empty when there is none, or when the name is not a plain file name.
QString findLibrary(const QString &fileName);

} // namespace brisel
