#pragma once
// The designer of a report: the page drawn to scale with its bands, objects selected, moved and sized
// with the mouse or the arrow keys on a 1 mm grid, memos, field memos from the data tree and pictures
// inserted and deleted, a property table for the object or the band, page setup, query objects with
// their SQL and parameters, and a preview. It works on the report itself; designReport() keeps a copy
// of the definition and puts it back unless the user accepts. Every command is a QAction with an
// object name, so tests and the keyboard reach the same code.
#include "platform/report/ReportModel.h"

#include <QDialog>
#include <QSizeF>
#include <QString>

#include <optional>

class QAction;
class QGraphicsScene;
class QGraphicsView;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace brisel::report {

class ReportDesignerScene;

class ReportDesigner : public QDialog {
    Q_OBJECT
public:
    /// `report` is not owned and must outlive the dialog.
    explicit ReportDesigner(Report &report, QWidget *parent = nullptr);
    ~ReportDesigner() override;

    Report &report() { return m_report; }

    /// The selected object, or nullptr (pointers are valid until the next structural change).
    ReportObject *selectedObject();
    /// The band holding the selection, or the band chosen last.
    Band *selectedBand();
    /// Selects an object by name (case-insensitive); false when there is none.
    bool selectObject(const QString &name);
    /// Chooses the band that inserted objects go to.
    bool selectBand(const QString &name);

    /// Moves / resizes the selection by whole grid steps (1 mm).
    void moveSelection(int dx, int dy);
    void resizeSelection(int dw, int dh);

    /// Inserts a memo showing a field of a dataset into the chosen band (the master data band when
    /// none was chosen); returns its name.
    QString insertFieldMemo(const QString &dataSet, const QString &field);
    /// Inserts a memo with `text` (which may hold [expressions]); returns its name.
    QString insertMemo(const QString &text);
    /// Inserts a picture bound to a blob field; returns its name.
    QString insertPicture(const QString &dataSet, const QString &field);

    /// Sets a property of the selected object or, without one, of the chosen band, by the name the
    /// property table shows; false when the name or the value is not accepted.
    bool setObjectProperty(const QString &name, const QString &value);

    /// Where the view puts an object after a mouse move or resize (report units, band-relative; a
    /// negative size keeps the size).
    void sceneMoved(const QString &objectName, double left, double top, double width, double height);
    /// The view's click on an object.
    bool selectFromScene(const QString &objectName);

    /// Adds a query object; returns its name (empty when no query type is registered).
    QString addQuery(const QStringList &sql);
    /// Sets the SQL and the parameters of a query (name, type, expression). Throws ReportError.
    void editQuery(const QString &name, const QStringList &sql, const QList<QueryParam> &params);
    void removeQuery(const QString &name);

    QGraphicsScene *scene() const;
    QTreeWidget *dataTree() const { return m_tree; }
    QTableWidget *propertyTable() const { return m_props; }

    /// Grid step in report units.
    static double gridStep() { return kUnitsPerMm; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    friend class ReportDesignerScene;
    void buildActions();
    void rebuildScene();
    void fillTree();
    void fillProperties();
    void propertyEdited(int row, int column);
    void treeActivated(QTreeWidgetItem *item);
    void pageSetup();
    void queryDialog(const QString &name);
    void preview();
    void toggleStyle(const QString &property);
    QString insertObject(ReportObject object);
    void placeInFreeSpace(Band &band, ReportObject &object) const;
    Band *bandOf(const QString &objectName, int *index = nullptr);
    const Page *pageOf(const Band &band) const;
    /// Why `object` (in `band`), or `band` with the given size, would leave its page; empty when it
    /// stays on it.
    /// The printable width and height of the page `band` is on, in report units; none when it is on none.
    std::optional<QSizeF> printableArea(const Band &band) const;
    QString outsidePage(const Band &band, const ReportObject &object) const;
    QString outsidePage(const Band &band, double bandWidth, double bandHeight) const;

    Report &m_report;
    QString m_selected;     ///< object name
    QString m_band;         ///< band name
    ReportDesignerScene *m_scene = nullptr;
    QGraphicsView *m_view = nullptr;
    QTreeWidget *m_tree = nullptr;
    QTableWidget *m_props = nullptr;
    bool m_filling = false;
    QString m_refusal; ///< why setObjectProperty refused, when it says more than "not valid"
};

/// Shows the designer modally (through the dialog service) on `report`. True when the user accepted;
/// otherwise the report's design is put back as it was.
bool designReport(Report &report, QWidget *parent = nullptr);

} // namespace brisel::report
