// The selection strip both master forms show beside their tools: the saved-selections button with its
// menu, the audit-date button, and the date panel that opens in Panel2 and is kept hidden otherwise.
#include "ancestors/framework/master/MaestroBase.h"

#include "platform/core/ApplicationException.h"
#include "platform/core/Clock.h"
#include "platform/core/Dialogs.h"
#include "platform/core/FormatSettings.h"

#include <QBoxLayout>
#include <QFocusEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

using namespace brisel;

namespace {

/// The audit-date edits take digits, the date separator and the editing keys only, and are not left
/// holding a text that is no date. Shortcuts (select all, copy, cut, paste, undo) and the control
/// characters are the edit's own: refusing them left a clerk unable to type over the whole date.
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
            const auto *key = static_cast<QKeyEvent *>(event);
            const QString typed = key->text();
            if (typed.isEmpty() || (key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)))
                return false; // keys that type nothing (arrows, Home, End) and shortcuts pass
            const QChar c = typed.at(0);
            const bool allowed = (c >= u'0' && c <= u'9') || c == formatSettings().dateSeparator || !c.isPrint();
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
            QDate d;
            if (!TryStrToDate(edit->text().trimmed(), d)) {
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

/// The saved-selections button: its arrow opens the same list as the button itself, filled at that
/// moment. The tool button's own way of opening its menu would show it before anything filled it,
/// and a menu shown empty can stay unmapped under a window manager while it still holds the keys.
class FilterButton : public QToolButton {
public:
    FilterButton(QWidget *parent, std::function<void()> openList) : QToolButton(parent), m_openList(std::move(openList)) {}

protected:
    void mousePressEvent(QMouseEvent *e) override
    {
        if (e->button() == Qt::LeftButton) {
            QStyleOptionToolButton opt;
            initStyleOption(&opt);
            if (style()->subControlRect(QStyle::CC_ToolButton, &opt, QStyle::SC_ToolButtonMenu, this).contains(e->position().toPoint())) {
                e->accept();
                m_openList();
                return;
            }
        }
        QToolButton::mousePressEvent(e);
    }

private:
    std::function<void()> m_openList;
};

} // namespace

void TFrmMaestroBase::buildSelectionStrip(QBoxLayout *tools, int index, QWidget *parking)
{
    QWidget *row = tools->parentWidget();
    ToolBar1 = new QToolBar(row);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    ToolBar1->setFixedHeight(28);
    if (!PpFiltro) {
        PpFiltro = new QMenu(this);
        PpFiltro->setObjectName(QStringLiteral("PpFiltro"));
    }
    // The button or its arrow: the list filled now, then shown under the button, only with something
    // in it (nothing shows while a record is in edit or when there is no saved selection).
    const auto showSavedSelections = [this] {
        if (!runGuarded([this] { TBtnFiltroClick(); }) || PpFiltro->isEmpty())
            return;
        PpFiltro->popup(TBtnFiltro->mapToGlobal(QPoint(0, TBtnFiltro->height())));
    };
    TBtnFiltro = new FilterButton(ToolBar1, showSavedSelections);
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

    Panel2 = new QWidget(row);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    auto *slot = new QHBoxLayout(Panel2);
    slot->setContentsMargins(0, 0, 0, 0);
    m_dateFilterParking = parking;
    auto *panel = new QFrame(parking);
    panel->setObjectName(QStringLiteral("PnlFecFilt"));
    panel->setFixedSize(207, 26);
    panel->hide();
    PnlFecFilt = panel;

    tools->insertWidget(index, ToolBar1);
    tools->insertWidget(index + 1, Panel2);

    connect(TBtnFiltro, &QToolButton::clicked, this, showSavedSelections);
    connect(SpFiltroFecha, &QToolButton::clicked, this, guardedSlot([this] { SpFiltroFechaClick(); }));
}

void TFrmMaestroBase::AdicionarFiltros()
{
    if (EdtFecIfil || !PnlFecFilt)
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

void TFrmMaestroBase::SpFiltroFechaClick()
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

void TFrmMaestroBase::hideDateFilter()
{
    if (PnlFecFilt && PnlFecFilt->parentWidget() == Panel2) {
        Panel2->layout()->removeWidget(PnlFecFilt);
        PnlFecFilt->hide();
        PnlFecFilt->setParent(m_dateFilterParking);
    }
}
