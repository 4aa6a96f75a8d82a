/*
 * Runs a master screen's exports to a workbook, a desktop database, tab-separated text and XML,
 * reaching the screen only through the callbacks and pointers in ExportSite. The workbook path can
 * hand the master, or a detail rebuilt with the master's conditions, order and parameters, to the
 * field chooser. When the screen supplies its own select text in sqlExcel, that path instead reads
 * the text's structure with no rows, copies the exported fields' labels and formats onto it, adds
 * name columns for tree-level columns, and opens it with data for the chooser. Scope guards
 * restore sqlExcel, the custom dataset's name and the cursor, and close the screen's datasets
 * after a workbook export, on success and failure alike. Text and XML refuse a closed master and
 * delegate to the exporting functions.
 */
#include "ancestors/framework/exports/MasterExports.h"

#include "ancestors/framework/base/BDatasetLogList.h"
#include "ancestors/framework/base/CliAncestro.h"
#include "ancestors/framework/base/CliAncestroLists.h"
#include "ancestors/framework/exports/DataSetExport.h"
#include "ancestors/framework/datamodule/DtmGnArbol.h"
#include "ancestors/framework/exports/FrmExcelex.h"
#include "components/data/BDatasetLog.h"
#include "components/data/SClientDataSet.h"
#include "platform/core/Exceptions.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/DataPacketFile.h"
#include "platform/data/Field.h"
#include "platform/data/RemoteConnection.h"
#include "platform/office/ExportScope.h"
#include "platform/office/FileChooser.h"
#include "platform/sql/SqlStatement.h"
#include "platform/sql/SqlText.h"

#include <QApplication>
#include <QCoreApplication>
#include <QHash>
#include <algorithm>

