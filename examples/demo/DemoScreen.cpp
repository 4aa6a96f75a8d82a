#include "DemoScreen.h"

#include "components/controls/BNavegador.h"
#include "components/controls/BSDBQbe.h"
#include "components/controls/BriselDBgrid.h"
#include "components/data/BDatasetLog.h"
#include "components/data/SClientDataSet.h"
#include "components/data/SDCOMConnection.h"
#include "components/data/SDataSource.h"
#include "lib/ServerIdentity.h"
#include "platform/core/Exceptions.h"
#include "platform/core/FormatSettings.h"
#include "platform/core/HostInfo.h"
#include "platform/core/ProductFolders.h"
#include "platform/core/Session.h"
#include "platform/data/Field.h"

#include "platform/core/Dialogs.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace brisel;

namespace {

// The company of a new employee is the working company. The column is read-only to the user, so the
// screen lifts that for its own write only.
void setCompanyOfNewRecord(brisel::DataSet &ds)
{
    Field *f = ds.fieldByName(QStringLiteral("COD_EMPR"));
    const bool readOnly = f->readOnly();
    f->setReadOnly(false);
    try {
        f->setValue(QVariant::fromValue(workingCompany()));
    } catch (...) {
        f->setReadOnly(readOnly);
        throw;
    }
    f->setReadOnly(readOnly);
}

const QString kProgram = QStringLiteral("BIDEMO");
const QString kBaseStatement = QStringLiteral(
    "SELECT COD_EMPR, COD_EMPL, NOM_EMPL, APE_EMPL, TIP_DOCU, SEX_EMPL, FEC_NACI, EST_CIVI, DIR_EMPL, TEL_EMPL, EMA_EMPL "
    "FROM BI_EMPLE ORDER BY COD_EMPL");

struct Column {
    const char *field;
    const char *label;
    int width; // characters; 0 leaves the field's own
};
const Column kColumns[] = {
    {"COD_EMPR", "Empresa", 7},      {"COD_EMPL", "Código", 8},     {"NOM_EMPL", "Nombres", 20},
    {"APE_EMPL", "Apellidos", 22},   {"TIP_DOCU", "Tipo Doc.", 8},  {"SEX_EMPL", "Sexo", 5},
    {"FEC_NACI", "Nacimiento", 11},  {"EST_CIVI", "Est. Civil", 8}, {"DIR_EMPL", "Dirección", 22},
    {"TEL_EMPL", "Teléfono", 11},    {"EMA_EMPL", "Correo", 28},
};

} // namespace

