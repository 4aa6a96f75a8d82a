#pragma once
// A provider over a local dataset: hands its records out as a packet and writes a delta back into
// it. A client dataset with no remote server finds a provider of its ProviderName among its owner's
// children and talks to it in-process.
#include "platform/appserver/AppServer.h"
#include "platform/data/DataSet.h"
#include "platform/data/DataSetEvent.h"

#include <QObject>
#include <QPointer>

namespace brisel {

class ClientDataSet;

class DataSetProvider : public QObject {
    Q_OBJECT
    Q_PROPERTY(brisel::DataSet *DataSet READ dataSet WRITE setDataSet)
public:
    explicit DataSetProvider(QObject *parent = nullptr);
    ~DataSetProvider() override;

    DataSet *dataSet() const { return m_dataSet; }
    void setDataSet(DataSet *ds) { m_dataSet = ds; }

    /// The dataset's records (opening it when closed). DatabaseError when there is no dataset.
    Packet getRecords();
    /// Applies a delta to the dataset, each change matched on the key fields (all fields when none is
    /// marked). Errors per change; when more than `maxErrors` (>= 0) fail, none of the later changes
    /// is tried and the changes already written are undone (over a direct connection, in the
    /// apply's own transaction): the result says `rolledBack`.
    ApplyResult applyUpdates(const Delta &delta, int maxErrors);

    /// An in-process server whose every provider name answers with this provider.
    AppServerPtr asAppServer();

    /// AfterUpdateRecord(Sender, SourceDS, DeltaDS, UpdateKind); DeltaDS is null here.
    EventSlot<QObject *, DataSet *, ClientDataSet *, UpdateKind> &afterUpdateRecord() { return m_afterUpdateRecord; }

private:
    QPointer<DataSet> m_dataSet;
    EventSlot<QObject *, DataSet *, ClientDataSet *, UpdateKind> m_afterUpdateRecord;
};

} // namespace brisel