namespace brisel::master {

namespace {

const QString kNoDetail = QStringLiteral("Debe establecer un dataset de detalle válido para exportar.");
const QString kNoDataSet = QStringLiteral("Debe establecer un dataset válido para exportar.");
const QString kNothingSelected = QStringLiteral("No ha seleccionado registros para Exportar.");
const QString kBinaryColumns = QStringLiteral("La consulta tiene campos Binarios los cuales no pueden ser exportados a MS Excel.")
    + QLatin1Char('\r') + QStringLiteral("Valide por favor.");
const QString kOtherStructure =
    QStringLiteral("La estructura de Dataset de exportación no es igual al Dataset principal. Valide por favor.");
const QString kNoRows = QStringLiteral("No se han encontrado registros para exportar.");
const QString kNoTree = QStringLiteral("El DataModule del Árbol de Nómina no ha sido asignado. Valide por favor.");
const QString kExcelFailed = QStringLiteral("Error al Exportar a Excel: ");
constexpr int kCustomPacketRecords = 10000;

// setOverrideCursor stacks, so one restore is not enough: the loop pops every level, and
// busyCursor clears the stack first so exactly one busy cursor is pushed.
void resetCursor()
{
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

void busyCursor()
{
    resetCursor();
    QApplication::setOverrideCursor(Qt::BusyCursor);
}

// The level of a tree-level column ("COD_NIV1".."COD_NIV7", any case); 0 for any other column.
int levelOf(const QString &fieldName)
{
    // " cod_niv3 " becomes "COD_NIV3", eight characters ending in 3, so level 3. "COD_NIV8" gives
    // 0 through the range check, and "COD_NIV10" gives 0 through the length check.
    const QString n = fieldName.trimmed().toUpper();
    if (n.size() != 8 || !n.startsWith(QLatin1String("COD_NIV")))
        return 0;
    // digitValue is -1 for a non-digit, which the range check turns into 0.
    const int level = n.at(7).digitValue();
    return level >= 1 && level <= 7 ? level : 0;
}

// Binds every parameter of `target`'s text that `source` has by name, with its type and value.
void bindByName(ClientDataSet &target, const ParamList &source)
{
    // The parameters are rebuilt from the target's current text, so this must follow
    // setCommandText; a parameter the source lacks keeps what the parse gave it.
    target.params().parseSql(target.commandText(), false);
    for (int i = 0; i < target.params().count(); ++i) {
        Param &p = target.params()[i];
        if (const Param *given = source.findParam(p.name)) {
            p.type = given->type;
            p.value = given->value;
        }
    }
}

QString errorText(const std::exception &e)
{
    // The platform exception's own message is preferred; any other std::exception is shown through
    // what().
    if (const auto *b = dynamic_cast<const Exception *>(&e))
        return b->message();
    return QString::fromUtf8(e.what());
}

} // namespace

MasterExports::MasterExports(ExportSite site) : m_site(std::move(site)) {}

bool MasterExports::pGFiltrarCopia(const Field &field) const
{
    // A missing auditor callback counts as a non-auditor, so the audit columns are left out.
    return exporting::admitsField(field, m_site.auditor && m_site.auditor());
}

void MasterExports::TrimAppMemorySize()
{
    // A failure while trimming memory is ignored; processEvents then lets pending paints and
    // events run during the long export.
    try {
        office::trimWorkingSet();
    } catch (...) {
    }
    QCoreApplication::processEvents();
}

// ---- Excel ---------------------------------------------------------------------------------------------

void MasterExports::SpBExcelClick()
{
    ClientDataSet *master = m_site.masterQuery ? m_site.masterQuery() : nullptr;
    // The export closes the master query when it ends: typed changes are settled first.
    m_site.form->ensureNoPendingChanges();
    // Kept because prepareDetail clears sqlExcel; the guard below writes it back.
    const QString keptSql = m_site.sqlExcel ? *m_site.sqlExcel : QString();
    DataSet *exported = master;
    // Whatever happens, the screen is left empty with its own text back: a detail or a custom query
    // left open would show rows the selection no longer describes.
    struct Finally {
        MasterExports *self;
        QString kept;
        // Points at the local, so the guard closes whatever dataset exported points to at exit,
        // which is the detail if one was chosen.
        DataSet **exported;
        // Runs on every exit, by return or by exception; errors while closing are swallowed so the
        // destructor never throws during unwinding.
        ~Finally()
        {
            if (self->m_site.sqlExcel)
                *self->m_site.sqlExcel = kept;
            try {
                self->closeAfterExcel(*exported);
            } catch (...) {
            }
        }
    } finally{this, keptSql, &exported};

    TBDatasetToExportList *details = m_site.form->gExportarConDetalle();
    if (details && details->Count() > 0) {
        // Option 0 is the standard export of the master and option k is detail item k-1, so choice
        // 2 exports Items(1); a negative choice cancels.
        const int choice = m_site.form->InputOptionSelect(QStringLiteral("Exportar a Excel"),
                                                          details->Titulos({QStringLiteral("Exportación estándar")}), 0, QString());
        // Cancelling still runs the guard, so the screen is closed even though nothing was
        // exported.
        if (choice < 0)
            return;
        if (choice > 0)
            exported = prepareDetail(*details->Items(choice - 1), master);
    }
    if (!exported)
        throw Exception(kNoDataSet);
    if (!exported->active() || exported->isEmpty())
        throw Exception(kNothingSelected);
    // A blank or missing sqlExcel sends the dataset as it is to the field chooser; once a detail
    // was chosen this is always the path taken.
    if (!m_site.sqlExcel || m_site.sqlExcel->trimmed().isEmpty()) {
        TFrmExcelex dialog(m_site.form);
        dialog.PStGn_CamposExp(exported, m_site.userType ? m_site.userType() : QString());
        return;
    }
    customExport(*exported);
}

DataSet *MasterExports::prepareDetail(TBDatasetToExportItem &item, ClientDataSet *master)
{
    // The detail's text goes back to its initial SQL before the hook runs, so master conditions
    // added by an earlier export are not added on top of themselves.
    if (ClientDataSet *d = item.DataSet())
        d->setCommandText(item.SQLInicial());
    if (item.OnBeforeExport())
        item.OnBeforeExport()(item);
    // Read again after the hook, and this is where a missing dataset is refused.
    ClientDataSet *detail = item.DataSet();
    if (!detail)
        throw Exception(kNoDetail);
    if (m_site.sqlExcel)
        m_site.sqlExcel->clear(); // a detail always goes the standard way
    // The master's conditions and order go in through the statement analysis: a "where" in any case,
    // in a literal or in a subquery is told apart from the clause itself.
    QString text = detail->commandText();
    if (master) {
        const sql::SqlStatement statement(master->commandText());
        const QString condition = statement.where().of(statement.text()).trimmed();
        if (!condition.isEmpty())
            text = sql::addCondition(text, condition);
        const QString order = statement.orderBy().of(statement.text()).trimmed();
        // The master's order is used only when the detail text has no order of its own.
        if (!order.isEmpty() && sql::SqlStatement(text).orderBy().isEmpty())
            text = sql::replaceOrderBy(text, order);
    }
    detail->close();
    detail->setCommandText(text);
    // Binding follows the new text, so the parameters that the master's condition brought in
    // receive the master's values.
    if (master)
        bindByName(*detail, master->params());
    detail->open();
    return detail;
}

void MasterExports::customExport(DataSet &exported)
{
    ClientDataSet *master = m_site.masterQuery ? m_site.masterQuery() : nullptr;
    SClientDataSet *cds = m_site.customDataSet;
    if (!cds)
        throw Exception(kNoDataSet);
    // An exported dataset that is not a ClientDataSet contributes no conditions, order or
    // parameters.
    const auto *source = dynamic_cast<const ClientDataSet *>(&exported);
    const QString sourceText = source ? source->commandText() : QString();
    const ParamList sourceParams = source ? source->params() : ParamList();
    // Closing drops the fields the open made: what the columns take from them is kept first.
    struct Look {
        QString label;
        bool visible;
        QString format;
        bool currency;
    };
    QHash<QString, Look> looks;
    // Keyed by the upper-cased name, so the lookup in step 8 ignores case.
    for (const Field *f : exported.fields())
        looks.insert(f->fieldName().toUpper(), {f->displayLabel(), f->visible(), f->displayFormat().trimmed(), f->currency()});
    // 1
    if (master)
        master->close();
    exported.close();
    TrimAppMemorySize();
    if (m_site.form)
        m_site.form->repaint();
    // The dataset's name is the sheet's name in the workbook; it is the form's component again after.
    const QString keptName = cds->objectName();
    // Declared before the try, so it also runs when the catch rethrows: the custom dataset is
    // closed, its name restored and the cursor stack emptied.
    struct CloseCustom {
        SClientDataSet *cds;
        QString name;
        ~CloseCustom()
        {
            try {
                cds->close();
            } catch (...) {
            }
            cds->setObjectName(name);
            resetCursor();
        }
    } closeCustom{cds, keptName};
    // Any std::exception from steps 2 to 9, including the messages thrown here, comes out prefixed
    // with kExcelFailed; exceptions of other types pass through unchanged.
    try {
        // 2
        busyCursor();
        cds->close();
        cds->setPacketRecords(kCustomPacketRecords);
        if (m_site.program)
            cds->setObjectName(m_site.program());
        // The handler, fields and definitions of an earlier run are dropped so none of them shape
        // this structure read.
        cds->onCalcFields().clear();
        cds->removeAllFields();
        cds->fieldDefs().clear();
        // 3-4: the screen's select list and FROM, with the exported query's conditions and order; the
        // structure is read with "1=0" added as one more condition.
        const sql::SqlStatement statement(sourceText);
        const QString condition = statement.where().of(statement.text()).trimmed();
        const QString order = statement.orderBy().of(statement.text()).trimmed();
        // Only reached when SpBExcelClick found sqlExcel set and not blank.
        QString dataText = m_site.sqlExcel->trimmed();
        if (!condition.isEmpty())
            dataText = sql::addCondition(dataText, condition);
        if (!order.isEmpty())
            dataText = sql::replaceOrderBy(dataText, order);
        // The extra "1=0" condition makes the open return the columns with no rows, which is all
        // that steps 5 and 6 need.
        cds->setCommandText(sql::addCondition(dataText, QStringLiteral("1=0")));
        bindByName(*cds, sourceParams);
        // 5
        TrimAppMemorySize();
        cds->open();
        for (const Field *f : cds->fields())
            if (f->dataType() == FieldType::Blob || f->dataType() == FieldType::OraBlob)
                throw Exception(kBinaryColumns);
        // Copied before closing, since step 6 rebuilds the fields from these definitions.
        const QList<FieldMeta> defs = cds->fieldDefs().items();
        cds->close();
        TrimAppMemorySize();
        // 6
        cds->removeAllFields();
        // Fields are created from the definitions so the structure can be extended and adjusted
        // before the data open.
        for (const FieldMeta &d : defs) {
            Field *f = cds->addField(d.name, d.type, d.size);
            f->setPrecision(d.precision);
            f->setScale(d.scale);
        }
        const auto addCalculated = [cds](const QString &name, const QString &label, int width) {
            // A name that already exists is skipped, so a repeated level column does not add a
            // second calculated field.
            if (cds->findField(name))
                return;
            Field *f = cds->addField(name, FieldType::String, width, FieldKind::Calculated);
            // Named as the form names its fields: the dataset's name, then the field's.
            f->setComponentName(cds->objectName() + name);
            f->setDisplayLabel(label);
            f->setDisplayWidth(width);
        };
        // Index 0 is never set; slots 1 to 7 record which levels appear. The handler is installed
        // only when all seven appear: with only COD_NIV1 to COD_NIV6, the name columns are added
        // but left uncalculated.
        QList<bool> levels(8, false);
        for (const FieldMeta &d : defs) {
            const int level = levelOf(d.name);
            if (!level)
                continue;
            levels[level] = true;
            addCalculated(QStringLiteral("DtfNmbNiv") + QString::number(level), QStringLiteral("Nombre Nivel ") + QString::number(level), 90);
            // The codes column comes only with level 7.
            if (level == 7)
                addCalculated(QStringLiteral("DtfCodNiveles"), QStringLiteral("Códigos de Nivel"), 20);
        }
        // 7: the names are calculated only when the whole path is there
        if (std::all_of(levels.begin() + 1, levels.end(), [](bool b) { return b; }))
            cds->onCalcFields().set([this](DataSet &ds) { ExpExcelOnCalcFields(ds); }, this);
        // 8
        for (Field *f : cds->fields()) {
            // Only data fields are matched; the calculated columns just added have no counterpart
            // in the exported dataset.
            if (f->fieldKind() != FieldKind::Data)
                continue;
            const auto given = looks.constFind(f->fieldName().toUpper());
            // The export stops on a data field that the exported dataset did not have.
            if (given == looks.constEnd())
                throw Exception(kOtherStructure);
            f->setDisplayLabel(given->label);
            f->setVisible(given->visible);
            // Display formats are copied only for integer, float and date-time fields, and the
            // currency flag only for float fields.
            if (isIntegerType(f->dataType()) || isFloatType(f->dataType()) || isDateTimeType(f->dataType()))
                f->setDisplayFormat(given->format);
            if (isFloatType(f->dataType()))
                f->setCurrency(given->currency);
        }
        // 9
        resetCursor();
        // The dialog is built under the normal cursor; the busy cursor covers only the data open
        // and is cleared before the chooser runs.
        TFrmExcelex dialog(m_site.form);
        busyCursor();
        cds->setCommandText(dataText);
        bindByName(*cds, sourceParams);
        cds->open();
        // An empty result stops before the chooser appears.
        if (cds->isEmpty())
            throw Exception(kNoRows);
        resetCursor();
        // The count the screen reports takes precedence over the rows fetched; without its
        // callback the currency symbol is empty.
        dialog.PStGn_CamposExp(cds, m_site.userType ? m_site.userType() : QString(),
                               int(m_site.lastRecordCount ? m_site.lastRecordCount() : cds->recordCount()),
                               m_site.currencySymbol ? m_site.currencySymbol() : QString());
    } catch (const std::exception &e) {
        // 10
        throw Exception(kExcelFailed + errorText(e));
    }
}

void MasterExports::closeAfterExcel(DataSet *exported)
{
    // Each logged detail dataset is closed first, then the master, then the exported dataset,
    // which may be the master itself.
    if (TBDatasetLogList *logs = m_site.form ? m_site.form->gDtsLogsDeta() : nullptr) {
        for (int i = 0; i < logs->Count(); ++i)
            if (TBDatasetLog *log = logs->Items(i); log && log->DataSet())
                log->DataSet()->close();
    }
    if (ClientDataSet *master = m_site.masterQuery ? m_site.masterQuery() : nullptr)
        master->close();
    if (exported)
        exported->close();
    TrimAppMemorySize();
    if (m_site.form)
        m_site.form->repaint();
}

void MasterExports::ExpExcelOnCalcFields(DataSet &dataSet)
{
    // A screen's own level-name callback takes precedence over the tree data module.
    if (m_site.calcLevelNames) {
        m_site.calcLevelNames(dataSet);
        return;
    }
    if (!DtmGnArbol)
        throw Exception(kNoTree);
    RemoteConnection *connection = m_site.connection ? m_site.connection() : nullptr;
    // The record must have COD_EMPR and RMT_NIVE; the company code is narrowed to qint16, and a
    // missing connection passes an empty server pointer.
    DtmGnArbol->CalcNomNiveles(connection ? connection->appServer() : AppServerPtr(), &dataSet,
                               qint16(dataSet.fieldByName(QStringLiteral("COD_EMPR"))->asInteger()),
                               dataSet.fieldByName(QStringLiteral("RMT_NIVE"))->asInteger());
}

// ---- Access, text, XML ------------------------------------------------------------------------------------

void MasterExports::spAccessExportClick()
{
    // The grid's open editor is written and the typed changes settled first: the export reads the
    // rows as stored, never a value the user has not agreed to save.
    m_site.form->ensureNoPendingChanges();
    ClientDataSet *master = m_site.masterQuery ? m_site.masterQuery() : nullptr;
    // Unlike the text and XML paths, this path also refuses an open master that is empty.
    if (!master || !master->active() || master->isEmpty())
        throw Exception(kNothingSelected);
    TFrmExcelex dialog(m_site.form);
    dialog.AccessExport(master, m_site.userType ? m_site.userType() : QString());
}

void MasterExports::refuseClosedMaster() const
{
    // Only an open dataset is required; an empty one passes and yields a text file with no lines
    // or an XML document with no rows.
    const DataSet *master = m_site.masterQuery ? m_site.masterQuery() : nullptr;
    if (!master || !master->active())
        throw Exception(kNothingSelected);
}

void MasterExports::Texto1Click()
{
    refuseClosedMaster();
    m_site.form->ensureNoPendingChanges();
    // An empty name means the user cancelled, and nothing is written.
    const QString file = office::chooseSaveFile({QStringLiteral("Brisel - Exportar "), QStringLiteral("Texto (*.txt)|*.txt"), QStringLiteral("txt"), {}},
                                                m_site.form);
    if (!file.isEmpty())
        ExportarCDS(1, file);
}

void MasterExports::MnuIExportXMLClick()
{
    refuseClosedMaster();
    m_site.form->ensureNoPendingChanges();
    const QString file = office::chooseSaveFile(
        {QStringLiteral("Brisel - Exportar "), QStringLiteral("Archivos XML (*.xml)|*.xml"), QStringLiteral("xml"), {}}, m_site.form);
    if (!file.isEmpty())
        ExportarCDS(2, file);
}

void MasterExports::ExportarCDS(qint16 kind, const QString &fileName)
{
    DataSet *ds = m_site.masterQuery ? m_site.masterQuery() : nullptr;
    // Kind 1 is text and kind 2 is XML; any other kind, or a missing master, returns without a
    // message.
    if (!ds || (kind != 1 && kind != 2))
        return;
    // Called by a screen's own code as well as by the menus: a closed selection is refused in the
    // system's words, not the dataset's.
    refuseClosedMaster();
    const bool auditor = m_site.auditor && m_site.auditor();
    if (kind == 1)
        exporting::exportText(*ds, fileName, auditor);
    else
        exporting::exportXmlPacket(*ds, fileName, auditor);
}

} // namespace brisel::master
