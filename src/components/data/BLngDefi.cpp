/*
 * Translates the texts of the components a form or data module owns, using a JSON document with
 * the sections "texto", "campo" and "etiqueta", each holding "traducciones" pairs of "original"
 * and "traducido". Small access objects read and write captions, hints, list items and field
 * labels through Qt properties or Qt widget classes, looking up their target again at each use.
 * Every write goes through the process-wide Ledger, which keeps the designed text it replaced. A
 * later translation therefore starts from the design, and an empty document puts the design back.
 */
#include "components/data/BLngDefi.h"

#include "platform/core/Exceptions.h"
#include "platform/data/DataSet.h"
#include "platform/data/DataSetProvider.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"
#include "platform/data/StringList.h"

#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QListWidget>
#include <QMap>
#include <QMenu>
#include <QMetaProperty>
#include <QStackedWidget>
#include <QTabWidget>
#include <optional>

namespace {

// ---------------------------------------------------------------------------------------------------
// Reaching texts through properties

struct TextAccess {
    std::function<QString()> get;
    std::function<void(const QString &)> set;
    // An access is usable when it has a getter; default-constructed ones test false and are
    // skipped.
    explicit operator bool() const { return bool(get); }
};

QMetaProperty findProperty(const QObject *o, const char *name)
{
    const int i = o->metaObject()->indexOfProperty(name);
    // A missing property gives an invalid QMetaProperty, which every check below rejects.
    return i >= 0 ? o->metaObject()->property(i) : QMetaProperty();
}

bool isStringProperty(const QMetaProperty &p)
{
    // Only readable and writable QString properties count, so a read-only caption is left alone.
    return p.isValid() && p.isReadable() && p.isWritable() && p.metaType().id() == QMetaType::QString;
}

bool isObjectProperty(const QMetaProperty &p)
{
    // Pointer-to-QObject properties, such as a linked list object or dataset.
    return p.isValid() && p.isReadable() && (p.metaType().flags() & QMetaType::PointerToQObject);
}

TextAccess propertyAccess(QObject *o, const char *name)
{
    // Through the QPointer, an access can outlive its object: once the object is destroyed, the
    // getter reads empty and the setter does nothing.
    QPointer<QObject> p(o);
    const QByteArray prop(name);
    return {[p, prop] { return p ? p->property(prop.constData()).toString() : QString(); },
            [p, prop](const QString &t) {
                if (p)
                    p->setProperty(prop.constData(), t);
            }};
}

// A page of a tab widget shows its caption on the tab.
QTabWidget *tabWidgetOf(const QWidget *page)
{
    // A page sits in a QTabWidget's inner QStackedWidget, so its grandparent is the tab widget;
    // indexOf confirms that the page is one of its tabs.
    if (!page || !qobject_cast<QStackedWidget *>(page->parentWidget()))
        return nullptr;
    auto *tabs = qobject_cast<QTabWidget *>(page->parentWidget()->parentWidget());
    return tabs && tabs->indexOf(const_cast<QWidget *>(page)) >= 0 ? tabs : nullptr;
}

TextAccess tabPageAccess(QWidget *page)
{
    QPointer<QWidget> p(page);
    return {[p] {
                QTabWidget *t = tabWidgetOf(p);
                // The tab index is looked up at each use, so a moved tab still maps to its page.
                return t ? t->tabText(t->indexOf(p)) : QString();
            },
            [p](const QString &text) {
                if (QTabWidget *t = tabWidgetOf(p))
                    t->setTabText(t->indexOf(p), text);
            }};
}

// The text a component shows as its caption: our components' "Caption", else the Qt property that
// plays that part.
TextAccess captionAccess(QObject *c)
{
    // Order matters: a widget with its own Caption property, such as TxpCheckBox, which is also a
    // QAbstractButton, goes through Caption rather than text.
    if (isStringProperty(findProperty(c, "Caption")))
        return propertyAccess(c, "Caption");
    if (qobject_cast<QLabel *>(c) || qobject_cast<QAbstractButton *>(c) || qobject_cast<QAction *>(c))
        return propertyAccess(c, "text");
    if (qobject_cast<QGroupBox *>(c) || qobject_cast<QMenu *>(c))
        return propertyAccess(c, "title");
    if (auto *w = qobject_cast<QWidget *>(c)) {
        // A top-level widget shows its window title and a tab page its tab text; any other widget
        // has no caption.
        if (w->isWindow())
            return propertyAccess(c, "windowTitle");
        if (tabWidgetOf(w))
            return tabPageAccess(w);
    }
    return {};
}

// An action shows its text as tool tip when it has none of its own; that is not a hint.
QString strippedActionText(QString s)
{
    // Removes "..." and each "&"; after a removal the loop steps past the next character, so
    // "A&&B" becomes "A&B" and "&Open..." becomes "Open".
    s.remove(QStringLiteral("..."));
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s.at(i) == u'&')
            s.remove(i, 1);
    }
    return s.trimmed();
}

