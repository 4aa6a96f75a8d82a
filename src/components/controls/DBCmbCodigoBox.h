#pragma once
// A data-aware combo box that shows a text and stores a code: the bound field holds the code, the
// list shows Items; Codigos[i] is the code of Items[i]. Otherwise it behaves as a data-aware combo:
// choosing or typing first puts the dataset into edit mode, Escape restores the field's value, and
// leaving the control writes the choice into the field.
#include "platform/data/DataSource.h"

#include <QComboBox>
#include <QPointer>
#include <QStringList>
#include <QStyledItemDelegate>

namespace brisel {
class Field;
}
class TPaintControl;

class TDBCmbCodigoBox : public QComboBox {
    Q_OBJECT
    Q_PROPERTY(TComboBoxStyle Style READ Style WRITE setStyle)
    Q_PROPERTY(QString DataField READ DataField WRITE setDataField)
    Q_PROPERTY(brisel::DataSource *DataSource READ DataSource WRITE setDataSource)
    Q_PROPERTY(QStringList Items READ Items WRITE setItems)
    Q_PROPERTY(QStringList Codigos READ Codigos WRITE setCodigos)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE setReadOnly)
    Q_PROPERTY(QString Text READ Text WRITE setText)
public:
    enum TComboBoxStyle { csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable };
    Q_ENUM(TComboBoxStyle)

    explicit TDBCmbCodigoBox(QWidget *parent = nullptr);
    ~TDBCmbCodigoBox() override;
    Q_DISABLE_COPY(TDBCmbCodigoBox)

    TComboBoxStyle Style() const { return m_style; }
    /// csDropDown and csSimple have an edit part. Choosing csSimple while the data source is fixed
    /// raises brisel::DatabaseError "Valor no asignado".
    virtual void setStyle(TComboBoxStyle style);
    using QComboBox::setStyle;
    QString DataField() const { return m_dataField; }
    void setDataField(const QString &name);
    brisel::DataSource *DataSource() const { return m_dataSource; }
    void setDataSource(brisel::DataSource *source);
    QStringList Items() const;
    /// Replaces the items and shows the field again.
    void setItems(const QStringList &items);
    const QStringList &Codigos() const { return m_codigos; }
    /// Copies the codes and shows the field again.
    void setCodigos(const QStringList &codigos);
    bool ReadOnly() const { return m_readOnly; }
    void setReadOnly(bool on);
    QString Text() const { return currentText(); }
    /// Selects the item showing `text` (the edit part takes any text).
    void setText(const QString &text);
    /// The bound field; nullptr without a data source, a dataset or a field of that name.
    brisel::Field *Field() const;

    /// The data source cannot be replaced (the control is repeated inside a grid of controls).
    bool DataSourceFixed() const { return m_dataSourceFixed; }
    void setDataSourceFixed(bool on) { m_dataSourceFixed = on; }

    /// The text shown for `code`: Items[i] for the first i with Codigos[i] == code; empty when none.
    QString textForCode(const QString &code) const;
    /// Writes a pending choice into the field: Codigos[selected index], or an empty text when no
    /// item is selected. Throws what the field throws, and brisel::ListIndexError when the selected
    /// item has no code; the choice stays pending then.
    void updateRecord();
    /// True when the user changed the choice since the field was last shown or written.
    bool modified() const { return m_modified; }
    /// Shows the field's value again, dropping a pending choice (what Escape does).
    void reset();
    /// The item delegate that paints a code as its text, for grids that show this field.
    TPaintControl *paintControl();

    void showPopup() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void dataChange();
    void editingChange();
    void bind();
    void watchEditPart();
    /// Puts the dataset into edit mode when the control may edit it; true when it is editing.
    bool editDataSet();
    bool canEdit() const;
    int selectedIndex() const;
    void userChanged();

    QPointer<brisel::DataSource> m_dataSource;
    QString m_dataField;
    QStringList m_codigos;
    TComboBoxStyle m_style = csDropDown;
    bool m_readOnly = false;
    bool m_modified = false;
    bool m_showing = false;
    bool m_dataSourceFixed = false;
    QList<QMetaObject::Connection> m_connections;
    TPaintControl *m_paintControl = nullptr;
};

/// Paints a code as the text its combo box shows for it (an empty cell for a code without text).
/// Owned by its combo box.
class TPaintControl : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TPaintControl(TDBCmbCodigoBox *owner);
    QString displayText(const QVariant &value, const QLocale &locale) const override;

private:
    QPointer<TDBCmbCodigoBox> m_owner;
};
