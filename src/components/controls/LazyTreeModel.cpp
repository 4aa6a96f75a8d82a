/*
 * Implements the lazy tree: nodes come from a block store the model owns, are appended to their
 * parent's children (or the roots) with row signals unless a bulk load is open, and are entered in
 * the per-level index. Views drive loading through hasChildren, canFetchMore and fetchMore, which
 * run the loader once per node and pass its exceptions to the error handler. Two static helpers
 * serve the organisation trees: a caption builder and drawn leaf icons.
 */
#include "components/controls/LazyTreeModel.h"

#include "platform/core/Exceptions.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>

namespace brisel {

LazyTreeModel::LazyTreeModel(QObject *parent)
    : QAbstractItemModel(parent)
{
}

LazyTreeModel::~LazyTreeModel() = default;

LazyTreeNode *LazyTreeModel::newNode()
{
    // Full blocks are skipped; after clear() m_block is 0, so the kept blocks are refilled from
    // the first.
    while (m_block < m_blocks.size() && m_blocks[m_block].used == m_blocks[m_block].size)
        ++m_block;
    if (m_block == m_blocks.size()) {
        // Each block twice the one before, up to a few thousand nodes.
        const size_t size = m_blocks.empty() ? 64 : std::min<size_t>(m_blocks.back().size * 2, 4096);
        m_blocks.push_back({std::make_unique<LazyTreeNode[]>(size), size, 0});
    }
    Block &b = m_blocks[m_block];
    return &b.nodes[b.used++];
}

LazyTreeNode *LazyTreeModel::addNode(LazyTreeNode *parent, const QString &text, int image, int level, qint64 id, const QVariant &data, int selectedImage)
{
    LazyTreeNode *n = newNode();
    n->parent = parent;
    n->text = text;
    n->image = image;
    // A negative selected image means the node uses its normal image when selected too.
    n->selectedImage = selectedImage < 0 ? image : selectedImage;
    n->level = level;
    n->id = id;
    n->data = data;
    auto &list = parent ? parent->children : m_roots;
    // The list size before the append is the new node's row, and it stays right because siblings
    // are only ever appended.
    const int row = int(list.size());
    n->row = row;
    if (m_bulk) {
        list.push_back(n);
    } else {
        // beginInsertRows needs the parent's index, which indexOf builds from the parent's row and
        // pointer.
        beginInsertRows(parent ? indexOf(parent) : QModelIndex(), row, row);
        list.push_back(n);
        endInsertRows();
    }
    if (level > 0) {
        while (m_index.size() <= level)
            m_index.append(QHash<qint64, LazyTreeNode *>());
        LazyTreeNode *&indexed = m_index[level][id]; // one look-up; no slot is ever left empty
        if (!indexed)
            indexed = n;
    }
    ++m_count;
    return n;
}

void LazyTreeModel::reserveLevel(int level, qsizetype count)
{
    if (level <= 0 || count <= 0)
        return;
    while (m_index.size() <= level)
        m_index.append(QHash<qint64, LazyTreeNode *>());
    auto &byId = m_index[level];
    // Reserves room for the entries already present plus `count`.
    byId.reserve(byId.size() + count);
}

void LazyTreeModel::beginBulk()
{
    // Bulk calls nest: only the outermost begin/end pair resets the model, and an endBulk with
    // none open does nothing.
    if (m_bulk++ == 0)
        beginResetModel();
}

void LazyTreeModel::endBulk()
{
    if (m_bulk > 0 && --m_bulk == 0)
        endResetModel();
}

void LazyTreeModel::clear()
{
    // Inside a bulk load the bulk's own reset covers this, so no second reset is started.
    if (!m_bulk)
        beginResetModel();
    m_roots.clear();
    m_index.clear();
    for (Block &b : m_blocks) {
        // Each used node is reset to its default state, which releases its children list, text and
        // payload; the block memory is kept.
        for (size_t i = 0; i < b.used; ++i)
            b.nodes[i] = LazyTreeNode();
        b.used = 0;
    }
    m_block = 0;
    m_count = 0;
    if (!m_bulk)
        endResetModel();
}

LazyTreeNode *LazyTreeModel::node(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<LazyTreeNode *>(index.internalPointer()) : nullptr;
}

QModelIndex LazyTreeModel::indexOf(const LazyTreeNode *n) const
{
    if (!n)
        return {};
    // The index carries the node pointer itself; column is always 0.
    return createIndex(n->row, 0, const_cast<LazyTreeNode *>(n));
}

LazyTreeNode *LazyTreeModel::nextInOrder(const LazyTreeNode *n) const
{
    if (!n)
        return nullptr;
    // Pre-order: first child, else the next sibling of the node or of its nearest ancestor that
    // has one. With roots A (children A1, A2) and B, A2 is followed by B, and B by nullptr. Only
    // children already added are walked; nothing is loaded.
    if (!n->children.empty())
        return n->children.front();
    while (n) {
        const auto &siblings = n->parent ? n->parent->children : m_roots;
        if (size_t(n->row + 1) < siblings.size())
            return siblings[size_t(n->row + 1)];
        n = n->parent;
    }
    return nullptr;
}

void LazyTreeModel::loadChildren(LazyTreeNode *n)
{
    if (!n || n->childrenLoaded)
        return;
    n->childrenLoaded = true; // set first: a loader that fails leaves the node as it stands, not retried in a loop
    // The loader may call addNode, which sends row signals unless a bulk load is open.
    if (m_loader)
        m_loader(n);
    if (!m_bulk) {
        const QModelIndex idx = indexOf(n);
        // Signals the node itself so views refresh its expander.
        emit dataChanged(idx, idx);
    }
}

void LazyTreeModel::markLoaded(LazyTreeNode *n)
{
    if (n && !n->childrenLoaded) {
        n->childrenLoaded = true;
        if (!m_bulk) {
            const QModelIndex idx = indexOf(n);
            emit dataChanged(idx, idx);
        }
    }
}

QModelIndex LazyTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0)
        return {};
    const LazyTreeNode *p = node(parent);
    const auto &list = p ? p->children : m_roots;
    if (size_t(row) >= list.size())
        return {};
    return createIndex(row, 0, list[size_t(row)]);
}

