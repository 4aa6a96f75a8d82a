// Selection on the master form: the hyperlink filter at start, the selection button's click, the
// saved selections and the audit-date filter. The text rewriting itself is in MasterSelection.h.
#include "ancestors/framework/MasterSelection.h"
#include "ancestors/master_company/FormaMaestro.h"
#include "components/controls/BQBELogic.h"
#include "components/controls/BSDBQbe.h"
#include "components/controls/BriselDBgrid.h"
#include "components/data/SClientDataSet.h"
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

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>

using namespace brisel;

namespace {

QList<selection::SelectionField> fieldsOf(const DataSet &ds)
{
    QList<selection::SelectionField> out;
    for (const Field *f : ds.fields()) {
        if (!f->isCalculated() && !f->isLookup())
            out.append({f->fieldName(), f->dataType()});
    }
    return out;
}

/// The master query's fields: a query whose fields are not known yet is asked for none of its rows.
QList<selection::SelectionField> learnFields(SClientDataSet &cds)
{
    if (cds.active() || cds.fieldCount() > 0)
        return fieldsOf(cds);
    const QString text = cds.commandText();
    cds.setCommandText(sql::addCondition(text, QStringLiteral("1=0")));
    try {
        cds.open();
    } catch (...) {
        cds.close();
        cds.setCommandText(text);
        throw;
    }
    QList<selection::SelectionField> out = fieldsOf(cds);
    cds.close();
    cds.setCommandText(text);
    return out;
}

QString stripAnd(const QString &conditions)
{
    QString c = conditions.trimmed();
    if (c.startsWith(QLatin1String("AND "), Qt::CaseInsensitive))
        c = c.mid(4);
    return c;
}

} // namespace

QString TfrmFormaMaestro::GetTableAlias() const
{
    auto *cds = dynamic_cast<SClientDataSet *>(masterQuery());
    return cds ? selection::tableAlias(cds->commandText(), cds->SMainTable()) : QString();
}

void TfrmFormaMaestro::HallarVariyValor(QString &pCadena, bool &pBoCade, QString &pStVari, QString &pStValo)
{
    const int first = pCadena.toUpper().indexOf(QLatin1String("AND"));
    QString rest = (first < 0 ? pCadena : pCadena.mid(first + 3)).trimmed();
    const int next = rest.toUpper().indexOf(QLatin1String("AND"));
    QString condition;
    if (next >= 1) {
        condition = rest.left(next);
        pCadena = rest.mid(next);
    } else {
        condition = rest;
        pBoCade = false;
    }
    condition.remove(QLatin1Char(' '));
    const int eq = condition.indexOf(QLatin1Char('='));
    pStVari = (eq < 0 ? condition : condition.left(eq)).toUpper().trimmed();
    pStValo = (eq < 0 ? QString() : condition.mid(eq + 1)).trimmed();
    for (QString *s : {&pStVari, &pStValo}) {
        s->remove(QLatin1String("UPPER"), Qt::CaseSensitive).remove(QLatin1Char('(')).remove(QLatin1Char(')'));
    }
    pStValo.remove(QLatin1Char('\''));
}

void TfrmFormaMaestro::AplicarHipervinculo()
{
    auto *cds = dynamic_cast<SClientDataSet *>(masterQuery());
    if (!cds) {
        gBoParametro = false;
        return;
    }
    const QString alias = GetTableAlias();
    const QString prefix = alias.trimmed().isEmpty() ? QString() : alias.trimmed() + QLatin1Char('.');
    bool numberOk = false;
    const int company = gStCodiEmpr.trimmed().toInt(&numberOk);
    const QString base = cds->commandText();
    const QString companyCondition = prefix + QStringLiteral("COD_EMPR = ") + QString::number(company);
    cds->close();
    QList<selection::HyperlinkCondition> conditions;
    QString failure;
    try {
        if (!numberOk)
            throw Exception(QStringLiteral("Empresa no válida: %1").arg(gStCodiEmpr));
        conditions = selection::parseHyperlinkFilter(gStParHpv, learnFields(*cds), DBQbe1->FormatoFecha());
    } catch (const Exception &e) {
        failure = e.message();
    }
    gBoParametro = false;
    if (!failure.isEmpty()) {
        // The filter came from another program: what cannot be read selects nothing.
        cds->setCommandText(sql::addCondition(base, companyCondition + QStringLiteral(" AND 1=0")));
        gStParHpv.clear();
        cds->open();
        dialogs().showMessage(failure);
        return;
    }
    gStParHpv = selection::hyperlinkConditions(conditions, prefix);
    cds->setCommandText(sql::addCondition(sql::addCondition(base, companyCondition), stripAnd(gStParHpv)));
    cds->open();
    if (!cds->isEmpty())
        return;
    cds->append();
    for (const selection::HyperlinkCondition &c : std::as_const(conditions)) {
        Field *f = cds->findField(c.field.section(QLatin1Char('.'), -1));
        if (!f)
            continue;
        if (isStringType(f->dataType()))
            f->setAsString(c.text);
        else
            f->setValue(c.value);
    }
}

void TfrmFormaMaestro::DBQbe1Click()
{
    if (DataSet *ds = masterQuery())
        ValidarDtsState(ds);
    if (Bandera)
        Bandera = false; // the dynamic tool menus are built by their own start
    DBGFrm->setFocusPolicy(DBGFrm->focusPolicy() == Qt::StrongFocus ? Qt::ClickFocus : Qt::StrongFocus);
    ScBFrm->hide();
    DBGFrm->setFocus();
    DBGFrm->update();
}

