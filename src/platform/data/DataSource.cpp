/*
 * Forwards a bound dataset's notices as this source's own signals, each one dropped while the
 * source is disabled. setDataSet keeps every connection handle, so rebinding cuts the old
 * forwarding and the destructor cuts the current one. The dataset is held through a QPointer, so
 * it reads null once destroyed.
 */
#include "platform/data/DataSource.h"

namespace brisel {

DataSource::DataSource(QObject *parent) : QObject(parent) {}

DataSource::~DataSource()
{
    for (const auto &c : std::as_const(m_connections))
        disconnect(c);
}

void DataSource::setDataSet(DataSet *dataSet)
{
    if (dataSet == m_dataSet)
        return;
    // Old connections are cut first so the previous dataset no longer reaches this source after
    // rebinding.
    for (const auto &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    m_dataSet = dataSet;
    if (dataSet) {
        m_connections << connect(dataSet, &DataSet::stateChanged, this, [this] {
            if (m_enabled)
                emit stateChanged();
        });
        m_connections << connect(dataSet, &DataSet::dataSetChanged, this, [this] {
            if (m_enabled)
                emit dataChanged(nullptr);
        });
        m_connections << connect(dataSet, &DataSet::dataSetScrolled, this, [this] {
            if (m_enabled)
                emit dataChanged(nullptr);
        });
        m_connections << connect(dataSet, &DataSet::recordChanged, this, [this](Field *f) {
            if (m_enabled)
                emit dataChanged(f);
        });
        m_connections << connect(dataSet, &DataSet::updateRecord, this, [this] {
            if (m_enabled)
                emit updateData();
        });
        m_connections << connect(dataSet, &DataSet::layoutChanged, this, [this] {
            if (m_enabled)
                emit layoutChanged();
        });
        // This one is not gated by the enabled flag: the QPointer already reads null, so state()
        // turns Inactive and bound controls must hear of it.
        m_connections << connect(dataSet, &QObject::destroyed, this, [this] {
            m_connections.clear();
            emit dataSetChanged();
            emit stateChanged();
        });
    }
    // Every bind that changes the dataset, to null as well, ends with these four signals so bound
    // controls rebuild layout, state and data.
    emit dataSetChanged();
    emit layoutChanged();
    emit stateChanged();
    emit dataChanged(nullptr);
}

void DataSource::setEnabled(bool on)
{
    if (on == m_enabled)
        return;
    m_enabled = on;
    emit stateChanged();
    // Notices were dropped while disabled, so turning on also refreshes the data.
    if (on)
        emit dataChanged(nullptr);
}

DataSetState DataSource::state() const
{
    return (m_dataSet && m_enabled) ? m_dataSet->state() : DataSetState::Inactive;
}

bool DataSource::edit()
{
    if (!m_dataSet)
        return false;
    // AutoEdit only starts an edit from Browse. The result is the dataset's inEditMode whether or
    // not this call started the edit.
    if (m_autoEdit && m_dataSet->state() == DataSetState::Browse)
        m_dataSet->edit();
    return m_dataSet->inEditMode();
}

} // namespace brisel
