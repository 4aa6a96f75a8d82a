// Apply: a delta in one transaction, each row matched on its key plus the original values it relies on,
// so that a change made meanwhile by someone else becomes a reconcile error and never a lost edit; the
// error comes with the record as it stands now, for the reconcile dialog and a correction.
#include "lib/Consecutivos.h"
#include "lib/EmbeddedServer_p.h"
#include "platform/appserver/ApplyErrors.h"
#include "platform/appserver/WireCodec.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Names.h"

#include <cstdio>

namespace brisel::server {

namespace {

// Answers kept per session for applies sent again: a retry comes right after the apply it repeats.
constexpr qint64 kRememberedApplies = 16;
constexpr qsizetype kMaxApplyIdentity = 40;

bool isZeroOrNull(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return true;
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok && d == 0;
}

// The catalogue's word on NULL: a key or NOT NULL column is matched by plain equality, which its index
// serves; the NULL-matching form only where NULL can be stored.
bool canHoldNull(const ColumnInfo &c) { return !c.notNull && c.keyPosition == 0; }

class RowError : public std::exception {
public:
    RowError(int code, QString message, QVariantMap current = {}) : code(code), message(std::move(message)), current(std::move(current)) {}
    int code;
    QString message;
    QVariantMap current; ///< the record as the server holds it now, by packet field name, when known
};

// The record a refused change meant, as the table holds it now, found on its key alone (a table
// without one cannot name "the" record): its columns by the packet's field names. Empty when the
// record is gone (`gone` then says so) or cannot be read; the conflict stands on its own then.
QVariantMap currentRecord(ClientConnection &client, const Dialect &dialect, Engine engine, const TableInfo &table, const Delta &delta,
                          int index, const QList<const ColumnInfo *> &columns, bool &gone)
{
    gone = false;
    const RowChange &change = delta.changes.at(index);
    const QStringList keys = table.keyColumns();
    const int n = int(columns.size());
    if (keys.isEmpty() || change.original.size() != n || delta.fields.size() != n)
        return {};
    QStringList conds;
    QVariantList binds;
    for (const QString &k : keys) {
        int at = -1;
        for (int i = 0; i < n && at < 0; ++i) {
            if (columns.at(i) && columns.at(i)->name == k)
                at = i;
        }
        if (at < 0)
            return {};
        conds.append(dialect.equalsCondition(columns.at(at)->name, columns.at(at)->type, canHoldNull(*columns.at(at))));
        binds.append(toStored(change.original.at(at), columns.at(at)->type, engine));
    }
    QStringList names; // each column once, however often the packet shows it
    for (int i = 0; i < n; ++i) {
        if (columns.at(i) && !names.contains(columns.at(i)->name))
            names.append(columns.at(i)->name);
    }
    QVariantMap current;
    try {
        std::unique_ptr<ClientRows> rows = client.run(QStringLiteral("SELECT %1 FROM %2 WHERE %3")
                                                          .arg(names.join(QStringLiteral(", ")), table.name, conds.join(QStringLiteral(" AND "))),
                                                      binds, RunAs::ForClient);
        if (!rows->next()) {
            gone = true;
            return {};
        }
        for (int i = 0; i < n; ++i) {
            if (columns.at(i))
                current.insert(delta.fields.at(i).name, rows->typedValue(int(names.indexOf(columns.at(i)->name)), columns.at(i)->type));
        }
    } catch (const Exception &) {
        return {};
    }
    return current;
}

} // namespace

void EmbeddedServer::Private::applyChange(const TableInfo &table, const std::optional<CounterDef> &counterDef, const Delta &delta, int index,
                                          const QList<const ColumnInfo *> &columns, ApplyResult &result, bool &locked)
{
    const RowChange &change = delta.changes.at(index);
    const int n = int(delta.fields.size());
    const bool needsOriginal = change.kind != UpdateKind::Insert;
    const bool needsCurrent = change.kind != UpdateKind::Delete;
    if ((needsOriginal && change.original.size() != n) || (needsCurrent && change.current.size() != n))
        throw RowError(ApplyKeyMissing, QStringLiteral("El cambio del registro no corresponde a los campos del paquete."));

    const auto isChanged = [&](int i) {
        if (change.changed.size() == n)
            return change.changed.testBit(i);
        if (change.kind == UpdateKind::Insert)
            return change.current.at(i).isValid();
        return change.current.at(i) != change.original.at(i);
    };
    // A text longer than its column is refused on both engines alike, with its length told (the
    // engines' own refusals of a client's statement do not tell it); as on PostgreSQL, blanks past the
    // length do not count.
    const auto checkLength = [&](const ColumnInfo *c, const QVariant &v) {
        if (!c || c->size <= 0 || v.metaType().id() != QMetaType::QString)
            return;
        if (c->type != FieldType::String && c->type != FieldType::FixedChar && c->type != FieldType::WideString && c->type != FieldType::FixedWideChar)
            return;
        const QString text = v.toString();
        if (text.size() <= c->size)
            return;
        qsizetype end = text.size();
        while (end > 0 && text.at(end - 1) == u' ')
            --end;
        const qsizetype characters = QStringView(text).left(end).toUcs4().size();
        if (characters > c->size)
            throw RowError(ApplyEngineError, textTooLongMessage(c->name, characters, c->size));
    };
    const auto run = [&](const QString &sql, const QVariantList &values) {
        try {
            return client->run(sql, values, RunAs::ForClient);
        } catch (const Exception &e) {
            throw RowError(ApplyEngineError, e.message());
        }
    };

    // The row to touch: its key (or, without one, every plain column) as it was fetched, plus the
    // original values this change relies on: the fields a modify sets, every plain field a delete
    // removes. A row changed meanwhile matches nothing.
    const auto whereClause = [&](QStringList &conds, QVariantList &values) {
        const QStringList keys = table.keyColumns();
        QList<int> used;
        if (!keys.isEmpty()) {
            for (const QString &k : keys) {
                int at = -1;
                for (int i = 0; i < n; ++i) {
                    if (columns.at(i) && columns.at(i)->name == k) {
                        at = i;
                        break;
                    }
                }
                if (at < 0)
                    throw RowError(ApplyKeyMissing, QStringLiteral("No es posible identificar el registro en %1: falta el campo llave %2.").arg(table.name, k));
                used.append(at);
            }
        }
        for (int i = 0; i < n; ++i) {
            const ColumnInfo *c = columns.at(i);
            if (!c || used.contains(i))
                continue;
            const bool relied = change.kind == UpdateKind::Delete ? !isBlobType(c->type) : isChanged(i);
            if (relied || (keys.isEmpty() && !isBlobType(c->type)))
                used.append(i);
        }
        for (int i : used) {
            conds.append(dialect->equalsCondition(columns.at(i)->name, columns.at(i)->type, canHoldNull(*columns.at(i))));
            values.append(toStored(change.original.at(i), columns.at(i)->type, engine));
        }
    };

    QString sql;
    QVariantList values;
    if (change.kind == UpdateKind::Insert) {
        QStringList names, marks;
        QVariantMap assigned;
        bool counterSent = false;
        for (int i = 0; i < n; ++i) {
            const ColumnInfo *c = columns.at(i);
            if (!c || !(isChanged(i) || change.current.at(i).isValid()))
                continue;
            QVariant v = change.current.at(i);
            if (counterDef && c->name.compare(counterDef->column, Qt::CaseInsensitive) == 0) {
                counterSent = true;
                if (counterDef->always || isZeroOrNull(v))
                    continue;
            }
            checkLength(c, v);
            names.append(c->name);
            marks.append(QStringLiteral("?"));
            values.append(toStored(v, c->type, engine));
        }
        if (counterDef) {
            const ColumnInfo *counter = table.column(counterDef->column);
            const bool given = counterSent && names.contains(counter ? counter->name : QString());
            if (counter && !given) {
                if (!dialect->shareRowExclusiveLock.isEmpty() && !locked) {
                    run(dialect->shareRowExclusiveLock.arg(table.name), {});
                    locked = true;
                }
                // The scope values of the new row, then the highest number the series holds among
                // the rows that share them, in this table and in the tables that borrow its numbers.
                QList<QPair<QString, QVariant>> scope;
                for (const QString &s : counterDef->scope) {
                    const ColumnInfo *sc = table.column(s);
                    if (!sc)
                        continue;
                    int at = -1;
                    for (int i = 0; i < n; ++i) {
                        if (columns.at(i) == sc)
                            at = i;
                    }
                    scope.append({sc->name, at >= 0 ? toStored(change.current.at(at), sc->type, engine) : QVariant()});
                }
                const auto highest = [&](const TableInfo &in) -> qint64 {
                    const ColumnInfo *col = in.column(counter->name);
                    if (!col)
                        return 0;
                    QStringList conds;
                    QVariantList binds;
                    for (const auto &[name, value] : scope) {
                        const ColumnInfo *sc = in.column(name);
                        if (!sc)
                            return 0; // not the same series
                        if (counterDef->scopeFolded && !value.isNull()) {
                            conds.append(QStringLiteral("UPPER(RTRIM(%1)) = UPPER(RTRIM(CAST(? AS VARCHAR(255))))").arg(sc->name));
                            binds.append(value.toString());
                        } else if (counterDef->scopeFolded) {
                            conds.append(sc->name + QStringLiteral(" IS NULL"));
                        } else {
                            // plain equality where the value is not NULL, which the key's index serves
                            conds.append(dialect->equalsCondition(sc->name, sc->type, canHoldNull(*sc) || value.isNull()));
                            binds.append(value);
                        }
                    }
                    std::unique_ptr<ClientRows> m = run(QStringLiteral("SELECT COALESCE(MAX(%1), 0) FROM %2%3")
                                                            .arg(col->name, in.name, conds.isEmpty() ? QString() : QStringLiteral(" WHERE ") + conds.join(QStringLiteral(" AND "))),
                                                        binds);
                    return m->next() ? m->value(0).toLongLong() : 0;
                };
                qint64 top = highest(table);
                for (const QString &other : counterDef->alsoIn) {
                    const TableInfo &in = tableInfo(other);
                    if (in.exists())
                        top = std::max(top, highest(in));
                }
                const qint64 next = top + 1;
                names.append(counter->name);
                marks.append(QStringLiteral("?"));
                values.append(next);
                assigned.insert(counter->name, fromStored(next, counter->type));
            }
        }
        if (names.isEmpty())
            throw RowError(ApplyEngineError, QStringLiteral("El registro nuevo no tiene valores para %1.").arg(table.name));
        sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table.name, names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
        run(sql, values);
        if (!assigned.isEmpty())
            result.assigned.append({index, assigned});
        return;
    }

    QStringList conds;
    QVariantList whereValues;
    if (change.kind == UpdateKind::Modify) {
        QStringList sets;
        for (int i = 0; i < n; ++i) {
            if (!columns.at(i) || !isChanged(i))
                continue;
            checkLength(columns.at(i), change.current.at(i));
            sets.append(columns.at(i)->name + QStringLiteral(" = ?"));
            values.append(toStored(change.current.at(i), columns.at(i)->type, engine));
        }
        if (sets.isEmpty())
            return;
        whereClause(conds, whereValues);
        sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3").arg(table.name, sets.join(QStringLiteral(", ")), conds.join(QStringLiteral(" AND ")));
    } else {
        whereClause(conds, whereValues);
        sql = QStringLiteral("DELETE FROM %1 WHERE %2").arg(table.name, conds.join(QStringLiteral(" AND ")));
    }
    values += whereValues;
    const qint64 touched = run(sql, values)->rowsAffected();
    if (touched == 0) {
        // The clerk decides with the other user's values in view, and a correction can start from them;
        // a record no longer there is told apart, so that the client can drop its copy.
        bool gone = false;
        QVariantMap current = currentRecord(*client, *dialect, engine, table, delta, index, columns, gone);
        if (gone)
            throw RowError(ApplyErrorRecordGone, QStringLiteral("El registro fue eliminado por otro usuario."));
        throw RowError(ApplyRecordChanged, QStringLiteral("El registro fue modificado o eliminado por otro usuario."), std::move(current));
    }
    if (touched > 1)
        throw RowError(ApplyKeyMissing, QStringLiteral("El cambio afectaría %1 registros de %2; no se aplicó.").arg(touched).arg(table.name));
}

ApplyResult EmbeddedServer::apply(const QString &providerName, const QString &commandText, const Delta &delta, int maxErrors)
{
    d->beginCall(*this);
    // A named apply this session committed already: its client never heard the answer and sends it
    // again. It gets the same answer, and nothing is written twice.
    const bool named = !delta.identity.isEmpty();
    if (named) {
        if (delta.identity.size() > kMaxApplyIdentity)
            throw Exception(QStringLiteral("La identidad del cambio enviado no es válida."));
        QSqlQuery kept = d->runInternal(QStringLiteral("SELECT RES_APLI FROM GN_APLSE WHERE ID_SESI = ? AND ID_APLI = ?"), {d->session->id, delta.identity});
        if (kept.next())
            return wire::decodeApplyResult(QCborValue::fromCbor(kept.value(0).toByteArray()));
    }
    // The table a provider writes and each field of a packet to its column of that table, when it is one.
    struct Target {
        TableInfo table;
        std::optional<CounterDef> counterDef;
        QList<const ColumnInfo *> columns;
    };
    const auto resolve = [&](const QString &providerName, const QString &commandText, const QList<FieldMeta> &fields) {
        const ProviderDef &p = d->provider(providerName);
        QString target = p.table;
        if (target.isEmpty())
            target = d->admit(commandText).target; // the same checks as a fetch of that text
        if (target.isEmpty())
            throw DatabaseError(QStringLiteral("No es posible determinar la tabla a actualizar del proveedor %1.").arg(p.name));
        d->refuseInternal(target);
        Target t;
        t.table = d->tableInfo(target);
        if (!t.table.exists())
            throw DatabaseError(QStringLiteral("La tabla %1 no existe.").arg(target));
        t.counterDef = findCounter(target);
        for (const FieldMeta &f : fields) {
            QString name;
            if (!f.origin.isEmpty()) {
                const qsizetype dot = f.origin.lastIndexOf(QLatin1Char('.'));
                if (dot >= 0 && namesMatch(QStringView(f.origin).left(dot), t.table.name))
                    name = f.origin.mid(dot + 1);
            } else if (!f.readOnly) {
                name = f.name;
            }
            t.columns.append(name.isEmpty() ? nullptr : t.table.column(name));
        }
        return t;
    };
    const Target own = resolve(providerName, commandText, delta.fields);
    const TableInfo &table = own.table;
    // The rows carried with a change, as deltas of their own tables, by the change they go with (in
    // the order they were given).
    QList<Target> carriedTargets;
    QList<Delta> carriedDeltas;
    QList<QList<int>> carriedOf(delta.changes.size());
    for (const CarriedRows &c : delta.carried) {
        if (c.changeIndex < 0 || c.changeIndex >= delta.changes.size())
            throw Exception(QStringLiteral("Las filas que acompañan un cambio no corresponden a ninguno de sus registros."));
        carriedTargets.append(resolve(c.provider, c.commandText, c.fields));
        carriedDeltas.append(deltaOf(c));
        carriedOf[c.changeIndex].append(int(carriedDeltas.size()) - 1);
    }

    ApplyResult result;
    Transaction tx(*d->client, true);
    bool locked = false; // each table's counter lock is taken once per apply
    QList<bool> carriedLocked(carriedDeltas.size(), false);
    // A failure that is not the row's own (the disk, the connection, the time, a wait for another's
    // lock) would meet every row after it: the whole apply is rolled back, whatever maxErrors allows,
    // and the message says nothing was saved.
    const auto wholeApplyFails = [&](const QString &message) {
        tx.rollback();
        const bool toldNothingSaved = message.contains(QStringLiteral("no se guardó nada"));
        throw DatabaseError(toldNothingSaved ? message : message + QStringLiteral(" No se guardó ningún cambio."));
    };
    for (int i = 0; i < delta.changes.size(); ++i) {
        try {
            d->client->savepoint();
        } catch (const Exception &e) {
            wholeApplyFails(e.message());
        }
        try {
            d->applyChange(table, own.counterDef, delta, i, own.columns, result, locked);
            // what goes with this change is written in its step: both are kept, or neither
            for (const int k : std::as_const(carriedOf[i])) {
                ApplyResult carriedResult;
                for (int j = 0; j < carriedDeltas[k].changes.size(); ++j)
                    d->applyChange(carriedTargets[k].table, carriedTargets[k].counterDef, carriedDeltas[k], j, carriedTargets[k].columns,
                                   carriedResult, carriedLocked[k]);
            }
            d->client->releaseSavepoint();
        } catch (const RowError &e) {
            if (failsWholeCall(e.message))
                wholeApplyFails(e.message);
            try {
                d->client->rollbackToSavepoint();
            } catch (const Exception &) {
                // The engine ended the transaction itself (SQLite does on some failures: the savepoint
                // went with it): nothing of the apply remains to keep.
                std::fprintf(stderr, "brisel-appserver: la base de datos anuló la transacción de un cambio (%s)\n", qPrintable(e.message));
                wholeApplyFails(QStringLiteral("La base de datos anuló la transacción al guardar el registro %1: %2").arg(i + 1).arg(e.message));
            }
            result.errors.append(ApplyError{i, e.message, e.code});
            // a refused change's per-change values are the record as the server holds it now
            if (!e.current.isEmpty())
                result.assigned.append({i, e.current});
            if (maxErrors >= 0 && result.errors.size() > maxErrors) {
                tx.rollback();
                result.assigned.clear();
                result.rolledBack = true;
                return result;
            }
        }
    }
    if (named) {
        // In the apply's own transaction: the answer is kept exactly when the change is.
        d->client->run(QStringLiteral("INSERT INTO GN_APLSE (ID_SESI, ID_APLI, ORD_APLI, RES_APLI) VALUES (?, ?, ?, ?)"),
                       {d->session->id, delta.identity, ++d->appliesRemembered, wire::encodeApplyResult(result).toCbor()}, RunAs::Server);
        d->sessionNumbered = true; // the session's end lets its kept answers go
    }
    tx.commit();
    if (named && d->appliesRemembered % kRememberedApplies == 0) {
        try {
            d->internalTransaction([&] {
                d->runInternal(QStringLiteral("DELETE FROM GN_APLSE WHERE ID_SESI = ? AND ORD_APLI <= ?"),
                               {d->session->id, d->appliesRemembered - kRememberedApplies});
            });
        } catch (const Exception &) {
            // answers kept a while longer; the session's end lets them go
        }
    }
    return result;
}

} // namespace brisel::server
