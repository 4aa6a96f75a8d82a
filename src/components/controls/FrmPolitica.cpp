/*
 * Lets the user pick a municipality or locality from a tree of the political division (country,
 * department, municipality, locality) that loads each level from the server only when a node is
 * expanded. CapturaDivision2 is the entry point: it binds the five queries to the given server,
 * loads the countries, walks down to the codes passed in, shows the dialog modally and writes back
 * the codes of the focused node. AgregarNodos fills a node's children and is also the model's
 * loader; expandNode, Ubicar, Buscar and DobleClick all go through it. AgregarNodos leaves the
 * gBoLocalidad and gSmTmp* flags for DobleClick to read, so only the most recent expansion counts.
 */
#include "components/controls/FrmPolitica.h"

#include "components/data/SClientDataSet.h"
#include "platform/core/Dialogs.h"
#include "platform/core/Exceptions.h"
#include "platform/data/Field.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

using brisel::LazyTreeNode;

namespace {

// The picker's statements: codes are bound, the search text too.
const char *const kPaises = "SELECT COD_PAIS, NOM_PAIS FROM GN_PAISE ORDER BY NOM_PAIS";
// A department row is one with a nonzero department and zero municipality and locality codes; the
// municipality and locality statements below pick their level by the same zero pattern.
const char *const kDptos = "SELECT COD_PAIS, COD_DPTO, COD_MPIO, COD_LOCA, NOM_MPIO FROM GN_DIVIP "
                           "WHERE (COD_PAIS = :PSM_COD_PAIS) AND (COD_DPTO <> 0) AND (COD_MPIO = 0) AND (COD_LOCA = 0) "
                           "ORDER BY NOM_MPIO";
const char *const kMpios = "SELECT COD_PAIS, COD_DPTO, COD_MPIO, COD_LOCA, NOM_MPIO FROM GN_DIVIP "
                           "WHERE (COD_PAIS = :PSM_COD_PAIS) AND (COD_DPTO = :PSM_COD_DPTO) AND (COD_MPIO <> 0) AND (COD_LOCA = 0) "
                           "ORDER BY NOM_MPIO";
const char *const kLocal = "SELECT COD_PAIS, COD_DPTO, COD_MPIO, COD_LOCA, NOM_MPIO FROM GN_DIVIP "
                           "WHERE (COD_PAIS = :PSM_COD_PAIS) AND (COD_DPTO = :PSM_COD_DPTO) AND (COD_MPIO = :PSM_COD_MPIO) AND (COD_LOCA <> 0) "
                           "ORDER BY NOM_MPIO";
// Matches rows at any level, joined to GN_PAISE so the hits come back grouped by country name.
const char *const kBuscar = "SELECT D.COD_PAIS, D.COD_DPTO, D.COD_MPIO, D.COD_LOCA, D.NOM_MPIO FROM GN_DIVIP D, GN_PAISE P "
                            "WHERE (D.COD_PAIS = P.COD_PAIS) AND (UPPER (D.NOM_MPIO) LIKE UPPER (:PST_NOM_MPIO)) "
                            "ORDER BY P.NOM_PAIS, D.COD_DPTO, D.COD_MPIO, D.NOM_MPIO";

const QString kSinCoincidencias = QStringLiteral("No se han encontrado coincidencias.");

// The depth in the tree: P=1, D=2, M=3, L=4, and 0 for any other letter; addDivision also uses
// depth minus one as the image index.
int levelOf(QChar tipo)
{
    switch (tipo.unicode()) {
    case 'P': return 1;
    case 'D': return 2;
    case 'M': return 3;
    case 'L': return 4;
    default: return 0;
    }
}

// The codes of a node as one identifier: unique over the whole division, so the same department or
// municipality code under another country or department is another node.
qint64 clave(qint16 pais, qint16 dpto, qint16 mpio, qint16 loca)
{
    // Each code takes its own 16-bit slot, e.g. (57, 5, 1, 0) gives 57<<48 | 5<<32 | 1<<16.
    // Casting through quint16 first keeps a negative code inside its slot rather than
    // sign-extending over the others.
    return qint64((quint64(quint16(pais)) << 48) | (quint64(quint16(dpto)) << 32) | (quint64(quint16(mpio)) << 16) | quint64(quint16(loca)));
}

// The field's integer value is cut to 16 bits to match the SMALLINT codes.
qint16 smallint(const SClientDataSet *q, const char *name)
{
    return qint16(q->fieldByName(QString::fromLatin1(name))->asInteger());
}

} // namespace

