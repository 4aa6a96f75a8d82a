#pragma once
// A table model over a data source's dataset, for grids: one row per record, one column per visible
// field with its display label as header; DisplayRole gives the display text, EditRole the edit
// text. setData moves to the row, starts an edit (only when the data source's AutoEdit is on, or
// when the dataset is already editing that row), sets the field's text and posts.
// Failures of setData (a refused value, a server error on post) are reported through the
// lastError() text and the error() signal. A refused value cancels an edit that setData began; a
// refused save keeps the record in edit with what was typed, as the suite's grid does.
#include "platform/data/DataSource.h"

#include <QAbstractTableModel>
#include <QPointer>

namespace brisel {

class DataSetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DataSetModel(QObject *parent = nullptr);
    explicit DataSetModel(DataSource *source, QObject *parent = nullptr);
    ~DataSetModel() override;

    DataSource *dataSource() const { return m_source; }
    void setDataSource(DataSource *source);
    /// The field shown in a column; nullptr when out of range.
    Field *fieldAt(int column) const;
    /// The column of a field; -1 when it is not shown.
    int columnOf(const Field *field) const;
    QString lastError() const { return m_lastError; }
    /// What the user is told when a typed `text` cannot be read as `field`'s value: the typing, in the
    /// user's words (the field's own conversion texts are the platform's).
    static QString unreadableText(const QString &text, const Field &field);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

signals:
    void error(const QString &message);

private:
    void rebuildColumns();
    void onDataChanged(brisel::Field *field);
    void onStateChanged();
    void onLayoutChanged();
    int insertRow() const; ///< model row of a record being inserted; -1 when none
    int recordRow(int modelRow) const;

    QPointer<DataSource> m_source;
    QList<Field *> m_columns;
    int m_rows = 0;
    QString m_lastError;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace brisel
