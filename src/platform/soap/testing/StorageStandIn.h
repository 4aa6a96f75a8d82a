#pragma once
// A stand-in for the suite's storage and signature web service. Files live in memory by company,
// attachment group (its identifier and a number per company) and line. It answers every operation
// the storage client objects call: storing (an empty group identifier opens a new group), the group's
// list as the service's XML document, fetching and dropping by company, group number and line; the
// database-kept variants and the signature and configuration calls are answered simply (code 0 and the
// operation's name; the byte-array ones with no bytes). A hook sees every store and drop.
#include "platform/soap/testing/DocumentServiceStandIn.h"

#include <QMap>
#include <functional>

namespace brisel {

struct StoredAttachment {
    int company = 0;
    int group = 0;        ///< RAD_CONT
    QString guid;         ///< ADJ_GUID
    int line = 0;         ///< ADJ_CONT
    QString name;         ///< ADJ_NOMB
    int type = 0;         ///< TIP_DOCU
    QString program;
    QString table;
    QString key;
    QByteArray bytes;
};

struct StorageEvent {
    enum Kind { Stored, Dropped };
    Kind kind = Stored;
    StoredAttachment file; ///< the bytes only for a store
};

class StorageStandIn : public DocumentServiceStandIn {
    Q_OBJECT

public:
    static constexpr const char *kPath = "/MTOMServiceManager/SMTOMServiceManager.svc";

    explicit StorageStandIn(QObject *parent = nullptr);
    ~StorageStandIn() override;

    /// A group without files is listed with an empty description (code 0), as the service itself
    /// answers; off: an empty root element.
    void setEmptyListAsBlank(bool on) { m_blankEmptyList = on; }

    /// Called on every store and drop, after the stand-in changed its files.
    void setHook(std::function<void(const StorageEvent &)> hook) { m_hook = std::move(hook); }

    /// The files of a group, by line.
    QList<StoredAttachment> files(int company, const QString &guid) const;
    /// Number of a group (0 when unknown).
    int groupNumber(int company, const QString &guid) const;
    /// Every file held.
    int fileCount() const;
    void clear();

protected:
    StandInResponse handle(const DocumentCall &call) override;

private:
    struct Group {
        int number = 0;
        QString guid;
        int lastLine = 0;
        QMap<int, StoredAttachment> files;
    };
    Group *findGroup(int company, int number);
    StandInResponse store(const DocumentCall &call);
    StandInResponse list(const DocumentCall &call) const;
    StandInResponse fetch(const DocumentCall &call, int company, int group, int line);
    StandInResponse drop(const DocumentCall &call, bool all);
    StandInResponse echoWrapper(const DocumentCall &call) const;

    QMap<int, QMap<QString, Group>> m_groups; ///< company -> guid -> group
    QMap<int, int> m_lastGroup;               ///< company -> last group number
    std::function<void(const StorageEvent &)> m_hook;
    bool m_blankEmptyList = false;
};

} // namespace brisel
