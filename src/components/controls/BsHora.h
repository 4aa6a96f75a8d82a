#pragma once
// The clock button: bound to a time field like the date button, but the host screen handles its
// click itself.
#include "platform/data/DataSource.h"

#include <QPointer>
#include <QString>
#include <QToolButton>

namespace brisel {
class Field;
}

class TBsHora : public QToolButton {
    Q_OBJECT
    Q_PROPERTY(QString DatField READ DatField WRITE setDatField)
    Q_PROPERTY(brisel::DataSource *DataSource READ DataSource WRITE setDataSource)
public:
    explicit TBsHora(QWidget *owner = nullptr);
    ~TBsHora() override;
    Q_DISABLE_COPY(TBsHora)

    QString DatField() const { return m_datField; }
    void setDatField(const QString &name) { m_datField = name; }
    /// Watched, not owned: a freed data source leaves the button unbound.
    brisel::DataSource *DataSource() const { return m_dataSource; }
    void setDataSource(brisel::DataSource *source) { m_dataSource = source; }
    /// The bound field; null without a data source, a dataset or a field of that name.
    brisel::Field *Field() const;

private:
    QString m_datField;
    QPointer<brisel::DataSource> m_dataSource;
};