TFrmPolitica::TFrmPolitica(QWidget *owner)
    : QDialog(owner)
{
    setObjectName(QStringLiteral("FrmPolitica"));
    setWindowTitle(QStringLiteral("Brisel HCM División Política"));
    // The datasets are children of the dialog, so they are freed with it.
    auto makeQuery = [this](const char *name, const char *sql) {
        auto *q = new SClientDataSet(this);
        q->setObjectName(QString::fromLatin1(name));
        q->setCommandText(QString::fromLatin1(sql));
        return q;
    };
    CdsGnPaise = makeQuery("CdsGnPaise", kPaises);
    QryDptos = makeQuery("QryDptos", kDptos);
    QryMpios = makeQuery("QryMpios", kMpios);
    QryLocal = makeQuery("QryLocal", kLocal);
    QryBuscar = makeQuery("QryBuscar", kBuscar);

    m_model = new brisel::LazyTreeModel(this);
    // One image per level, country through locality.
    m_model->setImages(brisel::LazyTreeModel::hojasImages().mid(0, 4));
    m_model->setFont(QFont(QStringLiteral("Arial"), 8));
    // The model hands a node whose children are wanted to AgregarNodos.
    m_model->setLoader([this](LazyTreeNode *n) { AgregarNodos(n); });
    m_model->setErrorHandler([](const QString &message) { brisel::ShowMessage(message); });

    m_filtro = new QLineEdit(this);
    m_btnBuscar = new QToolButton(this);
    m_btnBuscar->setText(QStringLiteral("Buscar"));
    m_btnBuscar->setToolTip(QStringLiteral("Buscar pais, departamento o municipio"));
    m_btnSiguiente = new QToolButton(this);
    m_btnSiguiente->setText(QStringLiteral(">>"));
    m_btnSiguiente->setToolTip(QStringLiteral("Buscar siguiente coincidencia"));
    // Enabled only once Buscar has focused a match.
    m_btnSiguiente->setEnabled(false);
    m_tree = new QTreeView(this);
    m_tree->setHeaderHidden(true);
    // A double-click goes to DobleClick, which either expands the node or accepts the dialog.
    m_tree->setExpandsOnDoubleClick(false);
    m_tree->setModel(m_model);
    m_btnAceptar = new QPushButton(QStringLiteral("&Aceptar"), this);
    m_btnCancelar = new QPushButton(QStringLiteral("&Cancelar"), this);

    auto *search = new QHBoxLayout;
    search->addWidget(m_filtro, 1);
    search->addWidget(m_btnBuscar);
    search->addWidget(m_btnSiguiente);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_btnAceptar);
    buttons->addWidget(m_btnCancelar);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(search);
    layout->addWidget(m_tree, 1);
    layout->addLayout(buttons);
    resize(360, 460);

    // Qt's handlers cannot carry an exception: a failed search or expansion is shown here.
    auto guarded = [](const std::function<void()> &work) {
        try {
            work();
        } catch (const std::exception &e) {
            brisel::ShowMessage(QString::fromUtf8(e.what()));
        }
    };
    connect(m_btnBuscar, &QToolButton::clicked, this, [this, guarded] { guarded([this] { Buscar(); }); });
    connect(m_filtro, &QLineEdit::returnPressed, this, [this, guarded] { guarded([this] { Buscar(); }); });
    connect(m_btnSiguiente, &QToolButton::clicked, this, [this, guarded] { guarded([this] { BuscarSiguiente(); }); });
    connect(m_btnAceptar, &QPushButton::clicked, this, [this] { Aceptar(); });
    connect(m_btnCancelar, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_tree, &QTreeView::doubleClicked, this,
            [this, guarded](const QModelIndex &idx) { guarded([this, idx] { DobleClick(m_model->node(idx)); }); });
}