void TfrmFormaMaestro::pFiltrarColumnas()
{
    DataSet *ds = dtsFrm->dataSet();
    if (ds && !ds->active())
        ds->open();
}

void TfrmFormaMaestro::TBtnFiltroClick()
{
    if (DataSet *ds = masterQuery())
        ValidarDtsState(ds);
    QbeLogic logic;
    logic.setNameOwner(QString::fromLatin1(metaObject()->className()));
    gStName = logic.folder();
    if (!PpFiltro)
        PpFiltro = new QMenu(this);
    PpFiltro->clear();
    for (const QString &name : logic.readHistory()) {
        QAction *a = PpFiltro->addAction(name);
        connect(a, &QAction::triggered, this, [this, a] { runGuarded([&] { MyPopupHandler(a->text()); }); });
    }
}

void TfrmFormaMaestro::MyPopupHandler(const QString &caption)
{
    auto *cds = dynamic_cast<SClientDataSet *>(masterQuery());
    const QString alias = GetTableAlias();
    const QList<selection::SelectionField> fields = cds ? learnFields(*cds) : QList<selection::SelectionField>();
    if (DataSet *ds = masterQuery())
        ds->close();
    if (gStName.isEmpty()) {
        QbeLogic logic;
        logic.setNameOwner(QString::fromLatin1(metaObject()->className()));
        gStName = logic.folder();
    }
    QString name = caption;
    name.remove(QLatin1Char('&'));
    if (!QbeLogic::isValidName(name))
        throw IOError(QStringLiteral("Nombre de consulta no válido: %1").arg(name));
    const QString path = gStName + QLatin1Char('/') + name + QStringLiteral(".vqd");
    const QFileInfo info(path);
    if (!info.exists() || info.isSymLink() || !info.isFile() || info.size() > sql::kMaxSelectionFileBytes)
        throw IOError(QStringLiteral("No se puede leer la consulta %1").arg(name));
    IniFile file(path);
    QList<selection::SavedEntry> entries;
    for (const QString &key : file.keys(QStringLiteral("SQL")))
        entries.append({key, file.readString(QStringLiteral("SQL"), key)});
    QStringList order;
    for (const QString &key : file.keys(QStringLiteral("ORDER")))
        order << file.readString(QStringLiteral("ORDER"), key);
    const int company = workingCompany();
    const QString conditions =
        selection::savedConditions(entries, alias, company, fields, DBQbe1->FormatoFecha(), cds ? cds->objectName() : QString());
    const QString text = selection::mergeSelection(gStSqlOrig, company, conditions, selection::savedOrder(order, fields, cds ? cds->objectName() : QString()));
    if (!cds)
        return;
    cds->setCommandText(text);
    cds->open();
    cds->afterScroll()(*cds);
    DBGFrm->setFocus();
}

void TfrmFormaMaestro::SpFecFiltrClick()
{
    const QString format = formatSettings().shortDateFormat.toQt();
    const QDate from = QDate::fromString(EdtFecIfil ? EdtFecIfil->text().trimmed() : QString(), format);
    const QDate to = QDate::fromString(EdtFecFfil ? EdtFecFfil->text().trimmed() : QString(), format);
    if (!from.isValid()) {
        if (EdtFecIfil)
            EdtFecIfil->setFocus();
        throw Exception(QStringLiteral("Formato de Fecha no válido"));
    }
    if (!to.isValid())
        throw Exception(QStringLiteral("Formato de Fecha no válido"));
    if (from > to)
        throw Exception(QStringLiteral("Fechas de Auditoria inconsistentes: La fecha inicial no puede ser mayor a la final"));
    auto *cds = dynamic_cast<SClientDataSet *>(masterQuery());
    if (!cds)
        return;
    const QString alias = GetTableAlias();
    const int company = workingCompany();
    const QString text = selection::mergeSelection(gStSqlOrig, company, selection::auditConditions(alias), selection::auditOrder(alias));
    // The base's own parameters keep their values by name.
    const Params saved = cds->params().items();
    cds->close();
    cds->setCommandText(text);
    cds->params().clear();
    for (const QString &n : sql::parameterNames(text)) {
        if (n.isEmpty() || cds->params().findParam(n))
            continue;
        const auto kept = std::find_if(saved.begin(), saved.end(), [&](const Param &p) { return p.name.compare(n, Qt::CaseInsensitive) == 0; });
        if (kept != saved.end())
            cds->params().add(kept->name, kept->type, kept->value);
        else
            cds->params().add(n);
    }
    const auto set = [&](const QString &n, FieldType type, const QVariant &v) {
        if (Param *p = cds->params().findParam(n)) {
            p->type = type;
            p->value = v;
        }
    };
    set(QStringLiteral("PDT_ACT_HORA_INIC"), FieldType::DateTime, QDateTime(from, QTime(0, 0)));
    set(QStringLiteral("PDT_ACT_HORA_FINA"), FieldType::DateTime, QDateTime(to.addDays(1), QTime(0, 0)));
    set(QStringLiteral("P_COD_EMPR"), FieldType::SmallInt, company);
    cds->open();
    cds->afterScroll()(*cds);
}
