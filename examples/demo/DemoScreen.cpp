#include "DemoScreen.h"

#include "ancestors/framework/session/LaunchValues.h"
#include "ancestors/framework/group/GroupOperations.h"
#include "components/controls/BNavegador.h"
#include "components/controls/BNotas.h"
#include "components/controls/BSDBQbe.h"
#include "components/controls/BriselDBgrid.h"
#include "components/data/BDatasetLog.h"
#include "components/data/SClientDataSet.h"
#include "components/data/SDCOMConnection.h"
#include "components/data/SDataSource.h"
#include "platform/core/ApplicationException.h"
#include "platform/core/Dialogs.h"
#include "platform/core/Exceptions.h"
#include "platform/core/ProductFolders.h"
#include "platform/core/RegistryStore.h"
#include "platform/core/Session.h"
#include "platform/data/Field.h"

#include <QFormLayout>
#include <algorithm>
#include <iterator>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QUuid>
#include <QVBoxLayout>

using namespace brisel;

namespace {

// The screen's own write into a column that is read-only to the user: the read-only flag is lifted
// for that write only.
void writeOwnColumn(Field &f, const QVariant &value)
{
    const bool readOnly = f.readOnly();
    f.setReadOnly(false);
    try {
        f.setValue(value);
    } catch (...) {
        f.setReadOnly(readOnly);
        throw;
    }
    f.setReadOnly(readOnly);
}

// The company of a new employee is the working company.
void setCompanyOfNewRecord(brisel::DataSet &ds)
{
    writeOwnColumn(*ds.fieldByName(QStringLiteral("COD_EMPR")), QVariant::fromValue(workingCompany()));
}

const QString kBaseStatement = QStringLiteral(
    "SELECT COD_EMPR, COD_EMPL, NOM_EMPL, APE_EMPL, TIP_DOCU, SEX_EMPL, FEC_NACI, EST_CIVI, DIR_EMPL, TEL_EMPL, EMA_EMPL, "
    "ACT_USUA, ACT_HORA, ACT_ESTA FROM BI_EMPLE ORDER BY COD_EMPL");

// Who changed a record last, when (the server's clock) and how: "A" added, "M" modified.
const char *const kAuditColumns[] = {"ACT_USUA", "ACT_HORA", "ACT_ESTA"};

struct Column {
    const char *field;
    const char *label;
    int width; // characters; 0 leaves the field's own
};
const Column kColumns[] = {
    {"COD_EMPR", "Empresa", 7},      {"COD_EMPL", "Código", 8},     {"NOM_EMPL", "Nombres", 20},
    {"APE_EMPL", "Apellidos", 22},   {"TIP_DOCU", "Tipo Doc.", 8},  {"SEX_EMPL", "Sexo", 5},
    {"FEC_NACI", "Nacimiento", 11},  {"EST_CIVI", "Est. Civil", 8}, {"DIR_EMPL", "Dirección", 22},
    {"TEL_EMPL", "Teléfono", 11},    {"EMA_EMPL", "Correo", 28},      {"ACT_USUA", "Usuario", 10},
    {"ACT_HORA", "Actualizado", 19}, {"ACT_ESTA", "Estado", 6},
};

} // namespace

namespace demo {

QString programCode()
{
    return QStringLiteral("BIDEMO");
}

void setLaunchValues(const QString &user, const QString &password, qint16 company, const QString &server)
{
    session::LaunchValues v;
    v.user = user;
    v.password = password;
    v.rights = QString::number(company) + QStringLiteral("CSSSSSSSSS");
    v.program = programCode();
    v.server = server;
    v.clientVersion = QStringLiteral("1.0.0");
    v.clientDate = QLocale::c().toDate(QString::fromLatin1(__DATE__).simplified(), QStringLiteral("MMM d yyyy")).toString(Qt::ISODate);
    session::setLaunchValues(v);
    // The menu program leaves a one-shot token for the program it opens.
    RegistryStore::currentUser().writeString(QString::fromLatin1(session::kHandOffKey), QString::fromLatin1(session::kHandOffValue),
                                             QUuid::createUuid().toString(QUuid::WithoutBraces));
}

} // namespace demo

DemoScreen::DemoScreen(QWidget *parent) : TfrmFormaMaestro(parent), m_dataSet(new SClientDataSet(this))
{
    setObjectName(QStringLiteral("FrmDemoEmple"));
    setWindowTitle(QStringLiteral("Brisel HCM - Hoja de vida de empleados"));
    NotasBrisel->setTituloForma(windowTitle());

    m_dataSet->setObjectName(QStringLiteral("CdsEmple"));
    m_dataSet->setRemoteServer(DCOMCnction);
    m_dataSet->setProviderName(QStringLiteral("DtsPBiEmple"));
    m_dataSet->setSMainTable(QStringLiteral("BI_EMPLE"));
    m_dataSet->setCommandText(kBaseStatement);
    m_dataSet->afterOpen().set([this](brisel::DataSet &) { prepareFields(); }, this);
    m_dataSet->onNewRecord().set([](brisel::DataSet &ds) { setCompanyOfNewRecord(ds); }, this);
    m_dataSet->beforePost().set([this](brisel::DataSet &ds) { stampAuditColumns(ds); }, this);
    dtsFrm->setDataSet(m_dataSet);
    DBQbe1->setDataset(m_dataSet);
    DBQbe1->setToolTip(QStringLiteral("Seleccionar empleados (consulta por ejemplo)"));

    DBGFrm->setColumnColor(QStringLiteral("COD_EMPR"), 0xE9E9E9);
    DBGFrm->EstablecerColores(false, QLatin1Char('G'));
    DBGFrm->readColorsFromIni(textosIniPath());

    // The record view: what the screen is about, for the toggle between table and record.
    auto *record = new QVBoxLayout(contentArea());
    auto *title = new QLabel(QStringLiteral("Hoja de vida de empleados"), contentArea());
    QFont tf = title->font();
    tf.setPointSizeF(tf.pointSizeF() * 1.35);
    tf.setBold(true);
    title->setFont(tf);
    record->addWidget(title);
    m_record = new QFormLayout();
    m_record->setLabelAlignment(Qt::AlignRight);
    record->addLayout(m_record);
    auto *back = new QLabel(QStringLiteral("Los datos se escriben en la tabla: «Forma / Tabla» vuelve a ella."), contentArea());
    back->setEnabled(false);
    record->addWidget(back);
    record->addStretch();

    resize(1240, 600);
    connect(dtsFrm, &brisel::DataSource::dataChanged, this, [this](Field *) {
        updateStatus();
        showRecord();
    });
    connect(dtsFrm, &brisel::DataSource::stateChanged, this, [this] {
        updateStatus();
        showRecord();
    });
}

