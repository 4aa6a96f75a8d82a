#pragma once
// The dataset core: state machine, fields, navigation, bookmarks, locate, filter and events, kept once
// here. Records live in memory, one packed block per record (Record.h). Subclasses say where records come
// from and go to through a few protected virtuals (internalOpen, internalPost, internalDelete,
// internalClose, internalRefresh); an in-memory dataset only keeps what it is given.
//
// Event order (the platform's):
//   open:   BeforeOpen, (open), AfterOpen, AfterScroll when not empty
//   close:  BeforeClose, (close), AfterClose
//   scroll: BeforeScroll, (move), AfterScroll  — a pending edit is posted first (cancelled if unmodified);
//           when the dataset is still editing afterwards (the save was refused) no move happens
//   edit:   BeforeEdit, (edit), AfterEdit
//   insert/append: BeforeInsert, BeforeScroll, (new record), OnNewRecord, AfterInsert, AfterScroll
//   post:   BeforePost, (required check, internalPost), AfterPost
//   cancel: BeforeCancel, (cancel), AfterCancel
//   delete: BeforeDelete, BeforeScroll, (internalDelete), AfterDelete, AfterScroll
// A throw from a before-handler (brisel::Abort included) reaches the caller and leaves the state
// and the record as they were.
#include "platform/core/Exceptions.h"
#include "platform/data/ChangeLog.h"
#include "platform/data/DataSetEvent.h"
#include "platform/data/Field.h"
#include "platform/data/FieldDefs.h"
#include "platform/data/IndexDefs.h"
#include "platform/data/Record.h"

#include <QFlags>
#include <QList>
#include <QObject>
#include <QVariant>
#include <memory>
#include <vector>

namespace brisel {

enum class DataSetState { Inactive, Browse, Edit, Insert, SetKey, CalcFields };

enum class LocateOption { CaseInsensitive = 1, PartialKey = 2 };
Q_DECLARE_FLAGS(LocateOptions, LocateOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(LocateOptions)

/// What an OnPostError / OnDeleteError handler decides.
enum class DataAction { Fail, Abort, Retry };
using DataSetErrorEvent = EventSlot<DataSet &, DatabaseError &, DataAction &>;

/// A position that survives inserts and deletes of other records. Null when taken on an empty or
/// inactive dataset.
struct Bookmark {
    quint32 id = 0;
    int hint = -1; ///< storage row when taken (a fast first guess)
    bool isNull() const { return id == 0; }
    bool operator==(const Bookmark &o) const { return id == o.id; }
};


class DataSet : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool Active READ active WRITE setActive)
    Q_PROPERTY(bool ReadOnly READ readOnly WRITE setReadOnly)
    Q_PROPERTY(QString Filter READ filter WRITE setFilter)
    Q_PROPERTY(bool Filtered READ filtered WRITE setFiltered)
public:
    explicit DataSet(QObject *parent = nullptr);
    ~DataSet() override;
    Q_DISABLE_COPY(DataSet)

    // ---- state
    DataSetState state() const { return m_state; }
    bool active() const { return m_state != DataSetState::Inactive; }
    void setActive(bool on);
    /// Opens the dataset. Throws what the subclass throws; the dataset stays closed on failure.
    void open();
    /// Closes it; a pending edit is dropped without events.
    void close();
    bool isEmpty() const;
    /// True while editing when a field value was set since edit/insert began.
    bool modified() const { return m_modified; }
    bool readOnly() const { return m_readOnly; }
    void setReadOnly(bool on);
    /// Whether records may be added, changed or deleted (not read-only, and the subclass allows it).
    virtual bool canModify() const;
    bool inEditMode() const { return m_state == DataSetState::Edit || m_state == DataSetState::Insert; }
    /// While inserting: the 0-based row at which the new record shows (recordCount() when appending);
    /// -1 otherwise.
    int insertPosition() const;

