#pragma once
// Inner working of TEmDataStore, shared by EmDataStore.cpp and EmClientDataSet.cpp only.
//
// The store keeps every row (deleted ones too, until the change log forgets them) in physical
// order, owns the change log, and tells the attached cursors what changed so that each can patch
// its own view. It knows nothing of views: cursors attach as listeners.
#include "EmDataStore.h"

#include <QHash>

#include <array>
#include <memory>
#include <unordered_map>
#include <vector>

// Every record of a store is allocated as this type; TEmRecord* handed out cast back to it.
struct TEmStoredRecord : TEmRecord {
    bool isNew = false;  // inserted since the last merge: there is no database row behind it
    int logRefs = 0;     // change-log entries that refer to this record
};

// A cursor attached to a store. `origin` is the listener that caused the change (nullptr when no
// cursor did, e.g. an undo without follow or a value set by the SQL layer).
class TEmStoreListener {
public:
    virtual ~TEmStoreListener() = default;
    // A row became live: posted insert, undone delete.
    virtual void StoreRecordAdded(TEmRecord* record, const void* origin) = 0;
    // The values of a live row changed; `oldValues` are the values before.
    virtual void StoreRecordChanged(TEmRecord* record, const QVector<QVariant>& oldValues,
                                    const void* origin) = 0;
    // A live row stopped being live (delete, undone insert). Called while the record still exists.
    virtual void StoreRecordRemoved(TEmRecord* record, const void* origin) = 0;
    // Many changes at once (end of a batch, reload): rebuild the view. Records destroyed during
    // the batch still exist (unlinked) while this runs, so the old view may still be read.
    virtual void StoreReset() = 0;
};

struct TEmDataStore::Impl {
    enum class LogKind { Insert, Modify, Delete };
    struct LogEntry {
        LogKind kind = LogKind::Insert;
        TEmStoredRecord* record = nullptr;
        QVector<QVariant> before;          // Modify: the values before the change
        QVector<QVariant> beforeOriginal;  // Modify: the original values before the change
        TEmUpdateStatus beforeStatus = TEmUpdateStatus::Unmodified;
    };

    // Room between neighbouring sequence numbers, so that Insert rarely renumbers.
    static constexpr qint64 kSeqSpacing = qint64(1) << 20;

    TEmFieldDefs fields;
    // Field names compared as their lower-case forms (a later field wins over an earlier one of
    // the same name in another case), in an open-addressing table: slot = field index + 1, 0 =
    // free. Data sets are asked for fields by name all the time, mostly with literal names: a
    // lookup hashes the name in place, with no lower-case copy and no allocation.
    std::vector<int> nameSlots;
    std::vector<quint32> nameHashes;  // per field
    std::vector<bool> nameAscii;      // per field: the name is plain ASCII
    int firstDuplicate = -1;          // the first field named as an earlier one, -1 when none
    // The last answers by the address of the name asked for: code asks by the same literal
    // names over and over. A hit is taken only when the field has exactly that name.
    struct NameHit {
        const void* data = nullptr;
        int index = -1;
        bool latin1 = false;
    };
    NameHit nameHits[64];
    // Field lists of searches (Locate, Lookup) resolved to field indexes, by the list's text:
    // the same few lists are searched for over and over. Emptied with the name indexes.
    QHash<QString, std::vector<int>> searchFields;
    struct LastSearch {
        QString fields;
        std::vector<int> indexes;
    } lastSearch;  // the list searched for last, emptied with the others
    bool nameIndexDirty = true;
    // Structures of fewer fields are indexed afresh: keeping theirs would only churn the copy.
    static constexpr int kSharedIndexMinFields = 64;
    void BuildNameIndex();

    std::unordered_map<quint64, std::unique_ptr<TEmStoredRecord>> records;  // by id, all records
    std::vector<TEmStoredRecord*> order;  // every record by seq, deleted ones included
    int liveCount = 0;
    quint64 lastId = 0;

    std::vector<LogEntry> log;
    bool logChanges = true;