DemoScreen::~DemoScreen()
{
    // The children outlive this part of the object: nothing of theirs may call back into it.
    disconnect(dtsFrm, nullptr, this, nullptr);
    DBQbe1->setOnClick({});
    m_dataSet->onNewRecord().clear();
    if (m_dataSet->beforePost().isOwnedBy(this))
        m_dataSet->beforePost().clear();
    if (pO.isOwnedBy(this))
        pO.clear();
    if (m_dataSet->afterOpen().isOwnedBy(this))
        m_dataSet->afterOpen().clear();
}

void DemoScreen::start(const QString &user, const QString &password, qint16 company, const QString &server)
{
    demo::setLaunchValues(user, password, company, server);
    FormCreate();
    // Refused without an error (a user without companies): the form said why and offers nothing more.
    if (!sessionStarted())
        return;
    // Errors are shown by the ancestor's handler, through the error library (its stand-in shows them
    // in the program's dialogs): the screen needs no handler of its own.
    selectCompanyRows();
    DBGFrm->setFocus();
}

void DemoScreen::selectCompanyRows()
{
    if (workingCompany() != 0)
        DBQbe1->Kquery(QString());
}

void DemoScreen::prepareFields()
{
    for (const Column &c : kColumns) {
        Field *f = m_dataSet->findField(QString::fromLatin1(c.field));
        if (!f)
            continue;
        f->setDisplayLabel(QString::fromUtf8(c.label));
        if (c.width)
            f->setDisplayWidth(c.width);
    }
    if (Field *f = m_dataSet->findField(QStringLiteral("COD_EMPR")))
        f->setReadOnly(true);
    // The stamps are the program's to write; only an auditor sees them in the grid.
    for (const char *name : kAuditColumns) {
        if (Field *f = m_dataSet->findField(QString::fromLatin1(name))) {
            f->setReadOnly(true);
            f->setVisible(gBoUsuaAudi);
        }
    }
    // The record view shows the fields the grid shows (an auditor's stamps to an auditor only).
    if (m_recordValues.isEmpty()) {
        for (const Column &c : kColumns) {
            if (!gBoUsuaAudi && std::any_of(std::begin(kAuditColumns), std::end(kAuditColumns), [&](const char *a) { return qstrcmp(a, c.field) == 0; }))
                continue;
            auto *value = new QLabel(contentArea());
            value->setTextInteractionFlags(Qt::TextSelectableByMouse);
            m_record->addRow(QString::fromUtf8(c.label) + QLatin1Char(':'), value);
            m_recordValues.append({QString::fromLatin1(c.field), value});
        }
    }
    showRecord();
    // The grid made its columns as the records came, before this: it makes them again from the
    // fields as they now stand (an auditor's stamps shown, everyone else's hidden).
    emit dtsFrm->layoutChanged();
    DBGFrm->sizeColumnsToFields();
}

void DemoScreen::stampAuditColumns(brisel::DataSet &ds)
{
    // A record left in edit with nothing typed is no change: it keeps the stamps it has.
    const bool inserting = ds.state() == DataSetState::Insert;
    if (!inserting && !ds.modified())
        return;
    const QVariant values[] = {gStCodiUsua, groupops::serverDateTime(DCOMCnction), inserting ? QStringLiteral("A") : QStringLiteral("M")};
    for (int i = 0; i < 3; ++i) {
        if (Field *f = ds.findField(QString::fromLatin1(kAuditColumns[i])))
            writeOwnColumn(*f, values[i]);
    }
}

void DemoScreen::showRecord()
{
    const bool any = m_dataSet->active() && !m_dataSet->isEmpty();
    for (const auto &[name, value] : std::as_const(m_recordValues)) {
        const Field *f = any ? m_dataSet->findField(name) : nullptr;
        value->setText(f ? f->displayText() : QString());
    }
}

void DemoScreen::updateStatus()
{
    const brisel::DataSet *ds = m_dataSet;
    if (!ds->active()) {
        PD->clear();
        return;
    }
    QString text = QStringLiteral("Registro %1 de %2").arg(qMax(ds->recNo(), 0)).arg(ds->recordCount());
    if (ds->state() == DataSetState::Edit)
        text += QStringLiteral("   ·   Editando");
    else if (ds->state() == DataSetState::Insert)
        text = QStringLiteral("Nuevo registro");
    PD->setText(text);
}
