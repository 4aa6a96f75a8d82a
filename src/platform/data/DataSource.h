#pragma once
// A data source: what controls and grids bind to instead of the dataset. It forwards the dataset's
// notices as signals while it is enabled, and starts an edit for controls when AutoEdit is on.
#include "platform/data/DataSet.h"

#include <QObject>
#include <QPointer>

namespace brisel {

class DataSource : public QObject {
    Q_OBJECT
    Q_PROPERTY(brisel::DataSet *DataSet READ dataSet WRITE setDataSet)
    Q_PROPERTY(bool AutoEdit READ autoEdit WRITE setAutoEdit)
    Q_PROPERTY(bool Enabled READ enabled WRITE setEnabled)
public:
    explicit DataSource(QObject *parent = nullptr);
    ~DataSource() override;

    DataSet *dataSet() const { return m_dataSet; }
    void setDataSet(DataSet *dataSet);
    bool autoEdit() const { return m_autoEdit; }
    void setAutoEdit(bool on) { m_autoEdit = on; }
    bool enabled() const { return m_enabled; }
    /// Turning it off or on sends stateChanged (and dataChanged on) as the platform does.
    void setEnabled(bool on);
    /// The dataset's state; Inactive when none or disabled.
    DataSetState state() const;
    /// Puts the dataset in edit when AutoEdit is on and it is browsing. Returns whether the dataset
    /// is in edit or insert afterwards.
    bool edit();

signals:
    void stateChanged();
    /// `field` null: the record or the records changed as a whole (scroll, post, open...).
    void dataChanged(brisel::Field *field);
    /// Sent before the dataset posts: bound controls write their pending edits.
    void updateData();
    /// The dataset's fields were made or freed.
    void layoutChanged();
    /// Another dataset was bound (or none).
    void dataSetChanged();

private:
    QPointer<DataSet> m_dataSet;
    bool m_autoEdit = true;
    bool m_enabled = true;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace brisel
