/*
 * Lets the user pick one position of a level tree. Mostrar reads the list of trees through
 * QryGnArbol on the first showing. Choosing a tree in ElegirArbol loads its top positions through
 * QryNodos; deeper children load lazily when the model's loader or a double click calls
 * CargarNodos. Switching search on first loads every level at once through QryGnAnive in
 * CargarTodosNodos, after which Buscar walks the nodes in order, starting after the current or
 * last found node. Aceptar copies the chosen node's record and each ancestor's codes into the
 * g-prefixed result fields and accepts the dialog.
 */
#include "components/controls/FrmGnArbol.h"

#include "components/data/SClientDataSet.h"
#include "platform/core/Dialogs.h"
#include "platform/data/Field.h"
#include "platform/core/WaitCursor.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTreeView>
#include <QVBoxLayout>

using brisel::LazyTreeNode;

TFrmGnArbol *FrmGnArbol = nullptr;

namespace {

// Shared head of both position queries: it joins each position to its level row on all six key
// columns and binds company, tree code and tree identifier, then ends in AND so each query can
// append one more condition.
const QString kPosiciones = QStringLiteral(
    " SELECT A.RMT_ANIV, A.RMT_ANTE, A.NUM_NIVE, A.COD_NIVE, A.IDE_NIVE, N.NOM_NIVE "
    " FROM GN_ANIVE A, GN_NIVEL N "
    " WHERE (A.COD_EMPR = N.COD_EMPR) AND (A.COD_ARBO = N.COD_ARBO) AND (A.IDE_ARBO = N.IDE_ARBO) AND "
    "       (A.NUM_NIVE = N.NUM_NIVE) AND (A.COD_NIVE = N.COD_NIVE) AND (A.IDE_NIVE = N.IDE_NIVE) AND "
    "       (A.COD_EMPR = :P_COD_EMPR) AND (A.COD_ARBO = :P_COD_ARBO) AND (A.IDE_ARBO = :P_IDE_ARBO) AND ");
// Both queries keep only rows whose EST_ACTI is null, 'N' or blank and whose PER_MOVI is 'S'.
const QString kVisibles = QStringLiteral(
    " AND ((A.EST_ACTI IS NULL) OR (A.EST_ACTI = 'N') OR (RTRIM(A.EST_ACTI) = '')) AND (A.PER_MOVI = 'S') ");
// The children of one parent position, in position order.
const QString kNodos = kPosiciones + QStringLiteral("(A.RMT_ANTE = :P_RMT_ANTE)") + kVisibles + QStringLiteral(" ORDER BY A.RMT_ANTE, A.RMT_ANIV");
// Every position of one level, sorted by parent so that CargarTodosNodos looks up each parent once
// per group.
const QString kNivel = kPosiciones + QStringLiteral("(A.NUM_NIVE = :P_NUM_NIVE)") + kVisibles
    + QStringLiteral(" ORDER BY A.RMT_ANTE, A.NUM_NIVE, A.RMT_ANIV");

// The "Nivel" filter: position numbers, at most nine digits (they fit the identifier).
const QRegularExpression kSoloDigitos(QStringLiteral("[0-9]{0,9}"));

} // namespace

TFrmGnArbol::TFrmGnArbol(QWidget *aOwner, brisel::AppServerPtr pServidor, qint16 pCodEmpr, const QString &pIdeArbo)
    : QDialog(aOwner)
{
    m_codEmprParam = pCodEmpr;
    gStIdeArbo = pIdeArbo;
    // With company zero, the trees of every company with this identifier are listed, and Mostrar
    // binds P_COD_EMPR only when the text contains it.
    QString sql = QStringLiteral(" SELECT * FROM GN_ARBOL WHERE (IDE_ARBO = :P_IDE_ARBO) AND (CAP_FIJA = 'S')");
    if (pCodEmpr != 0)
        sql += QStringLiteral(" AND (COD_EMPR = :P_COD_EMPR)");
    build(std::move(pServidor), sql + QStringLiteral(" ORDER BY COD_EMPR, COD_ARBO"));
}

