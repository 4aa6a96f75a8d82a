/*
 * Shows every position of one organisation tree in a data-aware tree and returns the chosen
 * position with its level codes. EjecutarNiveles binds the company, tree and tree identifier to
 * the query, opens it, builds the tree and runs the dialog modally. It closes the query whichever
 * button ends it. The accept button follows reglaAceptar on every scroll or data change of the
 * query. Aceptar walks from the chosen row up through its ancestors and fills gLoNiveles before
 * accepting.
 */
#include "components/controls/FrmNiveles.h"

#include "components/controls/BNivel.h"
#include "components/data/SClientDataSet.h"
#include "platform/core/Dialogs.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Rows come ordered by level number, then parent, then position, so every parent row comes before
// its children.
const QString kNiveles = QStringLiteral(
    " SELECT A.COD_EMPR,A.RMT_ANIV,A.COD_ARBO,A.IDE_ARBO,A.NUM_NIVE,  A.COD_NIVE AS NIVEL, A.RMT_ANTE, B.NOM_NIVE AS NOMBRE, "
    " A.PER_MOVI, A.EST_ACTI  FROM GN_ANIVE A, GN_NIVEL B"
    " WHERE (A.COD_EMPR = B.COD_EMPR) AND (A.COD_ARBO = B.COD_ARBO) AND (A.IDE_ARBO = B.IDE_ARBO) AND"
    " (A.NUM_NIVE = B.NUM_NIVE) AND (A.COD_NIVE = B.COD_NIVE) AND (A.IDE_NIVE = B.IDE_NIVE) AND"
    " (A.COD_EMPR = :PCOD_EMPR) AND (A.COD_ARBO = :PCOD_ARBO) AND (A.IDE_ARBO = :PIDE_ARBO)"
    " ORDER BY A.NUM_NIVE, A.RMT_ANTE, A.RMT_ANIV");

// Gives the trimmed text of a field, or an empty string when the query has no field of that name.
QString text(brisel::DataSet *ds, const char *name)
{
    brisel::Field *f = ds->findField(QString::fromLatin1(name));
    return f ? f->asString().trimmed() : QString();
}

} // namespace

TfrmNiveles::TfrmNiveles(QWidget *owner)
    : QDialog(owner)
{
    setObjectName(QStringLiteral("frmNiveles"));
    m_query = new SClientDataSet(this);
    m_query->setObjectName(QStringLiteral("QryNiveles"));
    m_query->setCommandText(kNiveles);
    m_source = new brisel::DataSource(this);
    m_source->setDataSet(m_query);
    m_tree = new TBSDBTree(this);
    m_tree->setObjectName(QStringLiteral("DtrNiveles"));
    // The tree joins each row to its parent by matching rmt_ante against rmt_aniv. It loads
    // children on demand, starting from the rows whose parent is 0.
    m_tree->FCampoLlave = QStringLiteral("rmt_aniv");
    m_tree->FCampoBusqueda = QStringLiteral("rmt_ante");
    m_tree->FCampoDespliegue = QStringLiteral("nombre");
    m_tree->FBoOnDemand = true;
    m_tree->setInicio(QStringLiteral("0"));
    m_tree->setDataSource(m_source);
    m_btnAceptar = new QPushButton(QStringLiteral("&Aceptar"), this);
    m_btnCancelar = new QPushButton(QStringLiteral("&Cancelar"), this);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_btnAceptar);
    buttons->addWidget(m_btnCancelar);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_tree, 1);
    layout->addLayout(buttons);
    connect(m_btnAceptar, &QPushButton::clicked, this, [this] { Aceptar(); });
    connect(m_btnCancelar, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_query, &brisel::DataSet::dataSetScrolled, this, [this] { reglaAceptar(); });
    connect(m_query, &brisel::DataSet::dataSetChanged, this, [this] { reglaAceptar(); });
}

TfrmNiveles::~TfrmNiveles() = default;

void TfrmNiveles::reglaAceptar()
{
    // With no open query or no rows there is nothing to accept.
    if (!m_query->active() || m_query->isEmpty()) {
        m_btnAceptar->setEnabled(false);
        return;
    }
    brisel::Field *nivel = m_query->findField(QStringLiteral("num_nive"));
    // A level below the maximum can always be taken. For example, with a maximum of 4, a level-3
    // row enables the button. A row at level 4 or deeper needs PER_MOVI "S" and EST_ACTI "N". A
    // row without num_nive counts as not free.
    const bool libre = nivel && nivel->asInteger() < m_maxNive;
    m_btnAceptar->setEnabled(libre || (text(m_query, "per_movi") == QStringLiteral("S") && text(m_query, "est_acti") == QStringLiteral("N")));
}

bool TfrmNiveles::EjecutarNiveles(qint16 pInEmpr, qint32 pInCodArbo, qint32 pInMaxNive, const QString &pStIdeArbo)
{
    m_maxNive = pInMaxNive;
    m_query->close();
    m_query->params().clear();
    // The tree code is bound as a 16-bit SmallInt, the same width as the company.
    m_query->params().add(QStringLiteral("PCOD_EMPR"), brisel::FieldType::SmallInt, QVariant::fromValue<qint16>(pInEmpr));
    m_query->params().add(QStringLiteral("PCOD_ARBO"), brisel::FieldType::SmallInt, QVariant::fromValue<qint16>(qint16(pInCodArbo)));
    m_query->params().add(QStringLiteral("PIDE_ARBO"), brisel::FieldType::String, pStIdeArbo);
    m_query->open();
    // The tree is built after the query is open, so it reads the new rows.
    m_tree->Construir();
    reglaAceptar();
    const bool ok = brisel::dialogs().execModal(this) == QDialog::Accepted;
    m_query->close();
    gBoModal = ok;
    return ok;
}

void TfrmNiveles::Aceptar()
{
    // The rule is checked again, because a double-click or a shortcut can reach here without the
    // button's own check.
    reglaAceptar();
    if (!m_btnAceptar->isEnabled() || !m_query->active() || m_query->isEmpty())
        return;
    // Slot 0 holds the position's own identifier. Slots 1 to 8 hold the level codes.
    gLoNiveles[0] = m_query->fieldByName(QStringLiteral("rmt_aniv"))->asInteger();
    // From the chosen level up: each ancestor's level code at its level number.
    for (int n = m_query->fieldByName(QStringLiteral("num_nive"))->asInteger(); n >= 1; --n) {
        // The loop counts n down by one per ancestor and takes n as that ancestor's level. For
        // example, a level-3 row with code 30, parent code 20 and grandparent code 10 gives slots
        // 3, 2 and 1 the values 30, 20 and 10. Levels above 8 are walked but not stored.
        if (n <= kMaxNivelesArbol)
            gLoNiveles[size_t(n)] = m_query->fieldByName(QStringLiteral("nivel"))->asInteger();
        // locate moves the query's cursor onto the parent. If no parent is found, the walk stops
        // and the lower slots keep their earlier values.
        if (n > 1 && !m_query->locate(QStringLiteral("rmt_aniv"), m_query->fieldByName(QStringLiteral("rmt_ante"))->value()))
            break;
    }
    accept();
}
