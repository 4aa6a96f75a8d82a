/*
 * Adapts an unowned, watched dataset to the report engine's row interface. open() runs the custom
 * opener when one is set; otherwise it opens the dataset only if it is not already active. Every
 * read treats a closed, vanished or empty dataset as having no rows and no values.
 */
#include "platform/report/ReportDataSet.h"

#include "platform/data/Field.h"

namespace brisel::report {

void DataSetSource::open()
{
    // An opener takes over completely: the dataset's own open and the check for a vanished dataset
    // are both skipped.
    if (m_opener) {
        m_opener();
        return;
    }
    // Without an opener, a dataset that has gone away is an error here, while every other method
    // just reads it as empty.
    if (!m_dataSet)
        throw ReportError(QStringLiteral("el conjunto de datos ya no existe"));
    if (!m_dataSet->active())
        m_dataSet->open();
}

bool DataSetSource::isOpen() const { return m_dataSet && m_dataSet->active(); }

void DataSetSource::first()
{
    if (isOpen())
        m_dataSet->first();
}

void DataSetSource::next()
{
    if (isOpen())
        m_dataSet->next();
}

bool DataSetSource::eof() const { return !isOpen() || m_dataSet->eof() || m_dataSet->isEmpty(); }

bool DataSetSource::hasField(const QString &name) const { return m_dataSet && m_dataSet->findField(name); }

QVariant DataSetSource::value(const QString &field) const
{
    if (!isOpen() || m_dataSet->isEmpty())
        return {};
    const Field *f = m_dataSet->findField(field);
    return f ? f->value() : QVariant();
}

QStringList DataSetSource::fieldNames() const { return m_dataSet ? m_dataSet->fieldNames() : QStringList(); }

} // namespace brisel::report
