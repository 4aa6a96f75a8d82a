#pragma once
// The date button: opens the date picker and writes the chosen date into the bound field, or only
// keeps it in Fecha when no data source is set. The host's clicked handlers run after the pick.
#include "platform/data/DataSource.h"

#include <QPointer>
#include <QString>
#include <QToolButton>

namespace brisel {
class Field;
}

class TBsFecha : public QToolButton {
    Q_OBJECT
    Q_PROPERTY(QString Fecha READ Fecha WRITE setFecha)
    Q_PROPERTY(QString DatField READ DatField WRITE setDatField)
    Q_PROPERTY(brisel::DataSource *DataSource READ DataSource WRITE setDataSource)
public:
    explicit TBsFecha(QWidget *owner = nullptr);
    ~TBsFecha() override;
    Q_DISABLE_COPY(TBsFecha)

    /// The last date chosen (short date format), or "Unknown" after a cancelled pick.
    QString Fecha() const { return m_fecha; }
    void setFecha(const QString &fecha) { m_fecha = fecha; }
    QString DatField() const { return m_datField; }
    void setDatField(const QString &name) { m_datField = name; }
    /// Watched, not owned: a freed data source leaves the button unbound.
    brisel::DataSource *DataSource() const { return m_dataSource; }
    void setDataSource(brisel::DataSource *source) { m_dataSource = source; }
    /// The bound field; null without a data source, a dataset or a field of that name.
    brisel::Field *Field() const;

    /// What a click does before the host's handlers: sets the short date format to "dd/MM/yyyy"
    /// when it is blank, picks a date starting from the field's text (or Fecha; today when empty,
    /// "Unknown" or not a date) and, unless cancelled, writes it into the field when the data
    /// source edits automatically or the dataset is inserting. Throws what the field throws.
    virtual void Click();

private:
    QString m_fecha;
    QString m_datField;
    QPointer<brisel::DataSource> m_dataSource;
};
