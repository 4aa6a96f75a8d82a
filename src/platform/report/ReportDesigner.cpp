/*
 * A modal dialog that edits a Report in place. A graphics scene draws the first page's bands and
 * objects, a data tree lists datasets, variables and functions to insert, and a property table
 * edits the selected object or band. Every change goes through the model (setObjectProperty,
 * sceneMoved, the insert methods), and then rebuildScene and fillProperties redraw from it, so
 * scene items hold only copies. The selection is kept as names, m_selected for an object and
 * m_band for a band, so it survives each rebuild. designReport saves the report as XML first and
 * restores it when the dialog is not accepted.
 */
#include "platform/report/ReportDesigner.h"

#include "platform/core/Dialogs.h"
#include "platform/core/Exceptions.h"
#include "platform/data/Params.h"
#include "platform/report/ReportPreview.h"
#include "platform/report/ReportRegistry.h"
#include "platform/report/ReportXml.h"

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSceneDragDropEvent>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace brisel::report {

namespace {

// MIME type of a field dragged from the data tree. The payload is "dataset\nfield" in UTF-8; the
// scene's drop handler splits it back into those two parts.
const char *kFieldMime = "application/x-brisel-report-field";
// Room above each band for its caption, in report units.
constexpr double kBandGap = 14;
// Typed numbers beyond this are not numbers a design holds.
constexpr double kAnyNumber = 100000;
// Grab area of the resize corner, in report units.
constexpr double kCorner = 5;
// Objects stay at least one grid step in size.
double snap(double v) { return std::round(v / kUnitsPerMm) * kUnitsPerMm; }

// Data roles on tree items. RoleKind holds a TreeKind, and RoleDataSet and RoleField hold the
// names that an insertion uses.
enum TreeRole { RoleKind = Qt::UserRole + 1, RoleDataSet, RoleField };
// KindNone is 0, so an item with no RoleKind data (a category or a root) reads as none through
// toInt().
enum TreeKind { KindNone = 0, KindDataSet, KindField, KindVariable, KindFunction };

// The property table shows values as a user reads them; what it shows reads back to the same value.
QString boolText(bool b) { return b ? QStringLiteral("Sí") : QStringLiteral("No"); }

// Positions and sizes carry the engine's full precision; two decimals are what a user can judge.
QString shownNumber(double v)
{
    // Two fixed decimals, then trailing zeros and a bare point are dropped: 12.50 gives "12.5" and
    // 3.00 gives "3". A tiny negative such as -0.001 becomes "-0.00", then "-0.", then "-0", and
    // that last form is shown as "0".
    QString t = QString::number(v, 'f', 2);
    while (t.endsWith(QLatin1Char('0')))
        t.chop(1);
    if (t.endsWith(QLatin1Char('.')))
        t.chop(1);
    return t == QLatin1String("-0") ? QStringLiteral("0") : t;
}

// What the property table shows for each of the model's properties.
QString propertyCaption(const QString &key)
{
    // Built once. A key that is not listed falls through to the key itself, so a new property
    // still shows under some caption.
    static const QHash<QString, QString> captions{
        {QStringLiteral("name"), QStringLiteral("Nombre")},          {QStringLiteral("left"), QStringLiteral("Izquierda")},
        {QStringLiteral("top"), QStringLiteral("Arriba")},           {QStringLiteral("width"), QStringLiteral("Ancho")},
        {QStringLiteral("height"), QStringLiteral("Alto")},          {QStringLiteral("text"), QStringLiteral("Texto")},
        {QStringLiteral("dataSet"), QStringLiteral("Datos")},        {QStringLiteral("dataField"), QStringLiteral("Campo")},
        {QStringLiteral("fontFamily"), QStringLiteral("Fuente")},    {QStringLiteral("fontSize"), QStringLiteral("Tamaño")},
        {QStringLiteral("bold"), QStringLiteral("Negrita")},         {QStringLiteral("italic"), QStringLiteral("Cursiva")},
        {QStringLiteral("underline"), QStringLiteral("Subrayado")},  {QStringLiteral("textColor"), QStringLiteral("Color del texto")},
        {QStringLiteral("fillColor"), QStringLiteral("Color de fondo")}, {QStringLiteral("hAlign"), QStringLiteral("Alineación")},
        {QStringLiteral("vAlign"), QStringLiteral("Alineación vertical")}, {QStringLiteral("wordWrap"), QStringLiteral("Ajustar líneas")},
        {QStringLiteral("displayFormat"), QStringLiteral("Formato")}, {QStringLiteral("stretch"), QStringLiteral("Estirar")},
        {QStringLiteral("shift"), QStringLiteral("Desplazar si se superpone")}, {QStringLiteral("center"), QStringLiteral("Centrar")},
        {QStringLiteral("keepAspect"), QStringLiteral("Mantener proporción")}, {QStringLiteral("transparent"), QStringLiteral("Transparente")},
    };
    return captions.value(key, key);
}

bool parseBoolText(const QString &v, bool &out)
{
    // Yes is "1", "true", "si" or "sí"; no is "0", "false" or "no". Matching ignores case and
    // surrounding spaces, so the "Sí" that boolText writes reads back. On any other text, out is
    // left untouched and the function returns false.
    const QString t = v.trimmed().toLower();
    if (t == QLatin1String("1") || t == QLatin1String("true") || t == QLatin1String("si") || t == QStringLiteral("sí")) {
        out = true;
        return true;
    }
    if (t == QLatin1String("0") || t == QLatin1String("false") || t == QLatin1String("no")) {
        out = false;
        return true;
    }
    return false;
}

// An enumerated property: the name the stored definition keeps, and the words the table shows.
template <class E>
struct Names {
    E value;
    const char *text;
    const char *shown; // UTF-8
};
// Each table lists the choices in the order the value list offers them; valueOf accepts either the
// shown words or the stored name.
const Names<HAlign> kHAlign[] = {
    {HAlign::Left, "left", "Izquierda"}, {HAlign::Center, "center", "Centro"}, {HAlign::Right, "right", "Derecha"}, {HAlign::Justify, "justify", "Justificado"}};
const Names<VAlign> kVAlign[] = {{VAlign::Top, "top", "Arriba"}, {VAlign::Center, "center", "Centro"}, {VAlign::Bottom, "bottom", "Abajo"}};
const Names<StretchMode> kStretchNames[] = {{StretchMode::None, "none", "No"},
                                            {StretchMode::ActualHeight, "actualHeight", "Según su texto"},
                                            {StretchMode::MaxHeight, "maxHeight", "Hasta la altura máxima"}};

// Returns an empty string for a value that is not in the table, so such a cell shows blank.
template <class E, size_t N>
QString shownName(const Names<E> (&table)[N], E v)
{
    for (const auto &n : table)
        if (n.value == v)
            return QString::fromUtf8(n.shown);
    return {};
}

template <class E, size_t N>
QStringList shownNames(const Names<E> (&table)[N])
{
    QStringList out;
    for (const auto &n : table)
        out << QString::fromUtf8(n.shown);
    return out;
}

// The words shown, or the stored name (as scripts and older habits type it).
template <class E, size_t N>
bool valueOf(const Names<E> (&table)[N], const QString &text, E &out)
{
    // Matching ignores case and surrounding spaces. "CENTRO" and "center" both give
    // HAlign::Center, which is how the toolbar's alignment actions can pass stored names such as
    // "left".
    const QString t = text.trimmed();
    for (const auto &n : table)
        if (t.compare(QString::fromUtf8(n.shown), Qt::CaseInsensitive) == 0 || t.compare(QLatin1String(n.text), Qt::CaseInsensitive) == 0) {
            out = n.value;
            return true;
        }
    return false;
}

// One word serves both to show and to parse any colour whose alpha is zero.
constexpr QLatin1String kTransparent("Transparente");

// "#rrggbb" is opaque; "#aarrggbb" carries its own alpha; "Transparente" is no colour at all.
bool parseColorText(const QString &v, QRgb &out)
{
    // "#ff0000" becomes 0xffff0000, opaque red. "#80ff0000" is kept as it is, with alpha 0x80.
    // Short forms such as "#fff" are refused by the length check, and out changes only when the
    // hex digits parse.
    const QString t = v.trimmed();
    if (t.compare(kTransparent, Qt::CaseInsensitive) == 0) {
        out = 0;
        return true;
    }
    if (!t.startsWith(QLatin1Char('#')) || (t.size() != 7 && t.size() != 9))
        return false;
    bool ok = false;
    const uint c = t.mid(1).toUInt(&ok, 16);
    if (ok)
        out = t.size() == 7 ? (0xff000000u | c) : c;
    return ok;
}

QString colorName(QRgb c)
{
    // Any zero-alpha colour prints as the word, so it reads back as 0 whatever its RGB bits were.
    // An opaque colour prints six digits with the alpha masked off, and a partly transparent one
    // prints all eight digits.
    if (qAlpha(c) == 0)
        return QString(kTransparent);
    return qAlpha(c) == 0xff ? QStringLiteral("#%1").arg(c & 0xffffffu, 6, 16, QLatin1Char('0'))
                             : QStringLiteral("#%1").arg(c, 8, 16, QLatin1Char('0'));
}

// The value cell of an enumerated property holds the words it may take; it is edited through
// a list of them, and choosing one applies it at once.
constexpr int RoleChoices = Qt::UserRole;

// Only these three object properties get a list. An empty list leaves the cell with the default
// line editor.
QStringList choicesOf(const QString &key)
{
    if (key == QLatin1String("hAlign"))
        return shownNames(kHAlign);
    if (key == QLatin1String("vAlign"))
        return shownNames(kVAlign);
    if (key == QLatin1String("stretch"))
        return shownNames(kStretchNames);
    return {};
}

// Edits value cells that carry RoleChoices through a combo box and commits the pick at once; other
// cells keep the standard editor.
class ChoiceDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QStringList choices = index.data(RoleChoices).toStringList();
        if (choices.isEmpty())
            return QStyledItemDelegate::createEditor(parent, option, index);
        auto *list = new QComboBox(parent);
        list->setObjectName(QStringLiteral("ListaValores"));
        list->addItems(choices);
        // activated fires on every user pick, even a re-pick of the same entry. It commits and
        // closes immediately so the choice applies without leaving the cell. The const_cast is
        // needed because createEditor is const while emitting the signals is not.
        connect(list, &QComboBox::activated, this, [this, list] {
            auto *self = const_cast<ChoiceDelegate *>(this);
            emit self->commitData(list);
            emit self->closeEditor(list);
        });
        return list;
    }
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        if (auto *list = qobject_cast<QComboBox *>(editor))
            list->setCurrentIndex(qMax(0, list->findText(index.data(Qt::EditRole).toString())));
        else
            QStyledItemDelegate::setEditorData(editor, index);
    }
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        // Writes the shown words. propertyEdited then turns them back into a value through
        // setObjectProperty and valueOf.
        if (auto *list = qobject_cast<QComboBox *>(editor))
            model->setData(index, list->currentText());
        else
            QStyledItemDelegate::setModelData(editor, model, index);
    }
};

