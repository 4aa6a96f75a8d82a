#pragma once
// A live, editable dataset over a direct connection: open runs the SELECT of `sql()` with its
// parameters bound; a post writes INSERT or UPDATE (matched on the key fields) straight to the
// database, a delete writes DELETE; execSQL runs a statement that returns no rows. With cached
// updates on, posts and deletes are kept in a change log until applyUpdates writes them.
// Values reach SQL only as bound parameters; table and column names only after checking them against
// the dataset's fields, quoted by the driver.
#include "platform/data/DataSet.h"
#include "platform/data/Params.h"
#include "platform/data/SqlConnection.h"
#include "platform/data/StringList.h"

#include <QPointer>
#include <QSqlDatabase>

namespace brisel {

class ChangeLog;

/// How a live dataset writes its changes.
struct SqlUpdateOptions {
    bool readOnly = false;     ///< no changes at all
    bool requestLive = true;   ///< false: the result is not editable
    QString updateTableName;   ///< table written; empty: the first table after FROM
    QString keyFields;         ///< "A;B"; empty: the table's primary key, else the fields marked inKey
};

class SqlDataSet : public DataSet {
    Q_OBJECT
    Q_PROPERTY(brisel::SqlConnection *Connection READ connection WRITE setConnection)
    Q_PROPERTY(QString ConnectionName READ connectionName WRITE setConnectionName)
    Q_PROPERTY(bool CachedUpdates READ cachedUpdates WRITE setCachedUpdates)
public:
    explicit SqlDataSet(QObject *parent = nullptr);
    ~SqlDataSet() override;

    /// The connection component (not owned; watched). A change closes the dataset.
    SqlConnection *connection() const { return m_connection; }
    void setConnection(SqlConnection *connection);
    /// A Qt connection by name, used when no connection component is set.
    QString connectionName() const { return m_connectionName; }
    void setConnectionName(const QString &name);
    /// The connection's database (connecting it when needed), else QSqlDatabase::database(name).
    QSqlDatabase database() const;

    /// The statement, line by line. A change closes the dataset and re-reads the parameters
    /// (values of parameters that stay are kept).
    StringList *sql() const { return m_sql; }
    ParamList &params() { return m_params; }
    const ParamList &params() const { return m_params; }
    Param &paramByName(const QString &name) { return m_params.paramByName(name); }

    SqlUpdateOptions &updateOptions() { return m_updateOptions; }
    const SqlUpdateOptions &updateOptions() const { return m_updateOptions; }
    bool canModify() const override;

    /// Runs the statement as one that returns no rows. Throws DatabaseError with the engine's text.
    void execSQL();
    /// Rows touched by the last execSQL, post or delete.
    qint64 rowsAffected() const { return m_rowsAffected; }

    // ---- cached updates
    bool cachedUpdates() const { return m_cachedUpdates; }
    /// Only while closed or with no pending changes.
    void setCachedUpdates(bool on);
    qint64 changeCount() const;
    /// Writes the pending changes in order. Without an open transaction of the connection it runs in
    /// one of its own: when more rows fail than `maxErrors` (>= 0) it is rolled back and every change
    /// stays pending; otherwise it is committed and the written changes leave the log. Inside the
    /// caller's transaction every change stays pending until commitUpdates (the caller may still roll
    /// back). Returns the number of failed rows.
    int applyUpdates(int maxErrors = -1);
    void cancelUpdates();
    /// Forgets the pending changes, keeping the records as they are.
    void commitUpdates();

protected:
    void internalOpen() override;
    void internalClose() override;
    void internalPost(bool inserting, int row) override;
    void internalDelete() override;
    QVariant originalValue(const Field &field) const override;
    void checkRefresh() const override;
    /// The text a statement runs with (default: the SQL text).
    virtual QString statementText() const;

private:
    void onSqlChanged();
    QString updateTable() const;
    QStringList keyFieldNames() const;
    void writeInsert(QVariantList &values);
    void writeUpdate(const QVariantList &original, const QVariantList &values);
    void writeDelete(const QVariantList &original);
    QStringList tableColumns() const;
    QString quoted(const QString &identifier) const;
    void whereKey(const QVariantList &original, QString *sql, QVariantList *binds) const;
    qint64 run(const QString &sql, const QVariantList &binds, QVariant *lastId = nullptr);
    void restoreUnsentInserts();

    QPointer<SqlConnection> m_connection;
    QString m_connectionName;
    StringList *m_sql;
    ParamList m_params;
    SqlUpdateOptions m_updateOptions;
    qint64 m_rowsAffected = 0;
    bool m_cachedUpdates = false;
    std::unique_ptr<ChangeLog> m_log;
    /// Cached inserts written but not yet committed: their values before the write, by record id.
    QHash<quint32, QVariantList> m_insertedBefore;
};

} // namespace brisel