    // ---- fields
    int fieldCount() const { return int(m_fieldList.size()); }
    const QList<Field *> &fields() const { return m_fieldList; }
    Field *field(int index) const;
    /// Case-insensitive; nullptr when absent.
    Field *findField(const QString &name) const;
    /// Throws DatabaseError "<name>: Field '<field>' not found" when absent.
    Field *fieldByName(const QString &name) const;
    QStringList fieldNames() const;
    /// Adds a persistent field (kept across close/open) while the dataset is closed. When any
    /// persistent data field exists, open binds those by name instead of making fields from the
    /// metadata; calculated and lookup fields are added to whatever open makes.
    Field *addField(const QString &name, FieldType type, int size = 0, FieldKind kind = FieldKind::Data);
    /// Frees every field (closed datasets only).
    void removeAllFields();
    /// Keeps the fields the last open made across close and open, as if added with addField: a
    /// dataset reopened many times over one statement binds them by name instead of making them again.
    void keepFields();
    FieldDefs &fieldDefs() { return m_fieldDefs; }
    const FieldDefs &fieldDefs() const { return m_fieldDefs; }
    IndexDefs &indexDefs() { return m_indexDefs; }
    const IndexDefs &indexDefs() const { return m_indexDefs; }
    /// Values of the current record for "A;B": one value for one name, a QVariantList otherwise.
    QVariant fieldValues(const QString &names) const;

    // ---- navigation (positions count the records that pass the filter)
    void first();
    void last();
    void next();
    void prior();
    /// Moves up to `distance` records; returns how many it moved (signed).
    int moveBy(int distance);
    bool bof() const { return m_bof; }
    bool eof() const { return m_eof; }
    /// 1-based number of the current record; 0 when empty or inactive.
    int recNo() const;
    void setRecNo(int recNo);
    int recordCount() const;

    Bookmark bookmark() const;
    bool bookmarkValid(const Bookmark &b) const;
    /// Throws DatabaseError "Record not found" when the record is gone or filtered out.
    void gotoBookmark(const Bookmark &b);
    /// Moves to the first record whose `keyFields` ("A;B") equal `keyValues` (one value, or a
    /// QVariantList for several fields). Returns false and stays put when none matches.
    bool locate(const QString &keyFields, const QVariant &keyValues, LocateOptions options = {});
    /// The `resultFields` of the first matching record without moving; null when none.
    QVariant lookup(const QString &keyFields, const QVariant &keyValues, const QString &resultFields) const;
    /// A data field's value of the current record as it is stored, without a variant, in browse state
    /// (see Record::plainAt); Other when the value must be read with Field::value().
    Record::Plain currentPlain(const Field &field, qint64 &integer, const QString *&text) const;

    // ---- editing
    void append();
    void insert();
    void edit();
    /// Posts the record being edited or inserted (nothing in browse state). Virtual so that a
    /// subclass can act after the whole post, after-post handlers included.
    virtual void post();
    void cancel();
    /// Deletes the current record (cancels an insert). The platform's Delete.
    void deleteRecord();
    /// Posts a modified edit, cancels an unmodified one.
    void checkBrowseMode();
    /// checkBrowseMode, then whether the dataset browses: false when the save was refused and the
    /// record stays in edit, in which case no move may happen.
    bool leaveRecord();
    /// Appends a record and posts it; values by field position (null skips).
    void appendRecord(const QVariantList &values);
    /// Reloads the records from the source, staying on the same record where possible.
    void refresh();
    /// Key search: setKey() enters SetKey state, fields take key values, gotoKey() moves to the first
    /// record whose assigned fields equal them (returns false when none) and returns to browse.
    void setKey();
    bool gotoKey();

    // ---- filter
    /// An expression of the fields: comparisons (=, <>, <, >, <=, >=), AND, OR, NOT, parentheses,
    /// IS NULL / IS NOT NULL, numbers and quoted texts; a text ending in "*" compares as a prefix.
    QString filter() const { return m_filterText; }
    void setFilter(const QString &expression);
    bool filtered() const { return m_filtered; }
    void setFiltered(bool on);
    FilterRecordEvent &onFilterRecord() { return m_onFilterRecord; }

    // ---- controls
    void disableControls();
    void enableControls();
    bool controlsDisabled() const { return m_disableCount > 0; }

    // ---- rows without moving (grids, exports): `row` is 0-based in the current order
    QVariant valueAt(int row, int fieldIndex) const;
    QVariant valueAt(int row, const Field *f) const { return valueAt(row, f->index()); }

