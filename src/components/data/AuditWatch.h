#pragma once
// What the components that log a dataset's edits and deletions share: the chain of the watched
// dataset's before-edit, before-post and before-delete events, the record as it was when its edit
// began, and the texts the logs write for a field.
#include "platform/data/DataSet.h"

#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <memory>

namespace brisel {
class ClientDataSet;
}

namespace brisel::audit {

/// Binary contents say nothing as text (and may hold bytes a text column refuses).
bool isBinary(const Field &field);
/// A field's text as the logs write it: the edit text in every state, so that a display format never
/// reads as a change; binary contents as their kind.
QString fieldText(const Field &field);
/// The lines, each ended by a carriage return and line feed.
QString joinLines(const QStringList &lines);
/// The employee's code field, whose value the logs carry in a column of their own.
bool isEmployee(const Field &field);
/// `watched` is a client dataset that speaks to the server of `log`: rows of `log` can go with its
/// changes. False also when either has no server to speak to.
bool sharesServer(const ClientDataSet &log, const DataSet *watched);
/// Posts the record being written in `log` (an audit row or an alert) so that it reaches the server
/// with the change the watched dataset's post or delete under way makes, in that change's step: kept
/// exactly when the change is. The row leaves `log` (it rests with the watched dataset until its
/// change is sent or dropped). False, with nothing done, when `watched` does not share the server of
/// `log` (sharesServer): the caller then writes the row on its own.
bool carryWithChange(ClientDataSet &log, DataSet *watched);
/// Raises "El componente <class of dataSet> no tiene programación".
[[noreturn]] void raiseNoProgramming(const QObject *dataSet);

/// The three events of one dataset taken over by a component. The handlers found there are kept and
/// reached through callKept*; the component's own handlers go in with an owner tag of this chain, so
/// that letting go gives a kept handler back only where the dataset still calls the component
/// directly, and a guard chained on top since keeps its place (its copy then only passes on to the
/// kept handler).
class EditEventChain {
public:
    using Handler = std::function<void(DataSet &)>;

    EditEventChain() = default;
    /// Lets go of the dataset.
    ~EditEventChain();
    EditEventChain(const EditEventChain &) = delete;
    EditEventChain &operator=(const EditEventChain &) = delete;

    /// Takes the events of `dataSet` over (letting go of a previous dataset first). Attaching again to
    /// the dataset already held leaves its chain as it is: the chain leads here already, possibly
    /// below guards chained since, and keeping the slot's handler would make the component call itself.
    void attach(DataSet *dataSet, Handler beforeDelete, Handler beforeEdit, Handler beforePost);
    /// Lets go of the dataset (see the class comment).
    void detach();
    DataSet *dataSet() const;

    void callKeptBeforeDelete(DataSet &dataSet) const;
    void callKeptBeforeEdit(DataSet &dataSet) const;
    void callKeptBeforePost(DataSet &dataSet) const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

/// The text (and, for binary fields, the value) of every field of a record when its edit began.
class RecordSnapshot {
public:
    /// Keeps every field of the current record, of every kind, by field index.
    void take(const DataSet &dataSet);
    /// The edit in progress has no snapshot of its own (it began while logging was off).
    void invalidate() { m_valid = false; }
    bool valid() const { return m_valid; }
    /// The text field `index` had when the edit began; without a snapshot of this edit, the text of
    /// the record as it was read.
    QString before(int index, const Field &field) const;
    /// The field's text when the edit began and now, and whether it differs from its text (a binary
    /// field: its value) when the edit began.
    struct Comparison {
        QString before;
        QString current;
        bool changed = false;
    };
    Comparison compare(int index, const Field &field) const;
    /// The line an edit writes for the field: "<display name>: Anterior = <before>, Actual = <now>".
    static QString editLine(const Field &field, const Comparison &c);

private:
    QStringList m_texts;
    QVariantList m_binaryValues;
    bool m_valid = false;
};

} // namespace brisel::audit
