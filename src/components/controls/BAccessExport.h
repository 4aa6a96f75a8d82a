#pragma once
// Export of chosen fields of a dataset to a new desktop database: an SQLite file with one table named
// after the dataset, typed columns in the order of the chosen fields, and every record copied.
// The file is written beside the chosen name and moved onto it only when the export succeeded.
// The dataset's calculated-fields and scroll handlers are taken off and its controls disabled for the
// export, and given back at the end, also after a failure. The dataset is not owned (watched).
#include <QObject>
#include <QPointer>
#include <QStringList>

namespace brisel {
class DataSet;
class Field;
} // namespace brisel

class TBAccessExport : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList Campos READ Campos WRITE setCampos)
    Q_PROPERTY(brisel::DataSet *Dataset READ Dataset WRITE setDataset)
    Q_MOC_INCLUDE("platform/data/DataSet.h")
    Q_DISABLE_COPY(TBAccessExport)

public:
    explicit TBAccessExport(QObject *owner = nullptr);
    ~TBAccessExport() override;

    QStringList Campos() const { return FCampos; }
    /// Copies the names.
    void setCampos(const QStringList &names) { FCampos = names; }
    brisel::DataSet *Dataset() const;
    void setDataset(brisel::DataSet *dataSet);

    /// Asks for the file (and whether to replace it when it exists) and exports. Cancelling the file
    /// chooser or answering no does nothing; refused while a long walk runs (LongWork.h). Throws
    /// brisel::Exception with the database's message when the file cannot be written.
    void ExportarDataSet();
    /// Exports to `fileName` without asking (the chooser's answer).
    void exportTo(const QString &fileName);

    /// The chooser's filter and default extension.
    static QString filter();
    static QString defaultExt();

    /// The column definition of a field ("\"NOM_EMPL\" VARCHAR (40)"; every name quoted); empty when the field makes no
    /// column (calculated and lookup fields).
    static QString columnDefinition(const brisel::Field &field);
    /// The statement that creates the table for the chosen fields of the dataset.
    QString createTableStatement() const;

private:
    QStringList FCampos;
    QPointer<brisel::DataSet> FDataSet;
};
