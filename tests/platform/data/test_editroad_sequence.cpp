// Long random sequences of edits, inserts, deletes, moves, cancels and applies against a server that
// refuses a random share of the changes, checked step by step against a plain reference model of
// what the dataset must show, what it must still send and what the server must hold. Seeded, so a
// failure names the seed and step that reproduce it.
#include "platform/data/ClientDataSet.h"
#include "FakeAppServer.h"

#include <QMap>
#include <gtest/gtest.h>
#include <optional>
#include <random>

using namespace brisel;

namespace {

using Values = QVariantList; // COD_EMPL, NOM_EMPL, SAL_BASI

// A server holding one table in memory. It applies each change on its key and the original values
// (as the real one matches them), refuses a random share, honours the error limit by putting
// everything back, and notes anything that would mean a change was sent twice or wrongly.
class RefusingServer : public AppServer {
public:
    // Keeps a reference to the test's generator, so refusals, step choices and reconcile answers
    // all draw from one stream; a seed reproduces a run only while every draw happens in the same
    // order.
    explicit RefusingServer(std::mt19937 &rng) : m_rng(rng) {}

    // The server's table keyed by COD_EMPL; fetch reads it in ascending key order.
    QMap<int, Values> rows;
    // A change is refused when its uniform draw in [0,1) falls below this, so 0.3 refuses about
    // three changes in ten.
    double refuseShare = 0.3;
    QList<int> lastRefused;  ///< change indexes refused by the last apply
    // Counters read at the end of the run to show that applies, refusals and roll-backs each
    // happened often enough.
    int applies = 0, refused = 0, rolledBack = 0;
    QStringList faults;      ///< what no correct client may cause

    // Rows come out in QMap key order, so right after opening, the client's storage order is keys
    // 1 to 8, the same order the model starts with.
    Packet fetch(const QString &, const QString &, const Params &) override
    {
        Packet p;
        p.fields = {test::meta("COD_EMPL", FieldType::Integer, 0, true, true), test::meta("NOM_EMPL", FieldType::String, 20),
                    test::meta("SAL_BASI", FieldType::Float)};
        for (const Values &v : std::as_const(rows))
            p.rows.append(v);
        return p;
    }

    // Each change gets one draw. A refused change is skipped and recorded. Once the refusals
    // outnumber a non-negative maxErrors, every accepted change of this apply is put back and the
    // result is marked rolled back. With maxErrors 0, the first refusal ends the apply, so
    // lastRefused then holds exactly one index. A negative limit never rolls back.
    ApplyResult apply(const QString &, const QString &, const Delta &delta, int maxErrors) override
    {
        // A snapshot taken before any change, restored whole on a roll-back.
        const QMap<int, Values> before = rows;
        ApplyResult r;
        lastRefused.clear();
        ++applies;
        for (int i = 0; i < delta.changes.size(); ++i) {
            const RowChange &c = delta.changes[i];
            if (std::uniform_real_distribution<double>(0, 1)(m_rng) < refuseShare) {
                r.errors.append(ApplyError{i, QStringLiteral("rechazado"), 1});
                lastRefused.append(i);
                ++refused;
                if (maxErrors >= 0 && r.errors.size() > maxErrors) {
                    ++rolledBack;
                    rows = before;
                    r.rolledBack = true;
                    return r;
                }
                continue;
            }
            switch (c.kind) {
            case UpdateKind::Insert: {
                // An insert is keyed on its current values. If the key is already held, the same
                // insert arrived before.
                const int key = c.current.value(0).toInt();
                if (rows.contains(key))
                    faults << QStringLiteral("insert of %1 sent again").arg(key);
                rows.insert(key, c.current);
                break;
            }
            case UpdateKind::Modify: {
                // A modify is matched on the whole original row, so the client must send the
                // values the server holds, not values from before an earlier accepted apply.
                const int key = c.original.value(0).toInt();
                if (rows.value(key) != c.original)
                    faults << QStringLiteral("modify of %1 with stale original").arg(key);
                rows.insert(key, c.current);
                break;
            }
            case UpdateKind::Delete: {
                // A delete must name a row the server holds with exactly the original values sent.
                const int key = c.original.value(0).toInt();
                if (!rows.contains(key) || rows.value(key) != c.original)
                    faults << QStringLiteral("delete of %1 that the server does not hold").arg(key);
                rows.remove(key);
                break;
            }
            }
        }
        return r;
    }
    qint64 execute(const QString &, const QString &, const Params &) override { return 0; }
    QVariant call(const QString &, QVariantList &) override { return {}; }

private:
    std::mt19937 &m_rng;
};

// What the dataset must show and hold, in plain lists.
struct Model {
    // One entry per key: the kind is the key's net pending change, and original is the values
    // before its first change.
    struct Pending {
        UpdateKind kind;
        Values original;
        Values record;   ///< delete: the record as removed
        int nextKey = 0; ///< delete: key of the record that followed (0: none)
        int row = -1;    ///< delete: its row when removed
        // The order in which the key first got a pending change. The test assumes the delta lists
        // changes in this order, since refused indexes are mapped through ordered().
        qint64 seq = 0;
    };
    QList<Values> records; ///< in storage order
    // It is -1 only when there are no records.
    int current = -1;      ///< index into records
    // Keyed by COD_EMPL, so a record has at most one pending entry, just as the dataset counts one
    // change per record.
    QMap<int, Pending> pending; ///< by key
    // What the server must hold after each apply.
    QMap<int, Values> server;
    qint64 seq = 0;

