// Selection on the master form: the date format of the selection buttons, the hyperlink filter at
// start, the selection button's click and the views, the saved selections and the audit-date filter
// with its controls. The text rewriting itself is in MasterSelection.h.
#include "ancestors/framework/DataModule.h"
#include "ancestors/framework/MasterSelection.h"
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
    if (!edit || !TryStrToDate(edit->text().trimmed(), d))
        return {};
    return d;
}

/// The audit-date edits take digits, the date separator and the editing characters only, and are
/// not left holding a text that is no date.
class DateEditGuard : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *edit = qobject_cast<QLineEdit *>(watched);
        if (!edit)
            return false;
        if (event->type() == QEvent::KeyPress) {
            const QString typed = static_cast<QKeyEvent *>(event)->text();
            if (typed.isEmpty())
                return false; // keys that type nothing (arrows, Home, End) pass
            const QChar c = typed.at(0);
            const bool allowed = (c >= u'0' && c <= u'9') || c == formatSettings().dateSeparator || c == QChar(8) || c == QChar(9)
                || c == QChar(13) || c == QChar(7) || c == QChar(127);
            return !allowed;
        }
        if (event->type() == QEvent::FocusOut) {
            // Only the user's own move out of the edit: a window or pop-up taking the focus (the
            // message box itself) is no leaving, nor is the focus given back to the other edit
            // (two wrong dates would send it back and forth for ever).
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            const bool byUser = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::MouseFocusReason
                || reason == Qt::ShortcutFocusReason;
            if (!byUser || !edit->isVisibleTo(edit->window()))
                return false;
            if (!dateOf(edit).isValid()) {
                dialogs().showMessage(QStringLiteral("Formato de Fecha no Válido"));
                QTimer::singleShot(0, edit, [e = QPointer<QLineEdit>(edit)] {
                    if (e)
                        e->setFocus(Qt::OtherFocusReason);
                });
            }
        }
        return false;
    }
};

QString stripAnd(const QString &conditions)
{
    QString c = conditions.trimmed();
    if (c.startsWith(QLatin1String("AND "), Qt::CaseInsensitive))
        c = c.mid(4);
    return c;
}

} // namespace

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
    ensureNoPendingChanges();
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
    ensureNoPendingChanges();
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

void TfrmFormaMaestro::buildSelectionControls(QBoxLayout *tools)
{
    QWidget *row = DBQbe1->parentWidget();
    ToolBar1 = new QToolBar(row);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    ToolBar1->setFixedHeight(28);
    if (!PpFiltro) {
        PpFiltro = new QMenu(this);
        PpFiltro->setObjectName(QStringLiteral("PpFiltro"));
    }
    TBtnFiltro = new QToolButton(ToolBar1);
    TBtnFiltro->setObjectName(QStringLiteral("TBtnFiltro"));
    TBtnFiltro->setToolTip(QStringLiteral("Ejecutar Filtros"));
    TBtnFiltro->setText(QStringLiteral("Filtros"));
    TBtnFiltro->setMenu(PpFiltro);
    TBtnFiltro->setPopupMode(QToolButton::MenuButtonPopup);
    SpFiltroFecha = new QToolButton(ToolBar1);
    SpFiltroFecha->setObjectName(QStringLiteral("SpFiltroFecha"));
    SpFiltroFecha->setToolTip(QStringLiteral("Seleccionar X Fecha Auditoria"));
    SpFiltroFecha->setText(QStringLiteral("Fecha"));
    ToolBar1->addWidget(TBtnFiltro);
    ToolBar1->addWidget(SpFiltroFecha);
    watchHint(TBtnFiltro);
    watchHint(SpFiltroFecha);

    // Panel2 shows the audit-date filter while it is open; PnlMenu keeps it hidden otherwise.
    Panel2 = new QWidget(row);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    auto *slot = new QHBoxLayout(Panel2);
    slot->setContentsMargins(0, 0, 0, 0);
    PnlMenu = new QWidget(row);
    PnlMenu->setObjectName(QStringLiteral("PnlMenu"));
    PnlMenu->hide();
    auto *panel = new QFrame(PnlMenu);
    panel->setObjectName(QStringLiteral("PnlFecFilt"));
    panel->setFixedSize(207, 26);
    panel->hide();
    PnlFecFilt = panel;

    const int after = tools->indexOf(spAccessExport) + 1;
    tools->insertWidget(after, ToolBar1);
    tools->insertWidget(after + 1, Panel2);

    connect(TBtnFiltro, &QToolButton::clicked, this, [this] {
        if (runGuarded([this] { TBtnFiltroClick(); }) && !PpFiltro->isEmpty())
            PpFiltro->popup(TBtnFiltro->mapToGlobal(QPoint(0, TBtnFiltro->height())));
    });
    connect(SpFiltroFecha, &QToolButton::clicked, this, guardedSlot([this] { SpFiltroFechaClick(); }));
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(Tabla1, &QAction::triggered, this, [this] { SpeedButton1Click(); });
    connect(DBGFrm, &QAbstractItemView::doubleClicked, this, [this] { SpeedButton1Click(); });
    connect(QBE1, &QAction::triggered, this, guardedSlot([this] { DBQbe1->Click(); }));
}

void TfrmFormaMaestro::AdicionarFiltros()
{
    if (EdtFecIfil)
        return;
    ImageList1 = new QObject(this);
    ImageList1->setObjectName(QStringLiteral("ImageList1"));
    ImageList1->setProperty("Height", 16);
    ToolBar1->setIconSize(QSize(16, 16));
    ToolBar1->setToolTip(QString());
    const auto dateEdit = [this](const char *name, int left) {
        auto *e = new QLineEdit(PnlFecFilt);
        e->setObjectName(QString::fromLatin1(name));
        e->setGeometry(left, 2, 87, 22);
        e->setMaxLength(10);
        return e;
    };
    EdtFecIfil = dateEdit("EdtFecIfil", 2);
    EdtFecFfil = dateEdit("EdtFecFfil", 92);
    SpFecFiltr = new QToolButton(PnlFecFilt);
    SpFecFiltr->setObjectName(QStringLiteral("SpFecFiltr"));
    SpFecFiltr->setGeometry(182, 2, 23, 22);
    watchHint(SpFecFiltr);
    auto *guard = new DateEditGuard(PnlFecFilt);
    EdtFecIfil->installEventFilter(guard);
    EdtFecFfil->installEventFilter(guard);
    connect(SpFecFiltr, &QToolButton::clicked, this, guardedSlot([this] { SpFecFiltrClick(); }));
}

void TfrmFormaMaestro::SpFiltroFechaClick()
{
    ensureNoPendingChanges();
    if (!EdtFecIfil)
        return; // the session did not start: there is nothing to filter
    const QString today = DateToStr(brisel::now().date());
    EdtFecIfil->setText(today);
    EdtFecFfil->setText(today);
    SpFecFiltr->setIcon(style()->standardIcon(QStyle::SP_DialogApplyButton));
    SpFecFiltr->setToolTip(QStringLiteral("Filtrar"));
    PnlFecFilt->setParent(Panel2);
    Panel2->layout()->addWidget(PnlFecFilt);
    PnlFecFilt->show();
    Panel2->show();
    EdtFecIfil->setFocus();
}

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
    cds->afterScroll()(*cds);
    DBGFrm->setFocus();
}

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
    if (PnlFecFilt && PnlFecFilt->parentWidget() == Panel2) {
        Panel2->layout()->removeWidget(PnlFecFilt);
        PnlFecFilt->hide();
        PnlFecFilt->setParent(PnlMenu);
    }
}