// The types offered for a query parameter, in the order the combo box lists them. A parameter
// whose type is missing from this list shows the first entry.
const FieldType kParamTypes[] = {FieldType::String, FieldType::SmallInt, FieldType::Integer, FieldType::LargeInt, FieldType::Float,
                                 FieldType::Currency, FieldType::BCD, FieldType::Date, FieldType::Time, FieldType::DateTime,
                                 FieldType::Boolean, FieldType::Unknown};

/// The data tree; dragging a field carries its dataset and name.
class DataTree : public QTreeWidget {
public:
    using QTreeWidget::QTreeWidget;

protected:
    // Only a field item can be dragged. For anything else no MIME data is produced and no drag
    // starts. With several items selected, only the first counts.
    QMimeData *mimeData(const QList<QTreeWidgetItem *> &items) const override
    {
        if (items.isEmpty() || items.first()->data(0, RoleKind).toInt() != KindField)
            return nullptr;
        auto *m = new QMimeData;
        const QString payload = items.first()->data(0, RoleDataSet).toString() + QLatin1Char('\n') + items.first()->data(0, RoleField).toString();
        m->setData(QString::fromLatin1(kFieldMime), payload.toUtf8());
        return m;
    }
    QStringList mimeTypes() const override { return {QString::fromLatin1(kFieldMime)}; }
};

} // namespace

// ---------------------------------------------------------------- scene items

/// One object on the page. Moves and sizes are reported to the designer when the mouse is released
/// (snapped to the grid); the scene is rebuilt from the model afterwards.
class ObjectItem : public QGraphicsRectItem {
public:
    // The rect sits at local 0,0 and is at least one unit each way, so an object of zero size can
    // still be seen and clicked. The item's data slot 0 holds the object name; the scene's mouse
    // handler uses it to tell objects from the sheet, band and caption items, which have none.
    ObjectItem(ReportDesigner *designer, const ReportObject &o, QPointF bandOrigin)
        : QGraphicsRectItem(0, 0, qMax(1.0, o.width), qMax(1.0, o.height)), m_designer(designer), m_name(o.name), m_object(o), m_origin(bandOrigin)
    {
        setPos(bandOrigin.x() + o.left, bandOrigin.y() + o.top);
        setFlags(ItemIsSelectable | ItemIsMovable | ItemIsFocusable);
        // A pen width of 0 is cosmetic: one pixel at any zoom.
        setPen(QPen(QColor(0x80, 0x80, 0x80), 0));
        if (qAlpha(o.fillColor))
            setBrush(QColor::fromRgba(o.fillColor));
        setData(0, o.name);
    }
    QString name() const { return m_name; }

    void paint(QPainter *p, const QStyleOptionGraphicsItem *option, QWidget *widget) override
    {
        QGraphicsRectItem::paint(p, option, widget);
        if (m_object.kind == ObjectKind::Memo) {
            QFont f(m_object.fontFamily);
            // Points become pixels at 96 per inch: 10 pt gives 13.33, which rounds to 13 px. The
            // size is never less than 1.
            f.setPixelSize(qMax(1, int(std::lround(m_object.fontSize * 96.0 / 72.0))));
            f.setBold(m_object.bold);
            f.setItalic(m_object.italic);
            f.setUnderline(m_object.underline);
            p->setFont(f);
            p->setPen(QColor::fromRgba(m_object.textColor));
            // Justify has no case here, so the design view draws it left-aligned.
            int align = m_object.hAlign == HAlign::Center ? Qt::AlignHCenter : m_object.hAlign == HAlign::Right ? Qt::AlignRight : Qt::AlignLeft;
            align |= m_object.vAlign == VAlign::Center ? Qt::AlignVCenter : m_object.vAlign == VAlign::Bottom ? Qt::AlignBottom : Qt::AlignTop;
            p->drawText(rect().adjusted(2, 1, -2, -1), align | Qt::TextWordWrap, m_object.text);
        } else {
            // A picture shows only its field name in brackets, for example "[Foto]".
            p->drawText(rect(), Qt::AlignCenter, QStringLiteral("[%1]").arg(m_object.dataField));
        }
        // The dashed outline and the filled square at the bottom-right corner mark a selected
        // item. The square is the same kCorner area that mousePressEvent tests for resizing.
        if (isSelected()) {
            p->setPen(QPen(Qt::blue, 0, Qt::DashLine));
            p->setBrush(Qt::NoBrush);
            p->drawRect(rect());
            p->fillRect(QRectF(rect().right() - kCorner, rect().bottom() - kCorner, kCorner, kCorner), Qt::blue);
        }
    }

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent *e) override
    {
        const QPointF at = e->pos();
        // A press inside the kCorner square at the bottom-right, in item coordinates, starts a
        // resize. Anywhere else the base class starts a move.
        m_resizing = at.x() >= rect().right() - kCorner && at.y() >= rect().bottom() - kCorner;
        m_start = e->scenePos();
        // The start geometry is kept in scene coordinates, position plus size, so the release
        // handler can tell whether anything changed.
        m_startRect = QRectF(pos(), rect().size());
        QGraphicsRectItem::mousePressEvent(e);
    }
    void mouseMoveEvent(QGraphicsSceneMouseEvent *e) override
    {
        if (m_resizing) {
            const QPointF d = e->scenePos() - m_start;
            // A resize keeps the top-left corner fixed and sizes the rect from the mouse delta,
            // never below one unit of kUnitsPerMm.
            setRect(0, 0, qMax(kUnitsPerMm, m_startRect.width() + d.x()), qMax(kUnitsPerMm, m_startRect.height() + d.y()));
            return;
        }
        QGraphicsRectItem::mouseMoveEvent(e);
    }
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *e) override
    {
        // The base handler runs first so that pos() is final before it is read.
        QGraphicsRectItem::mouseReleaseEvent(e);
        const QRectF now(pos(), rect().size());
        // A plain click that neither moved nor resized the item leaves the model alone and
        // triggers no rebuild.
        if (now == m_startRect)
            return;
        // Scene coordinates are turned back into band-relative ones and snapped to the grid. A
        // left edge 2.4 grid steps into the band snaps to 2 steps; 2.6 steps snaps to 3.
        const double left = snap(now.left() - m_origin.x()), top = snap(now.top() - m_origin.y());
        const double width = qMax(kUnitsPerMm, snap(now.width())), height = qMax(kUnitsPerMm, snap(now.height()));
        // The name and values are copied because rebuildScene deletes this item. The QPointer
        // keeps the deferred call from reaching a designer that has already closed.
        QPointer<ReportDesigner> d = m_designer;
        const QString name = m_name;
        // The scene is rebuilt from the model: not inside this item's own event.
        QTimer::singleShot(0, d, [d, name, left, top, width, height] {
            if (d)
                d->sceneMoved(name, left, top, width, height);
        });
    }

private:
    ReportDesigner *m_designer;
    QString m_name;
    ReportObject m_object;
    QPointF m_origin;
    bool m_resizing = false;
    QPointF m_start;
    QRectF m_startRect;
};

