#include "components/controls/BSDBTree.h"

#include "components/controls/LazyTreeModel.h"
#include "platform/core/Exceptions.h"
#include "platform/data/Field.h"

#include <QApplication>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>
#include <vector>

namespace {

struct Row {
    QString key;
    QString text; ///< key, a blank and the display value
    int nivel = 0;
    bool activa = true;
};

// A node made by a build: its key, text and image kept in the node itself, where a plain item keeps
// each value in lists of its own (several allocations per node and a search of the list per value).
// Any other value goes to the plain item's store.
class Nodo final : public QTreeWidgetItem {
public:
    Nodo() : QTreeWidgetItem(UserType) {}
    Nodo(const Nodo &) = default;

    /// The values of a node still apart from the view (no one to tell of them).
    void fill(int id, QString text, const QVariant &image)
    {
        m_id = id;
        m_text = std::move(text);
        m_image = image;
    }

    QVariant data(int column, int role) const override
    {
        if (const QVariant *own = slot(column, role))
            return *own;
        return QTreeWidgetItem::data(column, role);
    }

    void setData(int column, int role, const QVariant &value) override
    {
        QVariant *own = const_cast<QVariant *>(slot(column, role));
        if (!own) {
            QTreeWidgetItem::setData(column, role, value);
            return;
        }
        if (*own == value)
            return;
        *own = value;
        emitDataChanged();
    }

    QTreeWidgetItem *clone() const override
    {
        auto *copy = new Nodo(*this);
        for (int i = 0; i < childCount(); ++i)
            copy->addChild(child(i)->clone());
        return copy;
    }

private:
    const QVariant *slot(int column, int role) const
    {
        if (column != 0)
            return nullptr;
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole: return &m_text;
        case Qt::DecorationRole: return &m_image;
        case TBSDBTree::IdRole: return &m_id;
        default: return nullptr;
        }
    }

    QVariant m_id, m_text, m_image;
};

// The text of a field of the current record as Field::asString gives it, read in place when the
// record holds it as a text or a whole number.
QString textOf(const brisel::Field *f)
{
    const brisel::FieldType t = f->dataType();
    if (!brisel::isDateTimeType(t) && !brisel::isFloatType(t) && t != brisel::FieldType::Boolean) {
        qint64 integer = 0;
        const QString *text = nullptr;
        switch (f->dataSet()->currentPlain(*f, integer, text)) {
        case brisel::Record::Plain::Null: return {};
        case brisel::Record::Plain::Integer: return QString::number(integer);
        case brisel::Record::Plain::Text: return *text;
        case brisel::Record::Plain::Other: break;
        }
    }
    return f->asString();
}

} // namespace

TBSDBTree::TBSDBTree(QWidget *owner)
    : QTreeWidget(owner)
{
    setHeaderHidden(true);
    setColumnCount(1);
    connect(this, &QTreeWidget::itemClicked, this, [this] { moverDataSet(); });
    connect(this, &QTreeWidget::currentItemChanged, this, [this] {
        if (!Construyendo)
            moverDataSet();
    });
    connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem *item) {
        if (item->childCount() > 0 || Construyendo || !m_dataSet || !m_dataSet->active())
            return;
        const QString key = keyText(item->data(0, IdRole));
        for (const auto &[k, node] : FLevels) {
            if (node == item && k == key) {
                m_dataSet->disableControls();
                Construyendo = true;
                const QString saved = m_dataSet->filter();
                const bool wasFiltered = m_dataSet->filtered();
                QSet<QString> path;
                for (QTreeWidgetItem *p = item->parent(); p; p = p->parent())
                    path.insert(keyText(p->data(0, IdRole)));
                CrearArbol(key, item, 2, path);
                m_dataSet->setFilter(saved);
                m_dataSet->setFiltered(wasFiltered);
                m_dataSet->enableControls();
                Construyendo = false;
                break;
            }
        }
    });
}

TBSDBTree::~TBSDBTree() = default;