TextAccess hintAccess(QObject *c)
{
    if (isStringProperty(findProperty(c, "Hint")))
        return propertyAccess(c, "Hint");
    // Every other widget uses its tool tip.
    if (qobject_cast<QWidget *>(c))
        return propertyAccess(c, "toolTip");
    if (auto *a = qobject_cast<QAction *>(c)) {
        QPointer<QAction> p(a);
        return {[p]() -> QString {
                    if (!p)
                        return {};
                    const QString tip = p->toolTip();
                    // An action with no tool tip of its own reports its stripped text as one; that
                    // value reads as empty, so the lookup skips it.
                    return tip == strippedActionText(p->text()) ? QString(QLatin1String("")) : tip;
                },
                [p](const QString &t) {
                    if (p)
                        p->setToolTip(t);
                }};
    }
    return {};
}

// An item list of a component: "Items" (or "Titulos") of our components, or the items of Qt's lists.
struct ListAccess {
    std::function<int()> count;
    std::function<QString(int)> at;
    std::function<void(int, const QString &)> set;
};

std::optional<ListAccess> stringListProperty(QObject *c, const char *name)
{
    const QMetaProperty prop = findProperty(c, name);
    if (!prop.isValid() || !prop.isReadable())
        return std::nullopt;
    QPointer<QObject> p(c);
    const QByteArray n(name);
    // A writable QStringList is read whole, changed at one index and written back; an index at or
    // past its size is ignored.
    if (prop.metaType().id() == QMetaType::QStringList && prop.isWritable()) {
        return ListAccess{[p, n] { return p ? int(p->property(n.constData()).toStringList().size()) : 0; },
                          [p, n](int i) { return p ? p->property(n.constData()).toStringList().value(i) : QString(); },
                          [p, n](int i, const QString &t) {
                              if (!p)
                                  return;
                              QStringList l = p->property(n.constData()).toStringList();
                              if (i < l.size()) {
                                  l[i] = t;
                                  p->setProperty(n.constData(), l);
                              }
                          }};
    }
    if (isObjectProperty(prop)) {
        // The list object is fetched through the property at each call, so the property may point
        // somewhere else later.
        auto list = [p, n]() -> brisel::StringList * {
            return p ? qobject_cast<brisel::StringList *>(p->property(n.constData()).value<QObject *>()) : nullptr;
        };
        // A null list object at this moment means no access at all.
        if (!list())
            return std::nullopt;
        return ListAccess{[list] { auto *l = list(); return l ? l->count() : 0; },
                          [list](int i) { auto *l = list(); return l && i < l->count() ? l->at(i) : QString(); },
                          [list](int i, const QString &t) {
                              auto *l = list();
                              if (l && i < l->count())
                                  l->set(i, t);
                          }};
    }
    return std::nullopt;
}

std::optional<ListAccess> listAccess(QObject *c)
{
    // Items wins over Qt's own lists; Titulos is tried last.
    if (auto items = stringListProperty(c, "Items"))
        return items;
    if (qobject_cast<QComboBox *>(c)) {
        QPointer<QComboBox> p(qobject_cast<QComboBox *>(c));
        return ListAccess{[p] { return p ? p->count() : 0; },
                          [p](int i) { return p ? p->itemText(i) : QString(); },
                          [p](int i, const QString &t) {
                              if (p && i < p->count())
                                  p->setItemText(i, t);
                          }};
    }
    if (qobject_cast<QListWidget *>(c)) {
        QPointer<QListWidget> p(qobject_cast<QListWidget *>(c));
        return ListAccess{[p] { return p ? p->count() : 0; },
                          [p](int i) { return p && p->item(i) ? p->item(i)->text() : QString(); },
                          [p](int i, const QString &t) {
                              if (p && p->item(i))
                                  p->item(i)->setText(t);
                          }};
    }
    return stringListProperty(c, "Titulos");
}

