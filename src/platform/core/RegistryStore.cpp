#include "RegistryStore.h"

#include "Exceptions.h"
#include "IniFile.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QMutex>
#include <QStandardPaths>

#ifdef Q_OS_WIN
#include <QSettings>
#endif

namespace brisel {

namespace {

constexpr int kLockTimeoutMs = 10000;

QString &storeOverride()
{
    static QString path;
    return path;
}

// "\SOFTWARE\BRISEL\" and "SOFTWARE/BRISEL" name the same key.
QString normalizedKey(const QString &key)
{
    QString k = key.trimmed();
    k.replace(QLatin1Char('/'), QLatin1Char('\\'));
    while (k.startsWith(QLatin1Char('\\')))
        k.remove(0, 1);
    while (k.endsWith(QLatin1Char('\\')))
        k.chop(1);
    return k;
}

#ifndef Q_OS_WIN
// The profile reader trims blanks and drops a pair of quotes around a value; quoting such a value
// brings it back as written.
QString storedForm(const QString &value)
{
    if (value.isEmpty())
        return value;
    const QChar first = value.front(), last = value.back();
    const bool needsQuotes = first.isSpace() || last.isSpace() || first == QLatin1Char('"') || first == QLatin1Char('\'');
    return needsQuotes ? QLatin1Char('"') + value + QLatin1Char('"') : value;
}

// The file lock keeps other programs out; the mutex keeps threads of this one from waiting on it.
QMutex g_storeMutex;

class StoreLock {
public:
    StoreLock() : m_guard(&g_storeMutex), m_lock(RegistryStore::storeFile() + QStringLiteral(".lock"))
    {
        QDir().mkpath(QFileInfo(RegistryStore::storeFile()).absolutePath());
        m_lock.setStaleLockTime(30000);
        if (!m_lock.tryLock(kLockTimeoutMs))
            throw IOError(QStringLiteral("Unable to write to %1").arg(RegistryStore::storeFile()));
    }

private:
    QMutexLocker<QMutex> m_guard;
    QLockFile m_lock;
};
#endif

} // namespace

RegistryStore &RegistryStore::currentUser()
{
    static RegistryStore store;
    return store;
}

void RegistryStore::setStoreFile(const QString &path)
{
    storeOverride() = path;
}

QString RegistryStore::storeFile()
{
    if (!storeOverride().isEmpty())
        return storeOverride();
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/brisel/registry.ini");
}

#ifdef Q_OS_WIN

namespace {
QString nativePath(const QString &key) { return QStringLiteral("HKEY_CURRENT_USER\\") + normalizedKey(key); }
}

bool RegistryStore::keyExists(const QString &key) const
{
    QSettings parent(QStringLiteral("HKEY_CURRENT_USER"), QSettings::NativeFormat);
    return parent.childGroups().contains(normalizedKey(key), Qt::CaseInsensitive) || parent.contains(normalizedKey(key))
        || !QSettings(nativePath(key), QSettings::NativeFormat).allKeys().isEmpty();
}

std::optional<QString> RegistryStore::readString(const QString &key, const QString &name) const
{
    QSettings s(nativePath(key), QSettings::NativeFormat);
    if (!s.contains(name))
        return std::nullopt;
    return s.value(name).toString();
}

void RegistryStore::writeString(const QString &key, const QString &name, const QString &value)
{
    QSettings s(nativePath(key), QSettings::NativeFormat);
    s.setValue(name, value);
}

void RegistryStore::deleteValue(const QString &key, const QString &name)
{
    QSettings s(nativePath(key), QSettings::NativeFormat);
    s.remove(name);
}

QStringList RegistryStore::valueNames(const QString &key) const
{
    QSettings s(nativePath(key), QSettings::NativeFormat);
    return s.childKeys();
}

std::optional<QString> RegistryStore::readAndClear(const QString &key, const QString &name)
{
    if (!keyExists(key))
        return std::nullopt;
    QSettings s(nativePath(key), QSettings::NativeFormat);
    const QString value = s.value(name).toString();
    if (s.contains(name))
        s.setValue(name, QString());
    return value;
}

#else

bool RegistryStore::keyExists(const QString &key) const
{
    return IniFile(storeFile()).sectionExists(normalizedKey(key));
}

std::optional<QString> RegistryStore::readString(const QString &key, const QString &name) const
{
    IniFile ini(storeFile());
    const QString section = normalizedKey(key);
    if (!ini.valueExists(section, name))
        return std::nullopt;
    return ini.readString(section, name);
}

void RegistryStore::writeString(const QString &key, const QString &name, const QString &value)
{
    StoreLock lock;
    IniFile(storeFile()).writeString(normalizedKey(key), name, storedForm(value));
}

void RegistryStore::deleteValue(const QString &key, const QString &name)
{
    StoreLock lock;
    IniFile(storeFile()).deleteKey(normalizedKey(key), name);
}

QStringList RegistryStore::valueNames(const QString &key) const
{
    return IniFile(storeFile()).keys(normalizedKey(key));
}

std::optional<QString> RegistryStore::readAndClear(const QString &key, const QString &name)
{
    // Under the lock, so that two programs never both take the same one-shot value.
    StoreLock lock;
    IniFile ini(storeFile());
    const QString section = normalizedKey(key);
    if (!ini.sectionExists(section))
        return std::nullopt;
    if (!ini.valueExists(section, name))
        return QString();
    const QString value = ini.readString(section, name);
    if (!value.isEmpty())
        ini.writeString(section, name, QString());
    return value;
}

#endif

} // namespace brisel
