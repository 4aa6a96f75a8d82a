#include "components/data/SClientDataSet.h"

#include "platform/data/ReconcileErrorDialog.h"

using namespace brisel;

SClientDataSet::SClientDataSet(QObject *owner) : ClientDataSet(owner), m_sql(new StringList(this))
{
    onReconcileError().set(
        [this](DataSet &ds, ReconcileError &e, UpdateKind kind, ReconcileAction &action) {
            OrlanReconcileError(ds, e, kind, action);
        },
        this);
    connect(m_sql, &StringList::changed, this, &SClientDataSet::QueryChanged);
}

SClientDataSet::~SClientDataSet() = default;

void SClientDataSet::QueryChanged()
{
    setCommandText(m_sql->text());
}

void SClientDataSet::setCommandText(const QString &text)
{
    ClientDataSet::setCommandText(text);
    close();
    // the list's change notice calls back with equal texts, which ends the exchange
    if (m_sql->text() != commandText())
        m_sql->setText(commandText());
}

void SClientDataSet::SetSQLQuery(const QStringList &lines)
{
    QString text;
    for (const QString &l : lines)
        text += l + StringList::lineBreak();
    if (text == m_sql->text())
        return;
    close();
    m_sql->beginUpdate();
    m_sql->setLines(lines);
    if (commandText() != m_sql->text())
        setCommandText(m_sql->text());
    m_sql->endUpdate();
}

void SClientDataSet::Loaded()
{
    m_loading = false;
    if (!commandText().isEmpty() && commandText() != m_sql->text())
        m_sql->setText(commandText());
}

void SClientDataSet::post()
{
    ClientDataSet::post();
    ExecuteApplyUpdates();
}

void SClientDataSet::internalDelete()
{
    ClientDataSet::internalDelete();
    ExecuteApplyUpdates();
}

void SClientDataSet::ExecuteApplyUpdates()
{
    if (!m_autoApply)
        return;
    if (changeCount() <= 0)
        return;
    try {
        applyUpdates(-1);
    } catch (const Exception &e) {
        throw Exception(objectName() + QStringLiteral(": ") + e.message());
    }
}

void SClientDataSet::OrlanReconcileError(DataSet &, ReconcileError &e, UpdateKind updateKind, ReconcileAction &action)
{
    action = ReconcileErrorDialog::handleReconcileError(e, updateKind);
    if (action != ReconcileAction::Cancel)
        edit();
}

void SClientDataSet::BriselReconcileError(DataSet &, ReconcileError &e, UpdateKind, ReconcileAction &)
{
    throw DatabaseError(e.message());
}