    // ---- events
    DataSetEvent &beforeOpen() { return m_beforeOpen; }
    DataSetEvent &afterOpen() { return m_afterOpen; }
    DataSetEvent &beforeClose() { return m_beforeClose; }
    DataSetEvent &afterClose() { return m_afterClose; }
    DataSetEvent &beforeInsert() { return m_beforeInsert; }
    DataSetEvent &afterInsert() { return m_afterInsert; }
    DataSetEvent &beforeEdit() { return m_beforeEdit; }
    DataSetEvent &afterEdit() { return m_afterEdit; }
    DataSetEvent &beforePost() { return m_beforePost; }
    DataSetEvent &afterPost() { return m_afterPost; }
    DataSetEvent &beforeCancel() { return m_beforeCancel; }
    DataSetEvent &afterCancel() { return m_afterCancel; }
    DataSetEvent &beforeDelete() { return m_beforeDelete; }
    DataSetEvent &afterDelete() { return m_afterDelete; }
    DataSetEvent &beforeScroll() { return m_beforeScroll; }
    DataSetEvent &afterScroll() { return m_afterScroll; }
    DataSetEvent &beforeRefresh() { return m_beforeRefresh; }
    DataSetEvent &afterRefresh() { return m_afterRefresh; }
    DataSetEvent &onNewRecord() { return m_onNewRecord; }
    DataSetEvent &onCalcFields() { return m_onCalcFields; }
    DataSetErrorEvent &onPostError() { return m_onPostError; }
    DataSetErrorEvent &onDeleteError() { return m_onDeleteError; }

    /// Raises DatabaseError with "<name>: " in front when the dataset has a name.
    [[noreturn]] void databaseError(const QString &message) const;

signals:
    // Notices for data sources; held back while controls are disabled (one dataSetChanged follows).
    void stateChanged();
    /// Records changed as a whole (open, refresh, filter, post, delete, insert).
    void dataSetChanged();
    /// The current record moved.
    void dataSetScrolled();
    /// A value of the current record changed (`field` null: the whole record).
    void recordChanged(brisel::Field *field);
    /// Fields were made or freed.
    void layoutChanged();
    /// Before a post: controls write their pending edits into the fields.
    void updateRecord();

protected:
    // ---- the subclass seam
    /// Make the fields (makeFields / bindFields) and the records (setRecords). Throw to fail.
    virtual void internalOpen() = 0;
    /// Release what open took. The base drops the records afterwards.
    virtual void internalClose() {}
    /// Write the edit buffer (editBuffer()) to the source. `inserting` tells a new record from a
    /// change of the record at storage row `row` (for an insert, `row` is where it will be stored).
    /// May change the buffer (values the source assigned). The base then stores the buffer.
    virtual void internalPost(bool inserting, int row) {}
    /// Delete the record at storage row `row` from the source. The base removes it from memory
    /// afterwards (removeStoredRecord). Subclasses that act after the removal override and call the base.
    virtual void internalDelete();
    virtual void internalEdit() {}
    virtual void internalCancel() {}
    /// Called as a post or a delete begins, right before its before-post or before-delete event.
    virtual void changeEventsBegin() {}
    /// Reload the records (default: close and open the source again, without events). A failure
    /// closes the dataset.
    virtual void internalRefresh();
    /// Throw here to refuse a refresh before anything is touched.
    virtual void checkRefresh() const {}
    /// The original value of a data field of the current record (default: the stored value).
    virtual QVariant originalValue(const Field &field) const;

