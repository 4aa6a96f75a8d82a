#pragma once
// The audit components of a master form's detail datasets: one TBDatasetLog per dataset, made on demand
// with the list's owner and user. The list does not own them: their owner frees them, and an entry whose
// component or dataset is gone is skipped.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class TBDatasetLog;

namespace brisel {
class DataSet;
}

class TBDatasetLogList {
public:
    /// `AOwner` owns the audit components the list makes (the application object when it has none);
    /// `AUsua` is their user code.
    TBDatasetLogList(QObject *AOwner, const QString &AUsua);
    ~TBDatasetLogList();
    TBDatasetLogList(const TBDatasetLogList &) = delete;
    TBDatasetLogList &operator=(const TBDatasetLogList &) = delete;

    QObject *Owner() const { return FOwner.data(); }
    /// The user code given to every audit component the list makes or finds again.
    QString CodUsua() const { return FCodUsua; }

    int Count() const { return int(m_items.size()); }
    /// The audit component of an entry; nullptr when its owner has freed it. brisel::ListIndexError out of range.
    TBDatasetLog *Items(int index) const;
    /// The index of the dataset's entry. A dataset already watched gets its component enabled again with
    /// the list's user; otherwise a new enabled audit component with the list's user starts watching it.
    /// -1 (nothing made) for no dataset.
    int Add(brisel::DataSet *Dataset);
    /// The first entry whose component watches `Dataset`; -1 when none.
    int IndexOf(const brisel::DataSet *Dataset) const;
    bool Contains(const brisel::DataSet *Dataset) const { return IndexOf(Dataset) >= 0; }
    /// Takes the dataset's entry out of the list (the audit component stays with its owner); returns its
    /// former index or -1.
    int Remove(const brisel::DataSet *Dataset);
    /// Sets the user of every audit component in the list, and of those it makes from now on.
    void SetUsua(const QString &pStCodUsua);

private:
    QPointer<QObject> FOwner;
    QString FCodUsua;
    QList<QPointer<TBDatasetLog>> m_items;
};