// Draws the page and keeps each band's scene rectangle so that clicks and drops can be matched to
// a band. Clicks and field drops are passed on to the designer.
class ReportDesignerScene : public QGraphicsScene {
public:
    explicit ReportDesignerScene(ReportDesigner *designer) : QGraphicsScene(designer), m_designer(designer) {}
    /// Band name and its top in scene units, in drawing order.
    QList<QPair<QString, QRectF>> bands;

protected:
    // Only a field from the data tree is accepted; any other drag shows as refused over the page.
    void dragEnterEvent(QGraphicsSceneDragDropEvent *e) override { e->setAccepted(e->mimeData()->hasFormat(QString::fromLatin1(kFieldMime))); }
    void dragMoveEvent(QGraphicsSceneDragDropEvent *e) override { e->setAccepted(e->mimeData()->hasFormat(QString::fromLatin1(kFieldMime))); }
    void dropEvent(QGraphicsSceneDragDropEvent *e) override
    {
        const QStringList parts = QString::fromUtf8(e->mimeData()->data(QString::fromLatin1(kFieldMime))).split(QLatin1Char('\n'));
        // The payload must split into exactly a dataset and a field. A name containing a newline
        // would make the drop do nothing.
        if (parts.size() != 2)
            return;
        // The band under the drop point is selected so that insertObject puts the new memo there.
        // A drop outside every band keeps the current selection, and the memo goes into that band.
        for (const auto &b : bands) {
            if (b.second.contains(e->scenePos())) {
                m_designer->selectBand(b.first);
                break;
            }
        }
        e->acceptProposedAction();
        const QString dataSet = parts.at(0), field = parts.at(1);
        const QPointF at = e->scenePos();
        QPointer<ReportDesigner> d = m_designer;
        // Deferred for the same reason as an item's release. insertFieldMemo first places the memo
        // in free space, then sceneMoved moves it to the drop point; a width and height of -1 keep
        // the default size.
        QTimer::singleShot(0, d, [d, dataSet, field, at, this] {
            if (!d)
                return;
            const QString name = d->insertFieldMemo(dataSet, field);
            for (const auto &b : bands) {
                if (b.first == d->m_band) {
                    // The point is made relative to the band that now holds the memo, and the top
                    // is clamped at 0, so a drop on the band's caption lands at the band's top
                    // edge.
                    d->sceneMoved(name, snap(at.x() - b.second.left()), snap(qMax(0.0, at.y() - b.second.top())), -1, -1);
                    break;
                }
            }
        });
    }
    void mousePressEvent(QGraphicsSceneMouseEvent *e) override
    {
        // The base class runs first so that item selection and dragging start as usual.
        QGraphicsScene::mousePressEvent(e);
        QGraphicsItem *item = itemAt(e->scenePos(), QTransform());
        // Only object items carry a name in data slot 0.
        if (item && !item->data(0).toString().isEmpty()) {
            // selectFromScene does not rebuild the scene, so the item under the mouse survives and
            // can still be dragged.
            m_designer->selectFromScene(item->data(0).toString());
            return;
        }
        // A press on an empty part of a band selects the band. A press on the margins or the gray
        // background keeps the current selection.
        for (const auto &b : bands) {
            if (b.second.contains(e->scenePos())) {
                m_designer->selectBand(b.first);
                return;
            }
        }
    }

private:
    ReportDesigner *m_designer;
};

// ---------------------------------------------------------------- the dialog

ReportDesigner::ReportDesigner(Report &report, QWidget *parent) : QDialog(parent), m_report(report)
{
    setObjectName(QStringLiteral("ReportDesigner"));
    setWindowTitle(QStringLiteral("Diseño del Reporte"));
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
    // The report stays in designing mode for as long as this dialog exists; the destructor
    // switches it back.
    m_report.setDesigning(true);

    m_scene = new ReportDesignerScene(this);
    m_view = new QGraphicsView(m_scene, this);
    m_view->setObjectName(QStringLiteral("VistaPagina"));
    m_view->setAcceptDrops(true);
    m_view->setBackgroundBrush(QColor(0xa0, 0xa0, 0xa0));
    m_tree = new DataTree(this);
    m_tree->setObjectName(QStringLiteral("ArbolDatos"));
    m_tree->setHeaderLabel(QStringLiteral("Datos"));
    m_tree->setDragEnabled(true);
    m_props = new QTableWidget(0, 2, this);
    m_props->setObjectName(QStringLiteral("TablaPropiedades"));
    m_props->setHorizontalHeaderLabels({QStringLiteral("Propiedad"), QStringLiteral("Valor")});
    m_props->horizontalHeader()->setStretchLastSection(true);
    m_props->verticalHeader()->hide();
    // The delegate is set on the value column only; the caption column is read-only.
    m_props->setItemDelegateForColumn(1, new ChoiceDelegate(m_props));

    auto *toolbar = new QToolBar(this);
    toolbar->setObjectName(QStringLiteral("BarraDiseno"));
    buildActions();
    // buildActions must run first, because this lists the actions it created as direct children.
    // Only actions flagged enBarra go on the toolbar; the move and resize actions work only as
    // keys in the page view.
    for (QAction *a : findChildren<QAction *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!a->property("enBarra").toBool())
            continue;
        toolbar->addAction(a);
    }

    auto *side = new QSplitter(Qt::Vertical, this);
    side->addWidget(m_tree);
    side->addWidget(m_props);
    auto *split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(m_view);
    split->addWidget(side);
    // The page view gets the larger share of the width.
    split->setStretchFactor(0, 3);

    auto *ok = new QPushButton(QStringLiteral("Aceptar"), this);
    ok->setObjectName(QStringLiteral("BtnAceptar"));
    auto *cancel = new QPushButton(QStringLiteral("Cancelar"), this);
    cancel->setObjectName(QStringLiteral("BtnCancelar"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(toolbar);
    layout->addWidget(split, 1);
    layout->addLayout(buttons);
    resize(1000, 700);

    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *item) { treeActivated(item); });
    // cellChanged also fires while fillProperties fills the table; propertyEdited ignores those
    // calls through m_filling.
    connect(m_props, &QTableWidget::cellChanged, this, &ReportDesigner::propertyEdited);

    // Objects are named before the first draw because selection and scene hits go by name, and
    // bandOf ignores an empty name.
    m_report.nameUnnamed();
    rebuildScene();
    fillTree();
    fillProperties();
}

ReportDesigner::~ReportDesigner()
{
    // Undoes the setDesigning(true) from the constructor.
    m_report.setDesigning(false);
}

QGraphicsScene *ReportDesigner::scene() const { return m_scene; }

