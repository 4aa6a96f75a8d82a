#pragma once
// Rows of a dataset for a report: the adapter a form registers under the name its design uses.
// The dataset is not owned and is watched: a dataset that goes away reads as an empty one.
#include "platform/data/DataSet.h"
#include "platform/report/ReportModel.h"

#include <QPointer>
#include <functional>

namespace brisel::report {

class DataSetSource : public ReportDataSource {
public:
    explicit DataSetSource(DataSet *dataSet = nullptr) : m_dataSet(dataSet) {}
    DataSet *dataSet() const { return m_dataSet; }
    void setDataSet(DataSet *dataSet) { m_dataSet = dataSet; }
    /// Replaces the plain open (a query opens through its own component).
    void setOpener(std::function<void()> opener) { m_opener = std::move(opener); }

    void open() override;
    bool isOpen() const override;
    void first() override;
    void next() override;
    bool eof() const override;
    bool hasField(const QString &name) const override;
    QVariant value(const QString &field) const override;
    QStringList fieldNames() const override;

private:
    QPointer<DataSet> m_dataSet;
    std::function<void()> m_opener;
};

} // namespace brisel::report