TFrmPolitica::~TFrmPolitica() = default;

// The query is closed first so the new parameter list takes effect on open; every parameter is
// bound as SmallInt.
void TFrmPolitica::openQuery(SClientDataSet *q, const QList<std::pair<QString, qint16>> &params)
{
    q->close();
    q->params().clear();
    for (const auto &[name, value] : params)
        q->params().add(name, brisel::FieldType::SmallInt, QVariant::fromValue<qint16>(value));
    q->open();
}

LazyTreeNode *TFrmPolitica::addDivision(LazyTreeNode *parent, const TDivNodo &d)
{
    const int level = levelOf(d.Tipo);
    // The node gets its depth, its image, the packed codes as the key that BuscarPadre and
    // findNode use, and the whole TDivNodo as data.
    LazyTreeNode *n = m_model->addNode(parent, d.Nombre, level - 1, level, clave(d.Pais, d.Dpto, d.Mpio, d.Loca), QVariant::fromValue(d));
    if (d.Tipo == u'L')
        m_model->markLoaded(n); // a locality has nothing below it
    return n;
}

void TFrmPolitica::Cargar()
{
    // m_added is cleared with the model, so keys from an earlier load do not suppress the new
    // nodes.
    m_model->clear();
    m_added.clear();
    openQuery(CdsGnPaise, {});
    for (CdsGnPaise->first(); !CdsGnPaise->eof(); CdsGnPaise->next()) {
        TDivNodo d;
        d.Tipo = u'P';
        d.Pais = smallint(CdsGnPaise, "COD_PAIS");
        d.Nombre = CdsGnPaise->fieldByName(QStringLiteral("NOM_PAIS"))->asString().trimmed();
        addDivision(nullptr, d);
    }
    CdsGnPaise->close();
}

void TFrmPolitica::AgregarNodos(LazyTreeNode *node)
{
    // The localities flags are reset on every call, including a null node, so after this call they
    // describe this expansion only.
    gBoLocalidad = false;
    gSmTmpPais = gSmTmpDpto = gSmTmpMpio = 0;
    if (!node)
        return;
    const TDivNodo p = nodo(node);
    SClientDataSet *q = nullptr;
    QChar tipo;
    switch (p.Tipo.unicode()) {
    case 'P':
        q = QryDptos;
        tipo = u'D';
        openQuery(q, {{QStringLiteral("PSM_COD_PAIS"), p.Pais}});
        break;
    case 'D':
        q = QryMpios;
        tipo = u'M';
        openQuery(q, {{QStringLiteral("PSM_COD_PAIS"), p.Pais}, {QStringLiteral("PSM_COD_DPTO"), p.Dpto}});
        break;
    case 'M':
        q = QryLocal;
        tipo = u'L';
        openQuery(q, {{QStringLiteral("PSM_COD_PAIS"), p.Pais}, {QStringLiteral("PSM_COD_DPTO"), p.Dpto}, {QStringLiteral("PSM_COD_MPIO"), p.Mpio}});
        // Remembers a municipality that has localities; DobleClick accepts that municipality on a
        // later double-click.
        if (!q->isEmpty()) {
            gBoLocalidad = true;
            gSmTmpPais = p.Pais;
            gSmTmpDpto = p.Dpto;
            gSmTmpMpio = p.Mpio;
        }
        break;
    default:
        // A locality or unknown node has nothing below it; it is marked loaded without a query.
        m_model->markLoaded(node);
        return;
    }
    for (q->first(); !q->eof(); q->next()) {
        TDivNodo d;
        d.Tipo = tipo;
        d.Pais = smallint(q, "COD_PAIS");
        d.Dpto = smallint(q, "COD_DPTO");
        d.Mpio = smallint(q, "COD_MPIO");
        d.Loca = smallint(q, "COD_LOCA");
        d.Nombre = q->fieldByName(QStringLiteral("NOM_MPIO"))->asString().trimmed();
        const qint64 k = clave(d.Pais, d.Dpto, d.Mpio, d.Loca);
        // expandNode runs the query again even when the node already has children (DobleClick does
        // this), so keys already added are skipped to avoid duplicate nodes.
        if (m_added.contains(k))
            continue;
        m_added.insert(k);
        addDivision(node, d);
    }
    q->close();
    m_model->markLoaded(node);
}

