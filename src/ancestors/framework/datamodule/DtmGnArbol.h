#pragma once
// The organisation-tree data module: loads a company's tree into a tree view of the caller's screen
// (top level first and each node's children when it is opened, or every level at once), finds and
// selects the node of a position, writes a position's level codes into a record and gives, for any
// position, the names and codes of its whole path (cached) for the exports' calculated fields.
// Handles levels 1 to 7. The module owns its model and queries; the tree view is the caller's
// (watched, not owned). The module programs create the one instance, DtmGnArbol.
#include "ancestors/framework/datamodule/DataModule.h"
#include "components/controls/LazyTreeModel.h"
#include "platform/appserver/AppServer.h"

#include <QHash>
#include <QPointer>
#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QTreeView;
class SClientDataSet;
namespace brisel {
class DataSet;
class Field;
}

/// The record of a node.
struct TRecArbol {
    qint32 RmtAniv = 0;
    qint32 RmtAnte = 0;
    qint16 NumNive = 0;
    qint16 CodNive = 0;
    qint32 IdeNive = 0;
    QString NomNive; ///< "[" + level code + "-" + identifier + "] " + level name
    qint32 RmtPlan = -1;
    qint16 ImgIndex = 0;
    qint16 SelIndex = 0;
};
Q_DECLARE_METATYPE(TRecArbol)

/// The path of one position: its level n and, at each level 1 to 7, the parent identifier, level code
/// and trimmed level name of the node on the path at that level (index 0 unused).
class TNiveles {
public:
    qint32 RMT_ANIV = 0;
    qint32 NUM_NIVE = 0;
    std::array<qint32, 8> RMT_ANTE{};
    std::array<qint32, 8> COD_NIVE{};
    std::array<QString, 8> NOM_NIVE;
};

class TDtmGnArbol : public brisel::DataModule {
    Q_OBJECT
public:
    /// Called after the module's own handling of a double click on the tree.
    using DobleClick = std::function<void()>;

    explicit TDtmGnArbol(QObject *owner = QCoreApplication::instance());
    ~TDtmGnArbol() override;

    /// Opens the tree row of a company and kind; nothing when both are unchanged. Another company
    /// drops the path cache.
    void AbrirArbol(brisel::AppServerPtr pServidor, qint16 pSmCodEmpr, const QString &pStIdeArbo);
    /// Loads a tree into `pArbol`: mode 0 the top level (children on demand), mode 1 every level (kept
    /// as it is when the same tree is already shown).
    void CargarArbol(qint16 pSmTipCarga, brisel::AppServerPtr pServidor, QTreeView *pArbol, qint16 pSmCodEmpr, qint16 pSmCodArbo,
                     DobleClick pNeDblClick, const QString &pStIdeArbo);
    /// Adds the children of the focused node that are not there yet.
    void AgregarNodos();
    /// Opens the path to a position and focuses and selects it; false when it is not in the tree.
    bool UbicarNodo(qint32 pInRmtNive);
    /// The same after loading the tree (mode 0) unless company, tree and kind are the ones shown.
    bool UbicarNodo(brisel::AppServerPtr pServidor, QTreeView *pArbol, qint16 pSmCodEmpr, qint16 pSmCodArbo, DobleClick pNeDblClick,
                    qint32 pInRmtNive, const QString &pStIdeArbo);
    /// Takes `pArbol` as the tree and empties it; the next load always reloads.
    void LimpiarArbol(QTreeView *pArbol);
    /// The path of a position (from the tree when it is there, else read from the server), cached;
    /// nullptr when the position is unknown or its level lies outside 1-7.
    const TNiveles *InicDicNiveles(brisel::AppServerPtr pServidor, qint16 pSmCodEmpr, qint32 pInRmtNive);
    /// Fills the level names "DtfNmbNiv1".."DtfNmbNiv7" and the code string "DtfCodNiveles" of a
    /// record (only while its "DtfNmbNiv1" is null).
    void CalcNomNiveles(brisel::AppServerPtr pServidor, brisel::DataSet *pDataSet, qint16 pSmCodEmpr, qint32 pInRmtNive);
    /// In edit or insert: "COD_NIV1".."COD_NIV7" := the level codes of the path of "RMT_NIVE".
    void AsignarCodNive(brisel::DataSet *pDataSet);

    brisel::LazyTreeModel *model() const { return m_model; }
    static TRecArbol rec(const brisel::LazyTreeNode *node) { return node->data.value<TRecArbol>(); }
    /// The code string of a path: the level codes of levels 2 to 7 at widths 2, 3, 2, 2, 3, 3.
    static QString codigoNiveles(const TNiveles &path);

    qint16 gSmCodEmpr = 0;
    qint16 gSmCodArbo = 0;
    QString gStIdeArbo;
    bool gBoArbolCargado = false;

private:
    void bind(const brisel::AppServerPtr &server);
    /// The node statement's fields, looked up once per statement rather than per row.
    struct RowFields {
        brisel::Field *rmtAniv, *rmtAnte, *numNive, *codNive, *ideNive, *nomNive;
    };
    static RowFields rowFields(SClientDataSet *q);
    /// The values of the node statement's current row.
    struct Row {
        qint32 rmtAniv, rmtAnte, numNive, codNive, ideNive;
        QString name; ///< trimmed
    };
    static Row readRow(const RowFields &fields);
    void openNodes(SClientDataSet *q, bool byLevel, qint32 value);
    brisel::LazyTreeNode *addRow(brisel::LazyTreeNode *parent, Row &&row);
    brisel::LazyTreeNode *findAnyLevel(qint32 rmt) const;
    void CargarNodos(qint16 mode);
    void agregarHijos(brisel::LazyTreeNode *node);
    void attachTree(QTreeView *tree);
    void fromTree(const brisel::LazyTreeNode *node, TNiveles &path) const;
    /// Empties the model; the nodes loaded next start a new table of steps.
    void clearModel();

    /// What the path of a loaded node needs of it: its own values and the index of its parent's step
    /// (-1 for a top node). A node's tag is the index of its step in the table of the model's load.
    struct PathStep {
        qint32 rmtAniv;
        qint32 rmtAnte;
        qint16 numNive;
        qint16 codNive;
        qint32 parent;
        QString name; ///< the trimmed level name
    };
    using PathSteps = std::vector<PathStep>;
    /// An entry of the path cache: the path, or the step of a loaded node it is made from when it is
    /// first asked for (a whole tree's load enters every node without making its path). What it
    /// points to is kept with the cache (m_paths, m_cacheSteps) until the cache is dropped.
    struct CachedPath {
        const TNiveles *path = nullptr;
        const PathSteps *steps = nullptr;
        qint32 step = -1;
    };
    const TNiveles *pathOf(CachedPath &entry);
    /// Empties the path cache.
    void dropCache();

    SClientDataSet *QryGnArbol, *QryGnAnive, *QryNiveles;
    brisel::AppServerPtr m_server;
    brisel::LazyTreeModel *m_model;
    QPointer<QTreeView> gVsArbol;
    DobleClick gDobleClick;
    QMetaObject::Connection m_dblConnection;
    QHash<qint32, CachedPath> gDcNiveles; ///< the path cache
    std::deque<TNiveles> m_paths;         ///< the paths the cache has made or read
    std::vector<std::shared_ptr<const PathSteps>> m_cacheSteps; ///< the tables of steps it refers to
    /// The steps of the nodes loaded since the model was last emptied.
    std::shared_ptr<PathSteps> m_steps;
    bool m_treeOpen = false;
};

/// The instance the module programs create (the first one alive).
extern TDtmGnArbol *DtmGnArbol;
