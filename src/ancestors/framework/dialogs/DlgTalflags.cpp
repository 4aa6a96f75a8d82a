/*
 * Shows a read-only grid of the flag variables named in a code list, with the values that apply to
 * the working company and its country. build creates two remote datasets, a data source and the
 * grid. Each showing calls ObtTalflags, which first reads the company's country through
 * QryTemporal. It then opens QryGnTalfl with the statement that flagsStatement builds from the
 * codes. Both datasets use the same provider on the connection given to the constructor.
 */
#include "ancestors/framework/dialogs/DlgTalflags.h"

#include "components/controls/BriselDBgrid.h"
#include "components/data/SClientDataSet.h"
#include "components/data/SDCOMConnection.h"
#include "platform/core/Dialogs.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Session.h"
#include "platform/data/DataSetModel.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"
#include "platform/sql/SqlText.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QVBoxLayout>

// Set by build and cleared only by the destructor of the dialog it points at, so a newer dialog
// replaces it and an older one's destruction leaves it alone.
TDlgTalflags *DlgTalflags = nullptr;

namespace {

const QString kProvider = QStringLiteral("DtsPTemporal");
// Reads the working company's row, of which only PAI_EMPR is used.
const QString kCountry = QStringLiteral("SELECT * FROM GN_EMPRE WHERE COD_EMPR = :CODEMPR");
// A row matches when it belongs to the company or to company 0, and to the country or to country
// 0. flagsStatement appends the code condition.
const QString kFlags = QStringLiteral(
    " SELECT COD_VARI, DES_VARI, VAL_VARI  FROM GN_TALFL  WHERE ((EMP_VARI = :EMPVARI) OR (EMP_VARI = 0)) AND        ((PAI_VARI = :PAIVARI) OR (PAI_VARI = 0))");

struct Column {
    const char *field;
    int width;
};
// Pixel widths by grid column position, applied by ObtTalflags after each open.
constexpr Column kColumns[] = {{"COD_VARI", 76}, {"DtfDesVari", 412}, {"VAL_VARI", 96}};

} // namespace

// Both constructors copy the codes and share build. The connection is held in a QPointer, so it
// reads as null once deleted.
TDlgTalflags::TDlgTalflags(QWidget *owner, SDCOMConnection *connection, const QStringList &codes)
    : QDialog(owner), m_codes(codes), m_connection(connection)
{
    build();
}

TDlgTalflags::TDlgTalflags(QWidget *owner, SDCOMConnection *connection, std::initializer_list<QString> codes)
    : QDialog(owner), m_codes(codes), m_connection(connection)
{
    build();
}

// Clears the global only while it still points here.
TDlgTalflags::~TDlgTalflags()
{
    if (DlgTalflags == this)
        DlgTalflags = nullptr;
}

void TDlgTalflags::build()
{
    DlgTalflags = this;
    setObjectName(QStringLiteral("DlgTalflags"));
    setWindowTitle(QStringLiteral("Talflags asociados al proceso"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint);
    resize(632, 192);
    // Centers on the primary screen's available area. Without a screen the default position stays.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    m_temporal = new SClientDataSet(this);
    m_temporal->setObjectName(QStringLiteral("QryTemporal"));

    m_flags = new SClientDataSet(this);
    m_flags->setObjectName(QStringLiteral("QryGnTalfl"));
    m_flags->setReadOnly(true);
    brisel::Field *cod = m_flags->addField(QStringLiteral("COD_VARI"), brisel::FieldType::String, 8);
    cod->setDisplayLabel(QStringLiteral("Código"));
    // The memo is hidden. Its text reaches the grid through the calculated DtfDesVari field,
    // declared with 4000 characters and filled by the handler below.
    brisel::Field *des = m_flags->addField(QStringLiteral("DES_VARI"), brisel::FieldType::Memo);
    des->setVisible(false);
    brisel::Field *desCalc = m_flags->addField(QStringLiteral("DtfDesVari"), brisel::FieldType::String, 4000, brisel::FieldKind::Calculated);
    desCalc->setDisplayLabel(QStringLiteral("Descripción"));
    brisel::Field *val = m_flags->addField(QStringLiteral("VAL_VARI"), brisel::FieldType::String, 20);
    val->setDisplayLabel(QStringLiteral("Valor"));
    // Copies the memo text into the calculated field whenever the dataset computes calculated
    // fields.
    m_flags->onCalcFields().set([](brisel::DataSet &ds) {
        ds.fieldByName(QStringLiteral("DtfDesVari"))->setValue(ds.fieldByName(QStringLiteral("DES_VARI"))->asString());
    });

    m_source = new brisel::DataSource(this);
    m_source->setObjectName(QStringLiteral("DtsGnTalfl"));
    m_source->setDataSet(m_flags);

    m_grid = new TBriselDBgrid(this);
    m_grid->setObjectName(QStringLiteral("DbgGnTalfl"));
    m_grid->setReadOnly(true);
    m_grid->setAllowAppend(false);
    m_grid->setDataSource(m_source);
    m_grid->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_grid);
}