void ReportDesigner::buildActions()
{
    // Arrow keys and Delete belong to the page view: the tree and the property table keep theirs.
    auto add = [this](const char *name, const QString &text, auto slot, QKeySequence key = {}, bool inBar = true, QWidget *target = nullptr) {
        auto *a = new QAction(text, this);
        a->setObjectName(QString::fromLatin1(name));
        if (!key.isEmpty()) {
            a->setShortcut(key);
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        }
        a->setProperty("enBarra", inBar);
        connect(a, &QAction::triggered, this, [this, slot] {
            try {
                slot();
            } catch (const Exception &e) {
                MessageBox(e.message(), applicationTitle(), MB_OK | MB_ICONERROR);
            }
        });
        (target ? target : this)->addAction(a);
        return a;
    };
    add("actInsertarTexto", QStringLiteral("Insertar texto"), [this] {
        QString text;
        // inputQuery returns false when the user cancels, and then nothing is inserted.
        if (dialogs().inputQuery(QStringLiteral("Insertar texto"), QStringLiteral("Texto (las expresiones van entre [ ]):"), text))
            insertMemo(text);
    });
    add("actInsertarCampo", QStringLiteral("Insertar campo"), [this] {
        QTreeWidgetItem *i = m_tree->currentItem();
        // With no current tree item the kind is KindNone, so the user gets the hint message
        // instead.
        const int kind = i ? i->data(0, RoleKind).toInt() : KindNone;
        if (kind == KindField)
            insertFieldMemo(i->data(0, RoleDataSet).toString(), i->data(0, RoleField).toString());
        else if (kind == KindVariable || kind == KindFunction)
            treeActivated(i);
        else
            ShowMessage(QStringLiteral("Seleccione en el árbol de datos el campo, la variable o la función a insertar."));
    });
    add("actInsertarImagen", QStringLiteral("Insertar imagen"), [this] {
        QTreeWidgetItem *i = m_tree->currentItem();
        if (i && i->data(0, RoleKind).toInt() == KindField)
            insertPicture(i->data(0, RoleDataSet).toString(), i->data(0, RoleField).toString());
        else
            ShowMessage(QStringLiteral("Seleccione en el árbol de datos el campo de la imagen."));
    });
    add("actEliminar", QStringLiteral("Eliminar"), [this] {
        int index = -1;
        // Delete removes only the selected object. With just a band selected it does nothing.
        if (Band *b = bandOf(m_selected, &index)) {
            b->objects.removeAt(index);
            m_selected.clear();
            rebuildScene();
            fillProperties();
        }
    }, QKeySequence(Qt::Key_Delete), true, m_view);
    // Style toggles go through setObjectProperty, so they are checked and redrawn like an edit
    // made in the table.
    add("actNegrita", QStringLiteral("Negrita"), [this] { toggleStyle(QStringLiteral("bold")); }, QKeySequence(Qt::CTRL | Qt::Key_B));
    add("actCursiva", QStringLiteral("Cursiva"), [this] { toggleStyle(QStringLiteral("italic")); }, QKeySequence(Qt::CTRL | Qt::Key_I));
    add("actSubrayado", QStringLiteral("Subrayado"), [this] { toggleStyle(QStringLiteral("underline")); }, QKeySequence(Qt::CTRL | Qt::Key_U));
    add("actAlinearIzquierda", QStringLiteral("Alinear a la izquierda"), [this] { setObjectProperty(QStringLiteral("hAlign"), QStringLiteral("left")); });
    add("actCentrar", QStringLiteral("Centrar"), [this] { setObjectProperty(QStringLiteral("hAlign"), QStringLiteral("center")); });
    add("actAlinearDerecha", QStringLiteral("Alinear a la derecha"), [this] { setObjectProperty(QStringLiteral("hAlign"), QStringLiteral("right")); });
    add("actJustificar", QStringLiteral("Justificar"), [this] { setObjectProperty(QStringLiteral("hAlign"), QStringLiteral("justify")); });
    add("actPagina", QStringLiteral("Configurar página"), [this] { pageSetup(); });
    add("actAgregarConsulta", QStringLiteral("Agregar consulta"), [this] {
        // An empty name means no registered type creates queries.
        const QString name = addQuery({});
        if (name.isEmpty())
            ShowMessage(QStringLiteral("No hay consultas disponibles para este reporte."));
        else
            queryDialog(name);
    });
    add("actEditarConsulta", QStringLiteral("Editar consulta"), [this] {
        QTreeWidgetItem *i = m_tree->currentItem();
        const QString name = i ? i->data(0, RoleDataSet).toString() : QString();
        // findComponent may find nothing or something that is not a query; in both cases the user
        // gets the hint instead of the dialog.
        if (dynamic_cast<ReportQuery *>(m_report.findComponent(name)))
            queryDialog(name);
        else
            ShowMessage(QStringLiteral("Seleccione en el árbol de datos la consulta a editar."));
    });
    add("actEliminarConsulta", QStringLiteral("Eliminar consulta"), [this] {
        QTreeWidgetItem *i = m_tree->currentItem();
        const QString name = i ? i->data(0, RoleDataSet).toString() : QString();
        if (dynamic_cast<ReportQuery *>(m_report.findComponent(name)))
            removeQuery(name);
    });
    add("actVistaPrevia", QStringLiteral("Vista previa"), [this] { preview(); });
    // Arrows move the selection by one grid step, and Shift+arrows resize it by one step.
    add("actMoverIzquierda", QStringLiteral("Mover a la izquierda"), [this] { moveSelection(-1, 0); }, QKeySequence(Qt::Key_Left), false, m_view);
    add("actMoverDerecha", QStringLiteral("Mover a la derecha"), [this] { moveSelection(1, 0); }, QKeySequence(Qt::Key_Right), false, m_view);
    add("actMoverArriba", QStringLiteral("Mover arriba"), [this] { moveSelection(0, -1); }, QKeySequence(Qt::Key_Up), false, m_view);
    add("actMoverAbajo", QStringLiteral("Mover abajo"), [this] { moveSelection(0, 1); }, QKeySequence(Qt::Key_Down), false, m_view);
    add("actAngostar", QStringLiteral("Angostar"), [this] { resizeSelection(-1, 0); }, QKeySequence(Qt::SHIFT | Qt::Key_Left), false, m_view);
    add("actEnsanchar", QStringLiteral("Ensanchar"), [this] { resizeSelection(1, 0); }, QKeySequence(Qt::SHIFT | Qt::Key_Right), false, m_view);
    add("actAchatar", QStringLiteral("Reducir altura"), [this] { resizeSelection(0, -1); }, QKeySequence(Qt::SHIFT | Qt::Key_Up), false, m_view);
    add("actAlargar", QStringLiteral("Aumentar altura"), [this] { resizeSelection(0, 1); }, QKeySequence(Qt::SHIFT | Qt::Key_Down), false, m_view);
}

