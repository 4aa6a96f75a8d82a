/*
 * Implements the two lists a form keeps. TBListComponents holds its components through QPointer
 * slots, so a component freed elsewhere reads back as null, and it frees only components without a
 * Qt parent, either when the list is destroyed or when a slot is overwritten.
 * TBDatasetToExportList owns its items through unique_ptr and finds them by dataset pointer; each
 * item watches its dataset and keeps the trimmed command text taken when it was registered. Both
 * lists report a bad index by throwing brisel::ListIndexError through one shared helper.
 */
#include "ancestors/framework/base/CliAncestroLists.h"

#include "platform/core/Exceptions.h"
#include "platform/data/ClientDataSet.h"

namespace {

[[noreturn]] void listIndexError(int index)
{
    throw brisel::ListIndexError(QStringLiteral("List index out of bounds (%1)").arg(index));
}

} // namespace

// ---- TBListComponents -----------------------------------------------------------------------------

TBListComponents::TBListComponents() = default;

TBListComponents::~TBListComponents()
{
    // The walk goes from last to first, and each slot is emptied before its component is freed. A
    // child freed along with a parent earlier in the walk already reads as null here and is
    // skipped.
    for (qsizetype i = m_items.size() - 1; i >= 0; --i) {
        QObject *component = m_items.at(i).data();
        m_items[i].clear();
        freeIfOwned(component);
    }
    m_items.clear();
}

void TBListComponents::freeIfOwned(QObject *component)
{
    // Whatever has an owner is the owner's to free (a form's translator, a menu's items).
    if (component && !component->parent())
        delete component;
}

void TBListComponents::checkIndex(int index) const
{
    if (index < 0 || index >= m_items.size())
        listIndexError(index);
}

int TBListComponents::Add()
{
    // The new QObject has no parent, so the list owns it and frees it.
    m_items.append(QPointer<QObject>(new QObject));
    return int(m_items.size() - 1);
}

QObject *TBListComponents::Items(int index) const
{
    checkIndex(index);
    return m_items.at(index).data();
}

void TBListComponents::setItems(int index, QObject *component)
{
    checkIndex(index);
    QObject *previous = m_items.at(index).data();
    m_items[index] = component;
    // The old component is freed only when it differs from the new one and no other slot still
    // holds it. For example, a component in slots 0 and 2 that is replaced in slot 0 survives,
    // because slot 2 keeps it.
    if (previous != component && !m_items.contains(previous))
        freeIfOwned(previous);
}

QObject *TBListComponents::ItemByName(const QString &aName) const
{
    const QString wanted = aName.trimmed();
    for (const QPointer<QObject> &item : m_items) {
        // Empty slots are skipped. A search for " Menu " matches a component named "menu".
        if (item && item->objectName().trimmed().compare(wanted, Qt::CaseInsensitive) == 0)
            return item.data();
    }
    return nullptr;
}

bool TBListComponents::ItemIs(const QString &aName, const QMetaObject &aClass) const
{
    const QObject *component = ItemByName(aName);
    return component && component->metaObject()->inherits(&aClass);
}

bool TBListComponents::ItemIs(int aIndex, const QMetaObject &aClass) const
{
    // Unlike Items, an index out of range answers false instead of throwing.
    if (aIndex < 0 || aIndex >= m_items.size())
        return false;
    const QObject *component = m_items.at(aIndex).data();
    return component && component->metaObject()->inherits(&aClass);
}

// ---- TBDatasetToExportItem ------------------------------------------------------------------------

brisel::ClientDataSet *TBDatasetToExportItem::DataSet() const
{
    return FDataSet.data();
}

void TBDatasetToExportItem::setDataSet(brisel::ClientDataSet *dataSet)
{
    FDataSet = dataSet;
    // The command text is read only here, so a later change to the dataset's text does not reach
    // SQLInicial.
    FSQLInicial = dataSet ? dataSet->commandText().trimmed() : QString();
}

// ---- TBDatasetToExportList ------------------------------------------------------------------------

TBDatasetToExportList::TBDatasetToExportList() = default;

TBDatasetToExportList::~TBDatasetToExportList()
{
    while (!m_items.empty())
        m_items.pop_back();
}

void TBDatasetToExportList::checkIndex(int index) const
{
    if (index < 0 || index >= int(m_items.size()))
        listIndexError(index);
}

TBDatasetToExportItem *TBDatasetToExportList::Items(int index) const
{
    checkIndex(index);
    return m_items[size_t(index)].get();
}

int TBDatasetToExportList::Add(brisel::ClientDataSet *aDataset, const QString &aTitulo,
                               TBDatasetToExportItem::BeforeExportEvent aOnBeforeExport)
{
    if (!aDataset)
        return -1;
    const int existing = IndexOf(aDataset);
    if (existing >= 0)
        return existing;
    auto item = std::make_unique<TBDatasetToExportItem>();
    item->setTitulo(aTitulo.trimmed());
    item->setDataSet(aDataset);
    item->setOnBeforeExport(std::move(aOnBeforeExport));
    m_items.push_back(std::move(item));
    return int(m_items.size()) - 1;
}

int TBDatasetToExportList::IndexOf(const brisel::ClientDataSet *aDataset) const
{
    if (!aDataset)
        return -1;
    for (size_t i = 0; i < m_items.size(); ++i) {
        // An entry whose dataset was freed holds null, so it never matches a dataset passed in.
        if (m_items[i]->DataSet() == aDataset)
            return int(i);
    }
    return -1;
}

void TBDatasetToExportList::Delete(int index)
{
    checkIndex(index);
    // Later entries move down by one, so any index a caller holds past this point now points one
    // entry further.
    m_items.erase(m_items.begin() + index);
}

QStringList TBDatasetToExportList::Titulos(const QStringList &aLeading) const
{
    QStringList result;
    for (const QString &text : aLeading) {
        // Blank leading texts are dropped but blank titles are kept. After the kept leading texts,
        // position k therefore still names entry k of the list.
        if (!text.trimmed().isEmpty())
            result.append(text.trimmed());
    }
    for (const auto &item : m_items)
        result.append(item->Titulo().trimmed());
    return result;
}