QModelIndex LazyTreeModel::parent(const QModelIndex &child) const
{
    const LazyTreeNode *n = node(child);
    // A top node's parent is null, so it yields the invalid root index.
    return n ? indexOf(n->parent) : QModelIndex();
}

int LazyTreeModel::rowCount(const QModelIndex &parent) const
{
    if (parent.column() > 0)
        return 0;
    const LazyTreeNode *p = node(parent);
    return int(p ? p->children.size() : m_roots.size());
}

int LazyTreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant LazyTreeModel::data(const QModelIndex &index, int role) const
{
    const LazyTreeNode *n = node(index);
    if (!n)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return n->text;
    case Qt::DecorationRole: {
        if (n->image < 0 || n->image >= m_images.size())
            return {};
        // Without a distinct, in-range selected image the plain icon is returned.
        if (n->selectedImage == n->image || n->selectedImage < 0 || n->selectedImage >= m_images.size())
            return m_images.at(n->image);
        // A node with an image of its own for the selected state.
        QIcon icon = m_images.at(n->image);
        const QIcon &selected = m_images.at(n->selectedImage);
        // Copies each available size of the selected image into the Selected mode of a copy of the
        // normal icon.
        for (const QSize &size : selected.availableSizes())
            icon.addPixmap(selected.pixmap(size), QIcon::Selected);
        return icon;
    }
    case Qt::FontRole:
        return m_hasFont ? QVariant(m_font) : QVariant();
    default:
        return {};
    }
}

