/*
 * Fills a lazy tree model with the nodes of one organisation tree, read through client datasets,
 * and keeps a cache of each position's path. CargarArbol sets the company, tree code and
 * identifier, attaches the caller's view and calls CargarNodos. CargarNodos reads either the rows
 * whose parent is 0 or every level in turn, and passes each row to addRow; agregarHijos loads one
 * node's children when the model asks for them or on a double click. addRow records a compact step
 * per node and enters it in gDcNiveles; pathOf turns a step into a TNiveles on first use.
 * InicDicNiveles falls back to the view's nodes, then to QryNiveles, for positions that were not
 * loaded.
 */
#include "ancestors/framework/datamodule/DtmGnArbol.h"

#include "components/data/SClientDataSet.h"
#include "platform/core/TextLength.h"
#include "platform/data/Field.h"
#include "platform/core/WaitCursor.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QTreeView>

using brisel::LazyTreeNode;

// Set by the first instance constructed and cleared by that instance's destructor; later instances
// leave it as it is.
TDtmGnArbol *DtmGnArbol = nullptr;

namespace {

// Deepest level handled. The top-level and child loads skip rows outside 1..kMaxNivel, and the
// level-by-level load issues one statement per level up to this one.
constexpr int kMaxNivel = 7;
// How long a load runs between two turns of the event loop (the screen repaints meanwhile).
constexpr int kPumpEveryMs = 50;

// Shared head of the node statement. openNodes appends one filter (by level or by parent), the
// optional company filter and the ordering; parameters are bound by name, so the order of the
// pieces only shapes the text.
const QString kNodosBase = QStringLiteral(
    " SELECT DISTINCT AN.RMT_ANIV, AN.RMT_ANTE, AN.NUM_NIVE, AN.COD_NIVE,  AN.IDE_NIVE, NV.NOM_NIVE "
    " FROM GN_ANIVE AN, GN_NIVEL NV "
    " WHERE (AN.COD_EMPR = NV.COD_EMPR) AND        (AN.COD_ARBO = NV.COD_ARBO) AND        (AN.IDE_ARBO = NV.IDE_ARBO) AND "
    "       (AN.NUM_NIVE = NV.NUM_NIVE) AND        (AN.COD_NIVE = NV.COD_NIVE) AND        (AN.IDE_NIVE = NV.IDE_NIVE) AND "
    "       (AN.COD_ARBO = :PSM_COD_ARBO) AND        (AN.IDE_ARBO = :PST_IDE_ARBO) ");
const QString kPorNivel = QStringLiteral(" AND        (AN.NUM_NIVE = :PSM_NUM_NIVE) ");
const QString kPorPadre = QStringLiteral(" AND        (AN.RMT_ANTE = :PIN_RMT_ANTE) ");
const QString kPorEmpresa = QStringLiteral(" AND (AN.COD_EMPR = :PSM_COD_EMPR)");
// Rows come sorted by level and then by parent, so within one level the rows of one parent are
// adjacent. The level-by-level load relies on this to look up a parent only when RMT_ANTE changes.
const QString kOrden = QStringLiteral(" ORDER BY AN.NUM_NIVE, AN.RMT_ANTE, AN.RMT_ANIV, AN.COD_NIVE ");

// Reads one position's row by its own identifier. InicDicNiveles runs it once per level while
// walking up through RMT_ANTE.
const QString kNiveles = QStringLiteral(
    " SELECT DISTINCT AN.RMT_ANIV, AN.RMT_ANTE, AN.NUM_NIVE, AN.COD_NIVE, AN.IDE_NIVE, NV.NOM_NIVE "
    " FROM GN_ANIVE AN, GN_NIVEL NV "
    " WHERE (AN.COD_EMPR = NV.COD_EMPR) AND (AN.COD_ARBO = NV.COD_ARBO) AND (AN.IDE_ARBO = NV.IDE_ARBO) AND "
    "       (AN.NUM_NIVE = NV.NUM_NIVE) AND (AN.COD_NIVE = NV.COD_NIVE) AND (AN.IDE_NIVE = NV.IDE_NIVE) AND "
    "       (AN.COD_EMPR = :PSM_COD_EMPR) AND (AN.RMT_ANIV = :PIN_RMT_ANIV) "
    " ORDER BY AN.NUM_NIVE, AN.COD_NIVE");

// Image and selected-image indices for a node of the given level. Levels 4 to 6 share one pair;
// any other level, 7 included, gets 0 and 0.
std::pair<qint16, qint16> imagesOf(int level)
{
    switch (level) {
    case 1: return {0, 1};
    case 2: return {2, 3};
    case 3: return {4, 4};
    case 4: case 5: case 6: return {5, 5};
    default: return {0, 0};
    }
}

// A whole number of the current row as it is stored, without a variant (the field's own reading
// when it is stored otherwise).
qint32 integerOf(const brisel::Field *f)
{
    // currentPlain reports how the value is stored. A null reads as 0 and a stored integer is
    // narrowed to 32 bits; any other storage goes through the field's own integer conversion.
    qint64 integer = 0;
    const QString *text = nullptr;
    switch (f->dataSet()->currentPlain(*f, integer, text)) {
    case brisel::Record::Plain::Null: return 0;
    case brisel::Record::Plain::Integer: return qint32(integer);
    default: return f->asInteger();
    }
}

// A text of the current row, trimmed (shared with the row when it has no blanks to cut).
QString trimmedTextOf(const brisel::Field *f)
{
    // Takes the stored text directly when the value is stored as text, so no variant is built;
    // otherwise the field's string conversion is trimmed.
    qint64 integer = 0;
    const QString *text = nullptr;
    if (f->dataSet()->currentPlain(*f, integer, text) == brisel::Record::Plain::Text)
        return text->trimmed();
    return f->asString().trimmed();
}

// True only while a record is open for change; AsignarCodNive writes nothing otherwise.
bool editing(const brisel::DataSet &ds)
{
    return ds.state() == brisel::DataSetState::Edit || ds.state() == brisel::DataSetState::Insert;
}

} // namespace

