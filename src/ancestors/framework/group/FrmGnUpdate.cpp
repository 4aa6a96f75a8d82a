// The group update dialog: the offered fields, the grid and its search, the confirmation, and the
// two results (the change list and the statement).
#include "ancestors/framework/group/FrmGnUpdate.h"
#include "ancestors/framework/group/GroupOperations.h"
#include "components/data/SClientDataSet.h"
#include "platform/core/ApplicationException.h"
#include "platform/core/Clock.h"
#include "platform/core/Dialogs.h"
#include "platform/core/Exceptions.h"
#include "platform/data/Field.h"
#include "platform/sql/SqlText.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSet>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

// The unit's instance variable; the destructor resets it only when it still points at the dialog
// being destroyed, so another dialog assigned since is left alone.
TFrmGnUpdate *FrmGnUpdate = nullptr;

namespace {

// Grid column indexes, in the order of the header labels set in the constructor; llenarGrilla,
// cambios and EdtCamposChange all reach cells through them, so reordering the headers means
// reordering these.
enum Column { Descripcion = 0, Campo = 1, Tipo = 2, Valor = 3 };

// Built once, on first call, as a function-local static; the names are upper case because
// PLsGn_GenerarEstructura upper-cases each field name before looking it up here.
const QSet<QString> &neverOffered()
{
    // The company key and the audit columns are set or kept by the statement itself; the
    // attachment group belongs to the attachments button.
    static const QSet<QString> names = {QStringLiteral("COD_EMPR"), QStringLiteral("ACT_USUA"), QStringLiteral("ACT_HORA"),
                                        QStringLiteral("ACT_ESTA"), QStringLiteral("ADJ_GUID"), QStringLiteral("CAS_CONT")};
    return names;
}

// Closes the dataset it holds on any exit from the enclosing scope, by return or by exception.
struct CloseOnExit {
    brisel::DataSet *dataSet;
    ~CloseOnExit() { dataSet->close(); }
};

} // namespace

