#pragma once
// A connection that yields an application server: what a client dataset's RemoteServer points at.
// The suite's DCOM connection component derives from it.
#include "platform/appserver/AppServer.h"

#include <QObject>

namespace brisel {

class RemoteConnection : public QObject {
    Q_OBJECT
public:
    explicit RemoteConnection(QObject *parent = nullptr) : QObject(parent) {}
    Q_DISABLE_COPY(RemoteConnection)

    /// The server, connecting first when not connected. Throws brisel::Exception on failure.
    virtual AppServerPtr appServer() = 0;
    virtual bool isConnected() const = 0;

signals:
    /// Sent after connecting and after disconnecting.
    void connectionChanged(bool connected);
};

} // namespace brisel
