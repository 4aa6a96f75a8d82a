/*
 * Keeps one audit component per dataset, found by a linear search over guarded pointers. Add
 * reuses the entry already watching a dataset or makes a new component owned by the list's owner,
 * and SetUsua pushes a new user code to every live entry. An entry whose component its owner has
 * freed reads as null and is skipped.
 */
#include "ancestors/framework/base/BDatasetLogList.h"

#include "components/data/BDatasetLog.h"
#include "platform/core/Exceptions.h"
#include "platform/data/DataSet.h"

#include <QCoreApplication>

TBDatasetLogList::TBDatasetLogList(QObject *AOwner, const QString &AUsua) : FOwner(AOwner), FCodUsua(AUsua) {}

TBDatasetLogList::~TBDatasetLogList() = default;

TBDatasetLog *TBDatasetLogList::Items(int index) const
{
    // Bounds are checked against every entry, freed or not, so an index below Count() can still
    // yield nullptr.
    if (index < 0 || index >= m_items.size())
        throw brisel::ListIndexError(QStringLiteral("List index out of bounds (%1)").arg(index));
    return m_items.at(index).data();
}

int TBDatasetLogList::Add(brisel::DataSet *Dataset)
{
    if (!Dataset)
        return -1;
    const int existing = IndexOf(Dataset);
    if (existing >= 0) {
        TBDatasetLog *log = m_items.at(existing);
        log->setUsuario(FCodUsua);
        log->setEnabled(true);
        return existing;
    }
    // The owner may have been freed since construction; the application object then takes the new
    // component.
    if (!FOwner)
        FOwner = QCoreApplication::instance();
    auto *log = new TBDatasetLog(FOwner.data());
    log->setUsuario(FCodUsua);
    log->setEnabled(true);
    log->SetDataSet(Dataset);
    m_items.append(log);
    return int(m_items.size() - 1);
}

int TBDatasetLogList::IndexOf(const brisel::DataSet *Dataset) const
{
    if (!Dataset)
        return -1;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        const TBDatasetLog *log = m_items.at(i).data();
        if (log && log->DataSet() == Dataset)
            return int(i);
    }
    return -1;
}

int TBDatasetLogList::Remove(const brisel::DataSet *Dataset)
{
    const int index = IndexOf(Dataset);
    // Only the list entry goes; the component is not deleted here.
    if (index >= 0)
        m_items.removeAt(index);
    return index;
}

void TBDatasetLogList::SetUsua(const QString &pStCodUsua)
{
    // Entries added later must not fall back to the user the list was made with.
    FCodUsua = pStCodUsua;
    for (const QPointer<TBDatasetLog> &log : m_items) {
        if (log)
            log->setUsuario(pStCodUsua);
    }
}