void TBSDBTree::setDataSource(brisel::DataSource *source)
{
    if (m_dataSource)
        disconnect(m_dataSource, nullptr, this, nullptr);
    m_dataSource = source;
    if (source)
        connect(source, &brisel::DataSource::dataSetChanged, this, [this] { bindDataSet(); });
    bindDataSet();
}

void TBSDBTree::bindDataSet()
{
    for (const auto &c : m_links)
        disconnect(c);
    m_links.clear();
    m_dataSet = m_dataSource ? m_dataSource->dataSet() : nullptr;
    if (!m_dataSet)
        return;
    m_links << connect(m_dataSet, &brisel::DataSet::stateChanged, this, [this] {
        if (m_dataSet && m_dataSet->active() && topLevelItemCount() == 0)
            Construir();
        else if (m_dataSet && !m_dataSet->active())
            clear();
    });
    m_links << connect(m_dataSet, &brisel::DataSet::dataSetChanged, this, [this] { Construir(); });
    m_links << connect(m_dataSet, &brisel::DataSet::dataSetScrolled, this, [this] { seguirRegistro(); });
    m_links << connect(m_dataSet, &brisel::DataSet::recordChanged, this, [this](brisel::Field *f) { renombrar(f); });
    if (m_dataSet->active())
        Construir();
}

void TBSDBTree::setInicio(const QString &inicio)
{
    FInicio = inicio;
    if (m_dataSet && m_dataSet->active())
        Construir();
}

QString TBSDBTree::keyText(const QVariant &v) const
{
    return v.toString().trimmed();
}

void TBSDBTree::Construir()
{
    if (Construyendo || Clicking || !m_dataSet || !m_dataSet->active())
        return;
    // A record being edited is not disturbed; the post that ends the edit rebuilds.
    if (m_dataSet->state() == brisel::DataSetState::Edit || m_dataSet->state() == brisel::DataSetState::Insert)
        return;
    Construyendo = true;
    m_dataSet->disableControls();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    brisel::Field *keyField = m_dataSet->findField(FCampoLlave);
    const QVariant currentKey = keyField && !m_dataSet->isEmpty() ? keyField->value() : QVariant();
    gStFiltro = m_dataSet->filter();
    const bool wasFiltered = m_dataSet->filtered();
    try {
        clear();
        FLevels.clear();
        if (!m_dataSet->findField(FCampoLlave) || !m_dataSet->findField(FCampoBusqueda) || !m_dataSet->findField(FCampoDespliegue))
            throw brisel::Exception(QStringLiteral("TBSDBTree: campos no asignados"));
        QSet<QString> path;
        CrearArbol(FInicio, nullptr, 1, path);
    } catch (...) {
        m_dataSet->setFilter(gStFiltro);
        m_dataSet->setFiltered(wasFiltered);
        m_dataSet->enableControls();
        QApplication::restoreOverrideCursor();
        Construyendo = false;
        throw;
    }
    // The dataset's own filter and record come back as they were.
    m_dataSet->setFilter(gStFiltro);
    m_dataSet->setFiltered(wasFiltered);
    if (currentKey.isValid())
        m_dataSet->locate(FCampoLlave, currentKey);
    m_dataSet->enableControls();
    QApplication::restoreOverrideCursor();
    Construyendo = false;
    seguirRegistro();
}

namespace {

// Parent keys as the per-parent filter compared them: text for text fields, whole numbers otherwise.
// `rows` holds the records in the dataset's order, `self` the key of each as its children name it,
// and each parent's children are chained in that order (`first`/`last` by the parent's key, `next`
// by row), so that filing a record costs no allocation of its own.
template <class Key>
struct Families {
    std::vector<Row> rows;
    std::vector<Key> self;
    std::vector<int> next;
    QHash<Key, std::pair<int, int>> ends; ///< first and last child of each parent