LazyTreeNode *TFrmPolitica::BuscarPadre(QChar tipo, qint16 pais, qint16 dpto, qint16 mpio, qint16 loca) const
{
    const int level = levelOf(tipo);
    // Codes below the wanted level are zeroed to match the keys of added nodes, e.g. ('D', 57, 5,
    // 9, 2) looks up the key of (57, 5, 0, 0) at depth 2.
    if (level < 2)
        dpto = 0;
    if (level < 3)
        mpio = 0;
    if (level < 4)
        loca = 0;
    return m_model->findNode(level, clave(pais, dpto, mpio, loca));
}

LazyTreeNode *TFrmPolitica::focused() const
{
    return m_model->node(m_tree->currentIndex());
}

void TFrmPolitica::focusNode(LazyTreeNode *node, bool select)
{
    const QModelIndex idx = m_model->indexOf(node);
    // A node not in the model clears the current index.
    if (!idx.isValid()) {
        m_tree->setCurrentIndex({});
        return;
    }
    m_tree->setCurrentIndex(idx);
    // Only with select is the node scrolled into view and made the single selection.
    if (select) {
        m_tree->scrollTo(idx);
        m_tree->selectionModel()->select(idx, QItemSelectionModel::ClearAndSelect);
    }
}

void TFrmPolitica::expandNode(LazyTreeNode *node)
{
    // Children are loaded before expanding, so the view has rows to show.
    AgregarNodos(node);
    m_tree->expand(m_model->indexOf(node));
}

void TFrmPolitica::Ubicar(qint16 pais, qint16 dpto, qint16 mpio, qint16 loca)
{
    // Descends one level at a time and stops at the first code below 1 or the first node not
    // found; only the municipality and locality end up selected and scrolled to.
    if (pais < 1)
        return;
    LazyTreeNode *n = BuscarPadre(u'P', pais, 0, 0, 0);
    if (!n)
        return;
    focusNode(n, false);
    // A node that already has children is not queried again.
    if (n->children.empty())
        expandNode(n);
    if (dpto < 1 || !(n = BuscarPadre(u'D', pais, dpto, 0, 0)))
        return;
    focusNode(n, false);
    if (n->children.empty())
        expandNode(n);
    if (mpio < 1 || !(n = BuscarPadre(u'M', pais, dpto, mpio, 0)))
        return;
    focusNode(n, true);
    if (n->children.empty())
        expandNode(n);
    if (loca < 1 || !(n = BuscarPadre(u'L', pais, dpto, mpio, loca)))
        return;
    focusNode(n, true);
}

bool TFrmPolitica::textMatches(const LazyTreeNode *node, const QString &upper) const
{
    // A case-insensitive substring test; the caller passes the text already upper-cased.
    return node->text.trimmed().toUpper().contains(upper);
}

void TFrmPolitica::Buscar()
{
    const QString texto = m_filtro->text().trimmed();
    if (texto.isEmpty())
        return;
    QryBuscar->close();
    QryBuscar->params().clear();
    // The % on both sides makes a contains match; UPPER on both sides of LIKE makes it
    // case-insensitive.
    QryBuscar->params().add(QStringLiteral("PST_NOM_MPIO"), brisel::FieldType::String, QStringLiteral("%") + m_filtro->text() + u'%');
    QryBuscar->open();
    if (QryBuscar->isEmpty()) {
        QryBuscar->close();
        brisel::ShowMessage(kSinCoincidencias);
        return;
    }
    // Each hit's country, department and municipality are expanded so the hit's node exists before
    // the tree is walked; a department-level hit has municipality 0, so its municipality lookup
    // fails and the loop moves on.
    for (QryBuscar->first(); !QryBuscar->eof(); QryBuscar->next()) {
        const qint16 pais = smallint(QryBuscar, "COD_PAIS"), dpto = smallint(QryBuscar, "COD_DPTO"), mpio = smallint(QryBuscar, "COD_MPIO");
        LazyTreeNode *n = BuscarPadre(u'P', pais, 0, 0, 0);
        if (!n)
            continue;
        focusNode(n, false);
        if (n->children.empty())
            expandNode(n);
        if (!(n = BuscarPadre(u'D', pais, dpto, 0, 0)))
            continue;
        focusNode(n, false);
        if (n->children.empty())
            expandNode(n);
        if (!(n = BuscarPadre(u'M', pais, dpto, mpio, 0)))
            continue;
        focusNode(n, false);
        if (n->children.empty())
            expandNode(n);
    }
    QryBuscar->close();
    const QString upper = texto.toUpper();
    // Focuses the first node in tree order whose text matches, which may be a country or
    // department rather than the queried row.
    for (LazyTreeNode *n = m_model->firstNode(); n; n = m_model->nextInOrder(n)) {
        if (textMatches(n, upper)) {
            focusNode(n, true);
            m_btnSiguiente->setEnabled(true);
            return;
        }
    }
    brisel::ShowMessage(kSinCoincidencias);
}