// The selected index of a list: our components' "ItemIndex", or Qt's current index.
struct IndexAccess {
    std::function<int()> get;
    std::function<void(int)> set;
};

std::optional<IndexAccess> itemIndexAccess(QObject *c)
{
    QPointer<QObject> p(c);
    const QMetaProperty prop = findProperty(c, "ItemIndex");
    // Our components' ItemIndex wins; combo boxes use currentIndex, list widgets currentRow, and
    // any other component has no selection.
    if (prop.isValid() && prop.isReadable() && prop.isWritable()) {
        return IndexAccess{[p] { return p ? p->property("ItemIndex").toInt() : -1; },
                           [p](int i) {
                               if (p)
                                   p->setProperty("ItemIndex", i);
                           }};
    }
    if (qobject_cast<QComboBox *>(c))
        return IndexAccess{[p] { return p ? p->property("currentIndex").toInt() : -1; },
                           [p](int i) {
                               if (p)
                                   p->setProperty("currentIndex", i);
                           }};
    if (qobject_cast<QListWidget *>(c))
        return IndexAccess{[p] { return p ? p->property("currentRow").toInt() : -1; },
                           [p](int i) {
                               if (p)
                                   p->setProperty("currentRow", i);
                           }};
    return std::nullopt;
}

// One item of a list, reached afresh at each use; writing it keeps the list's selected index.
TextAccess listItemAccess(QObject *c, int index)
{
    QPointer<QObject> p(c);
    return {[p, index]() -> QString {
                if (!p)
                    return {};
                // The list is looked up again at each use, so an index at or past the current
                // count reads empty.
                const auto list = listAccess(p);
                return list && index < list->count() ? list->at(index) : QString();
            },
            [p, index](const QString &t) {
                if (!p)
                    return;
                const auto list = listAccess(p);
                if (!list)
                    return;
                // Replacing an item can move the selection, so the index is read first and written
                // back if it changed.
                const auto selected = itemIndexAccess(p);
                const int before = selected ? selected->get() : -1;
                list->set(index, t);
                if (selected && selected->get() != before)
                    selected->set(before);
            }};
}

// The display label of a field, found by name at each use (dynamic fields are made again at open).
TextAccess fieldLabelAccess(brisel::DataSet *ds, const QString &fieldName)
{
    QPointer<brisel::DataSet> p(ds);
    return {[p, fieldName]() -> QString {
                // A missing field reads empty and ignores writes.
                brisel::Field *f = p ? p->findField(fieldName) : nullptr;
                return f ? f->displayLabel() : QString();
            },
            [p, fieldName](const QString &t) {
                if (brisel::Field *f = p ? p->findField(fieldName) : nullptr)
                    f->setDisplayLabel(t);
            }};
}

// The dataset whose fields a component shows: its "DataSet", else the dataset of its "DataSource".
brisel::DataSet *dataSetOf(QObject *c)
{
    // Only the exact DataSetProvider class is excluded, since meta-objects are compared; its
    // subclasses are not.
    if (c->metaObject() == &brisel::DataSetProvider::staticMetaObject)
        return nullptr;
    // DataSet wins over DataSource.
    const QMetaProperty ds = findProperty(c, "DataSet");
    if (isObjectProperty(ds))
        return qobject_cast<brisel::DataSet *>(ds.read(c).value<QObject *>());
    const QMetaProperty src = findProperty(c, "DataSource");
    if (isObjectProperty(src)) {
        if (auto *source = qobject_cast<brisel::DataSource *>(src.read(c).value<QObject *>()))
            return source->dataSet();
    }
    return nullptr;
}

// The components an owner holds, in order: its children, and within widgets their children, but not
// what other windows (forms, dialogs) hold. Menus and action groups are walked into.
void collectComponents(QObject *parent, QList<QObject *> &out)
{
    const QObjectList children = parent->children();
    for (QObject *child : children) {
        // Each child is listed before its own children, so the order is depth-first.
        out.append(child);
        bool descend = false;
        // A window's children belong to it and are skipped, except a popup menu, which is a window
        // too; action groups are walked into for their actions.
        if (auto *w = qobject_cast<QWidget *>(child))
            descend = !w->isWindow() || qobject_cast<QMenu *>(w);
        else if (qobject_cast<QActionGroup *>(child))
            descend = true;
        if (descend)
            collectComponents(child, out);
    }
}

