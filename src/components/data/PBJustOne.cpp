#include "components/data/PBJustOne.h"

#include "platform/core/Dialogs.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

constexpr int kInstances = 2;
constexpr int kWaitMs = 2000;
const QByteArray kComeForward = QByteArrayLiteral("raise\n");

QString guardFolder()
{
    // Per user: the runtime folder is private to the user (0700); the temporary folder is the fallback.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    QDir().mkpath(folder);
    return folder;
}

QString guardKey()
{
    QString title = brisel::applicationTitle();
    if (title.isEmpty())
        title = QCoreApplication::applicationName();
    const QString className = QCoreApplication::instance()
        ? QString::fromLatin1(QCoreApplication::instance()->metaObject()->className())
        : QStringLiteral("QCoreApplication");
    const QByteArray id = title.toUtf8() + '\0' + className.toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(id, QCryptographicHash::Sha256).toHex().left(24));
}

QString slotPath(const QString &folder, const QString &key, int slot)
{
    return folder + QStringLiteral("/brisel-justone-%1-%2").arg(key).arg(slot);
}

// Where a slot's instance listens. A socket path holds at most 107 bytes; a runtime folder with a long
// path makes the slot's path longer, and then the slot listens under a name in the abstract namespace,
// which has no folder. The name carries the user id, so users keep apart.
struct ServerName {
    QString name;
    bool abstract = false;
};

constexpr qsizetype kMaxSocketPath = 107;

ServerName abstractName(const QString &key, int slot)
{
    return {QStringLiteral("brisel-justone-%1-%2-%3").arg(::getuid()).arg(key).arg(slot), true};
}

ServerName serverName(const QString &folder, const QString &key, int slot)
{
    const QString path = slotPath(folder, key, slot);
    if (QFile::encodeName(path).size() <= kMaxSocketPath)
        return {path, false};
    return abstractName(key, slot);
}

bool askToComeForward(const ServerName &server)
{
    QLocalSocket socket;
    if (server.abstract)
        socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    socket.connectToServer(server.name);
    if (!socket.waitForConnected(kWaitMs))
        return false;
    socket.write(kComeForward);
    const bool sent = socket.waitForBytesWritten(kWaitMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(kWaitMs);
    return sent;
}

} // namespace

struct TPBJustOne::Private {
    std::unique_ptr<QLockFile> lock;
    QLocalServer *server = nullptr;
};

TPBJustOne::TPBJustOne(QObject *owner) : QObject(owner), d(std::make_unique<Private>())
{
    const QString folder = guardFolder();
    const QString key = guardKey();

    for (int slot = 0; slot < kInstances; ++slot) {
        auto lock = std::make_unique<QLockFile>(slotPath(folder, key, slot) + QStringLiteral(".lock"));
        lock->setStaleLockTime(0); // held for the life of the process: never stale by age, only by a dead holder
        if (!lock->tryLock(0))
            continue;
        d->lock = std::move(lock);
        d->server = new QLocalServer(this);
        ServerName name = serverName(folder, key, slot);
        bool listening = false;
        if (!name.abstract) {
            // Only the holder of the slot's lock may clear a name left behind by a crashed instance.
            QLocalServer::removeServer(name.name);
            d->server->setSocketOptions(QLocalServer::UserAccessOption);
            listening = d->server->listen(name.name);
            if (!listening) {
                qWarning("Control de instancia única: no se puede escuchar en %s (%s); se usa un nombre abstracto",
                         qUtf8Printable(name.name), qUtf8Printable(d->server->errorString()));
                name = abstractName(key, slot);
            }
        } else {
            qWarning("Control de instancia única: la ruta del socket en %s es demasiado larga; se usa el nombre abstracto %s",
                     qUtf8Printable(folder), qUtf8Printable(name.name));
        }
        if (!listening) {
            d->server->setSocketOptions(QLocalServer::AbstractNamespaceOption);
            listening = d->server->listen(name.name);
            if (!listening)
                qWarning("Control de instancia única: no se puede escuchar en el nombre abstracto %s (%s); otra instancia no "
                         "podrá traer esta al frente",
                         qUtf8Printable(name.name), qUtf8Printable(d->server->errorString()));
        }
        if (listening) {
            connect(d->server, &QLocalServer::newConnection, this, [this] {
                while (QLocalSocket *socket = d->server->nextPendingConnection()) {
                    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
                    // A peer that never speaks is dropped.
                    QTimer::singleShot(kWaitMs, socket, &QObject::deleteLater);
                    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                        if (socket->bytesAvailable() < kComeForward.size())
                            return;
                        const QByteArray message = socket->read(kComeForward.size());
                        socket->disconnectFromServer();
                        if (message == kComeForward)
                            bringForward();
                    });
                }
            });
        }
        return; // this program may go on
    }

    // Both places are taken: the first instance comes to the front and this program ends.
    // An instance may listen under its path or, when that could not be, under the abstract name.
    for (int slot = 0; slot < kInstances; ++slot) {
        const ServerName name = serverName(folder, key, slot);
        if (askToComeForward(name) || (!name.abstract && askToComeForward(abstractName(key, slot))))
            break;
    }
    std::fflush(nullptr);
    std::exit(0);
}

TPBJustOne::~TPBJustOne()
{
    if (d->server)
        d->server->close();
}

void TPBJustOne::bringForward()
{
    QWidget *window = QApplication::activeModalWidget();
    if (!window) {
        if (auto *w = qobject_cast<QWidget *>(parent()))
            window = w->window();
    }
    if (!window) {
        const auto tops = QApplication::topLevelWidgets();
        for (QWidget *w : tops)
            if (w->isVisible() || w->isMinimized()) {
                window = w;
                break;
            }
    }
    if (window) {
        if (window->isMinimized())
            window->showNormal();
        window->raise();
        window->activateWindow();
    }
    emit activationRequested();
}