TFrmGnArbol::TFrmGnArbol(QWidget *aOwner, brisel::AppServerPtr pServidor, qint16 pCodEmpr, const QString &pIdeArbo, qint32 pCodArbo)
    : QDialog(aOwner)
{
    m_codEmprParam = pCodEmpr;
    m_codArboParam = pCodArbo;
    // Set before build, which reads it to disable the tree combo; Mostrar then picks the single
    // tree itself.
    m_fijo = true;
    gStIdeArbo = pIdeArbo;
    build(std::move(pServidor),
          QStringLiteral(" SELECT * FROM GN_ARBOL WHERE (COD_EMPR = :P_COD_EMPR) AND (IDE_ARBO = :P_IDE_ARBO) AND (COD_ARBO = :P_COD_ARBO) AND (CAP_FIJA = 'S')"));
}

TFrmGnArbol::~TFrmGnArbol()
{
    if (FrmGnArbol == this)
        FrmGnArbol = nullptr;
}

void TFrmGnArbol::build(brisel::AppServerPtr server, const QString &treesSql)
{
    setObjectName(QStringLiteral("FrmGnArbol"));
    setWindowTitle(QStringLiteral("Selección de Niveles"));
    // Every dataset gets the same provider and server; only the name and the SQL differ.
    auto makeQuery = [this, &server](const char *name, const QString &sql) {
        auto *q = new SClientDataSet(this);
        q->setObjectName(QString::fromLatin1(name));
        q->setProviderName(QStringLiteral("DtsPTemporal"));
        q->setAppServer(server);
        q->setCommandText(sql);
        return q;
    };
    QryGnArbol = makeQuery("QryGnArbol", treesSql);
    QryNodos = makeQuery("QryNodos", kNodos);
    QryGnAnive = makeQuery("QryGnAnive", kNivel);

    m_model = new brisel::LazyTreeModel(this);
    m_model->setImages(brisel::LazyTreeModel::hojasImages());
    QFont small = font();
    small.setPixelSize(8);
    m_model->setFont(small);
    // The model's loader loads a node's children by that node's own position number, which
    // CargarNodos binds as the parent P_RMT_ANTE.
    m_model->setLoader([this](LazyTreeNode *n) { CargarNodos(n, rec(n).lInRmtNive); });
    m_model->setErrorHandler([](const QString &message) { brisel::ShowMessage(message); });

    m_cmbArbol = new QComboBox(this);
    m_cmbArbol->setEnabled(!m_fijo);
    m_tree = new QTreeView(this);
    m_tree->setHeaderHidden(true);
    // Double clicks are handled below instead, where children are loaded before the node expands.
    m_tree->setExpandsOnDoubleClick(false);
    m_tree->setModel(m_model);
    m_chkBuscar = new QCheckBox(QStringLiteral("Buscar"), this);
    m_grpBuscar = new QGroupBox(this);
    m_cmbCampo = new QComboBox(m_grpBuscar);
    m_cmbCampo->addItems({QStringLiteral("Nivel"), QStringLiteral("Nombre")});
    // No field is chosen at first, and Buscar refuses to run until one is.
    m_cmbCampo->setCurrentIndex(-1);
    m_filtro = new QLineEdit(m_grpBuscar);
    m_btnBuscar = new QPushButton(QStringLiteral("Buscar"), m_grpBuscar);
    auto *searchRow = new QHBoxLayout(m_grpBuscar);
    searchRow->addWidget(m_cmbCampo);
    searchRow->addWidget(m_filtro, 1);
    searchRow->addWidget(m_btnBuscar);
    m_btnAceptar = new QPushButton(QStringLiteral("&Aceptar"), this);
    m_btnCancelar = new QPushButton(QStringLiteral("&Cancelar"), this);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_btnAceptar);
    buttons->addWidget(m_btnCancelar);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_cmbArbol);
    layout->addWidget(m_tree, 1);
    layout->addWidget(m_chkBuscar);
    layout->addWidget(m_grpBuscar);
    layout->addLayout(buttons);
    resize(420, 520);
    toggleBuscar(false);

    // Exceptions from these user actions are shown as a message instead of leaving the slot.
    auto guarded = [](const std::function<void()> &work) {
        try {
            work();
        } catch (const std::exception &e) {
            brisel::ShowMessage(QString::fromUtf8(e.what()));
        }
    };
    connect(m_cmbArbol, &QComboBox::activated, this, [this, guarded](int i) { guarded([this, i] { ElegirArbol(i); }); });
    connect(m_chkBuscar, &QCheckBox::toggled, this, [this, guarded](bool on) { guarded([this, on] { toggleBuscar(on); }); });
    connect(m_cmbCampo, &QComboBox::currentIndexChanged, this, [this] { campoCambiado(); });
    // Editing the filter forgets the last match and the current node, so the next search starts
    // from the first node.
    connect(m_filtro, &QLineEdit::textEdited, this, [this] {
        gvnNode = nullptr;
        m_tree->setCurrentIndex({});
    });
    connect(m_filtro, &QLineEdit::returnPressed, this, [this, guarded] { guarded([this] { Buscar(); }); });
    connect(m_btnBuscar, &QPushButton::clicked, this, [this, guarded] { guarded([this] { Buscar(); }); });
    connect(m_btnAceptar, &QPushButton::clicked, this, [this] { Aceptar(); });
    connect(m_btnCancelar, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_tree, &QTreeView::doubleClicked, this, [this, guarded](const QModelIndex &idx) {
        guarded([this, idx] {
            LazyTreeNode *n = m_model->node(idx);
            // Only a node that has no children yet is loaded and then expanded.
            if (n && n->children.empty()) {
                m_model->loadChildren(n);
                m_tree->expand(idx);
            }
        });
    });
}

