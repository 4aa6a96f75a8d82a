#pragma once
// The data grid of the master forms: a table view over a data source that paints odd and even
// records in two colours and the current row in a third, edits in place, and can turn columns into
// links. A link column's title looks like a hyperlink under the mouse; a right click on it starts
// another program of the suite, or opens a web page, with the current record's value as a filter.
#include <functional>
#include "platform/core/ColorText.h"
#include "platform/data/DataSource.h"

#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QTableView>
#include <QVariant>

namespace brisel {
class DataSetModel;
class Field;
}
class TBriselDBgridModel;
class TBriselDBgridDelegate;

class TBriselDBgrid : public QTableView {
    Q_OBJECT
    Q_PROPERTY(brisel::DataSource *DataSource READ DataSource WRITE setDataSource)
    Q_PROPERTY(int ColorFilaA READ ColorFilaA WRITE setColorFilaA)
    Q_PROPERTY(int ColorFilaB READ ColorFilaB WRITE setColorFilaB)
    Q_PROPERTY(int ColorFoco READ ColorFoco WRITE setColorFoco)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE setReadOnly)
    Q_PROPERTY(bool AllowAppend READ AllowAppend WRITE setAllowAppend)
    Q_PROPERTY(QString LinkMarker READ LinkMarker WRITE setLinkMarker)
public:
    /// Row A white, row B clInfoBk, focus clHighlight; editing on, appending on; no links.
    explicit TBriselDBgrid(QWidget *parent = nullptr);
    ~TBriselDBgrid() override;
    Q_DISABLE_COPY(TBriselDBgrid)

    brisel::DataSource *DataSource() const { return m_source; }
    void setDataSource(brisel::DataSource *source);
    /// The table model over the data source (the view shows it through a thin colouring layer).
    brisel::DataSetModel *dataSetModel() const { return m_model; }
    /// The field shown in a column; nullptr when none.
    brisel::Field *fieldAt(int column) const;
    /// Sizes each column for its field's display width (or its label when longer), between 4 and 40
    /// characters. Done by itself whenever other fields come to be shown; call it after changing
    /// display widths or labels of fields already shown.
    void sizeColumnsToFields();

    // ---- colours
    brisel::ColorCode ColorFilaA() const { return m_colorA; }
    void setColorFilaA(brisel::ColorCode c);
    brisel::ColorCode ColorFilaB() const { return m_colorB; }
    void setColorFilaB(brisel::ColorCode c);
    brisel::ColorCode ColorFoco() const { return m_colorF; }
    void setColorFoco(brisel::ColorCode c);
    /// 'A', 'B' or 'F' set row A, row B or the focus colour to `pColor` (a colour code, its text
    /// form, or a QColor); 'G' resets: with `pBoDefault` both rows clInfoBk (focus kept), without it
    /// row A white, row B clInfoBk and focus clHighlight. Other letters change nothing. Repaints in
    /// every case. A `pColor` that is no colour throws brisel::ConvertError.
    void EstablecerColores(bool pBoDefault, QChar pChItem, const QVariant &pColor = {});
    /// A column's own colour, by field name (clWindow unless set). The colours $E9E9E9,
    /// clInactiveCaption, clScrollBar and clGray are kept on every row, the current one included.
    brisel::ColorCode columnColor(const QString &fieldName) const;
    void setColumnColor(const QString &fieldName, brisel::ColorCode color);

    /// How a cell is painted.
    struct CellColors {
        brisel::ColorCode background;
        brisel::ColorCode text;
        bool operator==(const CellColors &) const = default;
    };
    /// The colours of a cell of record number `recNo` (1-based), on the current row or not, in a
    /// column whose own colour is `columnColor`.
    CellColors cellColors(int recNo, bool currentRow, brisel::ColorCode columnColor) const;
    /// The colours of a cell of the view.
    CellColors cellColors(const QModelIndex &index) const;
    /// The view row of the current record (the record being inserted included); -1 when none.
    int currentRow() const;
    /// The record number a view row shows (the current one for the row being inserted).
    int recordNumberOfRow(int row) const;

    /// Reads [GRILLA] of an ini file (textos.ini) and applies, in this order, ColorFoco, ColorFilaA
    /// and ColorFilaB. Nothing changes when the file or the section is missing; a key that is missing
    /// or holds no colour leaves that colour as it is. Returns whether the section was there.
    bool readColorsFromIni(const QString &path);
    /// Writes the three colours into [GRILLA] in their text form. Throws brisel::IOError.
    void writeColorsToIni(const QString &path) const;

    // ---- editing
    bool ReadOnly() const { return m_readOnly; }
    void setReadOnly(bool on);
    /// Whether the grid adds records itself: Down on the last row, Tab on its last cell, the Insert key.
    bool AllowAppend() const { return m_allowAppend; }
    void setAllowAppend(bool on) { m_allowAppend = on; }

    // ---- links
    /// Installs link columns when the last index of `Campos` equals the upper bound of `Paths`
    /// (same length); otherwise nothing. Calls add to the links already there. A target holding
    /// "HTTP" is a web address whose parameters follow "K="; any other is a program command.
    void CrearVinculos(const QStringList &Campos, const QVariantList &Paths);
    bool Vincular() const { return m_vincular; }
    QStringList linkFields() const { return m_campos; }
    QStringList linkTargets() const { return m_paths; }
    /// Index of a field among the links (case-insensitive); -1 when it is none.
    int linkIndexOf(const QString &fieldName) const;
    /// The text left in the parameters library before a web link opens (product and version).
    /// Set from BRISEL_LINK_MARKER when that is set; an empty value restores the default.
    QString LinkMarker() const { return m_linkMarker; }
    void setLinkMarker(const QString &marker);

    /// The filter the link of `field` passes on for the current record: empty when the value is
    /// empty; "AND UPPER(F) = UPPER ('v')" for text (v quoted as an SQL literal), "AND F=v" for
    /// numbers (v in SQL notation) and "AND F='v'" for dates and times (v in the short date format).
    static QString linkFilter(const brisel::Field &field);
    /// Follows the link of a view column, as a right click on its title does. Program: started with
    /// its own arguments and the filter as one more argument. Web page: the parameters after "K="
    /// get the company and the filter (see the source), the parameters library gets the marker, and
    /// the address is opened. Throws brisel::Exception when the page cannot be opened (library
    /// missing, parameters short, too long or malformed: nothing is started then; or the shell
    /// could not open the address).
    void followLink(int column);
    /// The column whose title shows as a link now; -1 when none.
    int hoveredLinkColumn() const { return m_hoverColumn; }
    /// Whether the titles are drawn in the link style (bold) since the mouse went over them.
    bool titlesStyled() const { return m_titlesStyled; }

