// Selection on the master form without company: the empty screen or the hyperlink filter at start,
// the count of a large result, the saved selections, the audit-date filter, the group delete
// statement and the record copy and paste. No company condition is ever added: the table has no
// company column. The text rewriting itself is the framework's (MasterSelection.h, GroupOperations.h).
#include "ancestors/framework/group/GroupOperations.h"
#include "ancestors/framework/master/MasterSelection.h"
#include "ancestors/master_nocompany/MaestroSinEmpresa.h"
#include "components/controls/BNavegador.h"
#include "components/controls/BQBELogic.h"
#include "components/controls/BSDBQbe.h"
#include "components/controls/BriselDBgrid.h"
#include "components/data/SClientDataSet.h"
#include "components/data/SDCOMConnection.h"
#include "components/data/SDataSource.h"
#include "platform/core/ApplicationException.h"
#include "platform/core/Dialogs.h"
#include "platform/core/Exceptions.h"
#include "platform/core/FormatSettings.h"
#include "platform/core/IniFile.h"
#include "platform/core/Session.h"
#include "platform/data/Field.h"
#include "platform/sql/CriteriaLimits.h"
#include "platform/sql/SqlText.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <algorithm>

using namespace brisel;

namespace {

QString stripAnd(const QString &conditions)
{
    QString c = conditions.trimmed();
    if (c.startsWith(QLatin1String("AND "), Qt::CaseInsensitive))
        c = c.mid(4);
    return c;
}

/// The saved selection's own conditions: the framework's builder opens them with the company
/// condition, which a table without company column must not get.
QString withoutCompanyCondition(const QString &conditions, const QString &alias, int company)
{
    const QString qualifier = alias.trimmed().isEmpty() ? QString() : alias.trimmed().toUpper() + QLatin1Char('.');
    const QString companyCondition = qualifier + QStringLiteral("COD_EMPR = ") + QString::number(company);
    if (conditions == companyCondition)
        return {};
    const QString lead = companyCondition + QStringLiteral(" AND ");
    return conditions.startsWith(lead) ? conditions.mid(lead.size()) : conditions;
}

} // namespace

void TfrmMaestroSinEmpresa::AplicarHipervinculo()
{
    ensureNoPendingChanges();
    auto *cds = dynamic_cast<SClientDataSet *>(masterQuery());
    if (!cds) {
        gBoParametro = false;
        return;
    }
    const QString alias = GetTableAlias();
    const QString prefix = alias.trimmed().isEmpty() ? QString() : alias.trimmed() + QLatin1Char('.');
    const QString base = cds->commandText();
    cds->close();
    QList<selection::HyperlinkCondition> conditions;
    QString failure;
    try {
        conditions = selection::parseHyperlinkFilter(gStParHpv, learnFields(*cds), DBQbe1->FormatoFecha());
    } catch (const Exception &e) {
        failure = e.message();
    }
    gBoParametro = false;
    if (!failure.isEmpty()) {
        // The filter came from another program: what cannot be read selects nothing.
        cds->setCommandText(sql::addCondition(base, QStringLiteral("1=0")));
        gStParHpv.clear();
        cds->open();
        dialogs().showMessage(failure);
        return;
    }
    gStParHpv = selection::hyperlinkConditions(conditions, prefix);
    cds->setCommandText(sql::addCondition(base, stripAnd(gStParHpv)));
    cds->open();
}

void TfrmMaestroSinEmpresa::DBQbe1Click()
{
    ensureNoPendingChanges();
    if (Bandera) {
        Bandera = false;
        AsignarMenusDinamicos();
    }
    DBGFrm->setFocus();
    DBGFrm->update();
}

void TfrmMaestroSinEmpresa::pFiltrarColumnas()
{
    // The grid shows the dataset's fields, the audit columns among them; the start opens the query.
    QApplication::restoreOverrideCursor();
}

void TfrmMaestroSinEmpresa::AfterOpenMaestro(DataSet &DataSet)
{
    gBoActivarSound = false;
    // The count is of every row (the base's COUNT(*)): counting one column would skip its nulls.
    TFrmMaestroBase::AfterOpenMaestro(DataSet);
}

