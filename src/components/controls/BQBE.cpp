/*
 * Runs the query-by-example dialog: a grid of per-field criteria, an ordering list and saved
 * selections, plus a second page of status, contract and personal filters. run loads the caller's
 * fields and arguments into a QbeLogic, pushes its rows into the grid and shows the dialog
 * modally. Once it is accepted, run pulls the edits back, asks the logic for the condition and
 * writes the filters back into the arguments. Closing with acceptance goes through done(), which
 * keeps the dialog open until the logic's rules pass. pullRows and pushRows keep the grid and the
 * logic's rows in step around every change made through the logic.
 */
#include "components/controls/BQBE.h"

#include "components/controls/BsCmbCodigo.h"
#include "components/controls/BsFecha.h"
#include "components/controls/DatePicker.h"
#include "platform/core/Dialogs.h"
#include "platform/core/Exceptions.h"
#include "platform/core/FormatSettings.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <functional>

// Points at the dialog whose run is in progress and is null otherwise. run sets it and restores
// it.
TBQBE *BQBE = nullptr;

namespace {

// Background of an enabled grid. kBtnFace is the background of a disabled filter grid.
const QColor kInfoBk(255, 255, 225);
const QColor kBtnFace(240, 240, 240);
// History items keep their saved name under kNameRole, so an edit can compare the new text with
// it. kImageRole holds a 0 or 1 loaded mark.
constexpr int kImageRole = Qt::UserRole + 1;
constexpr int kNameRole = Qt::UserRole;

void setGridBackground(QTableWidget *grid, const QColor &color)
{
    QPalette pal = grid->palette();
    pal.setColor(QPalette::Base, color);
    grid->setPalette(pal);
}

QTableWidgetItem *readOnlyItem(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    // Description, type and field cells are shown only. Just the criterion column is edited.
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

} // namespace

// The cell editor of the dialog's grids: Enter accepts the dialog (the edit is written first) and
// the right button opens the expressions menu.
class QbeCellDelegate : public QStyledItemDelegate {
public:
    QbeCellDelegate(QTableWidget *grid, std::function<void()> onReturn, std::function<void(const QPoint &)> onMenu)
        : QStyledItemDelegate(grid), m_onReturn(std::move(onReturn)), m_onMenu(std::move(onMenu))
    {
    }

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        auto *editor = new QLineEdit(parent);
        editor->setFrame(false);
        // The editor's own context menu is replaced by the expressions menu, which opens at global
        // coordinates.
        editor->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(editor, &QWidget::customContextMenuRequested, editor,
                         [this, editor](const QPoint &pos) { m_onMenu(editor->mapToGlobal(pos)); });
        // Remembered so the dialog can write into, or commit, the editor that is open.
        m_editor = editor;
        return editor;
    }

    void destroyEditor(QWidget *editor, const QModelIndex &index) const override
    {
        // Cleared only if it is the remembered editor, since a newer one may already have replaced
        // it.
        if (m_editor == editor)
            m_editor = nullptr;
        QStyledItemDelegate::destroyEditor(editor, index);
    }

    /// The open cell editor, if any.
    QLineEdit *editor() const { return m_editor; }

    /// Writes what the open editor holds into the grid.
    void commit()
    {
        // commitData makes the view copy the editor's text into its item, so a criterion still
        // being typed is seen by pullRows.
        if (m_editor)
            emit commitData(m_editor);
    }

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        // The view installs the delegate as the editor's event filter, so Enter is seen here
        // before the line edit handles it.
        if (event->type() == QEvent::KeyPress && object == m_editor) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                commit();
                // Returning true keeps the base filter from also handling the key after the dialog
                // has been asked to accept.
                m_onReturn();
                return true;
            }
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

private:
    std::function<void()> m_onReturn;
    std::function<void(const QPoint &)> m_onMenu;
    // Mutable because createEditor is const. QPointer reads null once the editor is deleted.
    mutable QPointer<QLineEdit> m_editor;
};

TBQBE::TBQBE(QWidget *owner)
    : QDialog(owner)
{
    setObjectName(QStringLiteral("BQBE"));
    setWindowTitle(QStringLiteral("BRISEL QBE - Query by Example Ver 25.0.2.51"));
    resize(636, 366);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("pgcQBE"));
    layout->addWidget(m_pages);
    m_generalPage = new QWidget;
    m_filtersPage = new QWidget;
    m_pages->addTab(m_generalPage, QStringLiteral("&General"));
    m_pages->addTab(m_filtersPage, QStringLiteral("&Consultas"));

    // The expressions menu: the operators, then the date formats.
    m_popup = new QMenu(this);
    m_popup->setObjectName(QStringLiteral("pmnExpresiones"));
    // Each action captures its operator's index in the shared list, the same index the operator
    // combo uses.
    const auto &ops = QbeLogic::operators();
    for (int k = 0; k < ops.size(); ++k) {
        QAction *a = m_popup->addAction(ops.at(k).words);
        connect(a, &QAction::triggered, this, [this, k] { appendOperator(k); });
    }
    QMenu *formats = m_popup->addMenu(QStringLiteral("Formato Fecha"));
    for (const QString &f : QbeLogic::dateFormats()) {
        QAction *a = formats->addAction(f);
        // The action's text is the format itself.
        connect(a, &QAction::triggered, this, [this, a] { m_logic.setFormatoFecha(a->text()); });
    }

    buildGeneralPage(m_generalPage);
    buildFiltersPage(m_filtersPage);
}