DemoScreen::DemoScreen(QWidget *parent)
    : QWidget(parent), m_connection(new SDCOMConnection(this)), m_dataSet(new SClientDataSet(this)), m_source(new SDataSource(this)),
      m_audit(new TBDatasetLog(this)), m_grid(new TBriselDBgrid(this)), m_navigator(new THabBNavegador(this)), m_qbe(new TBSDBQbe(this)),
      m_company(new QLabel(this)), m_status(new QLabel(this))
{
    setObjectName(QStringLiteral("FrmDemoEmple"));
    setWindowTitle(QStringLiteral("Brisel HCM - Hoja de vida de empleados"));
    // questions and notices carry the screen's title, as on the suite's screens
    setApplicationTitle(windowTitle());
    m_dataSet->setObjectName(QStringLiteral("CdsEmple"));
    m_source->setObjectName(QStringLiteral("dtsFrm"));
    m_grid->setObjectName(QStringLiteral("DBGFrm"));
    m_navigator->setObjectName(QStringLiteral("BNvgdrFrm"));
    m_qbe->setObjectName(QStringLiteral("DBQbe1"));

    auto *banner = new QWidget(this);
    banner->setObjectName(QStringLiteral("banner"));
    banner->setAutoFillBackground(true);
    QPalette bp = banner->palette();
    bp.setColor(QPalette::Window, QColor(0x1F, 0x3E, 0x7A));
    bp.setColor(QPalette::WindowText, Qt::white);
    banner->setPalette(bp);
    auto *title = new QLabel(QStringLiteral("Hoja de vida de empleados"), banner);
    QFont tf = title->font();
    tf.setPointSizeF(tf.pointSizeF() * 1.35);
    tf.setBold(true);
    title->setFont(tf);
    m_company->setParent(banner);
    auto *bl = new QHBoxLayout(banner);
    bl->setContentsMargins(12, 8, 12, 8);
    bl->addWidget(title);
    bl->addStretch();
    bl->addWidget(m_company);

    m_navigator->setVisibleButtons(
        buttonSetOf({nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost, nbCancel, nbRefresh}));
    m_navigator->resize(m_navigator->sizeHint().width(), 28);
    m_navigator->setFixedSize(m_navigator->sizeHint().width(), 28);
    m_navigator->setDataSource(m_source);
    m_qbe->setFixedSize(40, 28);
    m_qbe->setToolTip(QStringLiteral("Seleccionar empleados (consulta por ejemplo)"));
    auto *tools = new QHBoxLayout;
    tools->setContentsMargins(8, 6, 8, 0);
    tools->addWidget(m_navigator);
    tools->addSpacing(8);
    tools->addWidget(m_qbe);
    tools->addStretch();
    tools->addWidget(m_status);

    m_grid->setDataSource(m_source);
    m_grid->setColumnColor(QStringLiteral("COD_EMPR"), 0xE9E9E9);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->setSpacing(6);
    layout->addWidget(banner);
    layout->addLayout(tools);
    auto *gridBox = new QHBoxLayout;
    gridBox->setContentsMargins(8, 0, 8, 0);
    gridBox->addWidget(m_grid);
    layout->addLayout(gridBox, 1);
    resize(1240, 600);

    connect(m_source, &brisel::DataSource::dataChanged, this, [this](Field *) { updateStatus(); });
    connect(m_source, &brisel::DataSource::stateChanged, this, &DemoScreen::updateStatus);
}

DemoScreen::~DemoScreen()
{
    // The children outlive this part of the object: nothing of theirs may call back into it.
    disconnect(m_source, nullptr, this, nullptr);
    m_dataSet->afterOpen().clear();
    m_dataSet->onNewRecord().clear();
}

void DemoScreen::start(const QString &user, const QString &password, qint16 company)
{
    m_user = user;
    m_connection->setServerGUID(server::kServerClassId.toString());
    m_connection->setConnected(true);
    QVariantList args{QVariantList{QString(), user, password, QString(), int(company), kProgram, localIPAddress(), QStringLiteral("DCOM")},
                      QVariantList(), QString()};
    const int status = m_connection->AppServerCall(QStringLiteral("ProgramLogin"), args).toInt();
    const QString error = args.value(2).toString();
    if (status == 1 || (status != 2 && !error.trimmed().isEmpty()))
        throw Exception(QStringLiteral("Error al iniciar sesión: ") + error);
    const QVariantList result = args.value(1).toList();
    if (result.value(4).toBool())
        throw Exception(QStringLiteral("Brisel\n") + result.value(3).toString());
    if (const QString dateFormat = result.value(13).toString(); !dateFormat.isEmpty())
        formatSettings().shortDateFormat = dateFormat;
    setWorkingCompany(company);
    m_company->setText(QStringLiteral("%1 - %2   ·   Usuario %3").arg(company).arg(companyName(company), user));

    m_dataSet->setRemoteServer(m_connection);
    m_dataSet->setProviderName(QStringLiteral("DtsPBiEmple"));
    m_dataSet->setSMainTable(QStringLiteral("BI_EMPLE"));
    m_dataSet->setCommandText(kBaseStatement);
    m_dataSet->afterOpen().set([this](brisel::DataSet &) { prepareFields(); }, this);
    m_dataSet->onNewRecord().set([](brisel::DataSet &ds) { setCompanyOfNewRecord(ds); }, this);
    m_source->setDataSet(m_dataSet);

    // Every edit and deletion leaves its audit row.
    m_audit->setUsuario(user);
    m_audit->SetDataSet(m_dataSet);

    m_grid->EstablecerColores(false, QLatin1Char('G'));
    m_grid->readColorsFromIni(textosIniPath());

    m_qbe->setDataset(m_dataSet);
    // The selection reopens the dataset: what is being typed is saved or dropped first, as the user says.
    m_qbe->setOnClick([this] {
        if (!resolvePendingChanges())
            brisel::abort();
    });
    m_qbe->setFormatoFecha(formatSettings().shortDateFormat.text());
    m_qbe->setFCodEmpr(QString::number(company));
    m_qbe->Inicializar(false);
    m_qbe->Kquery(QString());
    m_grid->setFocus();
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
    m_grid->sizeColumnsToFields();
}