// Escape is left to QDialog and still cancels the dialog.
void ReportDesigner::keyPressEvent(QKeyEvent *event)
{
    // Enter in the property table must not close the designer.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// ---------------------------------------------------------------- model helpers

Band *ReportDesigner::bandOf(const QString &objectName, int *index)
{
    // An empty name matches nothing. Matching ignores case, and the first match across all pages
    // wins. index is written only when an object is found.
    if (objectName.isEmpty())
        return nullptr;
    for (Page &p : m_report.pages)
        for (Band &b : p.bands)
            for (int i = 0; i < b.objects.size(); ++i)
                if (b.objects[i].name.compare(objectName, Qt::CaseInsensitive) == 0) {
                    if (index)
                        *index = i;
                    return &b;
                }
    return nullptr;
}

ReportObject *ReportDesigner::selectedObject()
{
    int i = -1;
    Band *b = bandOf(m_selected, &i);
    // i is set whenever bandOf returns a band, so it indexes a real object.
    return b ? &b->objects[i] : nullptr;
}

// The band of the selected object comes first; otherwise it is the band named in m_band.
Band *ReportDesigner::selectedBand()
{
    if (Band *b = bandOf(m_selected))
        return b;
    for (Page &p : m_report.pages)
        for (Band &b : p.bands)
            if (!m_band.isEmpty() && b.name.compare(m_band, Qt::CaseInsensitive) == 0)
                return &b;
    return nullptr;
}

// Selects without redrawing, because this is called while the scene is handling a mouse press.
// m_band follows the object to its band.
bool ReportDesigner::selectFromScene(const QString &objectName)
{
    if (!bandOf(objectName))
        return false;
    m_selected = objectName;
    m_band = bandOf(objectName)->name;
    fillProperties();
    return true;
}

// Unlike selectFromScene, this redraws so that the new selection is highlighted.
bool ReportDesigner::selectObject(const QString &name)
{
    if (!selectFromScene(name))
        return false;
    rebuildScene();
    return true;
}

// Selecting a band clears any object selection. m_band stores the band's own spelling of its name.
bool ReportDesigner::selectBand(const QString &name)
{
    for (Page &p : m_report.pages)
        for (Band &b : p.bands)
            if (b.name.compare(name, Qt::CaseInsensitive) == 0) {
                m_band = b.name;
                m_selected.clear();
                fillProperties();
                return true;
            }
    return false;
}

// Moves by one grid step and snaps, clamping at 0: an object at left 0 moved left stays at 0.
void ReportDesigner::moveSelection(int dx, int dy)
{
    ReportObject *o = selectedObject();
    if (!o)
        return;
    ReportObject moved = *o;
    moved.left = qMax(0.0, snap(o->left + dx * gridStep()));
    moved.top = qMax(0.0, snap(o->top + dy * gridStep()));
    // The page's edge stops it (one read from a file already past it may still come back).
    const Band &band = *bandOf(o->name);
    // Only a step that takes an object from inside the page to outside it is blocked. An object
    // that is already outside can keep moving, including back onto the page.
    if (outsidePage(band, *o).isEmpty() && !outsidePage(band, moved).isEmpty())
        return;
    *o = moved;
    rebuildScene();
    fillProperties();
}

// Resizes by one grid step, never below one step, with the same edge rule as moveSelection.
void ReportDesigner::resizeSelection(int dw, int dh)
{
    ReportObject *o = selectedObject();
    if (!o)
        return;
    ReportObject sized = *o;
    sized.width = qMax(gridStep(), snap(o->width + dw * gridStep()));
    sized.height = qMax(gridStep(), snap(o->height + dh * gridStep()));
    const Band &band = *bandOf(o->name);
    if (outsidePage(band, *o).isEmpty() && !outsidePage(band, sized).isEmpty())
        return;
    *o = sized;
    rebuildScene();
    fillProperties();
}

// Takes the result of a mouse drag or a drop. There is no page-edge check here. Negative positions
// are clamped to 0, a width or height of 0 or less keeps the current size (a drop passes -1), and
// the object becomes the selection.
void ReportDesigner::sceneMoved(const QString &objectName, double left, double top, double width, double height)
{
    int i = -1;
    Band *b = bandOf(objectName, &i);
    if (!b)
        return;
    ReportObject &o = b->objects[i];
    o.left = qMax(0.0, left);
    o.top = qMax(0.0, top);
    if (width > 0)
        o.width = width;
    if (height > 0)
        o.height = height;
    m_selected = o.name;
    rebuildScene();
    fillProperties();
}

// The band is the selected one (or the band of the selected object); failing that, the first
// MasterData band on any page; failing that, ReportError. The object gets a new unique name with a
// Memo or Picture prefix and becomes the selection.
QString ReportDesigner::insertObject(ReportObject object)
{
    Band *band = selectedBand();
    if (!band) {
        for (Page &p : m_report.pages)
            for (Band &b : p.bands)
                if (!band && b.kind == BandKind::MasterData)
                    band = &b;
    }
    if (!band)
        throw ReportError(QStringLiteral("El reporte no tiene una banda donde insertar el objeto."));
    object.name = m_report.uniqueName(object.kind == ObjectKind::Memo ? QStringLiteral("Memo") : QStringLiteral("Picture"));
    // Placement runs before the object is appended, so it is never tested against itself.
    placeInFreeSpace(*band, object);
    band->objects << object;
    m_band = band->name;
    m_selected = object.name;
    rebuildScene();
    fillProperties();
    return object.name;
}

void ReportDesigner::placeInFreeSpace(Band &band, ReportObject &object) const
{
    // A new object never lands over one the user placed: the first free place reading the band as
    // rows (top to bottom, then left to right), each candidate beside or below an object already
    // there, on the grid; the band grows when the place is below it.
    const double bandWidth = m_report.pages.isEmpty() ? band.width : qMax(band.width, m_report.pages.first().printableWidth());
    // Rounds up to the grid. The -1e-6 keeps an edge that is already on the grid from moving a
    // step because of float noise: 3.0000001 steps becomes 3, not 4.
    auto up = [](double v) { return std::ceil(v / kUnitsPerMm - 1e-6) * kUnitsPerMm; };
    // The candidate positions are 0 and every object's bottom and right edge, rounded up to the
    // grid and sorted.
    QList<double> tops{0}, lefts{0};
    for (const ReportObject &o : band.objects) {
        tops << up(o.top + o.height);
        lefts << up(o.left + o.width);
    }
    std::sort(tops.begin(), tops.end());
    std::sort(lefts.begin(), lefts.end());
    // Existing rectangles are shrunk by 1e-6, so a candidate that only touches an edge still
    // counts as free.
    auto isFree = [&](double left, double top) {
        const QRectF r(left, top, object.width, object.height);
        for (const ReportObject &o : band.objects)
            if (r.intersects(QRectF(o.left, o.top, o.width, o.height).adjusted(1e-6, 1e-6, -1e-6, -1e-6)))
                return false;
        return true;
    };
    // Rows are the outer loop, so a higher free place wins over one further left but lower. Left 0
    // ignores the width limit, so the lowest edge with left 0 normally fits. If nothing is free,
    // the object keeps its given position.
    for (double top : tops)
        for (double left : lefts) {
            // Wider than the band: only at the left edge.
            if ((left + object.width > bandWidth + 1e-6 && left > 0) || !isFree(left, top))
                continue;
            object.left = left;
            object.top = top;
            // The band grows to hold the new object but never shrinks.
            band.height = qMax(band.height, top + object.height);
            return;
        }
}

QString ReportDesigner::insertMemo(const QString &text)
{
    ReportObject o;
    o.kind = ObjectKind::Memo;
    o.text = text;
    // The default memo size is 25 by 4 mm, in report units.
    o.width = 25 * kUnitsPerMm;
    o.height = 4 * kUnitsPerMm;
    return insertObject(o);
}

QString ReportDesigner::insertFieldMemo(const QString &dataSet, const QString &field)
{
    ReportObject o;
    o.kind = ObjectKind::Memo;
    o.dataSet = dataSet;
    o.dataField = field;
    // The text is the expression for the field: dataset Clientes and field Nombre give
    // [Clientes."Nombre"].
    o.text = QStringLiteral("[%1.\"%2\"]").arg(dataSet, field);
    o.width = 25 * kUnitsPerMm;
    o.height = 4 * kUnitsPerMm;
    // The dataset is added to the report's list only if it is not listed already and is not the
    // name of one of the report's components.
    if (!m_report.dataSetNames.contains(dataSet, Qt::CaseInsensitive) && !m_report.findComponent(dataSet))
        m_report.dataSetNames << dataSet;
    return insertObject(o);
}

QString ReportDesigner::insertPicture(const QString &dataSet, const QString &field)
{
    ReportObject o;
    o.kind = ObjectKind::Picture;
    o.dataSet = dataSet;
    o.dataField = field;
    o.width = 25 * kUnitsPerMm;
    // A picture defaults to 25 by 20 mm.
    o.height = 20 * kUnitsPerMm;
    if (!m_report.dataSetNames.contains(dataSet, Qt::CaseInsensitive) && !m_report.findComponent(dataSet))
        m_report.dataSetNames << dataSet;
    return insertObject(o);
}

// Pictures are ignored. Any property other than bold or italic is read as underline. The new state
// goes through setObjectProperty as "Sí" or "No".
void ReportDesigner::toggleStyle(const QString &property)
{
    ReportObject *o = selectedObject();
    if (!o || o->kind != ObjectKind::Memo)
        return;
    const bool now = property == QLatin1String("bold") ? o->bold : property == QLatin1String("italic") ? o->italic : o->underline;
    setObjectProperty(property, boolText(!now));
}

// Matches by address, so band must be a reference into m_report and not a copy. A band that is not
// found gives nullptr.
const Page *ReportDesigner::pageOf(const Band &band) const
{
    for (const Page &p : m_report.pages)
        for (const Band &b : p.bands)
            if (&b == &band)
                return &p;
    return nullptr;
}

// The width is printableWidth(), already in units. The height is the layout height minus both
// margins, converted from mm to units. A band on no page has no limit (nullopt).
std::optional<QSizeF> ReportDesigner::printableArea(const Band &band) const
{
    const Page *page = pageOf(band);
    if (!page)
        return std::nullopt;
    return QSizeF(page->printableWidth(), (page->layoutHeight() - page->topMargin - page->bottomMargin) * kUnitsPerMm);
}

// Half a hundredth of a unit of room: the table shows two decimals, and what it shows typed back fits.
static constexpr double kPageSlack = 0.005;

// Returns an empty string when the object fits, or otherwise the message naming the limit. With a
// printable width of 180, left 170 and width 10.004 sum to 180.004, inside the 0.005 slack; width
// 10.01 is refused.
QString ReportDesigner::outsidePage(const Band &band, const ReportObject &o) const
{
    const std::optional<QSizeF> area = printableArea(band);
    if (!area)
        return {};
    const double slack = kPageSlack;
    const double width = area->width();
    const double height = area->height();
    if (o.left < 0 || o.width < 0 || o.left + o.width > width + slack)
        return QStringLiteral("El objeto queda fuera de la página: Izquierda y Ancho no pueden ser negativos ni sumar más de %1 (el ancho "
                              "imprimible).")
            .arg(shownNumber(width));
    if (o.top < 0 || o.height < 0 || o.top + o.height > height + slack)
        return QStringLiteral("El objeto queda fuera de la página: Arriba y Alto no pueden ser negativos ni sumar más de %1 (el alto "
                              "imprimible).")
            .arg(shownNumber(height));
    return {};
}

// A dimension passed as 0 always fits, which lets a caller check only the side that was edited.
QString ReportDesigner::outsidePage(const Band &band, double bandWidth, double bandHeight) const
{
    const std::optional<QSizeF> area = printableArea(band);
    if (!area)
        return {};
    const double slack = kPageSlack;
    const double width = area->width();
    const double height = area->height();
    if (bandWidth < 0 || bandWidth > width + slack)
        return QStringLiteral("La banda queda fuera de la página: Ancho no puede ser negativo ni pasar de %1 (el ancho imprimible).").arg(shownNumber(width));
    if (bandHeight < 0 || bandHeight > height + slack)
        return QStringLiteral("La banda queda fuera de la página: Alto no puede ser negativo ni pasar de %1 (el alto imprimible).").arg(shownNumber(height));
    return {};
}

// The single edit path for the table, the toolbar and the style toggles. The value is applied to a
// copy, and the copy is written back only when it parsed and fits the page. m_refusal carries the
// page-edge reason for the caller. An unknown property name leaves ok false.
bool ReportDesigner::setObjectProperty(const QString &name, const QString &value)
{
    const QString n = name.trimmed();
    m_refusal.clear();
    auto number = [&](double &target, double min) {
        // The rounded text the table shows, typed back, keeps the stored value as it was.
        if (value.trimmed() == shownNumber(target))
            return true;
        // Text that is not a number, infinities, NaN, values below min and values above kAnyNumber
        // are refused. Geometry passes -kAnyNumber as min, so a negative value gets through here
        // and outsidePage refuses it with its reason.
        bool ok = false;
        const double v = value.trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(v) || v < min || v > kAnyNumber)
            return false;
        target = v;
        return true;
    };
    auto colour = [&](QRgb &target) {
        // "Transparente" stands for every colour with no alpha; typed back it keeps the one stored.
        if (value.trimmed().compare(colorName(target), Qt::CaseInsensitive) == 0)
            return true;
        return parseColorText(value, target);
    };
    bool ok = false;
    if (ReportObject *o = selectedObject()) {
        ReportObject copy = *o;
        if (n == QLatin1String("name")) {
            const QString v = value.trimmed();
            // Names stay unique across objects, bands and components: expressions and the engine
            // find them by name.
            bool used = v.compare(o->name, Qt::CaseInsensitive) != 0 && (bandOf(v) || m_report.findComponent(v));
            // A name already used by another object, a component or any band on any page is
            // refused. The object's own name in a different case is allowed, so renaming "memo1"
            // to "Memo1" works.
            for (const Page &p : m_report.pages)
                for (const Band &b : p.bands)
                    used = used || b.name.compare(v, Qt::CaseInsensitive) == 0;
            // An empty name is refused.
            ok = !v.isEmpty() && !used;
            if (ok)
                copy.name = v;
        } else if (n == QLatin1String("left")) ok = number(copy.left, -kAnyNumber);
        else if (n == QLatin1String("top")) ok = number(copy.top, -kAnyNumber);
        else if (n == QLatin1String("width")) ok = number(copy.width, -kAnyNumber);
        else if (n == QLatin1String("height")) ok = number(copy.height, -kAnyNumber);
        else if (n == QLatin1String("text")) { copy.text = value; ok = true; }
        else if (n == QLatin1String("dataSet")) { copy.dataSet = value.trimmed(); ok = true; }
        else if (n == QLatin1String("dataField")) { copy.dataField = value.trimmed(); ok = true; }
        else if (n == QLatin1String("fontFamily")) { copy.fontFamily = value.trimmed(); ok = !copy.fontFamily.isEmpty(); }
        else if (n == QLatin1String("fontSize")) ok = number(copy.fontSize, 1) && copy.fontSize <= 1000;
        else if (n == QLatin1String("bold")) ok = parseBoolText(value, copy.bold);
        else if (n == QLatin1String("italic")) ok = parseBoolText(value, copy.italic);
        else if (n == QLatin1String("underline")) ok = parseBoolText(value, copy.underline);
        else if (n == QLatin1String("textColor")) ok = colour(copy.textColor);
        else if (n == QLatin1String("fillColor")) ok = colour(copy.fillColor);
        else if (n == QLatin1String("hAlign")) ok = valueOf(kHAlign, value, copy.hAlign);
        else if (n == QLatin1String("vAlign")) ok = valueOf(kVAlign, value, copy.vAlign);
        else if (n == QLatin1String("wordWrap")) ok = parseBoolText(value, copy.wordWrap);
        else if (n == QLatin1String("displayFormat")) { copy.displayFormat = value; ok = true; }
        else if (n == QLatin1String("stretch")) ok = valueOf(kStretchNames, value, copy.stretch);
        else if (n == QLatin1String("shift")) ok = parseBoolText(value, copy.shiftWhenOverlapped);
        else if (n == QLatin1String("center")) ok = parseBoolText(value, copy.center);
        else if (n == QLatin1String("keepAspect")) ok = parseBoolText(value, copy.keepAspect);
        else if (n == QLatin1String("transparent")) ok = parseBoolText(value, copy.transparent);
        // Where it is and how big: on the page, or refused with the reason. An object read from a file
        // that already leaves the page keeps its other properties editable.
        const bool moved = copy.left != o->left || copy.top != o->top || copy.width != o->width || copy.height != o->height;
        // The page check runs only when position or size changed, so font, text and colour edits
        // never hit it.
        if (ok && moved) {
            m_refusal = outsidePage(*bandOf(o->name), copy);
            ok = m_refusal.isEmpty();
        }
        if (ok) {
            *o = copy;
            // m_selected follows a rename so the selection survives the redraw.
            m_selected = copy.name;
        }
    } else if (Band *b = selectedBand()) {
        // For a band only height, width, dataSet and stretch can be set; its name cannot. dataSet
        // is accepted only on a MasterData band.
        Band copy = *b;
        if (n == QLatin1String("height")) ok = number(copy.height, -kAnyNumber);
        else if (n == QLatin1String("width")) ok = number(copy.width, -kAnyNumber);
        else if (n == QLatin1String("dataSet")) { copy.dataSet = value.trimmed(); ok = copy.kind == BandKind::MasterData; }
        else if (n == QLatin1String("stretch")) ok = parseBoolText(value, copy.stretch);
        if (ok && (copy.width != b->width || copy.height != b->height)) {
            // Only the size typed is judged: a band read wider than the page keeps its height editable.
            m_refusal = outsidePage(*b, copy.width != b->width ? copy.width : 0, copy.height != b->height ? copy.height : 0);
            ok = m_refusal.isEmpty();
        }
        if (ok)
            *b = copy;
    }
    // Redraws only on success. On failure the model is unchanged and the caller refreshes the
    // table.
    if (ok) {
        rebuildScene();
        fillProperties();
    }
    return ok;
}