void TFrmPolitica::BuscarSiguiente()
{
    const QString texto = m_filtro->text().trimmed();
    if (texto.isEmpty())
        return;
    const QString upper = texto.toUpper();
    LazyTreeNode *current = focused();
    // Starts after the focused node, or at the first node when nothing is focused; the search does
    // not wrap around.
    for (LazyTreeNode *n = current ? m_model->nextInOrder(current) : m_model->firstNode(); n; n = m_model->nextInOrder(n)) {
        if (textMatches(n, upper)) {
            focusNode(n, true);
            return;
        }
    }
    // On no further match the previous node stays focused.
    focusNode(current, true);
    brisel::ShowMessage(QStringLiteral("No se han encontrado más coincidencias."));
}

void TFrmPolitica::Aceptar()
{
    LazyTreeNode *n = focused();
    const QChar tipo = n ? nodo(n).Tipo : QChar();
    // Only a municipality or a locality can close the dialog as accepted.
    if (tipo != u'M' && tipo != u'L') {
        brisel::ShowMessage(QStringLiteral("Debe seleccionar un Municipio o Localidad Válidos."));
        return;
    }
    accept();
}

void TFrmPolitica::DobleClick(LazyTreeNode *node)
{
    if (!node)
        return;
    focusNode(node, true);
    const TDivNodo d = nodo(node);
    // A locality accepts at once. A municipality whose localities the last expansion loaded
    // accepts on this second double-click. Otherwise the node is expanded, and a municipality that
    // turned out to have no localities accepts.
    if (d.Tipo == u'L') {
        accept();
        return;
    }
    if (d.Tipo == u'M' && gBoLocalidad && gSmTmpPais == d.Pais && gSmTmpDpto == d.Dpto && gSmTmpMpio == d.Mpio) {
        accept();
        return;
    }
    expandNode(node);
    if (d.Tipo == u'M' && !gBoLocalidad)
        accept();
}

bool TFrmPolitica::CapturaDivision2(brisel::AppServerPtr server, qint16 &Pais, qint16 &Dpto, qint16 &Mpio, qint16 &Loca)
{
    // The provider and server are set on all five queries before Cargar opens any of them.
    for (SClientDataSet *q : {CdsGnPaise, QryDptos, QryMpios, QryLocal, QryBuscar}) {
        q->setProviderName(QStringLiteral("DtsPTemporal"));
        q->setAppServer(server);
    }
    Cargar();
    // Preselects the caller's current codes, expanding the path down to them.
    Ubicar(Pais, Dpto, Mpio, Loca);
    const bool aceptado = brisel::dialogs().execModal(this) == QDialog::Accepted;
    // On cancel no node is read, so the codes fall through to zero.
    LazyTreeNode *n = aceptado ? focused() : nullptr;
    const TDivNodo d = n ? nodo(n) : TDivNodo();
    if (n && (d.Tipo == u'M' || d.Tipo == u'L')) {
        Pais = d.Pais;
        Dpto = d.Dpto;
        Mpio = d.Mpio;
        Loca = d.Loca;
        return true;
    }
    // Cancel, or a focused node above municipality level, clears all four codes and returns false.
    Pais = Dpto = Mpio = Loca = 0;
    return false;
}