    // ---- helpers for subclasses
    /// DatabaseError unless open / unless changes are allowed.
    void checkActive() const;
    void checkCanModify() const;
    /// Replaces the fields' definitions from metadata: persistent data fields are bound by name
    /// (DatabaseError when a column is missing); otherwise fields are made, one per definition.
    void makeFields(const QList<FieldMeta> &metas);
    /// Fills the index definitions from the metadata's key flags and unique keys.
    void makeIndexDefs(const QList<FieldMeta> &metas, const QList<QStringList> &uniqueKeys = {});
    /// Takes rows of values in metadata column order (moved, not copied).
    void setRecords(QList<QVariantList> &&rows);
    /// Takes records already packed (their ids are given here).
    void setRecords(QList<Record> &&records);
    int storageCount() const { return int(m_records.size()); }
    const Record &storedRecord(int row) const { return m_records[row]; }
    Record &storedRecordRef(int row) { return m_records[row]; }
    /// Storage row of the current record; -1 when none.
    int currentStorageRow() const;
    /// Storage row holding a record id; -1 when gone.
    int storageRowOf(quint32 id, int hint = -1) const;
    /// Removes a stored record (keeps the cursor and filter view in step).
    void removeStoredRecord(int row);
    /// Replaces a stored record's values from outside the edit cycle (reconcile, server values).
    void replaceStoredValues(int row, const QVariantList &values);
    /// Stores a record from outside the edit cycle at storage row `row`; returns its new id.
    quint32 insertStoredRecord(int row, const QVariantList &values);
    /// Undoes one pending change in memory: an insert leaves, a modify takes its original values
    /// back, a delete comes back at its old place with its own id (bookmarks stay good). The caller
    /// drops the entry from its log and resyncs.
    void undoPendingChange(const ChangeLog::Entry &entry);
    /// Marks the edit as holding unsaved typing (a save that was refused and put back into edit),
    /// so that leaving the record tries the save again instead of dropping it.
    void setModified(bool on) { m_modified = on; }
    quint32 newRecordId() { return ++m_lastId; }
    /// Id of the record being edited, or the id the record being inserted will get.
    quint32 editingRecordId() const;
    /// The values being edited or inserted (column order).
    QVariantList &editBuffer() { return m_buffer; }
    const QVariantList &editBuffer() const { return m_buffer; }
    int columnCount() const { return m_columnCount; }
    /// Column metadata of the store, in column order.
    const QList<FieldMeta> &columns() const { return m_columns; }
    /// Tells data sources that records changed outside the edit cycle.
    void notifyDataSetChanged();
    /// Recomputes the filter view and cursor after a change of stored records.
    void resync();
    /// The same, with the cursor on the record `id` when it is shown.
    void resyncOn(quint32 id);

private:
    friend class Field;
    struct Private;
    std::unique_ptr<Private> d;

    void setState(DataSetState s);
    quint32 putStoredRecord(int row, const QVariantList &values, quint32 id);
    void beginInsertAppend(bool append);
    void moveTo(int pos, bool bof, bool eof);
    void calculateFields();
    QVariantList calculatedValuesOf(int storageRow) const;
    QVariant rowValue(int storageRow, const Field &f) const;
    bool recordPasses(int storageRow) const;
    void rebuildView();
    int viewCount() const;
    int storageRowAt(int pos) const;
    int viewPosOf(int storageRow) const;
    QList<Field *> fieldsOf(const QString &names) const;
    QVariant currentValue(const Field &f) const;
    void setFieldValue(Field &f, const QVariant &v);
    void storeBuffer(bool inserting, int row);
    void emitDataSetChanged();
    void emitStateChanged();
    void emitScrolled();
    void emitRecordChanged(Field *f);
    void freeDynamicFields();
    void rebuildFieldList();

    DataSetState m_state = DataSetState::Inactive;
    bool m_modified = false;
    bool m_readOnly = false;
    bool m_bof = true;
    bool m_eof = true;
    int m_pos = -1; ///< position in the view; -1 when empty
    int m_disableCount = 0;
    bool m_filtered = false;
    QString m_filterText;
    QList<Field *> m_fieldList;
    std::vector<std::unique_ptr<Field>> m_ownedFields;
    FieldDefs m_fieldDefs;
    IndexDefs m_indexDefs;
    QList<FieldMeta> m_columns;
    int m_columnCount = 0;
    QList<Record> m_records;
    QVariantList m_buffer;
    quint32 m_lastId = 0;

    DataSetEvent m_beforeOpen, m_afterOpen, m_beforeClose, m_afterClose, m_beforeInsert, m_afterInsert,
        m_beforeEdit, m_afterEdit, m_beforePost, m_afterPost, m_beforeCancel, m_afterCancel, m_beforeDelete,
        m_afterDelete, m_beforeScroll, m_afterScroll, m_beforeRefresh, m_afterRefresh, m_onNewRecord,
        m_onCalcFields;
    DataSetErrorEvent m_onPostError, m_onDeleteError;
    FilterRecordEvent m_onFilterRecord;
};

} // namespace brisel

Q_DECLARE_METATYPE(brisel::Field *)