// Each code becomes its quoted literal, joined by OR inside one parenthesis. Example: codes X1 and
// X2 append " AND ((COD_VARI = <X1>) OR (COD_VARI = <X2>))", with <> marking the quoted literals.
QString TDlgTalflags::flagsStatement() const
{
    if (m_codes.isEmpty())
        return {};
    QStringList parts;
    parts.reserve(m_codes.size());
    for (const QString &code : m_codes)
        parts << QStringLiteral("(COD_VARI = ") + brisel::sql::quoteLiteral(code) + QLatin1Char(')');
    return kFlags + QStringLiteral(" AND (") + parts.join(QStringLiteral(" OR ")) + QLatin1Char(')');
}

void TDlgTalflags::ObtTalflags()
{
    // Read once, so both queries use the same company.
    const qint16 company = brisel::workingCompany();

    m_temporal->close();
    m_temporal->setRemoteServer(m_connection);
    m_temporal->setProviderName(kProvider);
    m_temporal->setFilter(QString());
    m_temporal->setCommandText(kCountry);
    m_temporal->params().clear();
    m_temporal->params().add(QStringLiteral("CODEMPR"), brisel::FieldType::SmallInt, QVariant::fromValue<qint16>(company));
    m_temporal->open();
    // A company without a GN_EMPRE row keeps country 1. A null PAI_EMPR gives 0, which then
    // matches only the every-country rows.
    m_paiEmpr = 1;
    if (!m_temporal->isEmpty()) {
        const QVariant pais = m_temporal->fieldByName(QStringLiteral("PAI_EMPR"))->value();
        m_paiEmpr = pais.isNull() ? qint16(0) : qint16(pais.toInt());
    }
    m_temporal->close();

    m_flags->close();
    m_flags->setRemoteServer(m_connection);
    m_flags->setProviderName(kProvider);
    m_flags->setFilter(QString());
    // Parameters and command are reset before the empty-list return, so an empty code list leaves
    // the dataset closed with no command.
    m_flags->params().clear();
    const QString statement = flagsStatement();
    m_flags->setCommandText(statement);
    if (statement.isEmpty())
        return; // nothing to list: an empty condition would not be a statement
    m_flags->params().add(QStringLiteral("EMPVARI"), brisel::FieldType::SmallInt, QVariant::fromValue<qint16>(company));
    m_flags->params().add(QStringLiteral("PAIVARI"), brisel::FieldType::SmallInt, QVariant::fromValue<qint16>(m_paiEmpr));
    m_flags->open();
    // Widths are set after the open, once the grid has its columns.
    for (int i = 0; i < int(std::size(kColumns)); ++i)
        m_grid->horizontalHeader()->resizeSection(i, kColumns[i].width);
}

// Runs after the base show at every showing, so the list is reloaded each time.
void TDlgTalflags::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    try {
        ObtTalflags();
    } catch (const brisel::Exception &e) {
        // An event handler must not throw into the event loop: the failure is shown instead.
        brisel::MessageDlg(e.message(), brisel::DialogType::Error, brisel::BtnOk);
    }
}