    void reserve(qsizetype count)
    {
        rows.reserve(size_t(count));
        self.reserve(size_t(count));
        next.reserve(size_t(count));
    }
    void add(const Key &parent, Row &&row, Key &&key)
    {
        const int i = int(rows.size());
        rows.push_back(std::move(row));
        self.push_back(std::move(key));
        next.push_back(-1);
        auto it = ends.find(parent);
        if (it == ends.end()) {
            ends.insert(parent, {i, i});
        } else {
            next[size_t(it->second)] = i;
            it->second = i;
        }
    }
    /// The first child of `key`, -1 when it has none.
    int firstOf(const Key &key) const
    {
        const auto it = ends.constFind(key);
        return it == ends.constEnd() ? -1 : it->first;
    }
};

} // namespace

void TBSDBTree::CrearArbol(const QString &key, QTreeWidgetItem *parent, int depth, QSet<QString> &onPath)
{
    brisel::Field *parentField = m_dataSet->fieldByName(FCampoBusqueda);
    brisel::Field *keyField = m_dataSet->fieldByName(FCampoLlave);
    const bool stringKey = parentField->dataType() == brisel::FieldType::String || parentField->dataType() == brisel::FieldType::FixedChar
        || parentField->dataType() == brisel::FieldType::WideString;
    if (stringKey) {
        buildFamilies<QString>(
            key, parent, depth, onPath, [this, parentField](bool &ok) {
                qint64 integer = 0;
                const QString *text = nullptr;
                if (m_dataSet->currentPlain(*parentField, integer, text) == brisel::Record::Plain::Text) {
                    ok = true;
                    return text->trimmed();
                }
                ok = !parentField->isNull();
                return keyText(parentField->value());
            },
            [](const QVariant &, const QString &text) { return text; });
    } else {
        buildFamilies<qint64>(
            key, parent, depth, onPath, [this, parentField, fractional = brisel::isFloatType(parentField->dataType())](bool &ok) {
                qint64 integer = 0;
                const QString *text = nullptr;
                if (m_dataSet->currentPlain(*parentField, integer, text) == brisel::Record::Plain::Integer) {
                    ok = true;
                    return integer;
                }
                const QVariant v = parentField->value();
                // A parent with a fraction equals no whole key.
                ok = !v.isNull() && (!fractional || std::trunc(v.toDouble()) == v.toDouble());
                return ok ? v.toLongLong() : qint64(0);
            },
            // A key as the filter wrote it: the whole number its text reads as (0 when it reads as none).
            [wholeKey = brisel::isIntegerType(keyField->dataType())](const QVariant &value, const QString &text) {
                return wholeKey && !value.isNull() ? value.toLongLong() : text.toLongLong();
            });
    }
}

