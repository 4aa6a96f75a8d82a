#pragma once
// An ini file with Windows profile-file behaviour: sections and keys matched without regard to case,
// values raw (no quoting or escaping), file order kept, written back in the encoding it was read in
// (UTF-8 unless the file was valid cp1252 and not UTF-8). QSettings is not used: other programs of the
// suite share these files.
#include <QString>
#include <QStringList>
#include <memory>

namespace brisel {

class IniFile {
public:
    explicit IniFile(const QString &fileName);
    ~IniFile();
    IniFile(const IniFile &) = delete;
    IniFile &operator=(const IniFile &) = delete;

    QString fileName() const;
    QString readString(const QString &section, const QString &key, const QString &def = {}) const;
    int readInteger(const QString &section, const QString &key, int def = 0) const;
    bool readBool(const QString &section, const QString &key, bool def = false) const;
    bool sectionExists(const QString &section) const;
    bool valueExists(const QString &section, const QString &key) const;
    QStringList sections() const;
    QStringList keys(const QString &section) const;
    /// Lines "key=value" of a section in file order.
    QStringList sectionValues(const QString &section) const;

    /// Writing changes the file at once (as the platform's profile functions do). Throws IOError when it cannot.
    void writeString(const QString &section, const QString &key, const QString &value);
    void writeInteger(const QString &section, const QString &key, int value);
    void writeBool(const QString &section, const QString &key, bool value);
    void deleteKey(const QString &section, const QString &key);
    void eraseSection(const QString &section);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace brisel