QList<QObject *> ownedComponents(QObject *owner)
{
    QList<QObject *> out;
    collectComponents(owner, out);
    return out;
}

// ---------------------------------------------------------------------------------------------------
// The texts translators wrote, with the designed text each replaced. Shared by all translators so
// that a text one of them rewrote after another still leads back to the design.

class Ledger {
public:
    static Ledger &instance()
    {
        // A function-local static: one ledger for the whole process, shared by every TBLngDefi.
        static Ledger ledger;
        return ledger;
    }

    void write(const TBLngDefi *writer, QObject *target, const QString &slot, const TextAccess &access,
               const QString &text)
    {
        Bucket &b = bucketOf(target);
        const QString current = access.get();
        auto it = b.entries.find(slot);
        // The designed text carries over only while the slot still shows what was written last.
        // With design "Save", A writes "Guardar" and B then writes "Enregistrer": the entry still
        // keeps "Save". Had the program changed the text to "Store" in between, "Store" would
        // become the design.
        const QString designed = (it != b.entries.end() && current == it->written) ? it->designed : current;
        access.set(text);
        // insert replaces the slot's entry, so the last writer owns it.
        b.entries.insert(slot, Entry{designed, text, writer, access});
    }

    /// Puts back the designed texts `writer` replaced where they still show what it wrote, and
    /// forgets its entries (a text changed since belongs to the program).
    void restore(const TBLngDefi *writer)
    {
        for (auto b = m_buckets.begin(); b != m_buckets.end();) {
            // Buckets of destroyed objects are dropped without touching any text.
            if (!b->guard) {
                b = m_buckets.erase(b);
                continue;
            }
            for (auto e = b->entries.begin(); e != b->entries.end();) {
                if (e->writer != writer) {
                    ++e;
                    continue;
                }
                // A text the program changed since is left as it stands; the entry is removed
                // either way.
                if (e->access.get() == e->written)
                    e->access.set(e->designed);
                e = b->entries.erase(e);
            }
            b = b->entries.isEmpty() ? m_buckets.erase(b) : std::next(b);
        }
    }

    /// The text a translation starts from: the designed text when `current` is what a translator wrote
    /// there, so that no translator runs over another's (or its own) translation.
    QString source(QObject *target, const QString &slot, const QString &current) const
    {
        // An unknown or destroyed target has no record, so the current text is the source.
        const auto b = m_buckets.constFind(target);
        if (b == m_buckets.constEnd() || !b->guard)
            return current;
        const auto e = b->entries.constFind(slot);
        return e != b->entries.constEnd() && e->written == current ? e->designed : current;
    }

    void forget(const TBLngDefi *writer)
    {
        for (auto b = m_buckets.begin(); b != m_buckets.end();) {
            // Drops the writer's entries without restoring their texts; buckets left empty or
            // belonging to destroyed objects go too.
            for (auto e = b->entries.begin(); e != b->entries.end();)
                e = e->writer == writer ? b->entries.erase(e) : std::next(e);
            b = (b->entries.isEmpty() || !b->guard) ? m_buckets.erase(b) : std::next(b);
        }
    }

private:
    struct Entry {
        QString designed;
        QString written;
        // Compared by address only, never dereferenced.
        const TBLngDefi *writer;
        // Kept so that restore can read and write the slot later.
        TextAccess access;
    };
    struct Bucket {
        QPointer<QObject> guard; ///< null once the object is gone (its address may be reused)
        QHash<QString, Entry> entries;
    };

    Bucket &bucketOf(QObject *target)
    {
        // operator[] creates the bucket on first use; a null guard means a new bucket or a dead
        // object's bucket, whose entries would belong to whatever now sits at that address.
        Bucket &b = m_buckets[target];
        if (!b.guard) {
            b.entries.clear();
            b.guard = target;
        }
        return b;
    }

    // Keyed by address; each bucket's guard tells whether that address still holds the object.
    QHash<const QObject *, Bucket> m_buckets;
};

QMap<int, TBLngDefi::TextSource> &textSources()
{
    // Text sources by handle; because handles only grow, the QMap keeps them in registration
    // order.
    static QMap<int, TBLngDefi::TextSource> sources;
    return sources;
}