QString DemoScreen::companyName(qint16 company) const
{
    SClientDataSet q;
    q.setRemoteServer(m_connection);
    q.setProviderName(QStringLiteral("DtsPTemporal"));
    q.setCommandText(QStringLiteral("SELECT NOM_EMPR FROM GN_EMPRE WHERE COD_EMPR = :PSM_COD_EMPR"));
    q.params().add(QStringLiteral("PSM_COD_EMPR"), FieldType::SmallInt, QVariant::fromValue(company));
    q.open();
    return q.isEmpty() ? QString() : q.fieldByName(QStringLiteral("NOM_EMPR"))->asString().trimmed();
}

void DemoScreen::updateStatus()
{
    const brisel::DataSet *ds = m_dataSet;
    if (!ds->active()) {
        m_status->clear();
        return;
    }
    QString text = QStringLiteral("Registro %1 de %2").arg(qMax(ds->recNo(), 0)).arg(ds->recordCount());
    if (ds->state() == DataSetState::Edit)
        text += QStringLiteral("   ·   Editando");
    else if (ds->state() == DataSetState::Insert)
        text = QStringLiteral("Nuevo registro");
    m_status->setText(text);
}

QString DemoScreen::pendingChangesQuestion()
{
    return QStringLiteral("Hay cambios sin guardar en el registro actual. ¿Desea guardarlos?");
}

bool DemoScreen::resolvePendingChanges()
{
    if (!m_dataSet->active())
        return true;
    // the grid's open editor writes its text into the field first, as it does before a post; a text
    // typed into a record still in browse puts it into edit there
    emit m_dataSet->updateRecord();
    const bool typed = m_dataSet->inEditMode() && m_dataSet->modified();
    if (!typed && m_dataSet->changeCount() == 0) {
        if (m_dataSet->inEditMode())
            m_dataSet->cancel(); // an edit with nothing typed holds nothing to lose
        return true;
    }
    const DialogResult answer = MessageDlg(pendingChangesQuestion(), DialogType::Confirmation, BtnYes | BtnNo | BtnCancel);
    try {
        if (answer == DialogResult::Yes) {
            if (m_dataSet->inEditMode())
                m_dataSet->post();
            if (!m_dataSet->inEditMode() && m_dataSet->changeCount() > 0)
                m_dataSet->applyUpdates(-1);
            // a save the server refused keeps the record in edit: the screen stays
            return !m_dataSet->inEditMode() && m_dataSet->changeCount() == 0;
        }
        if (answer == DialogResult::No) {
            m_dataSet->cancel();
            m_dataSet->cancelUpdates();
            return true;
        }
    } catch (const Abort &) {
    } catch (const Exception &e) {
        MessageBox(e.message(), windowTitle(), MB_OK | MB_ICONERROR);
    }
    return false;
}

void DemoScreen::closeEvent(QCloseEvent *event)
{
    if (!resolvePendingChanges()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}