template <class Key, class ParentOf, class KeyOf>
void TBSDBTree::buildFamilies(const QString &key, QTreeWidgetItem *parent, int depth, QSet<QString> &onPath, ParentOf parentOf, KeyOf keyOf)
{
    // One pass over the records, each filed under its parent in the dataset's order: the same children
    // in the same order as filtering the dataset once per parent, in linear time.
    Families<Key> all;
    brisel::Field *k = m_dataSet->fieldByName(FCampoLlave);
    brisel::Field *d = m_dataSet->fieldByName(FCampoDespliegue);
    // The level and the flags only mark the nodes of a tree shown on demand.
    brisel::Field *nivel = FBoOnDemand ? m_dataSet->findField(QStringLiteral("num_nive")) : nullptr;
    brisel::Field *movi = FBoOnDemand ? m_dataSet->findField(QStringLiteral("per_movi")) : nullptr;
    brisel::Field *acti = FBoOnDemand ? m_dataSet->findField(QStringLiteral("est_acti")) : nullptr;
    // With whole-number keys that are all different no branch can lead back to one of its own
    // records (each parent key names one record, so a loop has no way in from the top), and the
    // path need not be kept; text keys and repeated keys keep it.
    constexpr bool wholeKeys = std::is_same_v<Key, qint64>;
    bool distinct = wholeKeys;
    QSet<qint64> seen;
    if constexpr (wholeKeys)
        seen.reserve(m_dataSet->recordCount());
    m_dataSet->setFiltered(false);
    all.reserve(m_dataSet->recordCount());
    for (m_dataSet->first(); !m_dataSet->eof(); m_dataSet->next()) {
        bool ok = false;
        const Key parentKey = parentOf(ok);
        if (!ok)
            continue; // no filter on a parent key matches an empty one
        // The key as the record holds it, a variant made only for what the record does not hold plainly.
        Row r;
        QVariant value;
        qint64 whole = 0;
        const QString *held = nullptr;
        switch (m_dataSet->currentPlain(*k, whole, held)) {
        case brisel::Record::Plain::Null: break;
        case brisel::Record::Plain::Integer:
            value = QVariant(qlonglong(whole));
            r.key = QString::number(whole);
            break;
        case brisel::Record::Plain::Text:
            value = *held;
            r.key = held->trimmed();
            break;
        case brisel::Record::Plain::Other:
            value = k->value();
            r.key = keyText(value);
            break;
        }
        const QString shown = textOf(d).trimmed();
        r.text.reserve(r.key.size() + 1 + shown.size());
        r.text.append(r.key).append(u' ').append(shown);
        r.nivel = nivel ? nivel->asInteger() : 0;
        r.activa = movi && acti && movi->asString().trimmed() == QStringLiteral("S") && acti->asString().trimmed() == QStringLiteral("N");
        Key self = keyOf(value, r.key);
        if constexpr (wholeKeys) {
            if (distinct) {
                const qsizetype before = seen.size();
                seen.insert(self);
                distinct = seen.size() > before;
            }
        }
        all.add(parentKey, std::move(r), std::move(self));
    }
    if (FImagenDefa.isEmpty())
        FImagenDefa = brisel::LazyTreeModel::hojasImages();
    // Each image once as an item value, shared by every node that shows it.
    QVarLengthArray<QVariant, 16> images;
    for (const QIcon &image : std::as_const(FImagenDefa))
        images.append(QVariant::fromValue(image));
    const QVariant none = QVariant::fromValue(QIcon());
    const auto imageAt = [&images, &none](int i) -> const QVariant & { return i >= 0 && i < images.size() ? images.at(i) : none; };
    const auto setImage = [&imageAt](QTreeWidgetItem *item, int i) { item->setData(0, Qt::DecorationRole, imageAt(i)); };

    // Depth first with a stack of its own (a long chain of records would exhaust the call stack):
    // each parent's children are made together, then each child's branch in order, as a recursive
    // build does; a leave step takes the parent off the path again. A record without children is
    // marked when it is made (its own step would only mark it). New nodes are made apart from the
    // view and joined to their parent a family at a time, the top level at the end, so the view
    // hears of each family once instead of every change of every node.
    struct Step {
        int row; ///< the record whose children are made; -1 for `key`
        QTreeWidgetItem *parent;
        int depth;
        bool leave;
    };
    const auto keyTextOf = [&](int row) -> const QString & { return row < 0 ? key : all.rows[size_t(row)].key; };
    QList<QTreeWidgetItem *> tops;
    QList<QTreeWidgetItem *> made;
    FLevels.reserve(FLevels.size() + qsizetype(all.rows.size()));
    std::vector<Step> stack;
    stack.push_back({-1, parent, depth, false});
    while (!stack.empty()) {
        const Step step = stack.back();
        stack.pop_back();
        const QString &stepKey = keyTextOf(step.row);
        if (step.leave) {
            if (!distinct)
                onPath.remove(stepKey);
            continue;
        }
        if (step.parent && stepKey == FInicio)
            continue;
        const int first = all.firstOf(step.row < 0 ? keyOf(QVariant(), key) : all.self[size_t(step.row)]);
        // A record that is its own ancestor ends its branch here (a key on the path has children, so
        // a childless one never is).
        if (first >= 0 && !distinct && onPath.contains(stepKey))
            continue;
        if (first < 0) {
            if (step.parent) {
                step.parent->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
                setImage(step.parent, 0);
            }
            continue;
        }
        if (step.parent)
            setImage(step.parent, std::min(step.depth, 5));
        made.clear();
        for (int i = first; i >= 0; i = all.next[size_t(i)]) {
            const Row &r = all.rows[size_t(i)];
            int id = 0;
            if constexpr (std::is_same_v<Key, qint64>) {
                // As the key's text reads as a 32-bit number: 0 beyond its range.
                const qint64 whole = all.self[size_t(i)];
                id = whole >= std::numeric_limits<int>::min() && whole <= std::numeric_limits<int>::max() ? int(whole) : 0;
            } else {
                id = r.key.toInt();
            }
            // A record without children shows image 0; on demand the others show their level's, or
            // the inactive one's; the rest get theirs when their own children are made.
            const bool leaf = r.key != FInicio && all.firstOf(all.self[size_t(i)]) < 0;
            QVariant image;
            if (leaf)
                image = imageAt(0);
            else if (FBoOnDemand)
                image = imageAt(r.activa ? std::min(r.nivel, 5) : 8);
            auto *item = new Nodo;
            item->fill(id, FBoOnDemand && !r.activa ? r.text + QStringLiteral("(Inactiva)") : r.text, image);
            item->setChildIndicatorPolicy(leaf ? QTreeWidgetItem::DontShowIndicator : QTreeWidgetItem::ShowIndicator);
            FLevels.append({r.key, item});
            made << item;
        }
        if (step.parent)
            step.parent->addChildren(made);
        else
            tops << made;
        if (!distinct) {
            onPath.insert(stepKey);
            stack.push_back({step.row, nullptr, 0, true});
        }
        // The children's own steps, first child on top.
        const qsizetype from = qsizetype(stack.size());
        qsizetype n = 0;
        for (int i = first; i >= 0; i = all.next[size_t(i)], ++n) {
            if (made.at(n)->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator)
                stack.push_back({i, made.at(n), step.depth + 1, false});
        }
        std::reverse(stack.begin() + from, stack.end());
    }
    addTopLevelItems(tops);
}