// Ledger slot names; list items and field labels build theirs as Items[i] and Field:<NAME>.
const QString kCaption = QStringLiteral("Caption");
const QString kHint = QStringLiteral("Hint");

} // namespace

// -------------------------------------------------------------------------------------------------------
// TBLanguage

QString TBLanguage::ToJson() const
{
    // Compact JSON with the single member TRA_DUCC: a translation "Guardar" gives
    // {"TRA_DUCC":"Guardar"}.
    return QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("TRA_DUCC"), TRA_DUCC}}).toJson(QJsonDocument::Compact));
}

// -------------------------------------------------------------------------------------------------------
// Collections

TBLngCollectionItem::TBLngCollectionItem(TBLngOwnedCollection *collection)
    : QObject(collection)
{
}

TBLngCollectionItem::~TBLngCollectionItem()
{
    // Leaving the collection's list on destruction is what Delete and Clear rely on.
    if (auto *c = Collection())
        c->m_items.removeOne(this);
}

TBLngOwnedCollection *TBLngCollectionItem::Collection() const
{
    // The collection is the parent, so an item without one reports Index -1.
    return qobject_cast<TBLngOwnedCollection *>(parent());
}

int TBLngCollectionItem::Index() const
{
    auto *c = Collection();
    return c ? int(c->m_items.indexOf(const_cast<TBLngCollectionItem *>(this))) : -1;
}

QString TBLngCollectionItem::GetDisplayName() const
{
    // The base display name is the item's class name.
    return QString::fromLatin1(metaObject()->className());
}

void TBLngCollectionItem::Assign(const QObject *source)
{
    // The base item accepts no source: it always throws, naming the source's class (or nil) and
    // its own.
    throw brisel::ConvertError(QStringLiteral("Cannot assign a %1 to a %2")
                                   .arg(source ? QString::fromLatin1(source->metaObject()->className()) : QStringLiteral("nil"),
                                        QString::fromLatin1(metaObject()->className())));
}

TBLngOwnedCollection::TBLngOwnedCollection(QObject *owner)
    : QObject(owner)
    , m_owner(owner)
{
}

TBLngOwnedCollection::~TBLngOwnedCollection()
{
    // Items are deleted one by one so each leaves m_items through its own destructor.
    Clear();
}

int TBLngOwnedCollection::CountActivos() const
{
    int n = 0;
    for (const TBLngCollectionItem *item : m_items) {
        if (item->Activo())
            ++n;
    }
    return n;
}

void TBLngOwnedCollection::Delete(int index)
{
    // Out-of-range indices throw ListIndexError before the list is touched.
    if (index < 0 || index >= m_items.size())
        throw brisel::ListIndexError(QStringLiteral("List index out of bounds (%1)").arg(index));
    delete m_items.at(index); // the item takes itself out of the list
}

void TBLngOwnedCollection::Clear()
{
    // Ends because each deleted item removes itself from m_items.
    while (!m_items.isEmpty())
        delete m_items.last();
}

TBLngCollectionItem *TBLngOwnedCollection::AddItem()
{
    // CreateItem gives the item its parent; the item joins m_items only here.
    TBLngCollectionItem *item = CreateItem();
    m_items.append(item);
    return item;
}

TBLngCollectionItem *TBLngOwnedCollection::InsertItem(int index)
{
    TBLngCollectionItem *item = CreateItem();
    // The position is clamped: with 3 items, 10 appends at 3 and -2 inserts at 0.
    m_items.insert(qBound(0, index, int(m_items.size())), item);
    return item;
}

TBLngCollectionItem *TBLngOwnedCollection::ItemAt(int index) const
{
    if (index < 0 || index >= m_items.size())
        throw brisel::ListIndexError(QStringLiteral("List index out of bounds (%1)").arg(index));
    return m_items.at(index);
}

TBLngGdControlItem::TBLngGdControlItem(TBLngOwnedCollection *collection)
    : TBLngCollectionItem(collection)
{
}

TBLngGdControlItem::~TBLngGdControlItem() = default;

QWidget *TBLngGdControlItem::Control() const
{
    return FControl;
}

void TBLngGdControlItem::setControl(QWidget *control)
{
    FControl = control;
    if (!control)
        return;
    // A blank label takes the control's object name; a label already set is kept.
    if (FEtiqueta.trimmed().isEmpty())
        FEtiqueta = control->objectName();
    FOwner = control->parent();
}

