/*
 * Answers host, address, machine and user name queries. Each value is computed once, on the first
 * call, and kept in a function-local static. Later changes to the environment or the network are
 * not seen for the rest of the process.
 */
#include "HostInfo.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInterface>

#ifdef Q_OS_UNIX
#include <pwd.h>
#include <unistd.h>
#endif

namespace brisel {

QString hostName()
{
    static const QString name = QHostInfo::localHostName();
    return name;
}

QString localIPAddress()
{
    // Walks the interfaces in the order Qt lists them. It takes the first IPv4 address of the
    // first interface that is up, running and not loopback.
    static const QString address = [] {
        const auto interfaces = QNetworkInterface::allInterfaces();
        for (const QNetworkInterface &iface : interfaces) {
            const auto flags = iface.flags();
            if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning)
                || (flags & QNetworkInterface::IsLoopBack))
                continue;
            for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
                const QHostAddress ip = entry.ip();
                if (ip.protocol() == QAbstractSocket::IPv4Protocol && !ip.isLoopback())
                    return ip.toString();
            }
        }
        return QStringLiteral("127.0.0.1");
    }();
    return address;
}

QString machineName()
{
    static const QString name = [] {
        const QString env = qEnvironmentVariable("COMPUTERNAME");
        // A COMPUTERNAME that is set but empty counts as unset and falls back to the cached
        // hostName().
        return env.isEmpty() ? hostName() : env;
    }();
    return name;
}

QString osUserName()
{
    static const QString name = [] {
        // The first non-empty variable of these three wins. On Unix, the password entry for the
        // real user id is the last resort; otherwise an empty string is cached.
        for (const char *var : {"USER", "LOGNAME", "USERNAME"}) {
            const QString v = qEnvironmentVariable(var);
            if (!v.isEmpty())
                return v;
        }
#ifdef Q_OS_UNIX
        if (const passwd *pw = getpwuid(getuid()))
            return QString::fromLocal8Bit(pw->pw_name);
#endif
        return QString();
    }();
    return name;
}

} // namespace brisel
