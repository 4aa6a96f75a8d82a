// Selection on the master form: the date format of the selection buttons, the hyperlink filter at
// start, the selection button's click and the views, the saved selections and the audit-date filter
// with its controls. The text rewriting itself is in MasterSelection.h.
#include "ancestors/framework/datamodule/DataModule.h"
#include "ancestors/framework/master/MasterSelection.h"
#include "ancestors/master_company/FormaMaestro.h"
#include "components/controls/BQBELogic.h"
#include "components/controls/BSDBQbe.h"
#include "components/controls/BriselDBgrid.h"
#include "components/data/SClientDataSet.h"
#include "components/data/SDataSource.h"
#include "platform/core/ApplicationException.h"
#include "platform/core/ApplicationForms.h"
#include "platform/core/Clock.h"
#include "platform/core/Dialogs.h"
#include "platform/core/Exceptions.h"
#include "platform/core/FormatSettings.h"
#include "platform/core/IniFile.h"
#include "platform/core/Session.h"
#include "platform/data/Field.h"
#include "platform/sql/CriteriaLimits.h"
#include "platform/sql/SqlText.h"

#include <QBoxLayout>
#include <QDir>
#include <QFileInfo>
#include <QFocusEvent>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

using namespace brisel;

namespace {

/// The text of a date edit as a date in the session's format; invalid when it is none.
QDate dateOf(const QLineEdit *edit)
{
    QDate d;
    // A null edit and text that TryStrToDate cannot read in the session's format both give a
    // default QDate, which is invalid, so callers only need to test isValid().
    if (!edit || !TryStrToDate(edit->text().trimmed(), d))
        return {};
    return d;
}

QString stripAnd(const QString &conditions)
{
    QString c = conditions.trimmed();
    // Only one leading "AND " is dropped, in any case: " and X=1 AND Y=2" becomes "X=1 AND Y=2".
    if (c.startsWith(QLatin1String("AND "), Qt::CaseInsensitive))
        c = c.mid(4);
    return c;
}

} // namespace

// Takes the next condition off pCadena, whose conditions are joined by AND. The text up to and
// including the first AND is skipped, and the condition runs to the next AND. pCadena keeps the
// rest, from that AND, for the following call, and when no later AND is found pBoCade turns false
// to mark the last condition. Example: " AND UPPER(NOM) = 'X' AND COD=3" gives NOM and X and
// leaves "AND COD=3"; the next call gives COD and 3 and clears pBoCade.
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
    // All spaces go, also those inside a quoted value, before the split at the first '='. A
    // condition without '=' becomes a variable with an empty value.
    condition.remove(QLatin1Char(' '));
    const int eq = condition.indexOf(QLatin1Char('='));
    pStVari = (eq < 0 ? condition : condition.left(eq)).toUpper().trimmed();
    pStValo = (eq < 0 ? QString() : condition.mid(eq + 1)).trimmed();
    // The variable was upper-cased first, so a lower-case "upper(" around it goes too. On the
    // value the removal of UPPER is case-sensitive, and its quotes are dropped afterwards.
    for (QString *s : {&pStVari, &pStValo}) {
        s->remove(QLatin1String("UPPER"), Qt::CaseSensitive).remove(QLatin1Char('(')).remove(QLatin1Char(')'));
    }
    pStValo.remove(QLatin1Char('\''));
}