// Creates the three queries as children of the module, all on provider DtsPTemporal. Only
// QryNiveles gets a fixed statement here; the other two get theirs on each call. The model calls
// agregarHijos through its loader whenever a node's children are needed.
TDtmGnArbol::TDtmGnArbol(QObject *owner)
    : brisel::DataModule(owner)
{
    setObjectName(QStringLiteral("DtmGnArbol"));
    auto makeQuery = [this](const char *name) {
        auto *q = new SClientDataSet(this);
        q->setObjectName(QString::fromLatin1(name));
        q->setProviderName(QStringLiteral("DtsPTemporal"));
        return q;
    };
    QryGnArbol = makeQuery("QryGnArbol");
    QryGnAnive = makeQuery("QryGnAnive");
    QryNiveles = makeQuery("QryNiveles");
    QryNiveles->setCommandText(kNiveles);
    // Starts with an empty step table, which addRow fills and clearModel swaps or empties.
    m_steps = std::make_shared<PathSteps>();
    m_model = new brisel::LazyTreeModel(this);
    m_model->setImages(brisel::LazyTreeModel::hojasImages());
    m_model->setFont(QFont(QStringLiteral("Arial"), 8));
    m_model->setLoader([this](LazyTreeNode *n) { agregarHijos(n); });
    if (!DtmGnArbol)
        DtmGnArbol = this;
}

TDtmGnArbol::~TDtmGnArbol()
{
    if (DtmGnArbol == this)
        DtmGnArbol = nullptr;
}

// A null server keeps the one bound before. Otherwise all three queries are pointed at it, and it
// is kept for UbicarNodo(qint32), which has no server argument.
void TDtmGnArbol::bind(const brisel::AppServerPtr &server)
{
    if (!server)
        return;
    m_server = server;
    for (SClientDataSet *q : {QryGnArbol, QryGnAnive, QryNiveles})
        q->setAppServer(server);
}