void TFrmGnArbol::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The trees are read only on the first showing; later showings keep the chosen tree and its
    // nodes.
    if (!m_mostrado) {
        try {
            Mostrar();
        } catch (const std::exception &e) {
            brisel::ShowMessage(QString::fromUtf8(e.what()));
        }
    }
}

void TFrmGnArbol::Mostrar()
{
    m_mostrado = true;
    QryGnArbol->close();
    QryGnArbol->params().clear();
    QryGnArbol->params().add(QStringLiteral("P_IDE_ARBO"), brisel::FieldType::String, gStIdeArbo);
    // The first constructor leaves P_COD_EMPR out of the text for company zero, so it is bound
    // only when present.
    if (QryGnArbol->commandText().contains(QStringLiteral(":P_COD_EMPR")))
        QryGnArbol->params().add(QStringLiteral("P_COD_EMPR"), brisel::FieldType::SmallInt, QVariant::fromValue<qint16>(m_codEmprParam));
    if (m_fijo)
        QryGnArbol->params().add(QStringLiteral("P_COD_ARBO"), brisel::FieldType::SmallInt, QVariant::fromValue<qint16>(qint16(m_codArboParam)));
    QryGnArbol->open();
    m_cmbArbol->clear();
    for (QryGnArbol->first(); !QryGnArbol->eof(); QryGnArbol->next()) {
        // Each combo item carries company, tree code and level count (which may be null) for
        // ElegirArbol to read back.
        QVariantList row{QryGnArbol->fieldByName(QStringLiteral("COD_EMPR"))->asInteger(), QryGnArbol->fieldByName(QStringLiteral("COD_ARBO"))->asInteger(),
                         QryGnArbol->fieldByName(QStringLiteral("CAN_NIVE"))->value()};
        m_cmbArbol->addItem(QryGnArbol->fieldByName(QStringLiteral("NOM_ARBO"))->asString().trimmed(), row);
    }
    QryGnArbol->close();
    // No tree is selected until the user picks one or, with a fixed tree, the first row is taken
    // below.
    m_cmbArbol->setCurrentIndex(-1);
    gBoArbolCargado = false;
    if (m_fijo && m_cmbArbol->count() > 0)
        ElegirArbol(0);
}