// ---------------------------------------------------------------- queries

QString ReportDesigner::addQuery(const QStringList &sql)
{
    // The first registered type whose objects are queries.
    std::unique_ptr<ReportComponent> c;
    // Each type's factory is called to create an instance, which is checked and discarded unless
    // it is a ReportQuery. The loop stops at the first query.
    for (const ObjectType &t : objectTypes()) {
        if (!t.create)
            continue;
        c = t.create();
        if (dynamic_cast<ReportQuery *>(c.get()))
            break;
        c.reset();
    }
    if (!c)
        return {};
    // The query gets a unique name starting with "Consulta".
    c->setName(m_report.uniqueName(QStringLiteral("Consulta")));
    // The loop above keeps only a component that is a ReportQuery, so the static_cast matches it.
    auto *q = static_cast<ReportQuery *>(m_report.addComponent(std::move(c)));
    if (!sql.isEmpty())
        q->SetSQL(sql);
    fillTree();
    return q->name();
}

// Throws ReportError when no query has this name. Parameters are matched after SetSQL has run. A
// name the query then does not know throws, leaving the new SQL and any parameters already copied
// in place.
void ReportDesigner::editQuery(const QString &name, const QStringList &sql, const QList<QueryParam> &params)
{
    auto *q = dynamic_cast<ReportQuery *>(m_report.findComponent(name));
    if (!q)
        throw ReportError(QStringLiteral("No existe la consulta %1.").arg(name));
    q->SetSQL(sql);
    for (const QueryParam &p : params) {
        QueryParam *mine = q->findParam(p.name);
        if (!mine)
            throw ReportError(QStringLiteral("La consulta %1 no tiene el parámetro %2.").arg(name, p.name));
        mine->type = p.type;
        mine->expression = p.expression;
        mine->value = p.value;
    }
    fillTree();
}

// Removes any component with this name, not only queries; the action checks that it is a query
// first.
void ReportDesigner::removeQuery(const QString &name)
{
    if (ReportComponent *c = m_report.findComponent(name)) {
        m_report.removeComponent(c);
        fillTree();
    }
}

