#pragma once
// The rows shared by a data set and its clones, with their change log. Cursors (TEmClientDataSet)
// attach to a store and follow its changes; the store never refers to a cursor's view.
// Only the data set and the SQL layer use this header.
#include "EmClientDataSet.h"

struct TEmRecord {
    quint64 id = 0;                 // bookmark; never reused within a store
    qint64 seq = 0;                 // physical order key
    QVector<QVariant> values;       // current values, one per field
    QVector<QVariant> original;     // values at the last merge; empty when unchanged or inserted
    TEmUpdateStatus status = TEmUpdateStatus::Unmodified;

    // The values the database holds for this row (what WHERE clauses must match).
    const QVector<QVariant>& OldValues() const { return original.isEmpty() ? values : original; }
};

class TEmDataStore {
public:
    explicit TEmDataStore(TEmFieldDefs fields);
    ~TEmDataStore();
    TEmDataStore(const TEmDataStore&) = delete;
    TEmDataStore& operator=(const TEmDataStore&) = delete;

    const TEmFieldDefs& Fields() const;
    TEmFieldDefs& MutableFields();
    int FieldIndex(const QString& name) const;  // case-insensitive; -1 when absent

    // Rows not deleted, in physical order.
    std::vector<TEmRecord*> LiveRecords() const;
    // Rows with unapplied changes (inserted, modified, deleted), in the order of their first change.
    // A row inserted and deleted again since the last merge has nothing to write and is left out.
    std::vector<TEmRecord*> PendingRecords() const;
    int ChangeCount() const;

    // Used after a successful write to the database: the row's changes leave the log (a deleted row
    // disappears for good), as if merged, without touching the other rows' changes.
    void AcceptRecord(TEmRecord* record);
    // Undoes every logged change of one row (an inserted row disappears, a deleted one returns).
    void RevertRecord(TEmRecord* record);
    // Sets a value without logging (keys assigned while applying updates); cursors are notified.
    // The value is also written into the row's original values and the before-images of its log
    // entries, so that undoing or reverting the row keeps it. `value` must be in field representation.
    void SetValueUnlogged(TEmRecord* record, int field, const QVariant& value);

    struct Impl;
    std::unique_ptr<Impl> d;
};