void TFrmGnArbol::ElegirArbol(int index)
{
    // An index out of range, including -1 from an empty combo, does nothing.
    if (index < 0 || index >= m_cmbArbol->count())
        return;
    m_cmbArbol->setCurrentIndex(index);
    const QVariantList row = m_cmbArbol->itemData(index).toList();
    m_empresaArbol = qint16(row.value(0).toInt());
    gInCodArbo = row.value(1).toInt();
    const QVariant can = row.value(2);
    // A null count or one below 1 means kMaxNivelesArbol, and larger counts are capped to it.
    // Example: a count of 3 gives 3, while null gives kMaxNivelesArbol.
    m_canNive = can.isNull() || can.toInt() < 1 ? kMaxNivelesArbol : std::min(can.toInt(), kMaxNivelesArbol);
    m_model->clear();
    gvnNode = nullptr;
    // Only the top positions (parent 0) are loaded at the root; deeper levels wait for the loader.
    CargarNodos(nullptr, 0);
    // The fully loaded tree is now stale, so the next switch-on of search reloads all levels.
    gBoArbolCargado = false;
    // Unchecking emits toggled only if the box was checked, so toggleBuscar is called directly to
    // disable search in both cases.
    m_chkBuscar->setChecked(false);
    toggleBuscar(false);
}

void TFrmGnArbol::openPositions(bool byLevel, qint32 value)
{
    // Both queries bind the same three tree keys; byLevel adds the level number, and otherwise the
    // parent position is bound.
    SClientDataSet *q = byLevel ? QryGnAnive : QryNodos;
    q->close();
    q->params().clear();
    q->params().add(QStringLiteral("P_COD_EMPR"), brisel::FieldType::SmallInt, QVariant::fromValue<qint16>(m_empresaArbol));
    q->params().add(QStringLiteral("P_COD_ARBO"), brisel::FieldType::SmallInt, QVariant::fromValue<qint16>(qint16(gInCodArbo)));
    q->params().add(QStringLiteral("P_IDE_ARBO"), brisel::FieldType::String, gStIdeArbo);
    if (byLevel)
        q->params().add(QStringLiteral("P_NUM_NIVE"), brisel::FieldType::SmallInt, QVariant::fromValue<qint16>(qint16(value)));
    else
        q->params().add(QStringLiteral("P_RMT_ANTE"), brisel::FieldType::Integer, value);
    q->open();
}

void TFrmGnArbol::CargarNodos(LazyTreeNode *node, qint32 rmt)
{
    openPositions(false, rmt);
    brisel::Field *fAniv = QryNodos->fieldByName(QStringLiteral("RMT_ANIV"));
    brisel::Field *fNum = QryNodos->fieldByName(QStringLiteral("NUM_NIVE"));
    brisel::Field *fCod = QryNodos->fieldByName(QStringLiteral("COD_NIVE"));
    brisel::Field *fNom = QryNodos->fieldByName(QStringLiteral("NOM_NIVE"));
    for (QryNodos->first(); !QryNodos->eof(); QryNodos->next()) {
        TRecDatos r;
        r.lInRmtNive = fAniv->asInteger();
        r.lInRmtAnte = rmt;
        r.lInCodNive = fCod->asInteger();
        r.lSmNumNive = qint16(fNum->asInteger());
        r.lStTitulo = fNom->asString().trimmed();
        // Positions whose level lies outside 1..kMaxNivelesArbol are skipped.
        if (r.lSmNumNive < 1 || r.lSmNumNive > kMaxNivelesArbol)
            continue;
        // The record is stored as the node's data, which is how rec() reads it back later.
        m_model->addNode(node, brisel::LazyTreeModel::positionCaption(r.lInCodNive, u" - ", r.lInRmtNive, r.lStTitulo),
                         r.lSmNumNive - 1, r.lSmNumNive, r.lInRmtNive, QVariant::fromValue(r));
    }
    QryNodos->close();
    // The root call (node null) marks nothing; a child load marks the node it filled as loaded.
    if (node)
        m_model->markLoaded(node);
}

