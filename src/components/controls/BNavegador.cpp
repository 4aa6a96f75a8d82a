/*
 * A row of twelve tool buttons that drive the dataset behind a DataSource. The constructor creates
 * the buttons with names and hints from the two tables and shows the first ten. setDataSource
 * connects the source's signals to updateButtons, which enables each button from the dataset's
 * position, edit state and pending changes. A click goes through clicked, which refuses during
 * long work, runs BtnClick (before-action event, dataset call, on-click event), swallows Abort,
 * passes other application exceptions to the handler, and then refreshes the buttons. Both tables
 * are indexed by TNavigateBtn, which the index casts depend on.
 */
#include "components/controls/BNavegador.h"

#include "components/controls/BNavegadorGlyphs.h"
#include "platform/core/ApplicationException.h"
#include "platform/core/Dialogs.h"
#include "platform/core/Exceptions.h"
#include "platform/data/ClientDataSet.h"

#include <QEvent>
#include <QToolButton>

using namespace brisel;

// Each button takes the entry at its index as its object name.
const std::array<QString, 12> BtnNombreOpcion = {
    QStringLiteral("PRIMERO"), QStringLiteral("ANTERIOR"), QStringLiteral("PROXIMO"), QStringLiteral("ULTIMO"),
    QStringLiteral("INSERTAR"), QStringLiteral("BORRAR"), QStringLiteral("EDITAR"), QStringLiteral("APLICAR"),
    QStringLiteral("CANCELAR"), QStringLiteral("REFRESCAR"), QStringLiteral("APLICAR CAMBIOS"), QStringLiteral("CANCELAR CAMBIOS"),
};

// Default hints, used where setHints is given fewer entries.
const std::array<QString, 12> BtnHintOpcion = {
    QStringLiteral("Primer Registro"), QStringLiteral("Anterior"), QStringLiteral("Siguiente"), QStringLiteral("Último Registro"),
    QStringLiteral("Insertar"), QStringLiteral("Borrar"), QStringLiteral("Editar"), QStringLiteral("Aplicar"),
    QStringLiteral("Cancelar"), QStringLiteral("Refrescar"), QStringLiteral("Aplicar Cambios"), QStringLiteral("Cancelar Cambios"),
};

QString navigatorDeleteQuestion()
{
    return QStringLiteral("¿Desea borrar el registro?");
}

TBNavegador::TBNavegador(QWidget *parent) : QWidget(parent)
{
    for (int i = 0; i < kButtonCount; ++i) {
        auto *b = new QToolButton(this);
        b->setObjectName(BtnNombreOpcion[i]);
        b->setFocusPolicy(Qt::NoFocus);
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        // Initial placement; layoutButtons repacks the buttons on every resize.
        b->setGeometry(kButtonWidth * i, 0, kButtonWidth, kButtonHeight);
        b->setIcon(navigatorIcon(i));
        b->setIconSize(QSize(14, 14));
        // i is captured by value, so each button reports its own TNavigateBtn.
        connect(b, &QToolButton::clicked, this, [this, i] { clicked(TNavigateBtn(i)); });
        m_buttons[i] = b;
    }
    setHints({});
    // The apply-updates and cancel-updates buttons are hidden by default.
    m_visible = buttonSetOf({nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost, nbCancel, nbRefresh});
    for (int i = 0; i < kButtonCount; ++i)
        m_buttons[i]->setVisible(hasButton(m_visible, TNavigateBtn(i)));
    // Sized for the ten visible buttons; with no source yet, updateButtons disables them all.
    resize(sizeHint());
    updateButtons();
}

TBNavegador::~TBNavegador() = default;

void TBNavegador::setDataSource(brisel::DataSource *source)
{
    // Old connections are dropped, so a previous source no longer drives the buttons.
    for (const auto &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    m_source = source;
    if (source) {
        m_connections << connect(source, &DataSource::stateChanged, this, &TBNavegador::updateButtons);
        m_connections << connect(source, &DataSource::dataChanged, this, [this](Field *) { updateButtons(); });
        m_connections << connect(source, &DataSource::dataSetChanged, this, &TBNavegador::updateButtons);
        // Also refreshes when the source object is destroyed.
        m_connections << connect(source, &QObject::destroyed, this, &TBNavegador::updateButtons);
    }
    updateButtons();
}

void TBNavegador::setVisibleButtons(TButtonSet buttons)
{
    m_visible = buttons;
    for (int i = 0; i < kButtonCount; ++i)
        m_buttons[i]->setVisible(hasButton(buttons, TNavigateBtn(i)));
    layoutButtons();
    updateGeometry();
}

void TBNavegador::setHints(const QStringList &hints)
{
    m_hints.clear();
    for (int i = 0; i < kButtonCount; ++i) {
        // Missing hints fall back to the defaults; for example, 3 hints give default hints to
        // buttons 3 to 11.
        const QString hint = i < hints.size() ? hints.at(i) : BtnHintOpcion[i];
        m_hints.append(hint);
        m_buttons[i]->setToolTip(hint);
    }
}

QSize TBNavegador::sizeHint() const
{
    int n = 0;
    for (int i = 0; i < kButtonCount; ++i)
        n += hasButton(m_visible, TNavigateBtn(i)) ? 1 : 0;
    // At least one button wide even when none is visible; for example, 10 visible buttons give 10
    // × kButtonWidth.
    return QSize(qMax(1, n) * kButtonWidth, kButtonHeight);
}

void TBNavegador::layoutButtons()
{
    // Visible buttons packed in fixed steps; the height follows the navigator's.
    const int h = qMax(kButtonHeight, height());
    // The icon is 4 pixels smaller than the smaller of the button width and height, but never
    // below 8.
    const int icon = qMax(8, qMin(kButtonWidth, h) - 4);
    int k = 0;
    for (int i = 0; i < kButtonCount; ++i) {
        if (!hasButton(m_visible, TNavigateBtn(i)))
            continue;
        // Hidden buttons are skipped, so the visible ones pack from the left without gaps.
        m_buttons[i]->setGeometry(kButtonWidth * k, 0, kButtonWidth, h);
        m_buttons[i]->setIconSize(QSize(icon, icon));
        ++k;
    }
}

void TBNavegador::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutButtons();
}

