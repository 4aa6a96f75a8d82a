/*
 * Writes the chosen fields of a dataset into a new SQLite file. columnDefinition maps each field
 * type to a column type, createTableStatement builds the table from the chosen names, and exportTo
 * creates the table, inserts every record inside one transaction and commits. ExportarDataSet puts
 * the file chooser and the replace question in front of exportTo. Each export opens its own named
 * connection, which the Connection class removes on every exit. Once the walk has started, the
 * dataset's cursor goes back to its first record, after success and after failure.
 */
#include "components/controls/BAccessExport.h"

#include "components/controls/FrmEspera.h"
#include "components/controls/ScExcelExport_p.h"
#include "platform/core/Dialogs.h"
#include "platform/core/Exceptions.h"
#include "platform/core/LongWork.h"
#include "platform/data/DataSet.h"
#include "platform/data/Field.h"
#include "platform/office/ExportScope.h"
#include "platform/office/FileChooser.h"
#include "platform/office/PendingFile.h"

#include <QAtomicInt>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QWidget>

using namespace brisel;
using namespace brisel::exportfields;

namespace {

// Every name is quoted, so a field called INDEX, ORDER or "SELECT" makes a column like any other and
// no name can change the statement.
QString sqlName(const QString &name)
{
    // Doubles any inner quote before wrapping, so a name a"b becomes "a""b".
    return u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

QString tableName(const DataSet &ds)
{
    const QString name = ds.objectName().trimmed();
    // A dataset with an empty or blank name gives a table named Datos.
    return name.isEmpty() ? QStringLiteral("Datos") : name;
}

// The value a column gets from the current record.
QVariant columnValue(const Field &field)
{
    const QVariant v = field.value();
    // A null value binds as NULL, whatever the field's kind.
    if (v.isNull())
        return {};
    switch (valueKind(field)) {
    case ValueKind::Date:
    case ValueKind::DateTime: {
        // Values at or before the base day (30/12/1899) are no dates: they stay empty.
        const QDateTime dt = field.asDateTime();
        const qint64 days = QDate(1899, 12, 30).daysTo(dt.date());
        const int ms = dt.time().msecsSinceStartOfDay();
        // Negative days, or day zero at midnight, stay empty; day zero at 08:00 has ms 28800000
        // and is kept.
        if (days < 0 || (days == 0 && ms == 0))
            return {};
        if (field.dataType() == FieldType::Date)
            return dt.date().toString(Qt::ISODate);
        // Milliseconds are written only when non-zero: 12:30:05.250 keeps .250, while 12:30:05.000
        // prints whole seconds.
        return dt.toString(ms % 1000 ? QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz") : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    case ValueKind::Time: {
        const QTime t = field.asDateTime().time();
        return t.toString(t.msec() ? QStringLiteral("HH:mm:ss.zzz") : QStringLiteral("HH:mm:ss"));
    }
    case ValueKind::Float:
        return v.toDouble();
    case ValueKind::Integer:
        return v.toLongLong();
    case ValueKind::Boolean:
        return v.toBool() ? 1 : 0;
    case ValueKind::Text:
    case ValueKind::Memo:
        return v.toString();
    case ValueKind::Binary:
        return v.toByteArray();
    default:
        return v;
    }
}

// One connection of the export, removed with the scope.
class Connection {
public:
    explicit Connection(const QString &fileName)
    {
        // The static counter gives each connection a distinct name, so two exports never replace
        // each other's registered connection.
        static QAtomicInt counter;
        m_name = QStringLiteral("brisel-desktop-export-%1").arg(counter.fetchAndAddRelaxed(1));
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(fileName);
        // On a failed open, the local handle is dropped before removeDatabase, so no copy of the
        // connection is in use when it is removed; the driver's message becomes the exception.
        if (!db.open()) {
            const QString text = db.lastError().text();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(m_name);
            throw Exception(text);
        }
    }
    ~Connection()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            if (db.isOpen()) {
                // Without committed(), the open transaction is rolled back, which undoes the
                // inserts of a failed export.
                if (!m_committed)
                    db.rollback();
                db.close();
            }
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    Q_DISABLE_COPY(Connection)

    QSqlDatabase database() const { return QSqlDatabase::database(m_name, false); }
    void committed() { m_committed = true; }

private:
    QString m_name;
    bool m_committed = false;
};

[[noreturn]] void fail(const QSqlQuery &q)
{
    throw Exception(q.lastError().text());
}

} // namespace

TBAccessExport::TBAccessExport(QObject *owner) : QObject(owner) {}

TBAccessExport::~TBAccessExport() = default;

DataSet *TBAccessExport::Dataset() const
{
    return FDataSet.data();
}

void TBAccessExport::setDataset(DataSet *dataSet)
{
    if (FDataSet != dataSet)
        FDataSet = dataSet;
}

QString TBAccessExport::filter()
{
    return QStringLiteral("Base de Datos SQLite (*.sqlite)|*.sqlite|Base de Datos SQLite (*.db)|*.db");
}

QString TBAccessExport::defaultExt()
{
    return QStringLiteral("sqlite");
}

QString TBAccessExport::columnDefinition(const Field &field)
{
    // A field that is not a data field gives an empty definition, and callers treat that as no
    // column.
    if (field.fieldKind() != FieldKind::Data)
        return {};
    QString type;
    switch (field.dataType()) {
    case FieldType::String: case FieldType::FixedChar: case FieldType::WideString: case FieldType::FixedWideChar:
        // A text field of size 40 gives VARCHAR (40).
        type = QStringLiteral("VARCHAR (%1)").arg(field.size());
        break;
    case FieldType::Guid:
        type = QStringLiteral("VARCHAR (38)");
        break;
    case FieldType::SmallInt: case FieldType::ShortInt: case FieldType::Byte:
        type = QStringLiteral("SMALLINT");
        break;
    case FieldType::Integer: case FieldType::Word: case FieldType::AutoInc: case FieldType::LongWord:
        type = QStringLiteral("INTEGER");
        break;
    case FieldType::LargeInt:
        type = QStringLiteral("BIGINT");
        break;
    case FieldType::Float: case FieldType::Single: case FieldType::Extended:
        type = QStringLiteral("DOUBLE");
        break;
    case FieldType::Currency:
        type = QStringLiteral("CURRENCY");
        break;
    case FieldType::BCD: case FieldType::FMTBcd:
        type = QStringLiteral("DECIMAL");
        break;
    case FieldType::Boolean:
        type = QStringLiteral("BIT");
        break;
    case FieldType::Date: case FieldType::DateTime: case FieldType::TimeStamp:
        type = QStringLiteral("DATETIME");
        break;
    case FieldType::Time:
        type = QStringLiteral("TIME");
        break;
    // Texts and bytes keep what they are: a numeric-looking text such as "00123" stays text.
    case FieldType::Memo: case FieldType::FmtMemo: case FieldType::WideMemo: case FieldType::OraClob:
        type = QStringLiteral("TEXT");
        break;
    case FieldType::Blob: case FieldType::OraBlob: case FieldType::Graphic: case FieldType::Bytes: case FieldType::VarBytes:
        type = QStringLiteral("BLOB");
        break;
    default:
        // Values of no fixed type are stored as they come.
        return sqlName(field.fieldName());
    }
    return sqlName(field.fieldName()) + u' ' + type;
}

QString TBAccessExport::createTableStatement() const
{
    QStringList definitions;
    if (FDataSet) {
        // Names not found in the dataset, and fields that make no column, are left out.
        for (const QString &name : FCampos)
            if (const Field *f = FDataSet->findField(name)) {
                const QString def = columnDefinition(*f);
                if (!def.isEmpty())
                    definitions << def;
            }
    }
    return QStringLiteral("CREATE TABLE ") + (FDataSet ? sqlName(tableName(*FDataSet)) : QString()) + QStringLiteral(" (")
        + definitions.join(u',').trimmed() + u')';
}

void TBAccessExport::ExportarDataSet()
{
    // A second export while one runs would walk (and move) the same cursor: refused before anything.
    refuseDuringLongWork();
    if (!FDataSet)
        throw Exception(QStringLiteral("Propiedad Dataset no ha sido asignada."));
    if (FCampos.isEmpty())
        throw Exception(QStringLiteral("Los campos a Exportar no han sido asignados."));
    office::SaveFileRequest request;
    request.filter = filter();
    request.defaultExt = defaultExt();
    // An empty answer means the chooser was cancelled, and nothing is written.
    const QString chosen = office::chooseSaveFile(request, qobject_cast<QWidget *>(parent()));
    if (chosen.isEmpty())
        return;
    // The chooser does not ask: the finished file would otherwise be moved onto the user's.
    if (QFileInfo::exists(chosen)
        && MessageBox(QStringLiteral("Ya existe un Archivo con el nombre \"%1\". ¿Desea reemplazar el archivo existente?")
                          .arg(QDir::toNativeSeparators(chosen)),
                      QString(), MB_YESNO | MB_ICONQUESTION)
               != DialogResult::Yes)
        return;
    exportTo(chosen);
}

void TBAccessExport::exportTo(const QString &fileName)
{
    refuseDuringLongWork();
    if (!FDataSet)
        throw Exception(QStringLiteral("Propiedad Dataset no ha sido asignada."));
    if (FCampos.isEmpty())
        throw Exception(QStringLiteral("Los campos a Exportar no han sido asignados."));
    DataSet &ds = *FDataSet;

    // The fields that make columns, in the chosen order.
    QList<Field *> fields;
    QStringList names;
    for (const QString &name : std::as_const(FCampos))
        if (Field *f = ds.findField(name); f && !columnDefinition(*f).isEmpty() && !fields.contains(f)) {
            fields << f;
            names << sqlName(f->fieldName());
        }
    // When no name yields a column, the export is refused with the same message as an empty list.
    if (fields.isEmpty())
        throw Exception(QStringLiteral("Los campos a Exportar no han sido asignados."));

    TFrmEsperaScope wait(parent(), QStringLiteral("Exportando MS Access, espere por favor."));
    // The database is written at file.path(); the file.commit() below is what puts it at the
    // chosen name.
    office::PendingFile file(fileName);
    bool started = false;
    // The cursor is moved back only after the scope was entered and while the dataset is open, so
    // a failure before the walk leaves the record where it was.
    const auto goFirst = [&] {
        if (started && FDataSet && FDataSet->active())
            FDataSet->first();
    };
    try {
        {
            // The scope takes off the scroll and calculated-field handlers for the walk and gives
            // them back when the block ends, also on a throw.
            office::ExportScope scope(ds, office::ExportScope::ScrollHandlers | office::ExportScope::CalcFieldsHandler);
            started = true;
            Connection connection(file.path());
            QSqlDatabase db = connection.database();
            QSqlQuery q(db);
            if (!q.exec(createTableStatement()))
                fail(q);
            // All inserts run in one transaction, committed after the last record.
            if (!db.transaction())
                throw Exception(db.lastError().text());
            QStringList marks;
            // One placeholder per column, bound by position in the order of fields.
            for (int i = 0; i < fields.size(); ++i)
                marks << QStringLiteral("?");
            if (!q.prepare(QStringLiteral("INSERT INTO ") + sqlName(tableName(ds)) + QStringLiteral(" (") + names.join(QStringLiteral(", "))
                           + QStringLiteral(") VALUES (") + marks.join(QStringLiteral(", ")) + u')'))
                fail(q);
            office::EventPump pump;
            for (ds.first(); !ds.eof(); ds.next()) {
                for (int i = 0; i < fields.size(); ++i)
                    q.bindValue(i, columnValue(*fields[i]));
                if (!q.exec())
                    fail(q);
                // Gives the event pump its chance on each record of the walk.
                pump.maybeRun();
            }
            q.finish();
            if (!db.commit())
                throw Exception(db.lastError().text());
            // Marked before the block ends, so the destructor closes without rolling back.
            connection.committed();
        }
        // Reached only after the inner block has closed and removed the connection, so the file is
        // complete when it is committed.
        file.commit();
    } catch (...) {
        // A failure in goFirst is swallowed, so the rethrow carries the export's own error.
        try {
            goFirst();
        } catch (...) {
            // The export's own failure is the one to report.
        }
        throw;
    }
    // On success the cursor also ends on the first record.
    goFirst();
}