bool LazyTreeModel::hasChildren(const QModelIndex &parent) const
{
    const LazyTreeNode *p = node(parent);
    if (!p)
        return !m_roots.empty();
    // A node not yet loaded claims children so the view draws an expander before any fetch; once
    // it is loaded with none, the expander goes away.
    return !p->children.empty() || !p->childrenLoaded;
}

bool LazyTreeModel::canFetchMore(const QModelIndex &parent) const
{
    const LazyTreeNode *p = node(parent);
    // Without a loader views never ask to fetch.
    return p && !p->childrenLoaded && m_loader;
}

void LazyTreeModel::fetchMore(const QModelIndex &parent)
{
    try {
        // A null node (the root index) makes loadChildren return at once.
        loadChildren(node(parent));
    } catch (const std::exception &e) {
        // A view's expansion cannot carry an exception back through Qt's event handling.
        if (m_onError)
            m_onError(QString::fromUtf8(e.what()));
    }
}

namespace {

qsizetype numberLength(qint64 value)
{
    // Counts characters, digits plus one for a minus sign: -305 gives 4, and 0 gives 1.
    qsizetype n = value < 0 ? 2 : 1;
    // The value is negated in unsigned arithmetic so the most negative qint64 does not overflow.
    for (quint64 rest = value < 0 ? 0 - quint64(value) : quint64(value); rest >= 10; rest /= 10)
        ++n;
    return n;
}

char16_t *writeNumber(char16_t *out, qint64 value)
{
    // 20 places hold the longest quint64, which has 20 digits.
    char16_t digits[20];
    int n = 0;
    quint64 rest = value < 0 ? 0 - quint64(value) : quint64(value);
    // do-while makes 0 write "0"; digits are collected least significant first and written out in
    // reverse.
    do {
        digits[n++] = char16_t(u'0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    if (value < 0)
        *out++ = u'-';
    while (n > 0)
        *out++ = digits[--n];
    return out;
}

char16_t *writeText(char16_t *out, QStringView text)
{
    std::copy(text.utf16(), text.utf16() + text.size(), out);
    return out + text.size();
}

} // namespace

QString LazyTreeModel::positionCaption(qint64 code, QStringView separator, qint64 id, QStringView name)
{
    // Written straight into one string of its length.
    QString out(numberLength(code) + separator.size() + numberLength(id) + name.size() + 3, Qt::Uninitialized);
    char16_t *const begin = reinterpret_cast<char16_t *>(out.data());
    char16_t *p = begin;
    *p++ = u'[';
    p = writeNumber(p, code);
    p = writeText(p, separator);
    p = writeNumber(p, id);
    *p++ = u']';
    *p++ = u' ';
    p = writeText(p, name);
    // Checks that the writes filled exactly the length computed up front.
    Q_ASSERT(p - begin == out.size());
    return out;
}

QList<QIcon> LazyTreeModel::hojasImages()
{
    // Nine colours; an icon's position in the returned list is its index in this table.
    static const QColor colours[] = {QColor(0, 128, 0), QColor(0, 160, 64), QColor(128, 128, 0), QColor(160, 96, 0),
                                     QColor(0, 96, 160), QColor(96, 0, 160), QColor(160, 0, 64), QColor(64, 64, 64),
                                     QColor(160, 160, 160)};
    QList<QIcon> icons;
    for (const QColor &c : colours) {
        QPixmap pm(16, 16);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath leaf;
        // The leaf is two cubic curves from the lower left to the upper right and back, with a
        // vein line drawn over it.
        leaf.moveTo(2, 14);
        leaf.cubicTo(2, 4, 8, 1, 14, 2);
        leaf.cubicTo(14, 9, 10, 14, 2, 14);
        p.fillPath(leaf, c);
        p.setPen(c.darker(160));
        p.drawPath(leaf);
        p.drawLine(QPointF(2, 14), QPointF(10, 6));
        p.end();
        icons.append(QIcon(pm));
    }
    return icons;
}

} // namespace brisel