// Skipped only when a tree row is already open for the same company and identifier. A company of 0
// leaves the company filter out, so the rows of every company with that identifier come back.
void TDtmGnArbol::AbrirArbol(brisel::AppServerPtr pServidor, qint16 pSmCodEmpr, const QString &pStIdeArbo)
{
    if (m_treeOpen && pSmCodEmpr == gSmCodEmpr && pStIdeArbo == gStIdeArbo)
        return;
    if (pSmCodEmpr != gSmCodEmpr)
        dropCache();
    bind(pServidor);
    QString sql = QStringLiteral(" SELECT COD_EMPR, COD_ARBO,  IDE_ARBO, NOM_ARBO, CAN_NIVE,  CAP_FIJA  FROM GN_ARBOL  WHERE (UPPER (IDE_ARBO) = UPPER (:PST_IDE_ARBO)) ");
    if (pSmCodEmpr != 0)
        sql += QStringLiteral(" AND (COD_EMPR = :PSM_COD_EMPR)");
    QryGnArbol->close();
    QryGnArbol->setCommandText(sql);
    QryGnArbol->params().clear();
    QryGnArbol->params().add(QStringLiteral("PST_IDE_ARBO"), brisel::FieldType::String, pStIdeArbo);
    if (pSmCodEmpr != 0)
        QryGnArbol->params().add(QStringLiteral("PSM_COD_EMPR"), brisel::FieldType::SmallInt, QVariant::fromValue<qint16>(pSmCodEmpr));
    QryGnArbol->open();
    // The globals change only after open() returns, so a failing open leaves the previous company
    // and identifier recorded.
    gSmCodEmpr = pSmCodEmpr;
    gStIdeArbo = pStIdeArbo;
    m_treeOpen = true;
}

// With byLevel the rows of level `value` (cut to 16 bits) are read; otherwise the rows whose
// parent is `value`, so mode 0 passes 0 to read the top nodes. It uses gSmCodArbo, gStIdeArbo and
// gSmCodEmpr, which CargarArbol must have set.
void TDtmGnArbol::openNodes(SClientDataSet *q, bool byLevel, qint32 value)
{
    QString sql = kNodosBase + (byLevel ? kPorNivel : kPorPadre);
    if (gSmCodEmpr != 0)
        sql += kPorEmpresa;
    sql += kOrden;
    q->close();
    // The same statement again (the levels of one load) keeps what its text gave the dataset.
    if (q->commandText() != sql)
        q->setCommandText(sql);
    q->params().clear();
    q->params().add(QStringLiteral("PSM_COD_ARBO"), brisel::FieldType::SmallInt, QVariant::fromValue<qint16>(gSmCodArbo));
    q->params().add(QStringLiteral("PST_IDE_ARBO"), brisel::FieldType::String, gStIdeArbo);
    if (byLevel)
        q->params().add(QStringLiteral("PSM_NUM_NIVE"), brisel::FieldType::SmallInt, QVariant::fromValue<qint16>(qint16(value)));
    else
        q->params().add(QStringLiteral("PIN_RMT_ANTE"), brisel::FieldType::Integer, value);
    if (gSmCodEmpr != 0)
        q->params().add(QStringLiteral("PSM_COD_EMPR"), brisel::FieldType::SmallInt, QVariant::fromValue<qint16>(gSmCodEmpr));
    q->open();
}

// Looked up once per opened statement; readRow then reads every row through these pointers.
TDtmGnArbol::RowFields TDtmGnArbol::rowFields(SClientDataSet *q)
{
    return {q->fieldByName(QStringLiteral("RMT_ANIV")), q->fieldByName(QStringLiteral("RMT_ANTE")), q->fieldByName(QStringLiteral("NUM_NIVE")),
            q->fieldByName(QStringLiteral("COD_NIVE")), q->fieldByName(QStringLiteral("IDE_NIVE")), q->fieldByName(QStringLiteral("NOM_NIVE"))};
}

TDtmGnArbol::Row TDtmGnArbol::readRow(const RowFields &f)
{
    return {integerOf(f.rmtAniv), integerOf(f.rmtAnte), integerOf(f.numNive), integerOf(f.codNive), integerOf(f.ideNive), trimmedTextOf(f.nomNive)};
}

