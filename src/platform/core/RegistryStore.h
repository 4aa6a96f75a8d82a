#pragma once
// Current-user registry keys. On Windows the native registry; elsewhere one INI-format file
// (`$XDG_CONFIG_HOME/brisel/registry.ini`, one section per key path below HKEY_CURRENT_USER, e.g.
// "[SOFTWARE\BRISEL]") that another program of the suite can write. Key paths are given without the
// hive and matched without regard to case.
#include <QString>
#include <QStringList>
#include <optional>

namespace brisel {

class RegistryStore {
public:
    /// The process-wide store.
    static RegistryStore &currentUser();
    /// Points the non-Windows store at another file (tests).
    static void setStoreFile(const QString &path);
    static QString storeFile();

    bool keyExists(const QString &key) const;
    std::optional<QString> readString(const QString &key, const QString &name) const;
    void writeString(const QString &key, const QString &name, const QString &value);
    void deleteValue(const QString &key, const QString &name);
    QStringList valueNames(const QString &key) const;
    /// Reads a value and writes it back empty in one step, under a lock that other processes honour.
    /// Returns nullopt when the key does not exist.
    std::optional<QString> readAndClear(const QString &key, const QString &name);
};

/// The product branch under the current user.
inline constexpr const char *kProductKey = "SOFTWARE\\BRISEL";

} // namespace brisel
