#pragma once
// The tree model of the pickers and of the organisation-tree data module: nodes added level by level
// as the user opens them, each with a caption, an image, a level, an identifier and a payload. One
// identifier-to-node index per level gives a node by identifier without walking the tree. Nodes are
// owned by the model; a node pointer stays valid until clear() or the model's destruction.
#include <QAbstractItemModel>
#include <QFont>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

namespace brisel {

struct LazyTreeNode {
    LazyTreeNode *parent = nullptr;
    std::vector<LazyTreeNode *> children; ///< owned by the model
    QString text;
    int image = -1;
    int selectedImage = -1;
    int level = 0;   ///< index of the level the node is kept under (0 for none)
    qint64 id = 0;   ///< identifier within its level
    QVariant data;   ///< the owner's own record
    bool childrenLoaded = false; ///< the loader has run (or the owner said there is nothing to load)
    int row = 0; ///< position among its siblings (nodes are only appended, so it never changes)
    int tag = -1; ///< the owner's own number for the node (the model does not read it)
};

class LazyTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    /// Called the first time a node is opened (and when a view asks to fetch its children). May add
    /// children with addNode. Exceptions are the caller's (views get the model's error handler).
    using Loader = std::function<void(LazyTreeNode *)>;

    explicit LazyTreeModel(QObject *parent = nullptr);
    ~LazyTreeModel() override;

    void setLoader(Loader loader) { m_loader = std::move(loader); }
    /// Receives the message of an error a view's fetch raised (a view cannot carry exceptions).
    void setErrorHandler(std::function<void(const QString &)> handler) { m_onError = std::move(handler); }
    void setImages(const QList<QIcon> &images) { m_images = images; }
    const QList<QIcon> &images() const { return m_images; }
    /// A font for every caption (none: the view's).
    void setFont(const QFont &font) { m_font = font; m_hasFont = true; }

    /// Adds a child of `parent` (nullptr: a top node) at the end and indexes it under (level, id) when
    /// level > 0 and that key is still free (the first node of a key stays the indexed one).
    LazyTreeNode *addNode(LazyTreeNode *parent, const QString &text, int image, int level, qint64 id, const QVariant &data = {}, int selectedImage = -1);
    void clear();
    /// Room in the index of `level` for `count` more nodes (a load that knows how many are coming).
    void reserveLevel(int level, qsizetype count);
    /// Many nodes at once: between these, addNode sends no per-row signals and views see one reset.
    void beginBulk();
    void endBulk();

    LazyTreeNode *findNode(int level, qint64 id) const { return level > 0 && level < m_index.size() ? m_index.at(level).value(id) : nullptr; }
    LazyTreeNode *node(const QModelIndex &index) const;
    QModelIndex indexOf(const LazyTreeNode *node) const;
    int topCount() const { return int(m_roots.size()); }
    LazyTreeNode *top(int i) const { return m_roots.at(size_t(i)); }
    /// All nodes, in tree order (pre-order); nextInOrder walks the same order, nullptr at the end.
    LazyTreeNode *firstNode() const { return m_roots.empty() ? nullptr : m_roots.front(); }
    LazyTreeNode *nextInOrder(const LazyTreeNode *node) const;
    qint64 nodeCount() const { return m_count; }

    /// Runs the loader on `node` once (no-op when already loaded).
    void loadChildren(LazyTreeNode *node);
    /// Marks `node` as having nothing more to load (its expander goes away when it has no children).
    void markLoaded(LazyTreeNode *node);

    // QAbstractItemModel
    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    /// The images of the organisation trees, drawn here: nine small leaves in colours by level.
    static QList<QIcon> hojasImages();
    /// The caption of an organisation-tree position: "[" + level code + `separator` + identifier +
    /// "] " + name, built in one string (a whole tree makes one per position).
    static QString positionCaption(qint64 code, QStringView separator, qint64 id, QStringView name);

private:
    /// A node of the store, empty.
    LazyTreeNode *newNode();

    std::vector<LazyTreeNode *> m_roots;
    /// The nodes, in blocks that grow with the tree (a node never moves). clear() empties the nodes
    /// used and keeps the blocks for the next load.
    struct Block {
        std::unique_ptr<LazyTreeNode[]> nodes;
        size_t size = 0;
        size_t used = 0;
    };
    std::vector<Block> m_blocks;
    size_t m_block = 0; ///< the block new nodes come from
    QList<QHash<qint64, LazyTreeNode *>> m_index; ///< by level

    Loader m_loader;
    std::function<void(const QString &)> m_onError;
    QList<QIcon> m_images;
    QFont m_font;
    bool m_hasFont = false;
    qint64 m_count = 0;
    int m_bulk = 0;
};

} // namespace brisel