void TFrmGnArbol::CargarTodosNodos()
{
    // EndBulk's destructor closes bulk mode even if a query throws partway.
    m_model->beginBulk();
    struct EndBulk {
        brisel::LazyTreeModel *m;
        ~EndBulk() { m->endBulk(); }
    } endBulk{m_model};
    m_model->clear();
    gvnNode = nullptr;
    // Levels load in ascending order, so every parent from the levels above is already in the
    // model when a level is read.
    for (int level = 1; level <= m_canNive; ++level) {
        brisel::WaitCursor wait;
        openPositions(true, level);
        brisel::Field *fAniv = QryGnAnive->fieldByName(QStringLiteral("RMT_ANIV"));
        brisel::Field *fAnte = QryGnAnive->fieldByName(QStringLiteral("RMT_ANTE"));
        brisel::Field *fCod = QryGnAnive->fieldByName(QStringLiteral("COD_NIVE"));
        brisel::Field *fNom = QryGnAnive->fieldByName(QStringLiteral("NOM_NIVE"));
        // Rows arrive sorted by parent, so the parent lookup runs once per group; lastAnte starts
        // at -1 to trigger the first lookup.
        qint32 lastAnte = -1;
        LazyTreeNode *parent = nullptr;
        for (QryGnAnive->first(); !QryGnAnive->eof(); QryGnAnive->next()) {
            TRecDatos r;
            r.lInRmtNive = fAniv->asInteger();
            r.lInRmtAnte = fAnte->asInteger();
            r.lInCodNive = fCod->asInteger();
            r.lSmNumNive = qint16(level);
            r.lStTitulo = fNom->asString().trimmed();
            if (r.lInRmtAnte != lastAnte) {
                lastAnte = r.lInRmtAnte;
                parent = nullptr;
                // Searches the levels above, nearest first, so a parent that is more than one
                // level up is still found.
                for (int l = level - 1; l >= 1 && !parent; --l)
                    parent = m_model->findNode(l, r.lInRmtAnte);
            }
            // A position whose parent is not shown (inactive or fixed) stays hidden, as it does when
            // the tree is opened node by node.
            if (r.lInRmtAnte != 0 && !parent)
                continue;
            LazyTreeNode *n = m_model->addNode(r.lInRmtAnte == 0 ? nullptr : parent,
                                               brisel::LazyTreeModel::positionCaption(r.lInCodNive, u" - ", r.lInRmtNive, r.lStTitulo),
                                               level - 1, level, r.lInRmtNive, QVariant::fromValue(r));
            // Each node is marked loaded because its children come from the next level's pass, not
            // from the lazy loader.
            m_model->markLoaded(n);
        }
        QryGnAnive->close();
        // Lets the window repaint between levels without taking user input.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
}

void TFrmGnArbol::toggleBuscar(bool on)
{
    // With no tree chosen, the box is unchecked under a signal blocker so this slot does not run
    // again.
    if (on && m_cmbArbol->currentIndex() < 0) {
        const QSignalBlocker block(m_chkBuscar);
        m_chkBuscar->setChecked(false);
        m_grpBuscar->setEnabled(false);
        m_cmbArbol->setFocus();
        brisel::ShowMessage(QStringLiteral("Debe seleccionar un árbol..."));
        return;
    }
    // The whole tree loads once per chosen tree, the first time search is switched on.
    if (on && !gBoArbolCargado) {
        CargarTodosNodos();
        gBoArbolCargado = true;
    }
    m_grpBuscar->setEnabled(on);
    m_cmbCampo->setEnabled(on);
    m_filtro->setEnabled(on);
    m_btnBuscar->setEnabled(on);
}

void TFrmGnArbol::campoCambiado()
{
    if (m_cmbCampo->currentText() == QStringLiteral("Nivel")) {
        // For Nivel the filter accepts at most nine digits, and text that does not fit is cleared.
        // Example: 'Ventas' becomes empty, while '12' stays.
        m_filtro->setValidator(new QRegularExpressionValidator(kSoloDigitos, m_filtro));
        static const QRegularExpression whole(QStringLiteral("^[0-9]{0,9}$"));
        if (!whole.match(m_filtro->text()).hasMatch())
            m_filtro->clear();
    } else {
        m_filtro->setValidator(nullptr);
    }
}

void TFrmGnArbol::focusNode(LazyTreeNode *node)
{
    const QModelIndex idx = m_model->indexOf(node);
    m_tree->setCurrentIndex(idx);
    if (idx.isValid()) {
        m_tree->scrollTo(idx);
        m_tree->selectionModel()->select(idx, QItemSelectionModel::ClearAndSelect);
    }
}

void TFrmGnArbol::Buscar()
{
    if (m_cmbCampo->currentIndex() < 0) {
        m_cmbCampo->setFocus();
        brisel::ShowMessage(QStringLiteral("Debe seleccionar un campo para realizar la búsqueda..."));
        return;
    }
    if (m_filtro->text().isEmpty()) {
        m_filtro->setFocus();
        brisel::ShowMessage(QStringLiteral("Debe ingresar un valor al filtro para realizar la búsqueda..."));
        return;
    }
    const bool porNivel = m_cmbCampo->currentText() == QStringLiteral("Nivel");
    // Nombre matches as a substring of the upper-cased title and Nivel as the exact position
    // number. Example: ' 120 ' is trimmed and matches position 120 only.
    const QString upper = m_filtro->text().trimmed().toUpper();
    bool okNumber = false;
    const qint64 number = upper.toLongLong(&okNumber);
    LazyTreeNode *current = m_model->node(m_tree->currentIndex());
    // The walk starts after the current node, else after the last match, else at the first node,
    // and it does not wrap around.
    LazyTreeNode *start = current ? current : gvnNode;
    for (LazyTreeNode *n = start ? m_model->nextInOrder(start) : m_model->firstNode(); n; n = m_model->nextInOrder(n)) {
        const TRecDatos r = rec(n);
        const bool match = porNivel ? okNumber && r.lInRmtNive == number : r.lStTitulo.toUpper().contains(upper);
        if (match) {
            gvnNode = n;
            focusNode(n);
            return;
        }
    }
    // After the last match the search state resets, so the next search begins at the top.
    gvnNode = nullptr;
    m_tree->setCurrentIndex({});
    m_tree->clearSelection();
    brisel::MessageBox(QStringLiteral("No se encontraron más coincidencias"), brisel::applicationTitle(), brisel::MB_OK | brisel::MB_ICONINFORMATION);
}

void TFrmGnArbol::Aceptar()
{
    LazyTreeNode *n = m_model->node(m_tree->currentIndex());
    if (!n) {
        brisel::ShowMessage(QStringLiteral("Debe seleccionar un nivel del árbol válido..."));
        return;
    }
    const TRecDatos r = rec(n);
    gInRmtNive = r.lInRmtNive;
    gInCodNive = r.lInCodNive;
    gStNomNivel = r.lStTitulo;
    // Both arrays are cleared first so levels below the chosen node stay zero; each is indexed by
    // level number, and slot 0 is never filled here.
    gArInNiveles.fill(0);
    gArInCodNiveles.fill(0);
    QStringList names;
    for (LazyTreeNode *p = n; p; p = p->parent) {
        const TRecDatos a = rec(p);
        // Prepending while walking up gives names root first. Example: choosing child B of root A
        // gives 'A - B'.
        names.prepend(a.lStTitulo);
        if (a.lSmNumNive >= 1 && a.lSmNumNive <= kMaxNivelesArbol) {
            gArInNiveles[size_t(a.lSmNumNive)] = a.lInRmtNive;
            gArInCodNiveles[size_t(a.lSmNumNive)] = a.lInCodNive;
        }
    }
    gStNomNivParent = names.join(QStringLiteral(" - "));
    // The company is the chosen tree's own, which can differ from the constructor's argument when
    // that was zero.
    gSmCodEmpr = m_empresaArbol;
    accept();
}