// Builds the node's TRecArbol inside its QVariant, adds the node to the model under `parent` (null
// for a top node), appends the node's step and enters the position in the path cache if it has no
// entry yet. The caption is made by positionCaption from the level code, the "-" separator, the
// identifier and the trimmed name.
LazyTreeNode *TDtmGnArbol::addRow(LazyTreeNode *parent, Row &&row)
{
    // The node's record is made in its own value, not copied into it.
    QVariant data(QMetaType::fromType<TRecArbol>());
    TRecArbol &r = *static_cast<TRecArbol *>(data.data());
    r.RmtAniv = row.rmtAniv;
    r.RmtAnte = row.rmtAnte;
    r.NumNive = qint16(row.numNive);
    r.CodNive = qint16(row.codNive);
    r.IdeNive = row.ideNive;
    r.NomNive = brisel::LazyTreeModel::positionCaption(r.CodNive, u"-", r.RmtAniv, row.name);
    std::tie(r.ImgIndex, r.SelIndex) = imagesOf(r.NumNive);
    LazyTreeNode *n = m_model->addNode(parent, r.NomNive, r.ImgIndex, r.NumNive, r.RmtAniv, data, r.SelIndex);
    // The path of a loaded node is its own values over its ancestors' (nodes are only ever added under
    // nodes of the same load): one step per node now, the path itself made when it is asked for.
    n->tag = qint32(m_steps->size());
    // parent->tag is the parent's index in the same step table, or -1 for a top node; pathOf
    // follows this index upward.
    m_steps->push_back({r.RmtAniv, r.RmtAnte, r.NumNive, r.CodNive, parent ? parent->tag : -1, std::move(row.name)});
    // The first path entered for a position stays.
    CachedPath &entry = gDcNiveles[r.RmtAniv];
    // An entry is taken only when it holds neither a made path nor a step. The current table is
    // pushed into m_cacheSteps once, which keeps it alive after clearModel swaps m_steps for a new
    // one, so entry.steps never points at freed memory.
    if (!entry.path && !entry.steps) {
        if (m_cacheSteps.empty() || m_cacheSteps.back() != m_steps)
            m_cacheSteps.push_back(m_steps);
        entry.steps = m_steps.get();
        entry.step = n->tag;
    }
    return n;
}

// Makes the path on the first call for an entry that holds only a step, stores it in m_paths and
// drops the step pointer; later calls return the stored path. m_paths is a deque, so adding a path
// leaves the addresses of earlier ones valid. Example: a level-3 step whose parent index leads to
// a level-2 step and then a level-1 step fills indices 3, 2 and 1 in that order.
const TNiveles *TDtmGnArbol::pathOf(CachedPath &entry)
{
    if (!entry.path && entry.steps) {
        // Level n is the node's own step, each level above its parent's, as the tree walks up.
        TNiveles &path = m_paths.emplace_back();
        const PathSteps &steps = *entry.steps;
        const PathStep &own = steps[size_t(entry.step)];
        path.RMT_ANIV = own.rmtAniv;
        path.NUM_NIVE = own.numNive;
        qint32 i = entry.step;
        // The walk stops at level 1 or at a parent index of -1, whichever comes first; a chain
        // shorter than the node's level leaves the lower indices at their defaults.
        for (int level = own.numNive; level >= 1 && i >= 0; --level) {
            const PathStep &s = steps[size_t(i)];
            path.RMT_ANTE[size_t(level)] = s.rmtAnte;
            path.COD_NIVE[size_t(level)] = s.codNive;
            path.NOM_NIVE[size_t(level)] = s.name;
            i = s.parent;
        }
        entry.path = &path;
        entry.steps = nullptr;
    }
    return entry.path;
}

// After this every position is looked up afresh, from the view or the server. The current step
// table stays with the model.
void TDtmGnArbol::dropCache()
{
    gDcNiveles.clear();
    m_paths.clear();
    m_cacheSteps.clear();
}

// When the cache still shares the current table (use count above 1) a new table is started, so the
// cached steps stay intact; otherwise the table is emptied in place and reused.
void TDtmGnArbol::clearModel()
{
    m_model->clear();
    // The cache keeps the old steps its entries point to; the new load starts its own.
    if (m_steps.use_count() > 1)
        m_steps = std::make_shared<PathSteps>();
    else
        m_steps->clear();
}

// Searches levels 1 to 7 in order and returns the first match, so an identifier present at two
// levels resolves to the shallower node.
LazyTreeNode *TDtmGnArbol::findAnyLevel(qint32 rmt) const
{
    for (int level = 1; level <= kMaxNivel; ++level) {
        if (LazyTreeNode *n = m_model->findNode(level, rmt))
            return n;
    }
    return nullptr;
}