// Reopens the master query on its original text plus the company condition and the parsed
// hyperlink conditions. When nothing matches, a new record is appended holding the filter's
// values. gBoParametro is cleared on every path, so a later SetupQBE goes the normal way.
void TfrmFormaMaestro::AplicarHipervinculo()
{
    ensureNoPendingChanges();
    auto *cds = dynamic_cast<SClientDataSet *>(masterQuery());
    if (!cds) {
        gBoParametro = false;
        return;
    }
    const QString alias = GetTableAlias();
    // Alias "T" gives the prefix "T.", so a company code "12" gives the condition "T.COD_EMPR =
    // 12". A blank alias leaves the columns unqualified.
    const QString prefix = alias.trimmed().isEmpty() ? QString() : alias.trimmed() + QLatin1Char('.');
    bool numberOk = false;
    const int company = gStCodiEmpr.trimmed().toInt(&numberOk);
    // The text is read before it is changed. Each command text below is built from it, never from
    // an earlier filtered one.
    const QString base = cds->commandText();
    const QString companyCondition = prefix + QStringLiteral("COD_EMPR = ") + QString::number(company);
    cds->close();
    QList<selection::HyperlinkCondition> conditions;
    QString failure;
    try {
        // A non-numeric company and a filter the parser cannot read both end as one failure
        // message, shown after the empty query is open.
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
    // The conditions text may open with AND, which stripAnd drops before addCondition joins it to
    // the company condition.
    cds->setCommandText(sql::addCondition(sql::addCondition(base, companyCondition), stripAnd(gStParHpv)));
    cds->open();
    if (!cds->isEmpty())
        return;
    cds->append();
    for (const selection::HyperlinkCondition &c : std::as_const(conditions)) {
        // Only the name after the last dot is looked up, so "T.COD" finds COD. Conditions on
        // fields the data set lacks are skipped; string fields take the condition's text, the
        // others its typed value.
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
    ensureNoPendingChanges();
    // The dynamic menus are assigned once, while Bandera is still set. The grid is then shown and
    // focused, its focus policy flipping between StrongFocus and ClickFocus on each click.
    if (Bandera) {
        Bandera = false;
        AsignarMenusDinamicos();
    }
    DBGFrm->setFocusPolicy(DBGFrm->focusPolicy() == Qt::StrongFocus ? Qt::ClickFocus : Qt::StrongFocus);
    views()->setCurrentWidget(DBGFrm);
    DBGFrm->setFocus();
    DBGFrm->update();
}

void TfrmFormaMaestro::SpeedButton1Click()
{
    // Shows whichever of the grid and the record form is hidden and gives it focus. The toggle is
    // bound to SpeedButton1, the Tabla1 menu item and a double-click on the grid.
    QWidget *shown = views()->currentWidget() == DBGFrm ? static_cast<QWidget *>(ScBFrm) : static_cast<QWidget *>(DBGFrm);
    views()->setCurrentWidget(shown);
    shown->setFocus();
}

void TfrmFormaMaestro::pFiltrarColumnas()
{
    DataSet *ds = dtsFrm->dataSet();
    if (!ds)
        return;
    if (!ds->active())
        ds->open();
    if (!gBoUsuaAudi)
        return;
    // The auditor sees who changed each record and when, at the grid's end in this order.
    static const char *const audit[] = {"act_usua", "act_hora", "act_esta"};
    bool shown = false;
    for (const char *name : audit) {
        if (Field *f = ds->findField(QString::fromLatin1(name)); f && !f->visible()) {
            f->setVisible(true);
            shown = true;
        }
    }
    if (shown)
        emit dtsFrm->layoutChanged();
    QHeaderView *header = DBGFrm->horizontalHeader();
    // Each field in turn is moved to the last visual place, so after the loop act_usua, act_hora
    // and act_esta end the grid in that order. moveSection takes visual indexes, hence visualIndex
    // of the logical column c.
    for (const char *name : audit) {
        for (int c = 0; c < header->count(); ++c) {
            const Field *f = DBGFrm->fieldAt(c);
            if (f && f->fieldName().compare(QLatin1String(name), Qt::CaseInsensitive) == 0) {
                header->moveSection(header->visualIndex(c), header->count() - 1);
                break;
            }
        }
    }
}

// Sets the session's short date format to the given one, re-expresses the build date in it and
// hands the format to every selection button found. An empty format changes nothing.
void TfrmFormaMaestro::FormatoFechaQBE(const QString &format)
{
    if (format.isEmpty())
        return;
    // The build date is read in the format in force before the session's (else as ISO text).
    QDate built = QDate::fromString(gStFechaCliente.trimmed(), formatSettings().shortDateFormat.toQt());
    if (!built.isValid())
        built = QDate::fromString(gStFechaCliente.trimmed(), Qt::ISODate);
    formatSettings().shortDateFormat = format;
    // The server's format stays for the session: a change of the desktop's settings does not undo it.
    setUpdateFormatSettings(false);
    DBQbe1->setFormatoFecha(format);
    if (built.isValid())
        gStFechaCliente = built.toString(formatSettings().shortDateFormat.toQt());
    // Every selection button of the application: on its forms (this one too, shown or not) and data modules.
    QList<QObject *> owners{this};
    for (QWidget *w : applicationForms())
        owners << w;
    for (DataModule *dm : DataModule::applicationDataModules())
        owners << dm;
    for (QObject *owner : std::as_const(owners)) {
        for (TBSDBQbe *q : owner->findChildren<TBSDBQbe *>())
            q->setFormatoFecha(format);
    }
}

// Adds the saved-selection and audit-date strip right after the export button and wires the view
// toggle. Only the QBE1 menu item goes through guardedSlot.
void TfrmFormaMaestro::buildSelectionControls(QBoxLayout *tools)
{
    // PnlMenu is never shown: it only keeps the closed audit-date panel.
    PnlMenu = new QWidget(DBQbe1->parentWidget());
    PnlMenu->setObjectName(QStringLiteral("PnlMenu"));
    PnlMenu->hide();
    buildSelectionStrip(tools, tools->indexOf(spAccessExport) + 1, PnlMenu);
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(Tabla1, &QAction::triggered, this, [this] { SpeedButton1Click(); });
    connect(DBGFrm, &QAbstractItemView::doubleClicked, this, [this] { SpeedButton1Click(); });
    connect(QBE1, &QAction::triggered, this, guardedSlot([this] { DBQbe1->Click(); }));
}

// Applies the saved selection named by caption. Its entries and order are merged into the original
// text gStSqlOrig, so a selection replaces the previous one instead of adding to it.
void TfrmFormaMaestro::MyPopupHandler(const QString &caption)
{
    ensureNoPendingChanges();
    auto *cds = dynamic_cast<SClientDataSet *>(masterQuery());
    const QString alias = GetTableAlias();
    const QList<selection::SelectionField> fields = cds ? learnFields(*cds) : QList<selection::SelectionField>();
    if (DataSet *ds = masterQuery())
        ds->close();
    const SavedSelection saved = readSavedSelection(caption);
    const int company = workingCompany();
    const QString conditions =
        selection::savedConditions(saved.entries, alias, company, fields, DBQbe1->FormatoFecha(), cds ? cds->objectName() : QString());
    const QString text = selection::mergeSelection(gStSqlOrig, company, conditions, selection::savedOrder(saved.order, fields, cds ? cds->objectName() : QString()));
    if (!cds)
        return;
    cds->setCommandText(text);
    cds->open();
    // afterScroll is called by hand so that whatever depends on the current record follows the
    // first record of the new result.
    cds->afterScroll()(*cds);
    DBGFrm->setFocus();
}

// Checks the audit dates before touching the data set. A bad first date puts focus on its edit,
// equal dates pass, and a start after the end is refused. On success the query is rebuilt from
// gStSqlOrig with the audit conditions and order, run with the dates and the company as
// P_COD_EMPR, and the date panel is closed.
void TfrmFormaMaestro::SpFecFiltrClick()
{
    const QDate from = dateOf(EdtFecIfil);
    const QDate to = dateOf(EdtFecFfil);
    if (!from.isValid()) {
        if (EdtFecIfil)
            EdtFecIfil->setFocus();
        throw Exception(QStringLiteral("Formato de Fecha no válido"));
    }
    if (!to.isValid())
        throw Exception(QStringLiteral("Formato de Fecha no válido"));
    if (from > to)
        throw Exception(QStringLiteral("Fechas de Auditoria inconsistentes: La fecha inicial no puede ser mayor a la final"));
    ensureNoPendingChanges();
    auto *cds = dynamic_cast<SClientDataSet *>(masterQuery());
    if (!cds)
        return;
    const QString alias = GetTableAlias();
    const int company = workingCompany();
    const QString text = selection::mergeSelection(gStSqlOrig, company, selection::auditConditions(alias), selection::auditOrder(alias));
    setAuditStatement(*cds, text, from, to, {{QStringLiteral("P_COD_EMPR"), FieldType::SmallInt, company}});
    cds->open();
    cds->afterScroll()(*cds);
    hideDateFilter();
}