void TBNavegador::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Disabling the navigator itself must also disable every button, which updateButtons does.
    if (event->type() == QEvent::EnabledChange)
        updateButtons();
}

void TBNavegador::updateButtons()
{
    DataSet *ds = m_source ? m_source->dataSet() : nullptr;
    // Every button stays disabled unless the navigator, the source and the dataset are all usable
    // and the dataset is open.
    const bool active = isEnabled() && m_source && m_source->enabled() && ds && ds->active();
    if (!active) {
        for (QToolButton *b : m_buttons)
            b->setEnabled(false);
        return;
    }
    const bool up = !ds->bof();
    const bool down = !ds->eof();
    const bool canModify = ds->canModify();
    const bool editing = ds->inEditMode();
    const auto *cds = qobject_cast<ClientDataSet *>(ds);
    // Refresh is allowed for datasets that are not client datasets, and for client datasets that
    // have a provider or a remote server.
    const bool canRefresh = !cds || !cds->providerName().isEmpty() || cds->remoteServer();
    const bool pending = cds && cds->changeCount() > 0;
    m_buttons[nbFirst]->setEnabled(up);
    m_buttons[nbPrior]->setEnabled(up);
    m_buttons[nbNext]->setEnabled(down);
    m_buttons[nbLast]->setEnabled(down);
    m_buttons[nbInsert]->setEnabled(canModify);
    // Delete needs a record: bof and eof together mean an empty dataset.
    m_buttons[nbDelete]->setEnabled(canModify && !(ds->bof() && ds->eof()));
    m_buttons[nbEdit]->setEnabled(canModify && !editing);
    m_buttons[nbPost]->setEnabled(canModify && editing);
    m_buttons[nbCancel]->setEnabled(canModify && editing);
    m_buttons[nbRefresh]->setEnabled(canRefresh);
    m_buttons[nbApplyUpdates]->setEnabled(pending);
    m_buttons[nbCancelUpdates]->setEnabled(pending);
}

void TBNavegador::BtnClick(TNavigateBtn button)
{
    DataSet *ds = m_source ? m_source->dataSet() : nullptr;
    // A click with no dataset, or with an inactive source, does nothing, not even the events.
    if (!ds || m_source->state() == DataSetState::Inactive)
        return;
    // The before-action event runs before the dataset call; an exception thrown there skips both
    // the action and the on-click event.
    m_beforeAction.call(*this, button);
    switch (button) {
    case nbFirst: ds->first(); break;
    case nbPrior: ds->prior(); break;
    case nbNext: ds->next(); break;
    case nbLast: ds->last(); break;
    case nbInsert: ds->insert(); break;
    case nbDelete:
        // Asks for confirmation only when m_confirmDelete is set; any answer other than Yes keeps
        // the record.
        if (!m_confirmDelete || MessageDlg(navigatorDeleteQuestion(), DialogType::Confirmation, BtnYes | BtnNo) == DialogResult::Yes)
            ds->deleteRecord();
        break;
    case nbEdit: ds->edit(); break;
    case nbPost: ds->post(); break;
    case nbCancel: ds->cancel(); break;
    case nbRefresh: ds->refresh(); break;
    case nbApplyUpdates:
        if (auto *cds = qobject_cast<ClientDataSet *>(ds))
            cds->applyUpdates(-1);
        break;
    case nbCancelUpdates:
        if (auto *cds = qobject_cast<ClientDataSet *>(ds))
            cds->cancelUpdates();
        break;
    }
    // Reached only when the action did not throw.
    m_onClick.call(*this, button);
}

void TBNavegador::clicked(TNavigateBtn button)
{
    try {
        // A walk pumping the loop holds the dataset's cursor: a click must not move it.
        refuseDuringLongWork();
        BtnClick(button);
    } catch (const Abort &) {
    } catch (const Exception &e) {
        // Abort ends the click silently; other application exceptions go to the common handler.
        handleApplicationException(e);
    }
    // Runs even after an exception, so the buttons reflect the dataset's state after the attempt.
    updateButtons();
}
