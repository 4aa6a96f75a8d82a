/*
 * Helpers shared by the audit components, plus two stateful pieces. EditEventChain splices a
 * component's handlers into a dataset's before-delete, before-edit and before-post events through
 * one shared State. Each installed lambda holds that State and calls the component's handler while
 * live is set, and otherwise the handler it displaced, so a dataset that still calls the chain
 * after detach reaches the old handler. RecordSnapshot is filled by take() when an edit begins and
 * read by compare() at post, both keyed by the field's position in fields().
 */
#include "components/data/AuditWatch.h"

#include "platform/core/Exceptions.h"
#include "platform/core/Names.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/Field.h"

namespace brisel::audit {

bool isBinary(const Field &field)
{
    switch (field.dataType()) {
    case FieldType::Blob:
    case FieldType::Graphic:
    case FieldType::Bytes:
    case FieldType::VarBytes:
    case FieldType::OraBlob:
        return true;
    default:
        return false;
    }
}

QString fieldText(const Field &field)
{
    return isBinary(field) ? field.displayText() : field.editText();
}

QString joinLines(const QStringList &lines)
{
    // Each line adds its length plus two for the CR LF, so one allocation fits the result: ["a",
    // "bc"] reserves 7 and yields a, CR LF, bc, CR LF.
    qsizetype size = 0;
    for (const QString &l : lines)
        size += l.size() + 2;
    QString text;
    text.reserve(size);
    for (const QString &l : lines) {
        text += l;
        text += QLatin1String("\r\n");
    }
    return text;
}

bool isEmployee(const Field &field)
{
    return namesMatch(field.fieldName(), u"COD_EMPL");
}

bool sharesServer(const ClientDataSet &log, const DataSet *watched)
{
    // A watched dataset that is null or not a client dataset makes the cast null and the result
    // false.
    const auto *cds = qobject_cast<const ClientDataSet *>(watched);
    try {
        return cds && cds->appServer() == log.appServer();
    } catch (const Exception &) {
        return false; // no server to speak to
    }
}

bool carryWithChange(ClientDataSet &log, DataSet *watched)
{
    if (!sharesServer(log, watched))
        return false;
    auto *cds = static_cast<ClientDataSet *>(watched);
    // The qualified call runs ClientDataSet's own post, not an override in the log's class.
    log.ClientDataSet::post(); // recorded only: the row must not reach the server ahead of the change
    // The delta has to be read before cancelUpdates drops the posted row from the log; the watched
    // dataset then holds the row alongside its own pending change.
    const Delta row = log.delta();
    log.cancelUpdates();
    cds->carryWithChange(log.providerName(), log.commandText(), row);
    return true;
}

void raiseNoProgramming(const QObject *dataSet)
{
    QString name;
    if (dataSet) {
        name = QString::fromLatin1(dataSet->metaObject()->className());
        // Only the part after the last "::" is kept, so brisel::SQuery reports as SQuery; a null
        // dataSet leaves the name empty.
        const qsizetype colon = name.lastIndexOf(QLatin1String("::"));
        if (colon >= 0)
            name = name.mid(colon + 2);
    }
    throw Exception(QStringLiteral("El componente ") + name + QStringLiteral(" no tiene programación"));
}

// ---------------------------------------------------------------- the event chain

/// What the installed handlers hold: cleared (live false) when the component lets go, so that a
/// chain still holding one of them just passes on to the kept handler.
struct EditEventChain::State {
    bool live = true;
    QPointer<DataSet> dataSet;
    DataSetEvent kept[3];
    Handler handlers[3];
};

namespace {
enum Slot { BeforeDelete, BeforeEdit, BeforePost };
}

EditEventChain::~EditEventChain()
{
    detach();
}

DataSet *EditEventChain::dataSet() const
{
    return m_state ? m_state->dataSet.data() : nullptr;
}

void EditEventChain::attach(DataSet *dataSet, Handler beforeDelete, Handler beforeEdit, Handler beforePost)
{
    if (m_state && dataSet && m_state->dataSet == dataSet)
        return;
    // The previous dataset gets its handlers back before the new State is made, so two datasets
    // never share one State.
    detach();
    if (!dataSet)
        return;
    m_state = std::make_shared<State>();
    m_state->dataSet = dataSet;
    m_state->handlers[BeforeDelete] = std::move(beforeDelete);
    m_state->handlers[BeforeEdit] = std::move(beforeEdit);
    m_state->handlers[BeforePost] = std::move(beforePost);

    const auto chain = [this](DataSetEvent &slot, int which) {
        // An unassigned slot leaves kept[which] default-constructed.
        if (slot.isAssigned())
            m_state->kept[which] = slot;
        // The lambda captures its own copy of the shared pointer, which keeps State alive after
        // m_state is reset; that lets a copy chained under a guard still read live and kept.
        std::shared_ptr<State> s = m_state;
        // m_state.get() is the owner tag that detach tests with isOwnedBy.
        slot.set(
            [s, which](DataSet &ds) {
                if (s->live)
                    s->handlers[which](ds);
                else
                    s->kept[which].call(ds);
            },
            m_state.get());
    };
    chain(dataSet->beforeDelete(), BeforeDelete);
    chain(dataSet->beforeEdit(), BeforeEdit);
    chain(dataSet->beforePost(), BeforePost);
}

void EditEventChain::detach()
{
    if (!m_state)
        return;
    if (DataSet *ds = m_state->dataSet) {
        const auto giveBack = [this](DataSetEvent &slot, int which) {
            // Only a slot still owned by this State is handed back; a slot replaced since keeps
            // its handler, and the copy of ours inside it turns into a pass-through once live is
            // false.
            if (slot.isOwnedBy(m_state.get()))
                slot = m_state->kept[which];
        };
        giveBack(ds->beforeDelete(), BeforeDelete);
        giveBack(ds->beforeEdit(), BeforeEdit);
        giveBack(ds->beforePost(), BeforePost);
    }
    // the component's handlers may hold the component itself: nothing calls them any more
    m_state->live = false;
    m_state.reset();
}

void EditEventChain::callKeptBeforeDelete(DataSet &dataSet) const
{
    // With no dataset attached there is no kept handler to call.
    if (m_state)
        m_state->kept[BeforeDelete].call(dataSet);
}

void EditEventChain::callKeptBeforeEdit(DataSet &dataSet) const
{
    if (m_state)
        m_state->kept[BeforeEdit].call(dataSet);
}

void EditEventChain::callKeptBeforePost(DataSet &dataSet) const
{
    if (m_state)
        m_state->kept[BeforePost].call(dataSet);
}

// ---------------------------------------------------------------- the snapshot

void RecordSnapshot::take(const DataSet &dataSet)
{
    // Both lists are rebuilt in step with fields(), with an empty QVariant for non-binary fields,
    // so one index serves both.
    m_texts.clear();
    m_binaryValues.clear();
    for (const Field *f : dataSet.fields()) {
        m_texts.append(fieldText(*f));
        m_binaryValues.append(isBinary(*f) ? f->value() : QVariant());
    }
    m_valid = true;
}

QString RecordSnapshot::before(int index, const Field &field) const
{
    // An index outside the snapshot falls back like an invalid snapshot, to the field's oldValue
    // as text.
    if (m_valid && index >= 0 && index < m_texts.size())
        return m_texts.at(index);
    return field.textOf(field.oldValue(), isBinary(field));
}

RecordSnapshot::Comparison RecordSnapshot::compare(int index, const Field &field) const
{
    Comparison c{before(index, field), fieldText(field)};
    // Binary fields compare values, because their text only names their kind and would hide a
    // change of contents.
    if (isBinary(field)) {
        const bool snap = m_valid && index >= 0 && index < m_binaryValues.size();
        c.changed = (snap ? m_binaryValues.at(index) : field.oldValue()) != field.value();
    } else {
        c.changed = c.before != c.current;
    }
    return c;
}

QString RecordSnapshot::editLine(const Field &field, const Comparison &c)
{
    QString line = field.displayName();
    // The 24 covers both literals: 13 characters for ": Anterior = " and 11 for ", Actual = ".
    line.reserve(line.size() + c.before.size() + c.current.size() + 24);
    line += QLatin1String(": Anterior = ");
    line += c.before;
    line += QLatin1String(", Actual = ");
    line += c.current;
    return line;
}

} // namespace brisel::audit
