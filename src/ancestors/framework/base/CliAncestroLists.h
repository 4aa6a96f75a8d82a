#pragma once
// The lists an ancestor form keeps: its run-time components (TBListComponents) and the detail datasets
// its Excel export offers (TBDatasetToExportList of TBDatasetToExportItem). Each form has its own lists;
// what a list does not own it only watches, so two forms never free each other's objects.
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace brisel {
class ClientDataSet;
}

/// Components made at run time by an ancestor form (menu items, the run-time translator), found later
/// by name. A component with an owner (its Qt parent) belongs to that owner and is only watched here; a
/// component without one belongs to the list and is freed with it, or when its slot is given another
/// component. A component freed elsewhere leaves an empty slot.
class TBListComponents {
public:
    TBListComponents();
    /// Frees, from the last slot to the first, every component still present that the list owns.
    ~TBListComponents();
    TBListComponents(const TBListComponents &) = delete;
    TBListComponents &operator=(const TBListComponents &) = delete;

    int Count() const { return int(m_items.size()); }
    /// Appends a new plain component without owner (so the list's); returns its index.
    int Add();
    /// The component in a slot; nullptr when it has been freed. brisel::ListIndexError out of range.
    QObject *Items(int index) const;
    /// Stores a component in a slot; the list's component that was there is freed.
    /// brisel::ListIndexError out of range.
    void setItems(int index, QObject *component);
    /// The first component whose trimmed name equals the trimmed `aName`, ignoring case; nullptr when none.
    QObject *ItemByName(const QString &aName) const;
    /// Whether ItemByName finds a component of class `aClass` or a descendant.
    bool ItemIs(const QString &aName, const QMetaObject &aClass) const;
    /// Whether the slot exists, holds a component and that component is of `aClass` or a descendant.
    bool ItemIs(int aIndex, const QMetaObject &aClass) const;

private:
    void checkIndex(int index) const;
    static void freeIfOwned(QObject *component);

    QList<QPointer<QObject>> m_items;
};

/// One detail dataset offered by the Excel export of a master form. The dataset is watched, not owned.
class TBDatasetToExportItem {
public:
    /// Called by the export with the item just before this detail is exported.
    using BeforeExportEvent = std::function<void(TBDatasetToExportItem &Sender)>;

    QString Titulo() const { return FTitulo; }
    void setTitulo(const QString &titulo) { FTitulo = titulo; }
    /// nullptr once the dataset has been freed.
    brisel::ClientDataSet *DataSet() const;
    /// Stores the dataset and its trimmed command text as the text to restore before exporting.
    void setDataSet(brisel::ClientDataSet *dataSet);
    QString SQLInicial() const { return FSQLInicial; }
    const BeforeExportEvent &OnBeforeExport() const { return FOnBeforeExport; }
    void setOnBeforeExport(BeforeExportEvent handler) { FOnBeforeExport = std::move(handler); }

private:
    QString FTitulo;
    QString FSQLInicial;
    QPointer<brisel::ClientDataSet> FDataSet;
    BeforeExportEvent FOnBeforeExport;
};

/// The detail datasets of a master form's Excel export, one entry per dataset. Owns its items.
class TBDatasetToExportList {
public:
    TBDatasetToExportList();
    ~TBDatasetToExportList();
    TBDatasetToExportList(const TBDatasetToExportList &) = delete;
    TBDatasetToExportList &operator=(const TBDatasetToExportList &) = delete;

    int Count() const { return int(m_items.size()); }
    /// brisel::ListIndexError out of range.
    TBDatasetToExportItem *Items(int index) const;
    /// The index of the dataset's entry. A dataset already listed keeps its title and event; otherwise
    /// a new entry takes the trimmed title, the dataset and the event. -1 (nothing added) for no dataset.
    int Add(brisel::ClientDataSet *aDataset, const QString &aTitulo, TBDatasetToExportItem::BeforeExportEvent aOnBeforeExport = {});
    /// The index of the first entry for the dataset; -1 when none.
    int IndexOf(const brisel::ClientDataSet *aDataset) const;
    /// Removes an entry and frees it. brisel::ListIndexError out of range.
    void Delete(int index);
    /// The export's choice list: the leading texts that are not blank (trimmed), then every entry's
    /// trimmed title in list order, blank titles included.
    QStringList Titulos(const QStringList &aLeading) const;

private:
    void checkIndex(int index) const;

    std::vector<std::unique_ptr<TBDatasetToExportItem>> m_items;
};