// The changes in this dialog reach the query only on Aceptar, through editQuery. Cancelling leaves
// the query untouched.
void ReportDesigner::queryDialog(const QString &name)
{
    auto *q = dynamic_cast<ReportQuery *>(m_report.findComponent(name));
    if (!q)
        return;
    QDialog dlg(this);
    dlg.setObjectName(QStringLiteral("DlgConsulta"));
    dlg.setWindowTitle(QStringLiteral("Consulta ") + name);
    auto *sql = new QPlainTextEdit(&dlg);
    sql->setObjectName(QStringLiteral("EdtSQL"));
    sql->setPlainText(q->GetSQL().join(QLatin1Char('\n')));
    auto *table = new QTableWidget(0, 3, &dlg);
    table->setObjectName(QStringLiteral("TablaParametros"));
    table->setHorizontalHeaderLabels({QStringLiteral("Parámetro"), QStringLiteral("Tipo"), QStringLiteral("Expresión")});
    table->horizontalHeader()->setStretchLastSection(true);
    // Rebuilds the table: the name column is read-only, and the type is a combo box whose item
    // data is the FieldType as an int.
    auto fillParams = [table](const QList<QueryParam> &params) {
        table->setRowCount(0);
        for (const QueryParam &p : params) {
            const int r = table->rowCount();
            table->insertRow(r);
            auto *n = new QTableWidgetItem(p.name);
            n->setFlags(n->flags() & ~Qt::ItemIsEditable);
            table->setItem(r, 0, n);
            auto *types = new QComboBox(table);
            for (FieldType t : kParamTypes)
                types->addItem(fieldTypeName(t), int(t));
            types->setCurrentIndex(qMax(0, types->findData(int(p.type))));
            table->setCellWidget(r, 1, types);
            table->setItem(r, 2, new QTableWidgetItem(p.expression));
        }
    };
    fillParams(q->params());
    // The parameter list follows the marks of the text as it is typed.
    connect(sql, &QPlainTextEdit::textChanged, &dlg, [sql, fillParams, table] {
        QList<QueryParam> params;
        for (const QString &p : ParamList::namesInSql(sql->toPlainText())) {
            QueryParam qp;
            qp.name = p;
            for (int r = 0; r < table->rowCount(); ++r)
                if (table->item(r, 0)->text().compare(p, Qt::CaseInsensitive) == 0) {
                    // fillParams puts a QComboBox in column 1 of every row, which is what this
                    // cast reads.
                    qp.type = FieldType(static_cast<QComboBox *>(table->cellWidget(r, 1))->currentData().toInt());
                    qp.expression = table->item(r, 2) ? table->item(r, 2)->text() : QString();
                }
            params << qp;
        }
        fillParams(params);
    });
    auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    box->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Aceptar"));
    box->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancelar"));
    connect(box, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    auto *layout = new QVBoxLayout(&dlg);
    // The connection line is shown only when the query reports one.
    const QString connection = q->connectionText();
    if (!connection.isEmpty()) {
        auto *db = new QLabel(QStringLiteral("Conexión: ") + connection, &dlg);
        db->setObjectName(QStringLiteral("LblConexion"));
        layout->addWidget(db);
    }
    layout->addWidget(sql, 2);
    layout->addWidget(table, 1);
    layout->addWidget(box);
    if (dialogs().execModal(&dlg) != QDialog::Accepted)
        return;
    QList<QueryParam> params;
    for (int r = 0; r < table->rowCount(); ++r) {
        QueryParam p;
        p.name = table->item(r, 0)->text();
        p.type = FieldType(static_cast<QComboBox *>(table->cellWidget(r, 1))->currentData().toInt());
        p.expression = table->item(r, 2) ? table->item(r, 2)->text() : QString();
        params << p;
    }
    // Trailing blank lines are dropped before the SQL is stored.
    QStringList lines = sql->toPlainText().split(QLatin1Char('\n'));
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    editQuery(name, lines, params);
}

// ---------------------------------------------------------------- page and preview

void ReportDesigner::pageSetup()
{
    // With no pages a default page is created. Only the first page is edited.
    if (m_report.pages.isEmpty())
        m_report.pages << Page{};
    Page &page = m_report.pages.first();
    QDialog dlg(this);
    dlg.setObjectName(QStringLiteral("DlgPagina"));
    dlg.setWindowTitle(QStringLiteral("Configurar página"));
    struct Paper {
        const char *name;
        double w, h;
    };
    // Paper sizes in mm, as portrait width by height. The last entry, with zero size, stands for a
    // custom size.
    static const Paper papers[] = {{"Carta", 215.9, 279.4}, {"Oficio", 215.9, 330.2}, {"Legal", 215.9, 355.6}, {"A4", 210, 297}, {"Personalizado", 0, 0}};
    auto *paper = new QComboBox(&dlg);
    paper->setObjectName(QStringLiteral("CmbPapel"));
    for (const Paper &p : papers)
        paper->addItem(QString::fromLatin1(p.name));
    auto spin = [&dlg](const char *name, double v, double min, double max) {
        auto *s = new QDoubleSpinBox(&dlg);
        s->setObjectName(QString::fromLatin1(name));
        s->setDecimals(1);
        s->setRange(min, max);
        s->setSuffix(QStringLiteral(" mm"));
        s->setValue(v);
        return s;
    };
    auto *width = spin("SpnAncho", page.paperWidth, 10, 5000);
    auto *height = spin("SpnAlto", page.paperHeight, 10, 5000);
    auto *orientation = new QComboBox(&dlg);
    orientation->setObjectName(QStringLiteral("CmbOrientacion"));
    orientation->addItems({QStringLiteral("Vertical"), QStringLiteral("Horizontal")});
    orientation->setCurrentIndex(page.orientation == Orientation::Landscape ? 1 : 0);
    auto *ml = spin("SpnMargenIzquierdo", page.leftMargin, 0, 500);
    auto *mt = spin("SpnMargenSuperior", page.topMargin, 0, 500);
    auto *mr = spin("SpnMargenDerecho", page.rightMargin, 0, 500);
    auto *mb = spin("SpnMargenInferior", page.bottomMargin, 0, 500);
    // The preset is chosen when both sides match within 0.05 mm; otherwise it is the custom entry.
    int current = int(std::size(papers)) - 1;
    for (int i = 0; i + 1 < int(std::size(papers)); ++i)
        if (qAbs(papers[i].w - page.paperWidth) < 0.05 && qAbs(papers[i].h - page.paperHeight) < 0.05)
            current = i;
    paper->setCurrentIndex(current);
    // Choosing a preset fills both spin boxes. Choosing the custom entry leaves them as they are.
    connect(paper, &QComboBox::currentIndexChanged, &dlg, [=](int i) {
        if (i >= 0 && papers[i].w > 0) {
            width->setValue(papers[i].w);
            height->setValue(papers[i].h);
        }
    });
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Papel"), paper);
    form->addRow(QStringLiteral("Ancho"), width);
    form->addRow(QStringLiteral("Alto"), height);
    form->addRow(QStringLiteral("Orientación"), orientation);
    form->addRow(QStringLiteral("Margen izquierdo"), ml);
    form->addRow(QStringLiteral("Margen superior"), mt);
    form->addRow(QStringLiteral("Margen derecho"), mr);
    form->addRow(QStringLiteral("Margen inferior"), mb);
    auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    box->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Aceptar"));
    box->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancelar"));
    connect(box, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    auto *layout = new QVBoxLayout(&dlg);
    layout->addLayout(form);
    layout->addWidget(box);
    if (dialogs().execModal(&dlg) != QDialog::Accepted)
        return;
    Page next = page;
    // The paper is stored as short side by long side, and the orientation is kept separately:
    // 279.4 by 215.9 typed is stored as 215.9 by 279.4.
    next.paperWidth = qMin(width->value(), height->value());
    next.paperHeight = qMax(width->value(), height->value());
    next.orientation = orientation->currentIndex() == 1 ? Orientation::Landscape : Orientation::Portrait;
    next.leftMargin = ml->value();
    next.topMargin = mt->value();
    next.rightMargin = mr->value();
    next.bottomMargin = mb->value();
    // The margins must leave room in both directions. A ReportError thrown here reaches the
    // action's error box, and the page stays as it was.
    if (next.leftMargin + next.rightMargin >= next.layoutWidth() || next.topMargin + next.bottomMargin >= next.layoutHeight())
        throw ReportError(QStringLiteral("Los márgenes no dejan espacio en la página."));
    page = next;
    rebuildScene();
}

void ReportDesigner::preview()
{
    // Runs the report as it stands now, including edits that have not been accepted.
    showReport(m_report, this);
}

// ---------------------------------------------------------------- views

void ReportDesigner::rebuildScene()
{
    // clear() deletes every item, including the ObjectItems, which is why item and drop handlers
    // defer their calls into the model. Only the first page is drawn.
    m_scene->clear();
    m_scene->bands.clear();
    if (m_report.pages.isEmpty())
        return;
    const Page &page = m_report.pages.first();
    const double pw = page.layoutWidth() * kUnitsPerMm;
    double y = page.topMargin * kUnitsPerMm;
    const double x = page.leftMargin * kUnitsPerMm;
    // The sheet height is the top margin, plus the caption gap and height of each band, plus the
    // bottom margin, and is never less than the page's layout height. With a 10 mm top margin and
    // bands of 40 and 60 units, the bands end at 10 mm + 128 units.
    double height = y;
    for (const Band &b : page.bands)
        height += kBandGap + b.height;
    height = qMax(height + page.bottomMargin * kUnitsPerMm, page.layoutHeight() * kUnitsPerMm);
    auto *sheet = m_scene->addRect(0, 0, pw, height, QPen(Qt::black, 0), Qt::white);
    sheet->setZValue(-2);
    // The dotted printable-area frame uses the sheet height, so it grows with the bands.
    m_scene->addRect(x, page.topMargin * kUnitsPerMm, page.printableWidth(), height - (page.topMargin + page.bottomMargin) * kUnitsPerMm,
                     QPen(QColor(0xc0, 0xc0, 0xff), 0, Qt::DotLine))
        ->setZValue(-1);
    for (const Band &b : page.bands) {
        auto *caption = m_scene->addSimpleText(b.name);
        caption->setPos(x, y);
        // A caption is blue only when its band is selected with no object selected.
        caption->setBrush(b.name == m_band && m_selected.isEmpty() ? Qt::blue : Qt::darkGray);
        // The kBandGap leaves room above the band's area for its caption.
        y += kBandGap;
        // A band is drawn at least as wide as the printable width, and that rect is also what
        // drops and clicks test against.
        const QRectF area(x, y, qMax(b.width, page.printableWidth()), b.height);
        auto *band = m_scene->addRect(area, QPen(QColor(0xa0, 0xa0, 0xa0), 0, Qt::DashLine), QColor(0xf4, 0xf4, 0xf4));
        // Z order: sheet -2, printable frame -1, band -0.5, and objects at the default 0 above
        // them all.
        band->setZValue(-0.5);
        m_scene->bands.append({b.name, area});
        for (const ReportObject &o : b.objects) {
            auto *item = new ObjectItem(this, o, QPointF(x, y));
            m_scene->addItem(item);
            // The selection highlight is restored by name after each rebuild.
            if (o.name.compare(m_selected, Qt::CaseInsensitive) == 0)
                item->setSelected(true);
        }
        y += b.height;
    }
}

void ReportDesigner::fillTree()
{
    m_tree->clear();
    auto *data = new QTreeWidgetItem(m_tree, {QStringLiteral("Datos")});
    QStringList names = m_report.dataSetNames;
    // The datasets are the report's listed names, plus any data-source component not already
    // listed (ignoring case).
    for (const auto &c : m_report.components())
        if (c->dataSource() && !names.contains(c->name(), Qt::CaseInsensitive))
            names << c->name();
    for (const QString &ds : names) {
        auto *dsItem = new QTreeWidgetItem(data, {ds});
        dsItem->setData(0, RoleKind, KindDataSet);
        dsItem->setData(0, RoleDataSet, ds);
        QStringList fields;
        // Queries list their fields through GetFieldList; other names are looked up as report
        // datasets. A failure leaves the dataset with a warning child instead of fields.
        try {
            if (auto *q = dynamic_cast<ReportQuery *>(m_report.findComponent(ds)))
                q->GetFieldList(fields);
            else if (ReportDataSource *s = m_report.findDataSet(ds))
                fields = s->fieldNames();
        } catch (const Exception &e) {
            // A query whose statement fails says so where the user looks for its fields.
            fields.clear();
            dsItem->setIcon(0, style()->standardIcon(QStyle::SP_MessageBoxWarning));
            dsItem->setToolTip(0, e.message());
            auto *error = new QTreeWidgetItem(dsItem, {e.message()});
            error->setIcon(0, style()->standardIcon(QStyle::SP_MessageBoxWarning));
            error->setToolTip(0, e.message());
        }
        for (const QString &f : fields) {
            auto *fi = new QTreeWidgetItem(dsItem, {f});
            fi->setData(0, RoleKind, KindField);
            fi->setData(0, RoleDataSet, ds);
            fi->setData(0, RoleField, f);
        }
    }
    auto *vars = new QTreeWidgetItem(m_tree, {QStringLiteral("Variables")});
    QHash<QString, QTreeWidgetItem *> categories;
    for (const Variable &v : m_report.variables) {
        // Categories are keyed by their raw text, but the caption shows the trimmed text.
        QTreeWidgetItem *&cat = categories[v.category];
        if (!cat)
            cat = new QTreeWidgetItem(vars, {v.category.trimmed()});
        auto *vi = new QTreeWidgetItem(cat, {v.name});
        vi->setData(0, RoleKind, KindVariable);
        vi->setData(0, RoleField, v.name);
    }
    // PAGE#, DATE and TIME are always listed under "Sistema", in the same node as any user
    // variables of that category.
    for (const char *sys : {"PAGE#", "DATE", "TIME"}) {
        QTreeWidgetItem *&cat = categories[QStringLiteral("Sistema")];
        if (!cat)
            cat = new QTreeWidgetItem(vars, {QStringLiteral("Sistema")});
        auto *vi = new QTreeWidgetItem(cat, {QString::fromLatin1(sys)});
        vi->setData(0, RoleKind, KindVariable);
        vi->setData(0, RoleField, QString::fromLatin1(sys));
    }
    auto *funcs = new QTreeWidgetItem(m_tree, {QStringLiteral("Funciones")});
    QHash<QString, QTreeWidgetItem *> fcats;
    for (const ReportFunction &f : m_report.functions()) {
        QTreeWidgetItem *&cat = fcats[f.category];
        if (!cat)
            cat = new QTreeWidgetItem(funcs, {f.category});
        auto *fi = new QTreeWidgetItem(cat, {f.signature});
        fi->setToolTip(0, f.description);
        fi->setData(0, RoleKind, KindFunction);
        fi->setData(0, RoleField, f.name);
    }
    // Opens the three roots and their first level of children.
    m_tree->expandToDepth(1);
}

void ReportDesigner::treeActivated(QTreeWidgetItem *item)
{
    // A field inserts its dataset expression, a variable [NAME] and a function [name()]. Any other
    // item does nothing. Errors are shown here because a double-click does not go through an
    // action's handler.
    if (!item)
        return;
    try {
        switch (item->data(0, RoleKind).toInt()) {
        case KindField:
            insertFieldMemo(item->data(0, RoleDataSet).toString(), item->data(0, RoleField).toString());
            break;
        case KindVariable:
            insertMemo(QStringLiteral("[%1]").arg(item->data(0, RoleField).toString()));
            break;
        case KindFunction:
            insertMemo(QStringLiteral("[%1()]").arg(item->data(0, RoleField).toString()));
            break;
        default:
            break;
        }
    } catch (const Exception &e) {
        MessageBox(e.message(), applicationTitle(), MB_OK | MB_ICONERROR);
    }
}

void ReportDesigner::fillProperties()
{
    // Stops propertyEdited from reacting to the cellChanged signals this fill causes.
    m_filling = true;
    m_props->setRowCount(0);
    QList<QPair<QString, QString>> rows;
    if (const ReportObject *o = selectedObject()) {
        rows = {{QStringLiteral("name"), o->name},
                {QStringLiteral("left"), shownNumber(o->left)},
                {QStringLiteral("top"), shownNumber(o->top)},
                {QStringLiteral("width"), shownNumber(o->width)},
                {QStringLiteral("height"), shownNumber(o->height)},
                {QStringLiteral("dataSet"), o->dataSet},
                {QStringLiteral("dataField"), o->dataField}};
        if (o->kind == ObjectKind::Memo) {
            rows << QPair<QString, QString>{QStringLiteral("text"), o->text} << QPair<QString, QString>{QStringLiteral("fontFamily"), o->fontFamily}
                 << QPair<QString, QString>{QStringLiteral("fontSize"), shownNumber(o->fontSize)}
                 << QPair<QString, QString>{QStringLiteral("bold"), boolText(o->bold)} << QPair<QString, QString>{QStringLiteral("italic"), boolText(o->italic)}
                 << QPair<QString, QString>{QStringLiteral("underline"), boolText(o->underline)}
                 << QPair<QString, QString>{QStringLiteral("textColor"), colorName(o->textColor)}
                 << QPair<QString, QString>{QStringLiteral("fillColor"), colorName(o->fillColor)}
                 << QPair<QString, QString>{QStringLiteral("hAlign"), shownName(kHAlign, o->hAlign)}
                 << QPair<QString, QString>{QStringLiteral("vAlign"), shownName(kVAlign, o->vAlign)}
                 << QPair<QString, QString>{QStringLiteral("wordWrap"), boolText(o->wordWrap)}
                 << QPair<QString, QString>{QStringLiteral("displayFormat"), o->displayFormat}
                 << QPair<QString, QString>{QStringLiteral("stretch"), shownName(kStretchNames, o->stretch)}
                 << QPair<QString, QString>{QStringLiteral("shift"), boolText(o->shiftWhenOverlapped)};
        } else {
            rows << QPair<QString, QString>{QStringLiteral("center"), boolText(o->center)}
                 << QPair<QString, QString>{QStringLiteral("keepAspect"), boolText(o->keepAspect)}
                 << QPair<QString, QString>{QStringLiteral("transparent"), boolText(o->transparent)};
        }
    } else if (const Band *b = selectedBand()) {
        rows = {{QStringLiteral("name"), b->name}, {QStringLiteral("height"), shownNumber(b->height)}, {QStringLiteral("width"), shownNumber(b->width)},
                {QStringLiteral("dataSet"), b->dataSet}, {QStringLiteral("stretch"), boolText(b->stretch)}};
    }
    for (const auto &r : rows) {
        const int i = m_props->rowCount();
        m_props->insertRow(i);
        auto *n = new QTableWidgetItem(propertyCaption(r.first));
        // The property key is stored on the caption cell, so an edit finds the property whatever
        // its caption says.
        n->setData(Qt::UserRole, r.first);
        n->setFlags(n->flags() & ~Qt::ItemIsEditable);
        m_props->setItem(i, 0, n);
        auto *v = new QTableWidgetItem(r.second);
        QRgb colour = 0;
        // Colour rows get a swatch unless the colour is fully transparent.
        if (r.first.endsWith(QLatin1String("Color")) && parseColorText(r.second, colour) && qAlpha(colour))
            v->setData(Qt::DecorationRole, QColor::fromRgba(colour));
        // A band's "stretch" is a yes or no.
        if (selectedObject())
            v->setData(RoleChoices, choicesOf(r.first));
        // The name of a band is fixed: bands are found by it.
        if (r.first == QLatin1String("name") && !selectedObject())
            v->setFlags(v->flags() & ~Qt::ItemIsEditable);
        m_props->setItem(i, 1, v);
    }
    m_filling = false;
}

void ReportDesigner::propertyEdited(int row, int column)
{
    // Only value-column edits made by the user are handled.
    if (m_filling || column != 1)
        return;
    const QString name = m_props->item(row, 0)->data(Qt::UserRole).toString();
    const QString value = m_props->item(row, 1)->text();
    // Refresh after the table's own edit has finished.
    QTimer::singleShot(0, this, [this, name, value] {
        if (!setObjectProperty(name, value)) {
            fillProperties();
            // On refusal the table goes back to the model's values. The message gives the
            // page-edge reason, or a general one with the typed value cut to 60 characters.
            ShowMessage(m_refusal.isEmpty() ? QStringLiteral("Valor no válido para %1: %2").arg(propertyCaption(name), value.left(60)) : m_refusal);
        }
    });
}

bool designReport(Report &report, QWidget *parent)
{
    // The report is saved as XML before any edit.
    const QByteArray before = writeReport(report);
    int result = QDialog::Rejected;
    {
        // The designer lives in its own scope so that its destructor turns designing off before
        // the report is restored.
        ReportDesigner designer(report, parent);
        result = dialogs().execModal(&designer);
    }
    if (result == QDialog::Accepted)
        return true;
    // Any outcome other than acceptance restores the saved copy and returns false.
    readReport(report, before);
    return false;
}

} // namespace brisel::report