// Clears the global only if it still points at this dialog.
TBQBE::~TBQBE()
{
    if (BQBE == this)
        BQBE = nullptr;
}

void TBQBE::buildGeneralPage(QWidget *page)
{
    auto *layout = new QVBoxLayout(page);

    m_grid = new QTableWidget(0, 4, page);
    m_grid->setObjectName(QStringLiteral("grdQBE"));
    m_grid->setHorizontalHeaderLabels({QStringLiteral("DESCRIPCION"), QStringLiteral("EXPRESION QBE"),
                                       QStringLiteral("TIPO"), QStringLiteral("CAMPO")});
    const int widths[] = {180, 200, 29, 97};
    for (int c = 0; c < 4; ++c)
        m_grid->setColumnWidth(c, widths[c]);
    m_grid->verticalHeader()->setDefaultSectionSize(22);
    m_grid->verticalHeader()->hide();
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    // Double click is not an edit trigger, so it reaches gridDoubleClicked without opening an
    // editor. Typing any key starts editing.
    m_grid->setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed
                            | QAbstractItemView::SelectedClicked);
    setGridBackground(m_grid, kInfoBk);
    QFont bold = m_grid->font();
    bold.setBold(true);
    m_grid->setFont(bold);
    m_grid->setToolTip(QStringLiteral("Indique aquí las condiciones o filtros para realizar la consulta"));
    m_grid->setContextMenuPolicy(Qt::CustomContextMenu);
    // m_menuGrid records which grid asked, so the chosen operator lands there.
    connect(m_grid, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        m_menuGrid = m_grid;
        m_popup->popup(m_grid->viewport()->mapToGlobal(pos));
    });
    connect(m_grid, &QTableWidget::cellDoubleClicked, this, &TBQBE::gridDoubleClicked);
    auto *delegate = new QbeCellDelegate(
        m_grid, [this] { accept(); },
        [this](const QPoint &global) {
            m_menuGrid = m_grid;
            m_popup->popup(global);
        });
    m_grid->setItemDelegate(delegate);
    // m_delegates is indexed 0 for this grid, 1 for contracts and 2 for personal. The filter grids
    // are added in that order below, and gridInUse and appendOperator rely on it.
    m_delegates << delegate;
    // Room for several fields at once: the user reads down the list to pick the ones to filter on.
    m_grid->setMinimumHeight(m_grid->horizontalHeader()->sizeHint().height() + 8 * m_grid->verticalHeader()->defaultSectionSize());
    layout->addWidget(m_grid, 1);

    auto *tools = new QHBoxLayout;
    m_search = new QLineEdit(page);
    m_search->setObjectName(QStringLiteral("edtBuscar"));
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        // A negative row means no match, and the current cell stays where it is.
        const int row = m_logic.findRow(text);
        if (row < 0)
            return;
        m_grid->setCurrentCell(row, 1);
        m_grid->scrollToItem(m_grid->item(row, 1), QAbstractItemView::PositionAtTop);
    });
    tools->addWidget(m_search);
    m_operator = new TBsCmbCodigo(page);
    m_operator->setObjectName(QStringLiteral("cmbOperador"));
    m_operator->setToolTip(QStringLiteral("Condiciones posibles para filtro"));
    QStringList shown;
    QStringList codes;
    for (const QbeOperator &op : QbeLogic::operators()) {
        shown << op.symbol;
        codes << op.code;
    }
    m_operator->setItems(shown);
    m_operator->setCodigos(codes);
    // No operator starts selected, so the first pick is a real choice and fires activated.
    m_operator->setCurrentIndex(-1);
    connect(m_operator, &QComboBox::activated, this, &TBQBE::chooseOperator);
    tools->addWidget(m_operator);
    layout->addLayout(tools);

    auto *lower = new QHBoxLayout;
    // Ordering.
    auto *orderBox = new QVBoxLayout;
    orderBox->addWidget(new QLabel(QStringLiteral("Campos Ordenamiento"), page));
    m_orderList = new QListWidget(page);
    m_orderList->setObjectName(QStringLiteral("lstOrden"));
    m_orderList->setToolTip(QStringLiteral("Campos sobre los cuales se va a ordenar"));
    orderBox->addWidget(m_orderList);
    auto *directions = new QGroupBox(page);
    directions->setToolTip(QStringLiteral("Seleccione el(los) campos de ordenamiento"));
    auto *dirLayout = new QHBoxLayout(directions);
    m_asc = new QRadioButton(QStringLiteral("Asc"), directions);
    m_desc = new QRadioButton(QStringLiteral("Desc"), directions);
    m_asc->setChecked(true);
    dirLayout->addWidget(m_asc);
    dirLayout->addWidget(m_desc);
    // The direction applies to the selected order entry. With none selected, the click changes
    // only the radio button.
    auto direction = [this](bool descending) {
        const int row = m_orderList->currentRow();
        if (row < 0)
            return;
        m_logic.setOrderDirection(row, descending);
        refreshOrderList(row);
    };
    connect(m_asc, &QRadioButton::clicked, this, [direction] { direction(false); });
    connect(m_desc, &QRadioButton::clicked, this, [direction] { direction(true); });
    orderBox->addWidget(directions);
    lower->addLayout(orderBox);

    auto addButton = [this](QWidget *parent, QLayout *into, const QString &caption, const QString &hint,
                            auto slot) {
        auto *b = new QPushButton(caption, parent);
        // autoDefault is off so Enter does not press these buttons. Aceptar is made the default
        // below.
        b->setAutoDefault(false);
        if (!hint.isEmpty())
            b->setToolTip(hint);
        connect(b, &QPushButton::clicked, this, slot);
        into->addWidget(b);
        // Every button is listed for button(). These carry no qbePage property, which reads as
        // page 0.
        m_buttons << b;
        return b;
    };
    auto *orderButtons = new QVBoxLayout;
    addButton(page, orderButtons, QStringLiteral("Aumentar Prioridad"), {}, [this] { aumentarPrioridad(); });
    addButton(page, orderButtons, QStringLiteral("Eliminar Elemento"), {}, [this] { eliminarElemento(); });
    addButton(page, orderButtons, QStringLiteral("Disminuir Prioridad"), {}, [this] { disminuirPrioridad(); });
    lower->addLayout(orderButtons);

    // Saved selections.
    auto *historyBox = new QVBoxLayout;
    historyBox->addWidget(new QLabel(QStringLiteral("Historial Consultas"), page));
    m_history = new QListWidget(page);
    m_history->setObjectName(QStringLiteral("lstHistorial"));
    // Renaming starts only from the context menu, which calls editItem. The items are made
    // editable for that.
    m_history->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_history->setContextMenuPolicy(Qt::CustomContextMenu);
    m_historyMenu = new QMenu(this);
    connect(m_historyMenu->addAction(QStringLiteral("Renombrar")), &QAction::triggered, this, [this] { renombrarConsulta(); });
    connect(m_historyMenu->addAction(QStringLiteral("Borrar")), &QAction::triggered, this, [this] { borrarConsulta(); });
    connect(m_history, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { m_historyMenu->popup(m_history->viewport()->mapToGlobal(pos)); });
    // A single click loads the saved selection.
    connect(m_history, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) { cargarConsulta(m_history->row(item)); });
    connect(m_history, &QListWidget::itemChanged, this, &TBQBE::historyItemChanged);
    historyBox->addWidget(m_history);
    lower->addLayout(historyBox);
    auto *historyButtons = new QVBoxLayout;
    addButton(page, historyButtons, QStringLiteral("Anterior Consulta"), {}, [this] { anteriorConsulta(); });
    addButton(page, historyButtons, QStringLiteral("Siguiente Consulta"), {}, [this] { siguienteConsulta(); });
    addButton(page, historyButtons, QStringLiteral("Borrar Consulta"), {}, [this] { borrarConsulta(); });
    addButton(page, historyButtons, QStringLiteral("Nueva Consulta"), {}, [this] { nuevaConsulta(); });
    lower->addLayout(historyButtons);
    layout->addLayout(lower);

    auto *buttons = new QHBoxLayout;
    QPushButton *aceptar = addButton(page, buttons, QStringLiteral("Aceptar"), QStringLiteral("Aceptar Selección"), [this] { accept(); });
    aceptar->setDefault(true);
    addButton(page, buttons, QStringLiteral("Cancelar"), {}, [this] { reject(); });
    addButton(page, buttons, QStringLiteral("Ordenar"), QStringLiteral("Digitar Criterios de Orden"), [this] { ordenar(); });
    addButton(page, buttons, QStringLiteral("Limpiar"), {}, [this] { limpiar(); });
    addButton(page, buttons, QStringLiteral("Ayuda"), QStringLiteral("Ayuda Acerca de QBE"), [] {});
    m_bsFecha = new TBsFecha(page);
    m_bsFecha->setObjectName(QStringLiteral("bsFecha"));
    // Hidden: it serves only as the date picker opened by a double click on a date row's type
    // cell.
    m_bsFecha->hide();
    buttons->addWidget(m_bsFecha);
    layout->addLayout(buttons);
}