// Mode 0 reads only the rows whose parent is 0 and adds each row of level 1..7 as a top node. Any
// other mode reads each level in turn and hangs every row under the node found for its RMT_ANTE.
// The model stays in bulk mode for the whole load; EndBulk ends it on every exit, an exception
// from a query included.
void TDtmGnArbol::CargarNodos(qint16 mode)
{
    brisel::WaitCursor wait;
    m_model->beginBulk();
    struct EndBulk {
        brisel::LazyTreeModel *m;
        ~EndBulk() { m->endBulk(); }
    } endBulk{m_model};
    clearModel();
    QElapsedTimer sincePump;
    sincePump.start();
    unsigned rowsRead = 0;
    // Example: the clock is read only at rows 64, 128 and so on, and the event loop runs at the
    // first of these that falls 50 ms or more after the last pump.
    auto pump = [&sincePump, &rowsRead] {
        // Keeps the screen alive through a long load without paying for the event loop (or the
        // clock) at every row.
        if (++rowsRead % 64 == 0 && sincePump.elapsed() >= kPumpEveryMs) {
            // User input events stay queued, so the view cannot start another operation on the
            // module while the load runs.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            sincePump.restart();
        }
    };
    if (mode == 0) {
        openNodes(QryGnAnive, false, 0);
        const RowFields fields = rowFields(QryGnAnive);
        for (QryGnAnive->first(); !QryGnAnive->eof(); QryGnAnive->next()) {
            Row row = readRow(fields);
            if (row.numNive >= 1 && row.numNive <= kMaxNivel)
                addRow(nullptr, std::move(row));
            pump();
        }
    } else {
        for (int level = 1; level <= kMaxNivel; ++level) {
            openNodes(QryGnAnive, true, level);
            const RowFields fields = rowFields(QryGnAnive);
            // -1 never equals a stored RMT_ANTE, so the first row of each level always looks up
            // its parent.
            qint32 lastAnte = -1;
            LazyTreeNode *parent = nullptr;
            // Room for the level's rows in the tables a node goes into.
            const int rows = QryGnAnive->recordCount();
            m_steps->reserve(m_steps->size() + size_t(rows));
            m_model->reserveLevel(level, rows);
            gDcNiveles.reserve(gDcNiveles.size() + rows);
            for (QryGnAnive->first(); !QryGnAnive->eof(); QryGnAnive->next()) {
                Row row = readRow(fields);
                const qint32 rmtAnte = row.rmtAnte;
                if (rmtAnte != lastAnte) {
                    lastAnte = rmtAnte;
                    // A parent of 0 makes a top node. Otherwise the parent is looked for one level
                    // up, then at any level for a tree that skips a level; a row whose parent is
                    // found nowhere is added as a top node.
                    parent = rmtAnte == 0 ? nullptr : m_model->findNode(level - 1, rmtAnte);
                    if (!parent && rmtAnte != 0)
                        parent = findAnyLevel(rmtAnte);
                }
                addRow(parent, std::move(row));
                pump();
            }
        }
    }
    QryGnAnive->close();
}

// Does nothing for the view already attached. The previous view's double-click connection is
// dropped before switching, and a null view leaves the module without a view. A double click loads
// the current node's missing children and then calls the caller's callback, if one was given.
void TDtmGnArbol::attachTree(QTreeView *tree)
{
    if (gVsArbol == tree)
        return;
    if (m_dblConnection)
        disconnect(m_dblConnection);
    gVsArbol = tree;
    if (!tree)
        return;
    tree->setModel(m_model);
    tree->setHeaderHidden(true);
    tree->setExpandsOnDoubleClick(false);
    m_dblConnection = connect(tree, &QTreeView::doubleClicked, this, [this](const QModelIndex &) {
        AgregarNodos();
        if (gDobleClick)
            gDobleClick();
    });
}

