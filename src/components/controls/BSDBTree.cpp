#include "components/controls/BSDBTree.h"

#include "components/controls/LazyTreeModel.h"
#include "platform/core/Exceptions.h"
#include "platform/data/Field.h"
#include "platform/sql/SqlText.h"

#include <QApplication>

#include <vector>

namespace {

struct Row {
    QString key;
    QString display;
    int nivel = 0;
    bool activa = true;
};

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

void TBSDBTree::CrearArbol(const QString &key, QTreeWidgetItem *parent, int depth, QSet<QString> &onPath)
{
    brisel::Field *parentField = m_dataSet->fieldByName(FCampoBusqueda);
    const bool stringKey = parentField->dataType() == brisel::FieldType::String || parentField->dataType() == brisel::FieldType::FixedChar
        || parentField->dataType() == brisel::FieldType::WideString;
    // A parent key as the per-parent filter compared it: text for text fields, a whole number otherwise.
    const auto parentText = [stringKey](const QString &text) { return stringKey ? text : QString::number(text.toLongLong()); };

    // One pass over the records, each filed under its parent in the dataset's order: the same children
    // in the same order as filtering the dataset once per parent, in linear time.
    QHash<QString, QList<Row>> children;
    brisel::Field *k = m_dataSet->fieldByName(FCampoLlave);
    brisel::Field *d = m_dataSet->fieldByName(FCampoDespliegue);
    brisel::Field *nivel = m_dataSet->findField(QStringLiteral("num_nive"));
    brisel::Field *movi = m_dataSet->findField(QStringLiteral("per_movi"));
    brisel::Field *acti = m_dataSet->findField(QStringLiteral("est_acti"));
    m_dataSet->setFiltered(false);
    for (m_dataSet->first(); !m_dataSet->eof(); m_dataSet->next()) {
        if (parentField->isNull())
            continue; // no filter on a parent key matches an empty one
        Row r;
        r.key = keyText(k->value());
        r.display = d->asString().trimmed();
        r.nivel = nivel ? nivel->asInteger() : 0;
        r.activa = movi && acti && movi->asString().trimmed() == QStringLiteral("S") && acti->asString().trimmed() == QStringLiteral("N");
        children[parentText(keyText(parentField->value()))].append(std::move(r));
    }
    if (FImagenDefa.isEmpty())
        FImagenDefa = brisel::LazyTreeModel::hojasImages();
    const QList<QIcon> &images = FImagenDefa;
    auto icon = [&images](int i) { return i >= 0 && i < images.size() ? images.at(i) : QIcon(); };

    // Depth first with a stack of its own (a long chain of records would exhaust the call stack):
    // each parent's children are made together, then each child's branch in order, as a recursive
    // build does; a leave step takes the parent off the path again.
    struct Step {
        QString key;
        QTreeWidgetItem *parent;
        int depth;
        bool leave;
    };
    std::vector<Step> stack;
    stack.push_back({key, parent, depth, false});
    while (!stack.empty()) {
        Step step = std::move(stack.back());
        stack.pop_back();
        if (step.leave) {
            onPath.remove(step.key);
            continue;
        }
        if (step.parent && step.key == FInicio)
            continue;
        // A record that is its own ancestor ends its branch here.
        if (onPath.contains(step.key))
            continue;
        const auto found = children.constFind(parentText(step.key));
        if (found == children.constEnd() || found->isEmpty()) {
            if (step.parent) {
                step.parent->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
                step.parent->setIcon(0, icon(0));
            }
            continue;
        }
        const QList<Row> &rows = *found;
        if (step.parent)
            step.parent->setIcon(0, icon(std::min(step.depth, 5)));
        QList<QTreeWidgetItem *> made;
        made.reserve(rows.size());
        for (const Row &r : rows) {
            auto *item = step.parent ? new QTreeWidgetItem(step.parent) : new QTreeWidgetItem(this);
            item->setData(0, IdRole, r.key.toInt());
            QString text = r.key + u' ' + r.display;
            item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
            if (FBoOnDemand) {
                item->setIcon(0, icon(std::min(r.nivel, 5)));
                if (!r.activa) {
                    text += QStringLiteral("(Inactiva)");
                    item->setIcon(0, icon(8));
                }
            }
            item->setText(0, text);
            FLevels.append({r.key, item});
            made << item;
        }
        onPath.insert(step.key);
        stack.push_back({step.key, nullptr, 0, true});
        for (qsizetype i = made.size() - 1; i >= 0; --i)
            stack.push_back({rows.at(i).key, made.at(i), step.depth + 1, false});
    }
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