void TfrmMaestroSinEmpresa::MyPopupHandler(const QString &caption)
{
    ensureNoPendingChanges();
    auto *cds = dynamic_cast<SClientDataSet *>(masterQuery());
    if (!cds)
        return;
    const QString alias = GetTableAlias();
    const QList<selection::SelectionField> fields = learnFields(*cds);
    const SavedSelection saved = readSavedSelection(caption);
    // The designed statement keeps every condition of its own; the saved ones are added to it. All
    // of it is built before the dataset is touched, so a refused selection leaves the screen as it was.
    const int company = workingCompany();
    const QString conditions = withoutCompanyCondition(
        selection::savedConditions(saved.entries, alias, company, fields, DBQbe1->FormatoFecha(), cds->objectName()), alias, company);
    const QString ordering = selection::savedOrder(saved.order, fields, cds->objectName());
    QString text = gStSqlOrig.trimmed();
    if (!conditions.isEmpty())
        text = sql::addCondition(text, conditions);
    if (!ordering.isEmpty())
        text = sql::replaceOrderBy(text, ordering);
    cds->close();
    cds->setCommandText(text);
    cds->open();
    cds->afterScroll()(*cds);
    DBGFrm->setFocus();
}

void TfrmMaestroSinEmpresa::SpFecFiltrClick()
{
    const QString format = formatSettings().shortDateFormat.toQt();
    const QDate from = QDate::fromString(EdtFecIfil ? EdtFecIfil->text().trimmed() : QString(), format);
    const QDate to = QDate::fromString(EdtFecFfil ? EdtFecFfil->text().trimmed() : QString(), format);
    if (!from.isValid()) {
        if (EdtFecIfil)
            EdtFecIfil->setFocus();
        throw Exception(QStringLiteral("Formato de Fecha no válido"));
    }
    if (!to.isValid()) {
        if (EdtFecFfil)
            EdtFecFfil->setFocus();
        throw Exception(QStringLiteral("Formato de Fecha no válido"));
    }
    if (from > to)
        throw Exception(QStringLiteral("Fechas de Auditoria inconsistentes: La fecha inicial no puede ser mayor a la final"));
    ensureNoPendingChanges();
    auto *cds = dynamic_cast<SClientDataSet *>(masterQuery());
    if (!cds)
        return;
    const QString alias = GetTableAlias().trimmed();
    const QString q = alias.isEmpty() ? QString() : alias + QLatin1Char('.');
    const QString condition =
        q + QStringLiteral("ACT_HORA >= :PDT_ACT_HORA_INIC AND ") + q + QStringLiteral("ACT_HORA < :PDT_ACT_HORA_FINA");
    // The whole designed statement stays; the condition goes before its ORDER BY, which gives way.
    const QString text = sql::replaceOrderBy(sql::addCondition(gStSqlOrig.trimmed(), condition), q + QStringLiteral("ACT_HORA"));
    setAuditStatement(*cds, text, from, to, {});
    cds->open();
    cds->afterScroll()(*cds);
    hideDateFilter();
}

// ---- group delete statement, copy and paste -----------------------------------------------------------

void TfrmMaestroSinEmpresa::GenerarSqlBorrado(QStringList &pStSql) const
{
    auto *cds = dynamic_cast<SClientDataSet *>(masterQuery());
    if (!cds) {
        pStSql << QStringLiteral(" DELETE ");
        return;
    }
    groupops::DeleteRequest request;
    request.engine = gStDriver;
    request.mainTable = cds->SMainTable();
    request.sql = cds->commandText();
    for (const Field *f : cds->fields())
        if (f->inKey())
            request.keyFields << f->fieldName();
    request.singleTableOnly = true;
    // Built whole before anything is added: a refused query leaves the caller's lines as they were.
    pStSql << groupops::GenerarSqlBorrado(request);
}

void TfrmMaestroSinEmpresa::Copiar1Click()
{
    DataSet *ds = masterQuery();
    if (!ds || !ds->active() || ds->isEmpty())
        return;
    ArrCopia = groupops::copyRecord(*ds);
}

void TfrmMaestroSinEmpresa::Pegar1Click()
{
    DataSet *ds = masterQuery();
    if (!ds || !ds->active())
        return;
    ValidarDtsState(ds);
    groupops::PasteStamps stamps;
    stamps.user = gStCodiUsua;
    stamps.serverTime = groupops::serverDateTime(DCOMCnction);
    stamps.company = QVariant::fromValue(workingCompany());
    stamps.stopOnRefusal = true;
    ds->insert();
    // A field that refuses its value stops the paste; the half-filled record is not left behind.
    try {
        groupops::pasteRecord(*ds, ArrCopia, stamps);
    } catch (...) {
        ds->cancel();
        throw;
    }
}