    // A linear search that returns -1 when the key is absent.
    int indexOf(int key) const
    {
        for (int i = 0; i < records.size(); ++i)
            if (records[i].value(0).toInt() == key)
                return i;
        return -1;
    }
    // Key 0 stands for no record; real keys start at 1 and new ones at 100, so it cannot clash.
    int currentKey() const { return current >= 0 && current < records.size() ? records[current].value(0).toInt() : 0; }
    // The cursor after a change of records: the same record when it is still there, else the row
    // it stood on.
    void follow(int key, int oldIndex)
    {
        const int i = key ? indexOf(key) : -1;
        // Example: with five records and index 4 removed, oldIndex 4 is bounded to 3, the new last
        // row. An empty list gives -1.
        current = i >= 0 ? i : (records.isEmpty() ? -1 : qBound(0, oldIndex, int(records.size()) - 1));
    }
    // QMap iterates by key, so entries are re-sorted by seq to give first-change order.
    QList<QPair<int, Pending>> ordered() const
    {
        QList<QPair<int, Pending>> out;
        for (auto it = pending.cbegin(); it != pending.cend(); ++it)
            out.append({it.key(), it.value()});
        std::sort(out.begin(), out.end(), [](const auto &a, const auto &b) { return a.second.seq < b.second.seq; });
        return out;
    }
    // Reverts one pending change while keeping the cursor on the same record if it survives, else
    // on the same row.
    void undo(int key, const Pending &p)
    {
        // Read before records change, because the undo can shift every index after it.
        const int keep = currentKey(), old = current;
        const int i = indexOf(key);
        switch (p.kind) {
        case UpdateKind::Insert:
            if (i >= 0)
                records.removeAt(i);
            break;
        case UpdateKind::Modify:
            if (i >= 0)
                records[i] = p.original;
            break;
        // A deleted record goes back just before the record that followed it. If that follower is
        // gone, it goes back at its old row, bounded by the size. With no follower, it goes at the
        // end. It returns with its original values, so a record edited and then deleted comes back
        // as it was before the edit.
        case UpdateKind::Delete: {
            int at = p.nextKey ? indexOf(p.nextKey) : -1;
            if (at < 0)
                at = p.nextKey ? qMin(p.row, int(records.size())) : int(records.size());
            records.insert(at, p.original);
            break;
        }
        }
        follow(keep, old);
    }
};

class EditRoadSequence : public ::testing::TestWithParam<unsigned> {};

TEST_P(EditRoadSequence, DatasetAndServerFollowTheModel)
{
    const unsigned seed = GetParam();
    std::mt19937 rng(seed);
    auto server = std::make_shared<RefusingServer>(rng);
    Model model;
    // Keys 1 to 8 with names N1 to N8 and salaries 100 to 800 are given identically to the server,
    // the shown records and the expected server rows.
    for (int k = 1; k <= 8; ++k) {
        const Values v{qint32(k), QStringLiteral("N%1").arg(k), double(k * 100)};
        server->rows.insert(k, v);
        model.records.append(v);
        model.server.insert(k, v);
    }
    // The model assumes open leaves the cursor on the first record.
    model.current = 0;
    // New keys start at 100, away from the loaded ones, and each is used once.
    int nextKey = 100;

    ClientDataSet ds;
    ds.setProviderName(QStringLiteral("DtsPEmple"));
    ds.setAppServer(server);
    // The answers in the order the handler is called. The e-th answer is later paired with the
    // e-th refused change.
    QList<ReconcileAction> answers;
    ds.onReconcileError().set([&](DataSet &, ReconcileError &, UpdateKind, ReconcileAction &action) {
        static const ReconcileAction kChoices[] = {ReconcileAction::Skip, ReconcileAction::Cancel, ReconcileAction::Merge,
                                                   ReconcileAction::Correct, ReconcileAction::Abort};
        action = kChoices[std::uniform_int_distribution<int>(0, 4)(rng)];
        answers.append(action);
    });
    ds.open();

    // Uniform in 0..n-1, so n must be at least 1.
    const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    const auto name = [&] { return QStringLiteral("V%1").arg(pick(1000000)); };

    // Of the 100 values of what: 25 edits, 12 inserts, 10 deletes, 23 moves, 10 cancelled edits, 3
    // cancelUpdates and 17 applies.
    const int steps = 3000;
    int cancelAnswers = 0, restoredDeletes = 0;
    for (int step = 0; step < steps; ++step) {
        SCOPED_TRACE(testing::Message() << "seed " << seed << ", step " << step);
        const int what = pick(100);
        if (what < 25) { // edit and post the current record
            if (model.current >= 0) {
                ds.edit();
                const QString n = name();
                ds.fieldByName("NOM_EMPL")->setAsString(n);
                ds.post();
                Values &r = model.records[model.current];
                const Values old = r;
                r[1] = n;
                const int key = r.value(0).toInt();
                // Only the first change of a key is noted: a pending insert stays an insert, and a
                // modify keeps its first original.
                if (!model.pending.contains(key))
                    model.pending.insert(key, Model::Pending{UpdateKind::Modify, old, {}, 0, -1, ++model.seq});
            }
        } else if (what < 37) { // insert (at the cursor) or append, then post
            const bool append = pick(2) == 0 || model.current < 0;
            append ? ds.append() : ds.insert();
            const int key = nextKey++;
            ds.fieldByName("COD_EMPL")->setValue(key);
            ds.fieldByName("NOM_EMPL")->setAsString(name());
            ds.fieldByName("SAL_BASI")->setValue(double(pick(5000)));
            // Values are read back from the fields before post, so the model holds what the fields
            // store.
            const Values v{qint32(key), ds.fieldByName("NOM_EMPL")->value(), ds.fieldByName("SAL_BASI")->value()};
            ds.post();
            // An insert takes the cursor's row and pushes that record down; an append goes last.
            // Either way the cursor lands on the new record.
            const int at = append ? int(model.records.size()) : model.current;
            model.records.insert(at, v);
            model.current = at;
            model.pending.insert(key, Model::Pending{UpdateKind::Insert, {}, {}, 0, -1, ++model.seq});
        } else if (what < 47) { // delete the current record
            if (model.current >= 0) {
                ds.deleteRecord();
                const int i = model.current;
                const Values r = model.records[i];
                const int key = r.value(0).toInt();
                // The follower's key is kept for an undo; it is 0 when the record was last.
                const int next = i + 1 < model.records.size() ? model.records[i + 1].value(0).toInt() : 0;
                model.records.removeAt(i);
                // With key 0 nothing is followed, so the cursor keeps its row index, now the next
                // record, or moves to the new last row.
                model.follow(0, i);
                auto it = model.pending.find(key);
                // Deleting a record that was only inserted drops both changes and sends nothing. A
                // pending modify becomes a delete that keeps its first original and its seq.
                if (it != model.pending.end() && it->kind == UpdateKind::Insert) {
                    model.pending.erase(it);
                } else if (it != model.pending.end()) {
                    it->kind = UpdateKind::Delete;
                    it->nextKey = next;
                    it->row = i;
                } else {
                    model.pending.insert(key, Model::Pending{UpdateKind::Delete, r, r, next, i, ++model.seq});
                }
            }
        } else if (what < 70) { // a move of some kind
            const int n = int(model.records.size());
            switch (pick(6)) {
            // With no records, first and last both give -1, and next and prior leave it alone.
            // Otherwise they stop at the ends.
            case 0: ds.first(); model.current = n ? 0 : -1; break;
            case 1: ds.last(); model.current = n - 1; break;
            case 2: ds.next(); if (model.current >= 0) model.current = qMin(model.current + 1, n - 1); break;
            case 3: ds.prior(); if (model.current >= 0) model.current = qMax(model.current - 1, 0); break;
            case 4:
                if (n) {
                    const int to = pick(n);
                    // Record numbers start at 1.
                    ds.setRecNo(to + 1);
                    model.current = to;
                }
                break;
            case 5:
                if (n) {
                    const int to = pick(n);
                    EXPECT_TRUE(ds.locate("COD_EMPL", model.records[to].value(0)));
                    model.current = to;
                }
                break;
            }
        } else if (what < 80) { // an edit given up
            if (model.current >= 0) {
                ds.edit();
                ds.fieldByName("NOM_EMPL")->setAsString(name());
                ds.cancel();
            }
        } else if (what < 83) { // every pending change given up
            // Undone in reverse first-change order. Example: delete LUIS at row 1 (follower
            // MARTA), then MARTA at row 1 (follower PEDRO). Reversed, MARTA goes back before
            // PEDRO, then LUIS before MARTA, giving the old order.
            ds.cancelUpdates();
            const auto order = model.ordered();
            for (auto it = order.crbegin(); it != order.crend(); ++it)
                model.undo(it->first, it->second);
            model.pending.clear();
        } else { // apply, now and then with an error limit
            // One apply in four has a limit of 0; the rest have none.
            const int maxErrors = pick(4) == 0 ? 0 : -1;
            answers.clear();
            // Taken before the apply, because the refused indexes refer to positions in this
            // order.
            const auto order = model.ordered();
            ds.applyUpdates(maxErrors);
            if (!order.isEmpty()) {
                // The model decides a roll-back from the count of refusals, as the server does.
                const bool rolledBack = maxErrors >= 0 && server->lastRefused.size() > maxErrors;
                if (!rolledBack) {
                    // Accepted changes leave the pending list and update the expected server rows;
                    // refused ones stay pending unless answered with Cancel below.
                    for (int i = 0; i < order.size(); ++i) {
                        if (server->lastRefused.contains(i))
                            continue;
                        const int key = order[i].first;
                        const Model::Pending &p = order[i].second;
                        if (p.kind == UpdateKind::Delete)
                            model.server.remove(key);
                        else
                            model.server.insert(key, model.records.value(model.indexOf(key)));
                        model.pending.remove(key);
                    }
                }
                // The handler may not be asked more often than changes were refused.
                ASSERT_LE(answers.size(), server->lastRefused.size());
                for (int e = 0; e < answers.size(); ++e) {
                    const int key = order[server->lastRefused[e]].first;
                    // Only Cancel changes the model; any other answer leaves the change pending.
                    if (answers[e] == ReconcileAction::Cancel) {
                        ++cancelAnswers;
                        // Cancelled deletes are counted so the end of the test can show that the
                        // reinsert path ran.
                        restoredDeletes += order[server->lastRefused[e]].second.kind == UpdateKind::Delete ? 1 : 0;
                        model.undo(key, order[server->lastRefused[e]].second);
                        model.pending.remove(key);
                    }
                }
            }
            ASSERT_EQ(server->rows, model.server) << "the database differs from the model after an apply";
        }

        // Checked after every step: no fault at the server, the dataset browsing, and counts,
        // cursor and every value matching the model.
        ASSERT_TRUE(server->faults.isEmpty()) << server->faults.join(QLatin1Char('\n')).toStdString();
        ASSERT_EQ(ds.state(), DataSetState::Browse);
        ASSERT_EQ(ds.recordCount(), model.records.size());
        ASSERT_EQ(ds.changeCount(), model.pending.size());
        ASSERT_EQ(ds.recNo(), model.current + 1);
        for (int r = 0; r < model.records.size(); ++r)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(ds.valueAt(r, c), model.records[r].value(c)) << "row " << r << ", field " << c;
    }
    // the sequence went through every road it is meant to check
    EXPECT_GT(server->applies, 100);
    EXPECT_GT(server->refused, 100);
    EXPECT_GT(server->rolledBack, 5);
    EXPECT_GT(cancelAnswers, 20);
    EXPECT_GT(restoredDeletes, 5);
}

// Each seed is a full 3000-step run, and the scoped trace names the seed and step of any failure.
INSTANTIATE_TEST_SUITE_P(Seeds, EditRoadSequence, ::testing::Values(1u, 7u, 20261214u));

} // namespace