// Any pSmTipCarga other than 1 means mode 0. gBoArbolCargado is cleared before the load and set
// only after a mode-1 load ends, so an exception in between leaves it false. Example: two calls of
// CargarArbol(1, ...) with the same view, company, tree and identifier read the server only once.
void TDtmGnArbol::CargarArbol(qint16 pSmTipCarga, brisel::AppServerPtr pServidor, QTreeView *pArbol, qint16 pSmCodEmpr, qint16 pSmCodArbo,
                              DobleClick pNeDblClick, const QString &pStIdeArbo)
{
    const qint16 mode = pSmTipCarga == 1 ? 1 : 0;
    // Mode 1 keeps a tree already shown whole; a tree not shown yet is loaded whole (level by level).
    if (mode == 1 && gBoArbolCargado && gVsArbol == pArbol && pSmCodEmpr == gSmCodEmpr && pSmCodArbo == gSmCodArbo && pStIdeArbo == gStIdeArbo)
        return;
    // The cache is dropped for every mode-0 load and whenever the company or tree code changes; a
    // mode-1 reload of the same tree keeps it.
    if (mode == 0 || pSmCodEmpr != gSmCodEmpr || pSmCodArbo != gSmCodArbo)
        dropCache(); // the level dictionaries go with the model's reload below
    gSmCodEmpr = pSmCodEmpr;
    gSmCodArbo = pSmCodArbo;
    gStIdeArbo = pStIdeArbo.trimmed();
    gDobleClick = std::move(pNeDblClick);
    attachTree(pArbol);
    bind(pServidor);
    gBoArbolCargado = false;
    CargarNodos(mode);
    if (mode == 1)
        gBoArbolCargado = true;
    // A load always ends with every node closed.
    if (gVsArbol)
        gVsArbol->collapseAll();
}

void TDtmGnArbol::AgregarNodos()
{
    // Works on the view's current node; without an attached view nothing is loaded.
    agregarHijos(gVsArbol ? m_model->node(gVsArbol->currentIndex()) : nullptr);
}

// Reads the node's children by RMT_ANTE and counts them first; when the count equals the node's
// present children nothing is added. Otherwise each row of level 1..7 not already in the model at
// its level is added under the node. The node is marked loaded either way.
void TDtmGnArbol::agregarHijos(LazyTreeNode *node)
{
    if (!node)
        return;
    brisel::WaitCursor wait;
    const TRecArbol r = rec(node);
    openNodes(QryGnAnive, false, r.RmtAniv);
    int rows = 0;
    for (QryGnAnive->first(); !QryGnAnive->eof(); QryGnAnive->next())
        ++rows;
    if (size_t(rows) != node->children.size()) {
        const RowFields fields = rowFields(QryGnAnive);
        for (QryGnAnive->first(); !QryGnAnive->eof(); QryGnAnive->next()) {
            Row row = readRow(fields);
            if (row.numNive < 1 || row.numNive > kMaxNivel || m_model->findNode(row.numNive, row.rmtAniv))
                continue;
            addRow(node, std::move(row));
        }
    }
    QryGnAnive->close();
    m_model->markLoaded(node);
}

// Builds a path from loaded nodes by walking their parents, as pathOf does from steps. The level
// name is the caption after its first ']', trimmed; a caption without ']' gives indexOf -1, so
// mid(0) keeps the whole caption.
void TDtmGnArbol::fromTree(const LazyTreeNode *node, TNiveles &path) const
{
    const TRecArbol r = rec(node);
    path.RMT_ANIV = r.RmtAniv;
    path.NUM_NIVE = r.NumNive;
    for (int level = r.NumNive; level >= 1 && node; --level) {
        const TRecArbol c = rec(node);
        path.RMT_ANTE[size_t(level)] = c.RmtAnte;
        path.COD_NIVE[size_t(level)] = c.CodNive;
        const int close = c.NomNive.indexOf(u']');
        path.NOM_NIVE[size_t(level)] = c.NomNive.mid(close + 1).trimmed();
        node = node->parent;
    }
}