QObject *TBLngGdControlItem::Owner() const
{
    // Re-read from the control's parent while a control is set, so a control moved to another
    // parent reports its new one.
    if (FControl)
        FOwner = FControl->parent();
    return FOwner;
}

QString TBLngGdControlItem::GetDisplayName() const
{
    // With no control this gives "Control 2" for index 2; with a blank label, the object name;
    // otherwise "Label (objectName)".
    if (!FControl)
        return QStringLiteral("Control %1").arg(Index());
    if (FEtiqueta.trimmed().isEmpty())
        return FControl->objectName();
    return QStringLiteral("%1 (%2)").arg(FEtiqueta, FControl->objectName());
}

void TBLngGdControlItem::Assign(const QObject *source)
{
    // Only the control is copied from another item; any other source goes to the base, which
    // throws.
    if (auto *other = qobject_cast<const TBLngGdControlItem *>(source)) {
        setControl(other->Control());
        return;
    }
    TBLngCollectionItem::Assign(source);
}

TBLngGdControlList::TBLngGdControlList(QObject *AOwner)
    : TBLngOwnedCollection(AOwner)
{
}

TBLngGdControlList::~TBLngGdControlList() = default;

TBLngGdControlItem *TBLngGdControlList::Add()
{
    // These casts hold because CreateItem makes only TBLngGdControlItem.
    return static_cast<TBLngGdControlItem *>(AddItem());
}

TBLngGdControlItem *TBLngGdControlList::Insert(int Index)
{
    return static_cast<TBLngGdControlItem *>(InsertItem(Index));
}

TBLngGdControlItem *TBLngGdControlList::Items(int Index) const
{
    return static_cast<TBLngGdControlItem *>(ItemAt(Index));
}

void TBLngGdControlList::setItems(int Index, const TBLngGdControlItem *value)
{
    // Assigns onto the existing item, which copies only its control; ItemAt throws for a bad
    // index.
    Items(Index)->Assign(value);
}

TBLngCollectionItem *TBLngGdControlList::CreateItem()
{
    return new TBLngGdControlItem(this);
}

// -------------------------------------------------------------------------------------------------------
// TBLngDefi

TBLngDefi::TBLngDefi(QObject *AOwner)
    : QObject(AOwner)
    , FControles(new TBLngGdControlList(this))
{
}

TBLngDefi::~TBLngDefi()
{
    // The texts this translator wrote stay on screen; the ledger just forgets they were its own.
    Ledger::instance().forget(this);
}

void TBLngDefi::setControles(TBLngGdControlList *value)
{
    // A null list or this object's own list changes nothing; otherwise the list is cleared and
    // each item's label, control, strings and active flag are copied.
    if (!value || value == FControles)
        return;
    FControles->Clear();
    for (int i = 0; i < value->Count(); ++i) {
        const TBLngGdControlItem *src = value->Items(i);
        TBLngGdControlItem *dst = FControles->Add();
        dst->setEtiqueta(src->Etiqueta());
        // The label is set before the control so that setControl keeps it instead of filling in
        // the object name.
        dst->setControl(src->Control());
        dst->setStrings(src->Strings());
        dst->setActivo(src->Activo());
    }
}

void TBLngDefi::Translate(QWidget *aForm)
{
    InternalTranslate(aForm);
}

void TBLngDefi::Translate(QObject *aDataModule)
{
    InternalTranslate(aDataModule);
}

int TBLngDefi::RegisterTextSource(TextSource source)
{
    // Handles start at 1 and only grow, so a removed handle is not given out again.
    static int next = 0;
    textSources().insert(++next, std::move(source));
    return next;
}

void TBLngDefi::RemoveTextSource(int handle)
{
    textSources().remove(handle);
}