protected:
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles = {}) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class TBriselDBgridModel;
    friend class TBriselDBgridDelegate;
    brisel::DataSet *dataSet() const;
    bool writeCell(const QModelIndex &index, const QVariant &value);
    /// Makes the record a view row shows current; false when the move was refused (or the row
    /// shows no record now).
    bool moveToRow(int row);
    void syncCurrent();
    void commitEditor();
    void closeOpenEditor();
    /// The first key typed into a cell's editor puts the record in edit, so that the navigator's
    /// Aplicar and Descartar follow the typing (Aplicar then saves the editor's text).
    void editFromTyping();
    bool canAppend() const;
    void appendFromGrid();
    void titleMouseMove(const QPoint &pos);
    bool titleMousePress(QMouseEvent *event);
    void showError(const QString &message);
    void runGuarded(const std::function<void()> &action);
    void repaintAll();

    QPointer<brisel::DataSource> m_source;
    brisel::DataSetModel *m_model;
    TBriselDBgridModel *m_view;
    QList<QMetaObject::Connection> m_connections;
    brisel::ColorCode m_colorA = brisel::clWhite;
    brisel::ColorCode m_colorB = brisel::clInfoBk;
    brisel::ColorCode m_colorF = brisel::clHighlight;
    QHash<QString, brisel::ColorCode> m_columnColors; ///< upper-case field name -> colour
    bool m_readOnly = false;
    bool m_allowAppend = true;
    QStringList m_campos;
    QStringList m_paths;
    bool m_vincular = false;
    QString m_linkMarker;
    int m_hoverColumn = -1;
    bool m_titlesStyled = false;
    bool m_syncing = false;
    bool m_committingEditor = false;
    bool m_editingFromTyping = false;
    QStringList m_columnsShown; ///< field names the widths were set for
};