// Looks in the cache first, then in the loaded tree (only while a view is attached and the model
// has top nodes), then on the server. A path found outside the cache is stored in m_paths and
// entered under pInRmtNive. An unknown position or a level outside 1..7 returns nullptr and is not
// cached, so it is asked again on the next call. The server walk uses pSmCodEmpr, not the tree's
// company.
const TNiveles *TDtmGnArbol::InicDicNiveles(brisel::AppServerPtr pServidor, qint16 pSmCodEmpr, qint32 pInRmtNive)
{
    if (auto it = gDcNiveles.find(pInRmtNive); it != gDcNiveles.end())
        return pathOf(*it);
    TNiveles read;
    bool found = false;
    if (gVsArbol && m_model->topCount() > 0) {
        if (LazyTreeNode *n = findAnyLevel(pInRmtNive)) {
            fromTree(n, read);
            found = true;
        }
    }
    if (!found) {
        bind(pServidor);
        // Reopens QryNiveles on one identifier; the row read stays current for the field reads
        // that follow.
        auto readRow = [&](qint32 rmt) {
            QryNiveles->close();
            QryNiveles->params().clear();
            QryNiveles->params().add(QStringLiteral("PSM_COD_EMPR"), brisel::FieldType::SmallInt, QVariant::fromValue<qint16>(pSmCodEmpr));
            QryNiveles->params().add(QStringLiteral("PIN_RMT_ANIV"), brisel::FieldType::Integer, rmt);
            QryNiveles->open();
            return !QryNiveles->isEmpty();
        };
        if (readRow(pInRmtNive)) {
            read.RMT_ANIV = QryNiveles->fieldByName(QStringLiteral("RMT_ANIV"))->asInteger();
            read.NUM_NIVE = QryNiveles->fieldByName(QStringLiteral("NUM_NIVE"))->asInteger();
            if (read.NUM_NIVE < 1 || read.NUM_NIVE > kMaxNivel) {
                QryNiveles->close();
                return nullptr;
            }
            // Level by level up to the top; a missing parent ends the path where it is.
            for (int level = read.NUM_NIVE; level >= 1; --level) {
                // Example: a level-3 position fills index 3 from its own row, reads the row of its
                // RMT_ANTE and fills index 2, then reads that row's parent and fills index 1; at
                // level 1 nothing more is read.
                read.RMT_ANTE[size_t(level)] = QryNiveles->fieldByName(QStringLiteral("RMT_ANTE"))->asInteger();
                read.COD_NIVE[size_t(level)] = QryNiveles->fieldByName(QStringLiteral("COD_NIVE"))->asInteger();
                read.NOM_NIVE[size_t(level)] = QryNiveles->fieldByName(QStringLiteral("NOM_NIVE"))->asString().trimmed();
                if (level > 1 && !readRow(read.RMT_ANTE[size_t(level)]))
                    break;
            }
            found = true;
        }
        QryNiveles->close();
    }
    // The same level check applies to a path built from the tree, whose level comes from the
    // node's record.
    if (!found || read.NUM_NIVE < 1 || read.NUM_NIVE > kMaxNivel)
        return nullptr;
    const TNiveles *kept = &m_paths.emplace_back(std::move(read));
    gDcNiveles.insert(pInRmtNive, CachedPath{kept, nullptr, -1});
    return kept;
}

// Works on the attached view. It first makes sure each ancestor on the path has its children
// loaded, from the top down, so that each ancestor exists by the time it is looked for. Then it
// finds the node at its level, expands the node's ancestors, and focuses, centres and selects it.
// A non-positive identifier, an unknown path or an empty model gives false.
bool TDtmGnArbol::UbicarNodo(qint32 pInRmtNive)
{
    if (!gVsArbol)
        return false;
    gVsArbol->collapseAll();
    gVsArbol->setCurrentIndex({});
    const TNiveles *path = InicDicNiveles(m_server, gSmCodEmpr, pInRmtNive);
    const int n = path ? path->NUM_NIVE : 0;
    // Example: for a level-4 position the loop looks up the level-1, 2 and 3 ancestors through
    // RMT_ANTE[2..4] and loads children only for those that still have none.
    for (int level = 2; level <= n; ++level) {
        LazyTreeNode *ancestor = m_model->findNode(level - 1, path->RMT_ANTE[size_t(level)]);
        if (ancestor && ancestor->children.empty()) {
            gVsArbol->setCurrentIndex(m_model->indexOf(ancestor));
            AgregarNodos();
        }
    }
    if (pInRmtNive <= 0 || n <= 0 || m_model->topCount() == 0)
        return false;
    // Collapsed again, so that only the path opened below is shown.
    gVsArbol->collapseAll();
    LazyTreeNode *node = m_model->findNode(n, pInRmtNive);
    if (!node)
        return false;
    for (LazyTreeNode *p = node->parent; p; p = p->parent)
        gVsArbol->expand(m_model->indexOf(p));
    const QModelIndex idx = m_model->indexOf(node);
    gVsArbol->setCurrentIndex(idx);
    gVsArbol->scrollTo(idx, QAbstractItemView::PositionAtCenter);
    gVsArbol->selectionModel()->select(idx, QItemSelectionModel::ClearAndSelect);
    return true;
}