QTreeWidgetItem *TBSDBTree::nodoDe(int id) const
{
    for (const auto &[k, node] : FLevels) {
        if (node->data(0, IdRole).toInt() == id)
            return node;
    }
    return nullptr;
}

void TBSDBTree::seguirRegistro()
{
    if (Construyendo || Clicking || !m_dataSet || !m_dataSet->active() || m_dataSet->isEmpty())
        return;
    brisel::Field *k = m_dataSet->findField(FCampoLlave);
    if (!k)
        return;
    if (QTreeWidgetItem *n = nodoDe(k->asInteger())) {
        const QSignalBlocker block(this);
        setCurrentItem(n);
        scrollToItem(n);
    }
}

void TBSDBTree::moverDataSet()
{
    QTreeWidgetItem *n = currentItem();
    if (!n || Clicking || !m_dataSet || !m_dataSet->active())
        return;
    Clicking = true;
    try {
        m_dataSet->locate(FCampoLlave, n->data(0, IdRole));
    } catch (...) {
        Clicking = false;
        throw;
    }
    Clicking = false;
}

void TBSDBTree::renombrar(brisel::Field *field)
{
    if (!field || field->fieldName().compare(FCampoDespliegue, Qt::CaseInsensitive) != 0)
        return;
    if (QTreeWidgetItem *n = currentItem())
        n->setText(0, field->asString());
}

QTreeWidgetItem *TBSDBTree::InsertarNodo(int ID, int IDPadre, const QString &Nombre)
{
    QTreeWidgetItem *parent = currentItem();
    if (!parent || parent->data(0, IdRole).toInt() != IDPadre) {
        if (QTreeWidgetItem *found = nodoDe(IDPadre))
            parent = found;
    }
    auto *item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
    item->setText(0, Nombre);
    item->setData(0, IdRole, ID);
    FLevels.append({QString::number(ID), item});
    return item;
}