void TBQBE::buildFiltersPage(QWidget *page)
{
    auto *layout = new QVBoxLayout(page);
    auto *note1 = new QLabel(QStringLiteral("Al realizar este tipo de filtros no es posible realizar modificaciones a los datos seleccionados."), page);
    auto *note2 = new QLabel(QStringLiteral("Para realizar modificaciones a los datos por favor realice nuevamente QBE sin seleccionar algun filtro o utilice el boton de Seleccionar Dato que se encuentra en la forma principal."), page);
    note1->setWordWrap(true);
    note2->setWordWrap(true);
    layout->addWidget(note1);
    layout->addWidget(note2);

    auto *middle = new QHBoxLayout;
    m_statusGroup = new QGroupBox(QStringLiteral("  Realizar Filtro por  "), page);
    auto *statusLayout = new QVBoxLayout(m_statusGroup);
    for (const QString &caption : QbeLogic::statusCaptions()) {
        auto *box = new QCheckBox(caption, m_statusGroup);
        statusLayout->addWidget(box);
        // The boxes keep the order of statusCaptions, which run matches index by index against
        // statusLetters.
        m_status << box;
    }
    middle->addWidget(m_statusGroup);

    m_filterPages = new QTabWidget(page);
    auto makeFilter = [this](const QStringList &labels, QCheckBox *&sw, QTableWidget *&grid, const QString &name) {
        auto *w = new QWidget;
        auto *l = new QVBoxLayout(w);
        sw = new QCheckBox(QStringLiteral("Realizar Filtros"), w);
        l->addWidget(sw);
        grid = new QTableWidget(int(labels.size()), 2, w);
        grid->setObjectName(name);
        grid->setHorizontalHeaderLabels({QStringLiteral("DESCRIPCION"), QStringLiteral("EXPRESION QBE")});
        grid->verticalHeader()->hide();
        grid->verticalHeader()->setDefaultSectionSize(22);
        grid->setColumnWidth(0, 200);
        grid->setColumnWidth(1, 188);
        for (int r = 0; r < labels.size(); ++r) {
            grid->setItem(r, 0, readOnlyItem(labels.at(r)));
            // Empty items are placed so fillValues and readValues always find column 1.
            grid->setItem(r, 1, new QTableWidgetItem);
        }
        grid->setContextMenuPolicy(Qt::CustomContextMenu);
        QTableWidget *g = grid;
        connect(grid, &QWidget::customContextMenuRequested, this, [this, g](const QPoint &pos) {
            m_menuGrid = g;
            m_popup->popup(g->viewport()->mapToGlobal(pos));
        });
        auto *delegate = new QbeCellDelegate(
            grid, [this] { accept(); },
            [this, g](const QPoint &global) {
                m_menuGrid = g;
                m_popup->popup(global);
            });
        grid->setItemDelegate(delegate);
        m_delegates << delegate;
        l->addWidget(grid);
        // Turning a switch on opens the editor on the first value, and turning it off empties the
        // values.
        connect(sw, &QCheckBox::toggled, this, [this, g](bool on) { setFilterGridEnabled(g, on, on); });
        // Filter grids start disabled until their switch is checked.
        setFilterGridEnabled(grid, false, false);
        return w;
    };
    m_contractPage = makeFilter(QbeLogic::contractLabels(), m_filtroContr, m_gridContr, QStringLiteral("grdContratos"));
    m_personalPage = makeFilter(QbeLogic::personalLabels(), m_filtroEmple, m_gridEmple, QStringLiteral("grdBiodata"));
    m_filterPages->addTab(m_contractPage, QStringLiteral("Contratos"));
    m_filterPages->addTab(m_personalPage, QStringLiteral("Biodata"));
    middle->addWidget(m_filterPages, 1);
    layout->addLayout(middle, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    for (const QString &caption : {QStringLiteral("Aceptar"), QStringLiteral("Cancelar")}) {
        auto *b = new QPushButton(caption, page);
        b->setAutoDefault(false);
        // Marks the second page's pair, so button(caption, 1) can tell them from the first page's
        // Aceptar and Cancelar.
        b->setProperty("qbePage", 1);
        // QDialog::accept reaches the overridden done(), so these buttons meet the same rules as
        // the first page.
        connect(b, &QPushButton::clicked, this, caption == QLatin1String("Aceptar") ? &QDialog::accept : &QDialog::reject);
        buttons->addWidget(b);
        m_buttons << b;
    }
    layout->addLayout(buttons);
}

QPushButton *TBQBE::button(const QString &caption, int page) const
{
    // Returns the first match, or nullptr when no button has that caption on that page.
    for (QPushButton *b : m_buttons) {
        if (b->text() == caption && b->property("qbePage").toInt() == page)
            return b;
    }
    return nullptr;
}

void TBQBE::showError(const QString &text)
{
    brisel::MessageBox(text, QString(), brisel::MB_OK | brisel::MB_ICONERROR);
}

// ---- grid and state

void TBQBE::pullRows()
{
    // Open editors are committed first, otherwise text typed but not yet committed would be
    // missed.
    for (QbeCellDelegate *d : std::as_const(m_delegates))
        d->commit();
    auto &rows = m_logic.rows();
    // Bounded by both counts, so the grid and the rows are read only as far as both reach.
    for (int i = 0; i < rows.size() && i < m_grid->rowCount(); ++i) {
        if (const QTableWidgetItem *item = m_grid->item(i, 1))
            rows[i].criterion = item->text();
    }
}

void TBQBE::pushRows()
{
    const auto &rows = m_logic.rows();
    // Every row is rebuilt from the logic, with fresh items replacing the old ones.
    m_grid->setRowCount(int(rows.size()));
    for (int i = 0; i < rows.size(); ++i) {
        const QbeCriteriaRow &row = rows.at(i);
        QTableWidgetItem *description = readOnlyItem(row.description);
        description->setToolTip(row.description);
        m_grid->setItem(i, 0, description);
        m_grid->setItem(i, 1, new QTableWidgetItem(row.criterion));
        m_grid->setItem(i, 2, readOnlyItem(row.typeLetter));
        m_grid->setItem(i, 3, readOnlyItem(row.fieldReference));
    }
    // The open editor of the general grid is given the current row's criterion, so it shows what
    // the rebuilt row holds.
    if (QLineEdit *editor = m_delegates.value(0) ? m_delegates.value(0)->editor() : nullptr) {
        const int row = m_grid->currentRow();
        if (row >= 0 && row < rows.size())
            editor->setText(rows.at(row).criterion);
    }
}

void TBQBE::refreshOrderList(int current)
{
    m_orderList->clear();
    m_orderList->addItems(m_logic.orden());
    // A current row out of range leaves nothing selected, as after the list is emptied.
    if (current >= 0 && current < m_orderList->count())
        m_orderList->setCurrentRow(current);
}

void TBQBE::refreshHistory()
{
    // Set during the rebuild so the itemChanged signals it causes are not taken for renames.
    m_updatingHistory = true;
    m_history->clear();
    const QIcon icon = style()->standardIcon(QStyle::SP_FileIcon);
    for (const QString &name : m_logic.history()) {
        auto *item = new QListWidgetItem(icon, name, m_history);
        item->setData(kNameRole, name);
        item->setData(kImageRole, 0);
        item->setFlags(item->flags() | Qt::ItemIsEditable);
    }
    m_updatingHistory = false;
}

void TBQBE::markLoaded(int index)
{
    m_updatingHistory = true;
    const QIcon normal = style()->standardIcon(QStyle::SP_FileIcon);
    const QIcon loaded = style()->standardIcon(QStyle::SP_DialogApplyButton);
    for (int k = 0; k < m_history->count(); ++k) {
        QListWidgetItem *item = m_history->item(k);
        // Only the item at index gets mark 1 and the applied icon. An index outside the list
        // clears every mark.
        item->setData(kImageRole, k == index ? 1 : 0);
        item->setIcon(k == index ? loaded : normal);
    }
    m_updatingHistory = false;
}

void TBQBE::setFilterGridEnabled(QTableWidget *grid, bool on, bool openEditor)
{
    grid->setEnabled(on);
    setGridBackground(grid, on ? kInfoBk : kBtnFace);
    // Disabling empties the values, so a switched-off filter never carries old text.
    if (!on) {
        for (int r = 0; r < grid->rowCount(); ++r) {
            if (QTableWidgetItem *item = grid->item(r, 1))
                item->setText(QString());
        }
    } else if (openEditor && grid->rowCount() > 0) {
        // openEditor is false when run restores state, so no editor opens before the dialog shows.
        grid->setCurrentCell(0, 1);
        grid->setFocus();
        grid->editItem(grid->item(0, 1));
    }
}

void TBQBE::fillValues(QTableWidget *grid, const QStringList &values)
{
    // Rows beyond the list get empty text.
    for (int r = 0; r < grid->rowCount(); ++r) {
        if (QTableWidgetItem *item = grid->item(r, 1))
            item->setText(values.value(r));
    }
}

QStringList TBQBE::readValues(QTableWidget *grid)
{
    QStringList values;
    // One entry per row, empty for a missing item, so positions match the labels.
    for (int r = 0; r < grid->rowCount(); ++r)
        values << (grid->item(r, 1) ? grid->item(r, 1)->text() : QString());
    return values;
}

bool TBQBE::filtersChecked() const
{
    // True when either additional filter or any status box is on.
    return m_filtroContr->isChecked() || m_filtroEmple->isChecked()
        || std::any_of(m_status.cbegin(), m_status.cend(), [](const QCheckBox *b) { return b->isChecked(); });
}

QTableWidget *TBQBE::gridInUse() const
{
    // Same order as m_delegates: 0 general, 1 contracts, 2 personal.
    const QList<QTableWidget *> grids = {m_grid, m_gridContr, m_gridEmple};
    for (int k = 0; k < grids.size(); ++k) {
        QLineEdit *editor = m_delegates.value(k) ? m_delegates.value(k)->editor() : nullptr;
        // First choice is the grid that has focus, either itself or through its editor.
        if (grids.at(k)->hasFocus() || (editor && editor->hasFocus()))
            return grids.at(k);
    }
    // Next is a grid with an editor open. If there is none, the general grid is used.
    for (int k = 0; k < grids.size(); ++k) {
        if (m_delegates.value(k) && m_delegates.value(k)->editor())
            return grids.at(k);
    }
    return m_grid;
}

// ---- acceptance

bool TBQBE::acceptRulesPass()
{
    // Criteria are pulled first so an edit still in the cell editor is judged.
    pullRows();
    // The filter values are checked with the criteria, while the dialog can still stay open.
    m_logic.filtroContr = m_filtroContr->isChecked();
    m_logic.filtroEmple = m_filtroEmple->isChecked();
    m_logic.valoresContr = readValues(m_gridContr);
    m_logic.valoresEmple = readValues(m_gridEmple);
    const QbeLogic::Check c = m_logic.check(filtersChecked());
    // Refused and Restricted keep the dialog open with an error or a warning. AskAll closes it
    // only on Yes.
    switch (c.verdict) {
    case QbeLogic::Verdict::Accept:
        return true;
    case QbeLogic::Verdict::Refused:
        showError(c.message);
        return false;
    case QbeLogic::Verdict::Restricted:
        brisel::MessageBox(c.message, QString(), brisel::MB_OK | brisel::MB_ICONWARNING);
        return false;
    case QbeLogic::Verdict::AskAll:
        return brisel::MessageBox(c.message, QString(), brisel::MB_YESNO | brisel::MB_ICONQUESTION) == brisel::DialogResult::Yes;
    }
    return false;
}

void TBQBE::done(int result)
{
    // Only acceptance is checked. Cancel and closing the window go straight through.
    if (result == QDialog::Accepted) {
        if (!acceptRulesPass())
            return;
        // Recorded so run does not check, and possibly ask, a second time.
        m_rulesPassed = true;
    }
    QDialog::done(result);
}

bool TBQBE::run(const QString &ownerClass, TBQBEArgs &args, TListaArCampos &campos, qint16 cantCampos,
                QString &condicion)
{
    TBQBE *previous = BQBE;
    BQBE = this;
    // Puts the previous dialog back on every way out, but only if no other run has since taken the
    // pointer.
    struct Restore {
        TBQBE *self;
        TBQBE *previous;
        ~Restore()
        {
            if (BQBE == self)
                BQBE = previous;
        }
    } restore{this, previous};

    // The date rows are written in the caller's format, and so is every date the process shows.
    brisel::FormatSettings &fs = brisel::formatSettings();
    // A caller format that differs from the current one replaces the process-wide short date
    // format, which stays changed after the dialog closes. setUpdateFormatSettings(false) is then
    // called.
    const brisel::DateFormat formato(args.formatoFecha);
    if (!formato.isBlank() && formato != fs.shortDateFormat) {
        fs.shortDateFormat = formato;
        brisel::setUpdateFormatSettings(false);
    }

    m_logic.setNameOwner(ownerClass);
    m_logic.readHistory();
    refreshHistory();

    // cantCampos is clamped to the list: 12 with 10 entries gives 10, and a negative count gives
    // 0.
    const int n = std::max(0, std::min(int(cantCampos), int(campos.size())));
    bool namesEmployee = false;
    // Any of the first n field names containing COD_EMPL, in any letter case, marks an employee
    // query.
    for (int i = 0; i < n; ++i)
        namesEmployee = namesEmployee || campos.at(i).lStNombCampo.toUpper().contains(QLatin1String("COD_EMPL"));
    // Example: tabla EMP with an employee field gives EMP. as the prefix. A list such as A,B, or a
    // query with no employee field, gives an empty prefix.
    m_logic.setTabla(args.tabla.contains(u',') ? QString() : namesEmployee ? args.tabla + u'.' : QString());
    m_logic.setClausulaWhere(args.clausulaWhere);
    m_logic.setRestringe(args.restringir);
    // A caller without a format of its own works in the process-wide one.
    m_logic.start(campos, cantCampos, formato.isBlank() ? fs.shortDateFormat.text() : formato.text());
    m_logic.valorIndicador = args.valorIndicador;
    m_logic.filtroContr = args.filtroAdicionalContr;
    m_logic.filtroEmple = args.filtroAdicionalEmple;
    pushRows();

    if (args.permiteFiltro) {
        // Box k is checked when the k-th status letter appears in valorIndicador.
        for (int k = 0; k < m_status.size(); ++k)
            m_status.at(k)->setChecked(args.valorIndicador.contains(QbeLogic::statusLetters().at(k)));
        // Signals are blocked so the toggles do not open editors. The grids are set explicitly
        // just after, without one.
        m_filtroContr->blockSignals(true);
        m_filtroEmple->blockSignals(true);
        m_filtroContr->setChecked(args.filtroAdicionalContr);
        m_filtroEmple->setChecked(args.filtroAdicionalEmple);
        m_filtroContr->blockSignals(false);
        m_filtroEmple->blockSignals(false);
        setFilterGridEnabled(m_gridContr, args.filtroAdicionalContr, false);
        setFilterGridEnabled(m_gridEmple, args.filtroAdicionalEmple, false);
        // Values are filled only into an enabled grid, because disabling empties it.
        if (args.filtroAdicionalContr)
            fillValues(m_gridContr, args.valoresContr);
        if (args.filtroAdicionalEmple)
            fillValues(m_gridEmple, args.valoresEmple);
        // nmContr hides the contract tab and the status boxes and widens the personal value
        // column.
        if (args.nmContr) {
            m_filterPages->setTabVisible(m_filterPages->indexOf(m_contractPage), false);
            m_statusGroup->hide();
            m_gridEmple->setColumnWidth(1, 400);
        } else {
            // Otherwise the filters page shows only for an employee query, and the personal tab
            // shows unless biEmple is set.
            m_pages->setTabVisible(m_pages->indexOf(m_filtersPage), namesEmployee);
            m_filterPages->setTabVisible(m_filterPages->indexOf(m_contractPage), true);
            m_statusGroup->show();
            m_filterPages->setTabVisible(m_filterPages->indexOf(m_personalPage), !args.biEmple);
        }
    } else {
        m_pages->setTabVisible(m_pages->indexOf(m_filtersPage), false);
    }

    refreshOrderList();
    m_pages->setCurrentIndex(0);
    m_search->setFocus();
    // Reset before showing, so only an acceptance in this run counts.
    m_rulesPassed = false;

    const int result = brisel::dialogs().execModal(this);
    // A service that closes the dialog without going through done() still meets the accept rules.
    const bool accepted = result == QDialog::Accepted && (m_rulesPassed || acceptRulesPass());
    if (!accepted)
        return false;

    // Criteria, status boxes and filter values are read back from the widgets into the logic
    // before the condition is built.
    pullRows();
    QList<bool> checked;
    for (const QCheckBox *box : std::as_const(m_status))
        checked << box->isChecked();
    // The checked boxes become status letters, the same mapping run used to set them.
    m_logic.valorIndicador = QbeLogic::lettersOf(checked);
    m_logic.filtroContr = m_filtroContr->isChecked();
    m_logic.filtroEmple = m_filtroEmple->isChecked();
    m_logic.valoresContr = readValues(m_gridContr);
    m_logic.valoresEmple = readValues(m_gridEmple);
    m_logic.settleFilters();

    // Appended, so any text the caller already had in condicion stays in front.
    condicion += m_logic.buildCondition(campos);
    // Cut to at most 255 characters.
    args.valorIndicador = m_logic.valorIndicador.left(255);
    args.filtroAdicionalContr = m_logic.filtroContr;
    args.filtroAdicionalEmple = m_logic.filtroEmple;
    args.valoresContr = m_logic.valoresContr;
    args.valoresEmple = m_logic.valoresEmple;
    return true;
}

// ---- editing aids

void TBQBE::chooseOperator(int index)
{
    const auto &ops = QbeLogic::operators();
    const int row = m_grid->currentRow();
    // Needs a valid operator and a current row in the general grid.
    if (index < 0 || index >= ops.size() || row < 0)
        return;
    QbeCellDelegate *d = m_delegates.value(0);
    // Replaces rather than appends: both the open editor and the item get just the operator's
    // code.
    if (d && d->editor())
        d->editor()->setText(ops.at(index).code);
    if (QTableWidgetItem *item = m_grid->item(row, 1))
        item->setText(ops.at(index).code);
}

void TBQBE::appendOperator(int index)
{
    const auto &ops = QbeLogic::operators();
    if (index < 0 || index >= ops.size())
        return;
    // The grid that opened the menu wins. The record is consumed so a later call picks the grid
    // afresh through gridInUse.
    QTableWidget *grid = m_menuGrid ? m_menuGrid.data() : gridInUse();
    m_menuGrid = nullptr;
    // Maps the grid to its delegate index: 0 general, 1 contracts, anything else personal.
    const int k = grid == m_grid ? 0 : grid == m_gridContr ? 1 : 2;
    QbeCellDelegate *d = m_delegates.value(k);
    if (d && d->editor()) {
        QLineEdit *editor = d->editor();
        editor->setText(editor->text() + ops.at(index).code);
        // Moves the cursor to the end without selecting, so typing continues after the code.
        editor->end(false);
        return;
    }
    // Without an editor, the code is appended to the current row's item. With no current row,
    // nothing happens.
    const int row = grid->currentRow();
    if (row < 0)
        return;
    if (QTableWidgetItem *item = grid->item(row, 1))
        item->setText(item->text() + ops.at(index).code);
}

void TBQBE::gridDoubleClicked(int row, int column)
{
    if (row < 0 || row >= m_logic.rows().size())
        return;
    // A double click on the criterion appends the row's field reference, to the open editor when
    // it is on that row.
    if (column == 1) {
        const QString reference = m_logic.rows().at(row).fieldReference;
        QbeCellDelegate *d = m_delegates.value(0);
        if (d && d->editor() && m_grid->currentRow() == row) {
            d->editor()->setText(d->editor()->text() + reference);
        } else if (QTableWidgetItem *item = m_grid->item(row, 1)) {
            item->setText(item->text() + reference);
        }
        return;
    }
    // Only the type cell of a date row opens the date picker.
    if (column != 2 || !m_logic.isDateRow(row))
        return;
    // An error from the picker is shown and nothing changes.
    try {
        m_bsFecha->Click();
    } catch (const brisel::Exception &e) {
        showError(e.message());
        return;
    }
    const QString picked = m_bsFecha->Fecha();
    QDate date;
    // An unknown or unreadable date leaves the criterion as it was.
    if (picked == TBriselDate::unknownText() || !brisel::TryStrToDate(picked, date))
        return;
    // Pulled first so other typed criteria survive pushRows. The date is written in the logic's
    // current format.
    pullRows();
    m_logic.rows()[row].criterion = m_logic.criterionWithDate(row, brisel::FormatDateTime(m_logic.formatoFecha(), date));
    pushRows();
}

// ---- ordering

void TBQBE::ordenar()
{
    const int row = m_grid->currentRow();
    if (row < 0 || row >= m_logic.rows().size())
        return;
    // Uses the current row's field and the Desc radio. The list is refreshed with the new last
    // entry selected only when addOrder reports true.
    if (m_logic.addOrder(m_logic.rows().at(row).fieldReference, m_desc->isChecked()))
        refreshOrderList(int(m_logic.orden().size()) - 1);
}

void TBQBE::aumentarPrioridad()
{
    const int row = m_orderList->currentRow();
    if (row < 0)
        return;
    // moveOrderUp gives the entry's new position, which stays selected. Focus returns to the list
    // for repeated presses.
    refreshOrderList(m_logic.moveOrderUp(row));
    m_orderList->setFocus();
}

void TBQBE::disminuirPrioridad()
{
    const int row = m_orderList->currentRow();
    if (row < 0)
        return;
    refreshOrderList(m_logic.moveOrderDown(row));
    m_orderList->setFocus();
}

void TBQBE::eliminarElemento()
{
    const int row = m_orderList->currentRow();
    if (row < 0)
        return;
    m_logic.removeOrder(row);
    // Selects the entry now at the same place, or the last one. An emptied list gives -1 and
    // nothing selected.
    refreshOrderList(std::min(row, int(m_logic.orden().size()) - 1));
}

void TBQBE::limpiar()
{
    pullRows();
    m_logic.limpiar();
    pushRows();
    for (QCheckBox *box : std::as_const(m_status))
        box->setChecked(false);
    // A switch that is already off emits no toggle, so both grids are also disabled explicitly.
    m_filtroContr->setChecked(false);
    m_filtroEmple->setChecked(false);
    setFilterGridEnabled(m_gridContr, false, false);
    setFilterGridEnabled(m_gridEmple, false, false);
}

// ---- saved selections

void TBQBE::nuevaConsulta()
{
    // Pulled first so the saved selection includes criteria still in an editor.
    pullRows();
    try {
        const QString name = m_logic.nuevaConsulta();
        m_updatingHistory = true;
        auto *item = new QListWidgetItem(style()->standardIcon(QStyle::SP_FileIcon), name, m_history);
        item->setData(kNameRole, name);
        item->setData(kImageRole, 0);
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        m_updatingHistory = false;
    } catch (const brisel::Exception &e) {
        // The guard is reset on failure too, otherwise later renames would be ignored.
        m_updatingHistory = false;
        showError(e.message());
    }
}

void TBQBE::cargarConsulta(int index)
{
    QListWidgetItem *item = m_history->item(index);
    if (!item)
        return;
    pullRows();
    try {
        // The name comes from kNameRole, which holds the saved name even while the item text is
        // being edited.
        m_logic.cargarConsulta(item->data(kNameRole).toString());
    } catch (const brisel::Exception &e) {
        showError(e.message());
        return;
    }
    // Grid, order list and loaded mark are refreshed only after a successful load.
    pushRows();
    refreshOrderList();
    markLoaded(index);
}

void TBQBE::anteriorConsulta()
{
    const int n = m_history->count();
    if (n == 0)
        return;
    const int current = m_history->currentRow();
    // With no selection the move starts at the first entry. At the first entry, next is -1 and
    // nothing moves.
    const int next = current < 0 ? 0 : current - 1;
    if (next < 0)
        return;
    m_history->setCurrentRow(next);
    cargarConsulta(next);
}

void TBQBE::siguienteConsulta()
{
    const int n = m_history->count();
    if (n == 0)
        return;
    const int current = m_history->currentRow();
    // Example: with 3 entries and entry 2 current, next is 3 and nothing moves.
    const int next = current < 0 ? 0 : current + 1;
    if (next >= n)
        return;
    m_history->setCurrentRow(next);
    cargarConsulta(next);
}

void TBQBE::borrarConsulta()
{
    QListWidgetItem *item = m_history->currentItem();
    if (!item)
        return;
    const QString name = item->data(kNameRole).toString();
    // The list item is removed only once the logic has deleted the saved selection.
    if (!m_logic.borrarConsulta(name)) {
        showError(QStringLiteral("No se pudo borrar la consulta %1").arg(name));
        return;
    }
    // takeItem hands the item over, so it is deleted here.
    delete m_history->takeItem(m_history->row(item));
}

void TBQBE::renombrarConsulta()
{
    // Editing ends in itemChanged, which historyItemChanged handles.
    if (QListWidgetItem *item = m_history->currentItem())
        m_history->editItem(item);
}

void TBQBE::historyItemChanged(QListWidgetItem *item)
{
    // Changes made by the code are ignored. So are changes that leave the text equal to the saved
    // name, such as icon or mark updates.
    if (m_updatingHistory || !item)
        return;
    const QString old = item->data(kNameRole).toString();
    if (item->text() == old)
        return;
    QString name = old;
    try {
        // The logic may return a name other than the one typed, and that name is shown and stored.
        name = m_logic.renombrarConsulta(old, item->text());
    } catch (const brisel::Exception &e) {
        // A refused rename puts the old text back under the guard, so it is not taken for another
        // rename.
        m_updatingHistory = true;
        item->setText(old);
        m_updatingHistory = false;
        showError(e.message());
        return;
    }
    m_updatingHistory = true;
    item->setText(name);
    item->setData(kNameRole, name);
    m_updatingHistory = false;
}