// Reloads in mode 0 unless the company, tree code, trimmed identifier and view all match the
// current ones; the double-click callback is replaced only by that reload.
bool TDtmGnArbol::UbicarNodo(brisel::AppServerPtr pServidor, QTreeView *pArbol, qint16 pSmCodEmpr, qint16 pSmCodArbo, DobleClick pNeDblClick,
                             qint32 pInRmtNive, const QString &pStIdeArbo)
{
    if (!(pSmCodEmpr == gSmCodEmpr && pSmCodArbo == gSmCodArbo && pStIdeArbo.trimmed() == gStIdeArbo && gVsArbol == pArbol))
        CargarArbol(0, std::move(pServidor), pArbol, pSmCodEmpr, pSmCodArbo, std::move(pNeDblClick), pStIdeArbo);
    return UbicarNodo(pInRmtNive);
}

// Setting gSmCodArbo to 0 with gBoArbolCargado false makes the next CargarArbol reload, even in
// mode 1. The path cache is kept.
void TDtmGnArbol::LimpiarArbol(QTreeView *pArbol)
{
    attachTree(pArbol);
    clearModel();
    gBoArbolCargado = false;
    gSmCodArbo = 0;
}

// Clears every COD_NIV1..COD_NIV7 field present, then walks from the node of RMT_NIVE up to the
// top and writes each node's level code into the field of that node's level. A position not loaded
// in the tree leaves every code at 0; missing level fields are skipped.
void TDtmGnArbol::AsignarCodNive(brisel::DataSet *pDataSet)
{
    if (!pDataSet || !editing(*pDataSet))
        return;
    brisel::Field *rmt = pDataSet->findField(QStringLiteral("RMT_NIVE"));
    if (!rmt)
        return;
    for (int level = 1; level <= kMaxNivel; ++level) {
        if (brisel::Field *f = pDataSet->findField(QStringLiteral("COD_NIV") + QString::number(level)))
            f->setAsInteger(0);
    }
    for (LazyTreeNode *n = findAnyLevel(rmt->asInteger()); n; n = n->parent) {
        const TRecArbol r = rec(n);
        if (brisel::Field *f = pDataSet->findField(QStringLiteral("COD_NIV") + QString::number(r.NumNive)))
            f->setAsInteger(r.CodNive);
    }
}

QString TDtmGnArbol::codigoNiveles(const TNiveles &path)
{
    // Indexed by level; entries 0 and 1 are unused because the string starts at level 2.
    static const int widths[] = {0, 0, 2, 3, 2, 2, 3, 3};
    QString out;
    for (int level = 2; level <= kMaxNivel; ++level)
        out += CorregirLongitud(qint16(widths[level]), QString::number(path.COD_NIVE[size_t(level)]), u'D', u'0', u'D');
    return out;
}

// Works only while DtfNmbNiv1 exists and is null, so a record already filled is left alone. The
// names are blanked first, so an unknown position leaves them empty. A level's name is written
// only when the record's COD_NIVn equals the path's code at that level; a missing or null code
// field gives an empty name.
void TDtmGnArbol::CalcNomNiveles(brisel::AppServerPtr pServidor, brisel::DataSet *pDataSet, qint16 pSmCodEmpr, qint32 pInRmtNive)
{
    if (!pDataSet)
        return;
    brisel::Field *first = pDataSet->findField(QStringLiteral("DtfNmbNiv1"));
    if (!first || !first->isNull())
        return;
    for (int level = 1; level <= kMaxNivel; ++level) {
        if (brisel::Field *f = pDataSet->findField(QStringLiteral("DtfNmbNiv") + QString::number(level)))
            f->setValue(QString());
    }
    const TNiveles *path = InicDicNiveles(std::move(pServidor), pSmCodEmpr, pInRmtNive);
    if (!path)
        return;
    for (int level = 1; level <= kMaxNivel; ++level) {
        brisel::Field *name = pDataSet->findField(QStringLiteral("DtfNmbNiv") + QString::number(level));
        brisel::Field *code = pDataSet->findField(QStringLiteral("COD_NIV") + QString::number(level));
        if (!name)
            continue;
        const bool same = code && !code->isNull() && code->asInteger() == path->COD_NIVE[size_t(level)];
        name->setValue(same ? path->NOM_NIVE[size_t(level)].trimmed() : QString());
    }
    if (brisel::Field *codes = pDataSet->findField(QStringLiteral("DtfCodNiveles")))
        codes->setValue(codigoNiveles(*path));
}