void TBLngDefi::InternalTranslate(QObject *owner)
{
    if (!owner)
        return;
    // An empty document restores the design only if dictionaries had been read; before that,
    // nothing was written.
    if (FStJsonText.trimmed().isEmpty()) {
        // No document (a language without one): the designed texts come back.
        if (FBoDiccionarios) {
            Ledger::instance().restore(this);
            FJsOLanguage = QJsonObject();
            FDcTextoPlano.clear();
            FDcCampos.clear();
            FDcEtiquetas.clear();
            FBoDiccionarios = false;
            m_readText.clear();
        }
        return;
    }
    // The document is parsed again only when its text changed since the last read.
    if (!FBoDiccionarios || FStJsonText != m_readText)
        ReadDocument();
    // The order is fixed: plain texts, then fields, then labels; a later mode can overwrite a slot
    // an earlier one wrote.
    if (!FDcTextoPlano.isEmpty())
        Traduccion(owner, FDcTextoPlano, QStringLiteral("T"));
    if (!FDcCampos.isEmpty())
        Traduccion(owner, FDcCampos, QStringLiteral("C"));
    if (!FDcEtiquetas.isEmpty())
        Traduccion(owner, FDcEtiquetas, QStringLiteral("E"));
}

void TBLngDefi::ReadDocument()
{
    // Recorded before parsing, so an unreadable text is not parsed again on each Translate.
    m_readText = FStJsonText;
    QString text = FStJsonText.trimmed();
    // A leading byte order mark would make the JSON parse fail, so it is removed.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (!doc.isObject()) {
        // A document that does not read changes nothing; the first one leaves the dictionaries empty.
        FBoDiccionarios = true;
        return;
    }
    // Before the dictionaries are replaced, the texts from the previous document go back to their
    // design.
    if (FBoDiccionarios)
        Ledger::instance().restore(this);
    FJsOLanguage = doc.object();
    FDcTextoPlano.clear();
    FDcCampos.clear();
    FDcEtiquetas.clear();
    LlenarDiccionarios(FDcTextoPlano, QStringLiteral("texto"));
    LlenarDiccionarios(FDcEtiquetas, QStringLiteral("etiqueta"));
    LlenarDiccionarios(FDcCampos, QStringLiteral("campo"));
    FBoDiccionarios = true;
}

void TBLngDefi::LlenarDiccionarios(QHash<QString, TBLanguage> &dictionary, const QString &section)
{
    // A missing section, or one without a traducciones array, leaves that dictionary empty.
    const QJsonValue s = FJsOLanguage.value(section);
    if (!s.isObject())
        return;
    const QJsonValue pairs = s.toObject().value(QStringLiteral("traducciones"));
    if (!pairs.isArray())
        return;
    // Scalars read as their text; anything else (missing, null, nested) as empty text.
    auto text = [](const QJsonValue &v) {
        return v.isString() || v.isDouble() || v.isBool() ? v.toVariant().toString() : QString(QLatin1String(""));
    };
    const QJsonArray array = pairs.toArray();
    for (const QJsonValue &item : array) {
        const QJsonObject pair = item.toObject();
        TBLanguage value;
        // Keys are trimmed and uppercased, and lookup uppercases too, so case and outer spaces do
        // not matter; a later pair with the same key replaces an earlier one. {"original":" Save
        // ","traducido":"Guardar"} gives key SAVE.
        value.TRA_DUCC = text(pair.value(QStringLiteral("traducido"))).trimmed();
        dictionary.insert(text(pair.value(QStringLiteral("original"))).trimmed().toUpper(), value);
    }
}