    // Live rows by the values of a few integer fields, for views filtered to equal values of them
    // (the rows of one month, month after month): a view moving to another key takes its rows
    // from here instead of testing every row. Built when a list of fields is first asked for and
    // kept up to date with every change of a row from then on.
    static constexpr int kMaxKeyFields = 4;
    static constexpr int kMaxKeyIndexes = 4;
    struct IntegerKey {
        std::array<qint64, kMaxKeyFields> values{};
        bool operator==(const IntegerKey&) const = default;
    };
    struct IntegerKeyHash {
        size_t operator()(const IntegerKey& key) const noexcept;
    };
    struct KeyFields {
        std::array<int, kMaxKeyFields> fields{};
        int count = 0;  // 0 (no index) to kMaxKeyFields
        bool operator==(const KeyFields&) const = default;
    };
    struct KeyIndex {
        KeyFields fields;
        std::unordered_map<IntegerKey, std::vector<TEmStoredRecord*>, IntegerKeyHash> rows;  // each by seq
        std::unordered_map<const TEmStoredRecord*, IntegerKey> keyOf;
    };
    std::vector<std::unique_ptr<KeyIndex>> keyIndexes;

    // The live rows whose `fields` all hold integers equal to `key` (in field order), in physical
    // order; nullptr when no index is kept for that many fields or indexes.
    const std::vector<TEmStoredRecord*>* RowsWithKey(const KeyFields& fields, const IntegerKey& key);

    std::vector<TEmStoreListener*> listeners;
    int batchDepth = 0;
    bool batchDirty = false;
    std::vector<std::unique_ptr<TEmStoredRecord>> graveyard;  // destroyed during a batch

    explicit Impl(TEmFieldDefs defs) : fields(std::move(defs)) {}

    int FieldIndex(QStringView name);
    int FieldIndex(QLatin1StringView name);
    void RefreshNameIndex();  // rebuilds the name indexes after the definitions changed
    TEmStoredRecord* Find(quint64 id) const;  // nullptr when absent (deleted rows are found)
    TEmStoredRecord* FindLive(quint64 id) const;

    // Initial rows, unlogged and unmodified, appended in the given order.
    void LoadRows(const QVector<QVector<QVariant>>& rows);

    // Posts a new row before `before` in physical order (nullptr: at the end).
    TEmStoredRecord* InsertRecord(QVector<QVariant> values, TEmStoredRecord* before, const void* origin);
    void UpdateRecord(TEmStoredRecord* record, QVector<QVariant> values, const void* origin);
    void DeleteRecord(TEmStoredRecord* record, const void* origin);

    bool UndoLast(const void* origin);
    void UndoTo(int count, const void* origin);  // undoes entries until `count` remain
    void Merge();
    void Accept(TEmStoredRecord* record);
    void Revert(TEmStoredRecord* record, const void* origin);
    void SetValueUnlogged(TEmStoredRecord* record, int field, const QVariant& value);

    std::vector<TEmRecord*> Live() const;
    std::vector<TEmRecord*> Pending() const;

    void Attach(TEmStoreListener* listener);
    void Detach(TEmStoreListener* listener);
    void BeginBatch();
    void EndBatch();

private:
    template <typename Name>
    int LookupName(Name name);
    size_t OrderIndex(const TEmStoredRecord* record) const;
    void Renumber();
    void Destroy(TEmStoredRecord* record);
    void UndoEntry(const LogEntry& entry, const void* origin);
    void DropLogEntriesOf(TEmStoredRecord* record);
    void ClearChangeState(TEmStoredRecord* record);
    // Puts the record where its values and status place it in every key index (out of them when
    // deleted); Unindex takes it out before it is destroyed.
    void Reindex(TEmStoredRecord* record);
    void Unindex(const TEmStoredRecord* record);

    void NotifyAdded(TEmRecord* record, const void* origin);
    void NotifyChanged(TEmRecord* record, const QVector<QVariant>& oldValues, const void* origin);
    void NotifyRemoved(TEmRecord* record, const void* origin);
    template <typename F>
    void ForEachListener(F&& f);
};

// Groups store changes: listeners get one StoreReset at the end instead of one call per row.
class TEmStoreBatch {
public:
    explicit TEmStoreBatch(TEmDataStore::Impl* store) : m_store(store) { m_store->BeginBatch(); }
    ~TEmStoreBatch() { m_store->EndBatch(); }
    TEmStoreBatch(const TEmStoreBatch&) = delete;
    TEmStoreBatch& operator=(const TEmStoreBatch&) = delete;

private:
    TEmDataStore::Impl* m_store;
};