TFrmGnUpdate::TFrmGnUpdate(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("FrmGnUpdate"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(602, 220);

    StrngGrdUpdate = new QTableWidget(0, 4, this);
    StrngGrdUpdate->setObjectName(QStringLiteral("StrngGrdUpdate"));
    StrngGrdUpdate->setHorizontalHeaderLabels({QStringLiteral("DESCRIPCION"), QStringLiteral("CAMPO"), QStringLiteral("TIPO"), QStringLiteral("VALOR")});
    StrngGrdUpdate->verticalHeader()->hide();
    StrngGrdUpdate->horizontalHeader()->setDefaultSectionSize(150);
    const int widths[] = {226, 127, 42, 178};
    for (int c = 0; c < 4; ++c)
        StrngGrdUpdate->setColumnWidth(c, widths[c]);
    StrngGrdUpdate->setSelectionMode(QAbstractItemView::SingleSelection);
    StrngGrdUpdate->setSelectionBehavior(QAbstractItemView::SelectItems);
    // Any click or key may start an edit, but llenarGrilla gives the editable flag to the value
    // column only, so only those cells actually open an editor.
    StrngGrdUpdate->setEditTriggers(QAbstractItemView::AllEditTriggers);
    StrngGrdUpdate->setTabKeyNavigation(true);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Label1 = new QLabel(QStringLiteral("Desea Continuar con La Actualización en  Grupo"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont bold = Label1->font();
    bold.setBold(true);
    bold.setPointSize(10);
    Label1->setFont(bold);
    EdtCampos = new QLineEdit(this);
    EdtCampos->setObjectName(QStringLiteral("EdtCampos"));
    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setText(QStringLiteral("Si"));
    SpeedButton2 = new QToolButton(this);
    SpeedButton2->setObjectName(QStringLiteral("SpeedButton2"));
    SpeedButton2->setText(QStringLiteral("No"));

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(Image1);
    buttons->addWidget(Label1, 1);
    buttons->addWidget(SpeedButton1);
    buttons->addWidget(SpeedButton2);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(StrngGrdUpdate, 1);
    layout->addWidget(EdtCampos);
    layout->addLayout(buttons);

    // Only this button goes through brisel::guardedSlot, since SpeedButton1Click refuses by
    // throwing brisel::Exception; the throw comes before done(), so the dialog stays open with
    // what was typed.
    connect(SpeedButton1, &QToolButton::clicked, this, brisel::guardedSlot([this] { SpeedButton1Click(); }));
    connect(SpeedButton2, &QToolButton::clicked, this, [this] { SpeedButton2Click(); });
    connect(EdtCampos, &QLineEdit::textChanged, this, [this] { EdtCamposChange(); });
}

TFrmGnUpdate::~TFrmGnUpdate()
{
    if (FrmGnUpdate == this)
        FrmGnUpdate = nullptr;
}

// Boolean is tested before the numeric types and gets an empty letter; with an empty letter
// PLsGn_GenerarEstructura leaves the field out.
QString TFrmGnUpdate::tipoCampo(const brisel::Field &field)
{
    const brisel::FieldType t = field.dataType();
    if (brisel::isStringType(t))
        return QStringLiteral("S");
    if (t == brisel::FieldType::Boolean)
        return QString();
    if (brisel::isIntegerType(t) || brisel::isFloatType(t))
        return QStringLiteral("N");
    if (brisel::isDateTimeType(t))
        return QStringLiteral("D");
    return QString();
}

// A null query appends nothing. The table comes from SMainTable, or is parsed from the command
// text when that is blank, and is then probed with a query that brings columns but no rows.
void TFrmGnUpdate::PLsGn_GenerarEstructura(SClientDataSet *pQuery, TListaCampos &pLstCampos, bool)
{
    if (!pQuery)
        return;
    QString table = pQuery->SMainTable().trimmed().toUpper();
    if (table.isEmpty())
        table = brisel::gnupdate::mainTableOf(pQuery->commandText());
    // The name is checked before it is pasted into the probe's SQL text; an invalid one throws
    // brisel::DatabaseError naming the query and the rejected table.
    if (!brisel::sql::isValidQualifiedIdentifier(table))
        throw brisel::DatabaseError(QStringLiteral("%1: Tabla principal no válida: %2").arg(pQuery->objectName(), table));

    SClientDataSet temporal;
    temporal.setObjectName(QStringLiteral("CdsTemporal"));
    temporal.setRemoteServerFrom(*pQuery);
    temporal.setProviderName(QStringLiteral("DtsPTemporal"));
    temporal.setCommandText(QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE 1=0"));
    // Declared before open(), so the probe is closed whichever way the function ends, including
    // when the loop throws.
    CloseOnExit closer{&temporal};
    temporal.open();

    // A field is skipped if it is in neverOffered, calculated, lookup, hidden, or absent from the
    // probe; for example, a joined column from another table fails findField on the probe and is
    // never offered.
    for (brisel::Field *f : pQuery->fields()) {
        const QString name = f->fieldName().toUpper();
        if (neverOffered().contains(name) || f->isCalculated() || f->isLookup() || !f->visible() || !temporal.findField(name))
            continue;
        const QString tipo = tipoCampo(*f);
        if (tipo.isEmpty())
            continue; // a type no value typed in a grid can stand for
        // The fourth member, the initial value, is always empty here, so the grid opens with blank
        // value cells.
        pLstCampos.append({name, f->displayLabel(), tipo, QString()});
    }
}

void TFrmGnUpdate::PLsGn_LiberarEstructura(TListaCampos &pLstCampos) { pLstCampos.clear(); }

void TFrmGnUpdate::llenarGrilla(const TListaCampos &campos)
{
    // Setting the row count and then setting each cell replaces whatever a previous fill left in
    // the grid, so one dialog can be filled again with a different list.
    StrngGrdUpdate->setRowCount(int(campos.size()));
    const auto cell = [](const QString &text, Qt::ItemFlags flags) {
        auto *item = new QTableWidgetItem(text);
        item->setFlags(flags);
        return item;
    };
    for (int r = 0; r < campos.size(); ++r) {
        const TArregloCampos &c = campos.at(r);
        // Only the value column takes the cursor: the others describe the field.
        StrngGrdUpdate->setItem(r, Descripcion, cell(c.lStDescCampo, Qt::ItemIsEnabled));
        StrngGrdUpdate->setItem(r, Campo, cell(c.lStNombCampo, Qt::ItemIsEnabled));
        StrngGrdUpdate->setItem(r, Tipo, cell(c.lStTipoCampo, Qt::ItemIsEnabled));
        StrngGrdUpdate->setItem(r, Valor, cell(c.lStValoCampo, Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable));
    }
}

bool TFrmGnUpdate::mostrar()
{
    // The title carries the current year read from brisel::now().
    setWindowTitle(QStringLiteral("Brisel %1 - Actualización en Grupo.").arg(brisel::now().date().year()));
    return brisel::dialogs().execModal(this) == QDialog::Accepted;
}

// A row counts only when its trimmed value cell is non-empty; a blank cell means "leave this field
// unchanged". A cell with no item reads as empty.
QList<brisel::gnupdate::Assignment> TFrmGnUpdate::cambios() const
{
    QList<brisel::gnupdate::Assignment> out;
    const auto text = [this](int r, int c) {
        const QTableWidgetItem *item = StrngGrdUpdate->item(r, c);
        return item ? item->text().trimmed() : QString();
    };
    for (int r = 0; r < StrngGrdUpdate->rowCount(); ++r) {
        const QString value = text(r, Valor);
        if (!value.isEmpty())
            out.append({text(r, Campo), text(r, Tipo), value});
    }
    return out;
}

void TFrmGnUpdate::SpeedButton1Click()
{
    // Moving the cursor off the grid hands a cell being typed in to the grid first.
    StrngGrdUpdate->setCurrentIndex(QModelIndex());
    EdtCampos->setFocus();
    const QList<brisel::gnupdate::Assignment> list = cambios();
    if (list.isEmpty())
        throw brisel::Exception(QStringLiteral("No Existen Modificaciones Para Actualizar!!!"));
    QStringList items;
    for (const brisel::gnupdate::Assignment &a : list) {
        // Only "N" values are checked here; "S" and "D" values pass as typed. Throwing before
        // done() keeps the dialog open.
        if (a.type == QLatin1String("N") && !brisel::gnupdate::isNumberLiteral(a.value))
            throw brisel::Exception(QStringLiteral("El valor del campo %1 no es un número válido: %2").arg(a.field, a.value));
        items << a.field + QLatin1Char('=') + a.value;
    }
    // Values are joined with commas: rows NOM=Ana and SUELDO=100 give "NOM=Ana,SUELDO=100". A
    // value that itself contains a comma cannot be split apart again from this string, which is
    // what the pares output of FboGn_EstructurarCambios is for.
    FCAmposBloqueo = items.join(QLatin1Char(','));
    done(QDialog::Accepted);
}

void TFrmGnUpdate::SpeedButton2Click() { done(QDialog::Rejected); }

void TFrmGnUpdate::EdtCamposChange()
{
    // The match is case-insensitive and runs against the description column only. Empty search
    // text leaves the cursor where it is, and only the first matching row is used.
    const QString sought = EdtCampos->text().toLower();
    if (sought.isEmpty())
        return;
    for (int r = 0; r < StrngGrdUpdate->rowCount(); ++r) {
        const QTableWidgetItem *label = StrngGrdUpdate->item(r, Descripcion);
        if (label && label->text().toLower().contains(sought)) {
            StrngGrdUpdate->scrollToItem(label, QAbstractItemView::PositionAtTop);
            StrngGrdUpdate->setCurrentCell(r, Valor);
            return;
        }
    }
}

// When the user declines, `result` is left untouched and false is returned.
bool TFrmGnUpdate::GenerarCambios(const TListaCampos &campos, QString &result)
{
    llenarGrilla(campos);
    if (!mostrar())
        return false;
    result = FCAmposBloqueo;
    return true;
}

bool TFrmGnUpdate::FboGn_EstructurarCambios(const TListaCampos &pArCamposUpdate, QString &pArCamposCambio, bool,
                                            QList<std::pair<QString, QString>> *pares)
{
    if (!GenerarCambios(pArCamposUpdate, pArCamposCambio))
        return false;
    if (pares) {
        pares->clear();
        // The grid still holds the confirmed values after the dialog closes, so these pairs match
        // the list just stored in pArCamposCambio.
        for (const brisel::gnupdate::Assignment &a : cambios())
            pares->append({a.field, a.value});
    }
    return true;
}

void TFrmGnUpdate::readMainTableKey()
{
    // With no dataset, the cache is emptied so a later dataset is always read afresh.
    if (!FCdsDataSet) {
        m_keyFields.clear();
        m_hasCompany = false;
        m_keyOf = nullptr;
        return;
    }
    const QString table = FStMainTable.trimmed().toUpper();
    // The server's catalogue is read again only when the dataset or the main table changes.
    if (m_keyOf == FCdsDataSet && m_keyTable == table)
        return;
    // The rows are paired on the table's whole key, never on what the query happens to select.
    const brisel::groupops::MainTableKey key = brisel::groupops::mainTableKey(*FCdsDataSet, table);
    m_keyFields = key.keyFields;
    m_hasCompany = key.hasCompany;
    m_keyOf = FCdsDataSet;
    m_keyTable = table;
}

brisel::gnupdate::UpdateRequest TFrmGnUpdate::peticion(const QString &sqlText)
{
    brisel::gnupdate::UpdateRequest r;
    r.engine = FStDriverDB;
    r.mainTable = FStMainTable;
    r.sql = sqlText;
    // Key fields and company are filled only when there is both a dataset and a main table. The
    // company condition is added only when the table has COD_EMPR and the form set keptCompany.
    if (FCdsDataSet && !FStMainTable.trimmed().isEmpty()) {
        readMainTableKey();
        r.keyFields = m_keyFields;
        if (m_hasCompany && keptCompany)
            r.company = keptCompany;
    }
    return r;
}

QString TFrmGnUpdate::GenerarClausulasSql(const QString &sqlText)
{
    brisel::gnupdate::UpdateRequest r = peticion(sqlText);
    r.assignments = cambios();
    // FStAliasUPD is cleared first, so an alias from a previous statement cannot carry over; it is
    // set to "MNTB." only when the statement refers to the audit column through that alias.
    FStAliasUPD.clear();
    const QString statement = brisel::gnupdate::buildUpdateStatement(r);
    if (statement.contains(QLatin1String("MNTB.ACT_USUA")))
        FStAliasUPD = QStringLiteral("MNTB.");
    return statement;
}

QString TFrmGnUpdate::GenerarSQlUpdate(const QString &mainTable, SClientDataSet *dataSet)
{
    FStMainTable = mainTable;
    FCdsDataSet = dataSet;
    // A null dataset gives empty SQL text to the builder.
    return GenerarClausulasSql(dataSet ? dataSet->sqlLines().join(QLatin1Char('\n')).trimmed() : QString());
}

bool TFrmGnUpdate::GenerarUpdate(const TListaCampos &campos, QString &pSQL)
{
    llenarGrilla(campos);
    if (!mostrar())
        return false;
    // FStMainTable and FCdsDataSet must already be set, as FboGn_EstructurarUpdate does. An empty
    // statement counts as failure, just like a declined dialog.
    pSQL = GenerarSQlUpdate(FStMainTable, FCdsDataSet);
    return !pSQL.isEmpty();
}

bool TFrmGnUpdate::FboGn_EstructurarUpdate(const TListaCampos &pArCamposUpdate, const QStringList &, SClientDataSet *pQuery,
                                           QString &pSQL, const QString &, bool)
{
    // Cleared first, so every false return leaves pSQL empty, including a null query.
    pSQL.clear();
    if (!pQuery)
        return false;
    const QString sqlText = pQuery->sqlLines().join(QLatin1Char('\n')).trimmed();
    FStMainTable = pQuery->SMainTable().trimmed().toUpper();
    if (FStMainTable.isEmpty())
        FStMainTable = brisel::gnupdate::mainTableOf(sqlText);
    // The main table and the dataset are stored before peticion() is called, since peticion reads
    // them to fetch the key.
    FCdsDataSet = pQuery;
    // Said before the user types anything: nothing typed is lost to a refusal.
    brisel::gnupdate::checkUpdatable(peticion(sqlText));
    return GenerarUpdate(pArCamposUpdate, pSQL);
}