void TBLngDefi::Traduccion(QObject *owner, const QHash<QString, TBLanguage> &dictionary, const QString &mode)
{
    const bool modeT = mode == u"T";
    const bool modeC = mode == u"C";
    const bool modeE = mode == u"E";
    Ledger &ledger = Ledger::instance();
    auto lookup = [&dictionary](const QString &key) -> const TBLanguage * {
        // An empty key never matches, so empty captions and spent label keys translate nothing.
        if (key.isEmpty())
            return nullptr;
        const auto it = dictionary.constFind(key.toUpper());
        return it == dictionary.constEnd() ? nullptr : &*it;
    };

    // The list is taken once; the field-label pass also scans it for QLabel buddies.
    const QList<QObject *> components = ownedComponents(owner);
    for (QObject *component : components) {
        // 1. The label entry of Controles (mode E).
        QString labelKey;
        QStringList itemKeys;
        bool hasItemKeys = false;
        if (modeE) {
            bool bound = false;
            // Only components bound by an active Controles item take part in mode E; if several
            // items bind one component, the last one's label wins.
            for (int i = 0; i < FControles->Count(); ++i) {
                const TBLngGdControlItem *item = FControles->Items(i);
                if (!item->Activo() || !item->Control() || item->Control() != component)
                    continue;
                bound = true;
                labelKey = item->Etiqueta().trimmed();
                // Item keys count only when the strings are not all blank.
                if (!item->Strings().join(QLatin1Char('\n')).trimmed().isEmpty()) {
                    itemKeys = item->Strings();
                    hasItemKeys = true;
                }
            }
            if (!bound)
                continue;
        }

        // 2. Caption.
        if (modeT || modeE) {
            if (const TextAccess caption = captionAccess(component)) {
                // Mode T keys on the designed text from the ledger, so translating again, or after
                // another language, still finds the entry; mode E keys on the label.
                const QString key = modeT ? ledger.source(component, kCaption, caption.get()).trimmed() : labelKey;
                if (const TBLanguage *tr = lookup(key)) {
                    ledger.write(this, component, kCaption, caption, tr->TRA_DUCC);
                    // In mode E the label key is spent on the caption, so the hint gets the
                    // translation only when the caption had none.
                    if (modeE)
                        labelKey.clear();
                }
            }
        }

        // 3. Hint.
        if (modeT || modeE) {
            if (const TextAccess hint = hintAccess(component)) {
                const QString key = modeT ? ledger.source(component, kHint, hint.get()).trimmed() : labelKey;
                if (const TBLanguage *tr = lookup(key))
                    ledger.write(this, component, kHint, hint, tr->TRA_DUCC);
            }
        }

        // 4. Item lists, keeping the selected index; failures here do not stop the translation.
        if (modeT || (modeE && hasItemKeys)) {
            try {
                if (const auto list = listAccess(component)) {
                    // Mode E translates as many items as there are keys or items, whichever is
                    // fewer.
                    const int count = modeT ? list->count() : int(qMin(itemKeys.size(), qsizetype(list->count())));
                    for (int i = 0; i < count && i < list->count(); ++i) {
                        const QString slot = QStringLiteral("Items[%1]").arg(i);
                        const QString key = (modeT ? ledger.source(component, slot, list->at(i)) : itemKeys.at(i)).trimmed();
                        if (const TBLanguage *tr = lookup(key))
                            ledger.write(this, component, slot, listItemAccess(component, i), tr->TRA_DUCC);
                    }
                }
            } catch (...) {
            }
        }

        // 5. Texts other libraries expose (report memos).
        if (modeT) {
            for (const TextSource &source : std::as_const(textSources())) {
                const QList<TextSlot> entries = source(component);
                for (const TextSlot &slot : entries) {
                    // Slots missing a target, reader or writer are skipped.
                    if (!slot.target || !slot.read || !slot.write)
                        continue;
                    if (const TBLanguage *tr = lookup(ledger.source(slot.target, slot.id, slot.read()).trimmed()))
                        ledger.write(this, slot.target, slot.id, TextAccess{slot.read, slot.write}, tr->TRA_DUCC);
                }
            }
        }

        // 6. Field labels, and in mode C the labels that stand for the fields' controls.
        if (modeT || modeC) {
            brisel::DataSet *ds = dataSetOf(component);
            // A component with no dataset ends its pass here; this is the last step.
            if (!ds)
                continue;
            const QList<brisel::Field *> fields = ds->fields();
            for (brisel::Field *field : fields) {
                const QString name = field->fieldName();
                const QString slot = QStringLiteral("Field:") + name.toUpper();
                // Mode C keys on the field name, mode T on the label's designed text; the slot is
                // recorded on the dataset, not on the component.
                const QString key = (modeT ? ledger.source(ds, slot, field->displayLabel()) : name).trimmed();
                const TBLanguage *tr = lookup(key);
                if (!tr)
                    continue;
                ledger.write(this, ds, slot, fieldLabelAccess(ds, name), tr->TRA_DUCC);
                if (!modeC)
                    continue;
                // Mode C also gives the field's translation to every QLabel whose buddy has a
                // DataField property naming the field, with case and outer spaces ignored.
                const QString upperName = name.trimmed().toUpper();
                for (QObject *o : components) {
                    auto *label = qobject_cast<QLabel *>(o);
                    QWidget *buddy = label ? label->buddy() : nullptr;
                    if (!buddy || !findProperty(buddy, "DataField").isValid())
                        continue;
                    if (buddy->property("DataField").toString().trimmed().toUpper() == upperName)
                        ledger.write(this, label, kCaption, captionAccess(label), tr->TRA_DUCC);
                }
            }
        }
    }
}
