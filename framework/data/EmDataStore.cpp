/*
 * Holds the rows of a table in memory together with an undoable change log, a case-insensitive
 * index of field names and indexes on integer keys. The records map owns the rows; the order list,
 * the log, the key indexes and the listeners' views hold plain pointers to them, so a row has to
 * leave those before it is freed. An insert, update or delete changes the row, logs the step if
 * logging is on, refiles the row under its keys and then tells the listeners. Undoing takes log
 * entries back newest first, while merging or accepting drops them and makes the current values
 * the new baseline. Inside a batch the single notifications are replaced by one reset at the end.
 */
#include "EmDataStore.h"

#include "EmDataStoreImpl.h"

#include <algorithm>
#include <utility>
#include <type_traits>
#include <unordered_set>

// --- TEmDataStore::Impl ---------------------------------------------------------------------------

namespace {

// The subtraction wraps for characters below 'A', so one comparison finds exactly 'A' to 'Z';
// setting bit 0x20 then gives the small letter: 'Q' (0x51) becomes 'q' (0x71), while '_' and
// digits stay as they are.
inline char16_t AsciiLower(char16_t c) {
    return char16_t(c | (char16_t(c - u'A') < 26 ? 0x20 : 0));
}

// The code unit a name compares by: its simple lower-case mapping.
inline char16_t LowerUnit(char16_t c) {
    return c < 128 ? AsciiLower(c) : char16_t(QChar::toLower(c));
}

// A hash of the lower-case ASCII letters of a name, in order. Two names whose lower-case forms
// are equal have the same ASCII letters there (a letter that lowers to several units keeps the
// ASCII one of its simple mapping), so they hash alike whatever else they hold. `ascii` tells
// whether the name is plain ASCII.
template <typename Name>
quint32 NameHash(Name name, bool* ascii) {
    quint32 h = 2166136261u;
    char16_t all = 0;
    const qsizetype n = name.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = char16_t(name[i].unicode());
        // The OR of the units stays below 128 just when every unit is below 128, so one test after
        // the loop decides the ASCII flag.
        all |= u;
        if (u < 128) {
            h = (h ^ AsciiLower(u)) * 16777619u;
        } else {
            // A few characters outside ASCII lower to an ASCII letter: the Kelvin sign U+212A
            // gives 'k' and must hash like it, or a name that compares equal would be sought in
            // the wrong slot. Other non-ASCII characters are left out of the hash, and SameName
            // tells such names apart.
            const char16_t c = char16_t(QChar::toLower(u));
            if (c < 128)
                h = (h ^ c) * 16777619u;
        }
    }
    *ascii = all < 128;
    return h;
}

// Whether the lower-case forms of two names are equal; `ascii`: both are plain ASCII.
template <typename Name>
bool SameName(const QString& field, Name name, bool ascii) {
    if (ascii) {
        // Different lengths rule out a match only for ASCII, where lower-casing keeps the length;
        // outside it a character may lower to several units, so the slower path compares whole
        // lower-case strings.
        if (field.size() != name.size())
            return false;
        if (QStringView(field) == name)  // as spelt: the usual case
            return true;
        const QChar* f = field.constData();
        for (qsizetype i = 0; i < name.size(); ++i)
            if (AsciiLower(f[i].unicode()) != AsciiLower(char16_t(name[i].unicode())))
                return false;
        return true;
    }
    return field.toLower() == name.toString().toLower();
}

// Whether a name is spelt exactly as the field's (a short loop: names are a few letters long).
template <typename Name>
bool SameText(const QString& field, Name name) {
    const qsizetype n = name.size();
    if (field.size() != n)
        return false;
    const QChar* f = field.constData();
    for (qsizetype i = 0; i < n; ++i)
        if (f[i].unicode() != char16_t(name[i].unicode()))
            return false;
    return true;
}

}  // namespace

// Tries a small cache keyed by the address of the name's characters, then the hash table. Gives -1
// for an unknown name; misses are not cached. When two fields share a name, the later one is
// found, as BuildNameIndex files it that way.
template <typename Name>
int TEmDataStore::Impl::LookupName(Name name) {
    RefreshNameIndex();
    if (nameSlots.empty())
        return -1;
    constexpr bool latin1 = std::is_same_v<Name, QLatin1StringView>;
    const void* data = name.data();
    // Literals lie a few bytes apart: the whole address is mixed to pick the slot.
    NameHit& hit = nameHits[(quint64(quintptr(data)) * 0x9E3779B97F4A7C15ull) >> 58];
    // The address alone proves nothing, since a buffer may be reused for another name, so the text
    // is compared again. The comparison is exact: a name spelt in another case than the field's
    // goes through the hash table each time.
    if (hit.data == data && hit.latin1 == latin1 && SameText(std::as_const(fields)[hit.index].name, name))
        return hit.index;
    bool ascii = false;
    const quint32 h = NameHash(name, &ascii);
    const size_t mask = nameSlots.size() - 1;
    // Linear probing from the slot of the hash. It ends because the table is at most half full, so
    // an empty slot (0) is met sooner or later; entries are field index + 1 to keep 0 free for
    // that.
    for (size_t slot = h & mask;; slot = (slot + 1) & mask) {
        const int entry = nameSlots[slot];
        if (entry == 0)
            return -1;
        const size_t i = size_t(entry - 1);
        // The stored hash is compared first, so that names are compared only on an equal hash. The
        // quick ASCII comparison needs both names to be plain ASCII.
        if (nameHashes[i] == h && SameName(std::as_const(fields)[int(i)].name, name, ascii && nameAscii[i])) {
            hit = {data, int(i), latin1};
            return int(i);
        }
    }
}

int TEmDataStore::Impl::FieldIndex(QStringView name) {
    return LookupName(name);
}

int TEmDataStore::Impl::FieldIndex(QLatin1StringView name) {
    return LookupName(name);
}

// Does its work only after MutableFields has marked the index dirty or before the first use.
// Whatever remembers field positions is dropped here too, since an edit of the definitions may
// have moved the fields.
void TEmDataStore::Impl::RefreshNameIndex() {
    if (!nameIndexDirty)
        return;
    searchFields.clear();
    lastSearch = LastSearch();
    for (NameHit& hit : nameHits)
        hit = NameHit();
    // Stores of one structure (a detail record per declaration of a batch, the structure file it
    // is copied into) are built again and again: the indexes depend only on the names, so the
    // last ones built for a few large structures are kept and taken again for the same names in
    // the same order.
    struct TKeptIndex {
        TEmFieldDefs fields;
        std::vector<int> slots;
        std::vector<quint32> hashes;
        std::vector<bool> ascii;
        int firstDuplicate = -1;
    };
    constexpr int kKept = 4;
    // One set per thread, so no lock is needed. The sets are replaced in turn: a fifth structure
    // overwrites the first.
    thread_local TKeptIndex kept[kKept];
    thread_local int nextKept = 0;
    const auto sameNames = [this](const TEmFieldDefs& other) {
        if (other.size() != fields.size())
            return false;
        // Two lists on the same buffer hold the same names, which spares the comparison name by
        // name.
        if (other.constData() == fields.constData())
            return true;
        for (qsizetype i = 0; i < fields.size(); ++i) {
            // An exact comparison, case included; equal names in equal order give equal hashes,
            // slots and first duplicate, so the kept tables can be copied as they are.
            if (other.at(i).name != fields.at(i).name)
                return false;
        }
        return true;
    };
    for (const TKeptIndex& index : kept) {
        if (fields.size() < kSharedIndexMinFields || !sameNames(index.fields))
            continue;
        nameSlots = index.slots;
        nameHashes = index.hashes;
        nameAscii = index.ascii;
        firstDuplicate = index.firstDuplicate;
        nameIndexDirty = false;
        return;
    }
    BuildNameIndex();
    if (fields.size() >= kSharedIndexMinFields) {
        TKeptIndex& index = kept[nextKept];
        nextKept = (nextKept + 1) % kKept;
        index.fields = fields;
        index.slots = nameSlots;
        index.hashes = nameHashes;
        index.ascii = nameAscii;
        index.firstDuplicate = firstDuplicate;
    }
}

void TEmDataStore::Impl::BuildNameIndex() {
    const int n = fields.size();
    // The capacity is a power of two, so that the mask can replace a division, and at least twice
    // the field count: 4 fields get 8 slots, 5 get 16.
    size_t capacity = 8;
    while (capacity < size_t(n) * 2)
        capacity *= 2;
    nameSlots.assign(capacity, 0);
    nameHashes.resize(size_t(n));
    nameAscii.resize(size_t(n));
    firstDuplicate = -1;
    const size_t mask = capacity - 1;
    for (int i = 0; i < n; ++i) {
        const QString& name = std::as_const(fields)[i].name;
        bool ascii = false;
        const quint32 h = NameHash(QStringView(name), &ascii);
        nameHashes[size_t(i)] = h;
        nameAscii[size_t(i)] = ascii;
        for (size_t slot = h & mask;; slot = (slot + 1) & mask) {
            const int entry = nameSlots[slot];
            if (entry == 0) {
                nameSlots[slot] = i + 1;
                break;
            }
            // The same name in another case: the later field takes its place.
            const size_t other = size_t(entry - 1);
            if (nameHashes[other] == h && SameName(std::as_const(fields)[int(other)].name, QStringView(name), ascii && nameAscii[other])) {
                // Keeps the position of the first field that repeats an earlier name, or -1 if
                // there is none. With Query, SQL, QUERY it becomes 2, and a lookup of "query" also
                // gives 2.
                if (firstDuplicate < 0)
                    firstDuplicate = i;
                nameSlots[slot] = i + 1;
                break;
            }
        }
    }
    nameIndexDirty = false;
}

// The pointer stays owned by the map. A row whose deletion is logged is still found here; FindLive
// leaves it out.
TEmStoredRecord* TEmDataStore::Impl::Find(quint64 id) const {
    const auto it = records.find(id);
    return it == records.end() ? nullptr : it->second.get();
}

TEmStoredRecord* TEmDataStore::Impl::FindLive(quint64 id) const {
    TEmStoredRecord* r = Find(id);
    return r && r->status != TEmUpdateStatus::Deleted ? r : nullptr;
}

// Appends the rows after those already present, without log entries or notifications, so that
// loading cannot be undone and views have to be told by other means. The sequence numbers go on
// from the last row's.
void TEmDataStore::Impl::LoadRows(const QVector<QVector<QVariant>>& rows) {
    order.reserve(order.size() + rows.size());
    records.reserve(records.size() + rows.size());
    qint64 seq = order.empty() ? 0 : order.back()->seq;
    for (const auto& row : rows) {
        auto rec = std::make_unique<TEmStoredRecord>();
        rec->id = ++lastId;
        seq += kSeqSpacing;
        rec->seq = seq;
        rec->values = row;  // implicitly shared with the packet until edited
        order.push_back(rec.get());
        TEmStoredRecord* loaded = rec.get();
        records.emplace(rec->id, std::move(rec));
        ++liveCount;
        // With no key index yet there is nothing to file: RowsWithKey reads all rows when it
        // builds one.
        if (!keyIndexes.empty())
            Reindex(loaded);
    }
}

// Finds a row's position by binary search on seq, which relies on the order list being strictly
// ascending by seq. The record must be in the list; this is checked only where assertions are
// enabled.
size_t TEmDataStore::Impl::OrderIndex(const TEmStoredRecord* record) const {
    const auto it = std::lower_bound(order.begin(), order.end(), record->seq,
                                     [](const TEmStoredRecord* r, qint64 seq) { return r->seq < seq; });
    Q_ASSERT(it != order.end() && *it == record);
    return size_t(it - order.begin());
}

// Spreads the sequence numbers evenly again once two neighbours have no free number between them.
// It touches every row, but the wide spacing makes this rare.
void TEmDataStore::Impl::Renumber() {
    // Keeps the relative order, so every view (ordered by keys, then seq) stays ordered.
    qint64 seq = 0;
    for (TEmStoredRecord* r : order) {
        seq += kSeqSpacing;
        r->seq = seq;
    }
}

// Inserts ahead of the given row, or at the end when it is null. The row gets a seq between its
// neighbours, so the others normally keep theirs.
TEmStoredRecord* TEmDataStore::Impl::InsertRecord(QVector<QVariant> values, TEmStoredRecord* before,
                                                  const void* origin) {
    auto owned = std::make_unique<TEmStoredRecord>();
    TEmStoredRecord* rec = owned.get();
    rec->id = ++lastId;
    rec->values = std::move(values);
    if (!before) {
        rec->seq = (order.empty() ? 0 : order.back()->seq) + kSeqSpacing;
        order.push_back(rec);
    } else {
        size_t i = OrderIndex(before);
        // A gap below 2 leaves no whole number in between: after 10 and before 11 nothing fits, so
        // all rows are renumbered first.
        if (before->seq - (i == 0 ? 0 : order[i - 1]->seq) < 2)
            Renumber();
        // Read again here because Renumber may have changed both neighbours. With 10 and 13 the
        // new row gets 10 + 3 / 2 = 11, strictly between them.
        const qint64 lo = i == 0 ? 0 : order[i - 1]->seq;
        rec->seq = lo + (before->seq - lo) / 2;
        order.insert(order.begin() + qsizetype(i), rec);
    }
    records.emplace(rec->id, std::move(owned));
    ++liveCount;
    if (logChanges) {
        rec->status = TEmUpdateStatus::Inserted;
        rec->isNew = true;
        LogEntry e;
        e.kind = LogKind::Insert;
        e.record = rec;
        log.push_back(std::move(e));
        ++rec->logRefs;
    }
    // Filed under its keys before the listeners are told, so that one looking rows up by key
    // already finds it.
    Reindex(rec);
    NotifyAdded(rec, origin);
    return rec;
}

void TEmDataStore::Impl::UpdateRecord(TEmStoredRecord* record, QVector<QVariant> values,
                                      const void* origin) {
    // Kept even without logging, because the listeners receive the old values along with the
    // changed row.
    QVector<QVariant> old = record->values;
    if (logChanges) {
        LogEntry e;
        e.kind = LogKind::Modify;
        e.record = record;
        e.before = old;
        // Status and original values are saved before the lines below change them; undoing the
        // entry puts them back as they were.
        e.beforeOriginal = record->original;
        e.beforeStatus = record->status;
        // Only the first change since the merge sets the original values. Later changes keep them,
        // and an inserted row stays Inserted with no original, having had no merged state.
        if (record->status == TEmUpdateStatus::Unmodified) {
            record->original = old;  // the values at the last merge
            record->status = TEmUpdateStatus::Modified;
        }
        log.push_back(std::move(e));
        ++record->logRefs;
    }
    record->values = std::move(values);
    Reindex(record);
    NotifyChanged(record, old, origin);
}

// A logged delete only marks the row: it stays in the map and in the order list, so that an undo
// brings it back in its old place. Without logging the row is destroyed, and the caller's pointer
// must not be used afterwards.
void TEmDataStore::Impl::DeleteRecord(TEmStoredRecord* record, const void* origin) {
    if (logChanges) {
        LogEntry e;
        e.kind = LogKind::Delete;
        e.record = record;
        e.beforeStatus = record->status;
        record->status = TEmUpdateStatus::Deleted;
        log.push_back(std::move(e));
        ++record->logRefs;
        --liveCount;
        Reindex(record);
        NotifyRemoved(record, origin);
        return;
    }
    // Merged at once: the row is gone for good, and so are its earlier logged changes.
    if (record->logRefs > 0)
        DropLogEntriesOf(record);
    --liveCount;
    Unindex(record);
    // Told before Destroy, since the listeners receive the row itself and may still read it.
    NotifyRemoved(record, origin);
    Destroy(record);
}

// Takes the row out of the key indexes and the order list before the map lets go of it; OrderIndex
// still needs its seq. The caller sees to the log entries, the live count and the notification.
void TEmDataStore::Impl::Destroy(TEmStoredRecord* record) {
    Unindex(record);
    order.erase(order.begin() + qsizetype(OrderIndex(record)));
    auto it = records.find(record->id);
    Q_ASSERT(it != records.end());
    if (batchDepth > 0)
        graveyard.push_back(std::move(it->second));  // listeners may still read it at StoreReset
    records.erase(it);
}

// Reverses one entry that the caller has already taken out of the log, hence the lower reference
// count. Entries of the same row must come newest first, since each one restores the state just
// before itself.
void TEmDataStore::Impl::UndoEntry(const LogEntry& e, const void* origin) {
    TEmStoredRecord* rec = e.record;
    --rec->logRefs;
    switch (e.kind) {
    case LogKind::Insert:
        // Every later change of the row has been undone first, so it is live here.
        --liveCount;
        Unindex(rec);
        NotifyRemoved(rec, origin);
        Destroy(rec);
        break;
    case LogKind::Modify: {
        QVector<QVariant> old = rec->values;
        rec->values = e.before;
        rec->original = e.beforeOriginal;
        rec->status = e.beforeStatus;
        Reindex(rec);
        NotifyChanged(rec, old, origin);
        break;
    }
    case LogKind::Delete:
        // Returns to Inserted, Modified or Unmodified, whichever the row was before the delete.
        // Its values were not touched, so they need no restoring.
        rec->status = e.beforeStatus;
        ++liveCount;
        Reindex(rec);
        NotifyAdded(rec, origin);
        break;
    }
}

bool TEmDataStore::Impl::UndoLast(const void* origin) {
    if (log.empty())
        return false;
    // Moved out and removed first: undoing notifies listeners and may destroy the row, and by then
    // the log must no longer hold the entry.
    const LogEntry e = std::move(log.back());
    log.pop_back();
    UndoEntry(e, origin);
    return true;
}

// Undoes until the given number of entries is left; a number at or above the current count does
// nothing. From 30 entries back to 5 is 25 steps and runs as a batch, from 20 back to 5 is 15 and
// notifies step by step.
void TEmDataStore::Impl::UndoTo(int count, const void* origin) {
    // Past a few rows, one reset is cheaper for the views than one patch and signal per row.
    const bool batch = int(log.size()) - count > 16;
    if (batch)
        BeginBatch();
    while (int(log.size()) > count)
        UndoLast(origin);
    if (batch)
        EndBatch();
}

// Makes the current values the baseline. The log must hold no entry of the row by now, as the
// reference count is set to zero without looking.
void TEmDataStore::Impl::ClearChangeState(TEmStoredRecord* record) {
    record->status = TEmUpdateStatus::Unmodified;
    record->original.clear();
    record->isNew = false;
    record->logRefs = 0;
}

// Accepts all logged changes at once, without notifying: the visible values stay as they are, and
// deleted rows had left the views before.
void TEmDataStore::Impl::Merge() {
    std::vector<TEmStoredRecord*> touched;
    touched.reserve(log.size());
    for (const LogEntry& e : log) {
        // The count doubles as a marker, so a row with an insert and two edits (count 3) is
        // collected at its first entry and skipped at the others.
        if (e.record->logRefs > 0) {
            touched.push_back(e.record);
            e.record->logRefs = 0;  // marks it as collected
        }
    }
    // Emptied before any row is destroyed, so that no entry is left pointing to a freed row.
    log.clear();
    for (TEmStoredRecord* r : touched) {
        if (r->status == TEmUpdateStatus::Deleted)
            Destroy(r);  // not in any view any more
        else
            ClearChangeState(r);
    }
}

// The remaining entries keep their relative order, on which undoing newest first depends.
void TEmDataStore::Impl::DropLogEntriesOf(TEmStoredRecord* record) {
    log.erase(std::remove_if(log.begin(), log.end(),
                             [record](const LogEntry& e) { return e.record == record; }),
              log.end());
    record->logRefs = 0;
}

// Merges a single row and leaves the changes of the others undoable. A row marked deleted is
// destroyed, so its pointer is of no use after the call.
void TEmDataStore::Impl::Accept(TEmStoredRecord* record) {
    if (record->logRefs > 0)
        DropLogEntriesOf(record);
    if (record->status == TEmUpdateStatus::Deleted)
        Destroy(record);
    else
        ClearChangeState(record);
}

// Undoes the changes of one row out of turn. If its insert is among them the row is destroyed at
// the end, since the insert is its oldest entry.
void TEmDataStore::Impl::Revert(TEmStoredRecord* record, const void* origin) {
    if (record->logRefs == 0)
        return;
    // Copied before they are removed from the log, because UndoEntry expects entries that are no
    // longer in it.
    std::vector<LogEntry> mine;
    for (const LogEntry& e : log)
        if (e.record == record)
            mine.push_back(e);
    log.erase(std::remove_if(log.begin(), log.end(),
                             [record](const LogEntry& e) { return e.record == record; }),
              log.end());
    // The entries of one row touch only that row: undoing them newest first restores the row as
    // it was before its first logged change, whatever the other rows did in between.
    for (auto it = mine.rbegin(); it != mine.rend(); ++it)
        UndoEntry(*it, origin);
}

// Sets a value that no undo takes back. For a field edited from 5 to 7 and then set here to 9, the
// saved 5 becomes 9 as well, so undoing the edit still leaves 9.
void TEmDataStore::Impl::SetValueUnlogged(TEmStoredRecord* record, int field, const QVariant& value) {
    QVector<QVariant> old = record->values;
    record->values[field] = value;
    if (!record->original.isEmpty())
        record->original[field] = value;
    // As if the row had always held the value: undoing its logged changes keeps it.
    const bool onlyInsert = record->isNew && record->logRefs == 1;
    if (record->logRefs > 0 && !onlyInsert) {
        for (LogEntry& e : log) {
            if (e.record != record || e.kind != LogKind::Modify)
                continue;
            e.before[field] = value;
            if (!e.beforeOriginal.isEmpty())
                e.beforeOriginal[field] = value;
        }
    }
    Reindex(record);
    if (record->status != TEmUpdateStatus::Deleted)
        NotifyChanged(record, old, nullptr);
}

// --- Key indexes ----------------------------------------------------------------------------------

namespace {

// Rows are keyed only on values held exactly as qlonglong. A QVariant holding an int is not
// converted but leaves the row out of the index.
const QtPrivate::QMetaTypeInterface* const kIntegerType = QMetaType::fromType<qlonglong>().iface();

// The key of a row for the index's fields; false when one of them does not hold an integer (NULL
// included): such a row never equals an integer key.
bool KeyOfValues(const TEmDataStore::Impl::KeyFields& fields, const QVector<QVariant>& values,
                 TEmDataStore::Impl::IntegerKey* key) {
    for (int i = 0; i < fields.count; ++i) {
        const QVariant& v = values[fields.fields[size_t(i)]];
        if (v.data_ptr().typeInterface() != kIntegerType)
            return false;
        // Reading the raw data is correct only because the type was checked just above. When a
        // later field fails, the key is partly filled and the callers discard it.
        key->values[size_t(i)] = *static_cast<const qlonglong*>(v.constData());
    }
    return true;
}

bool BySeq(const TEmStoredRecord* a, const TEmStoredRecord* b) {
    return a->seq < b->seq;
}

}  // namespace

// Every slot of the key counts, also those beyond the number of fields in use, so these must hold
// the same value in a searched key as in the stored ones. Adding the shifted hash carries high
// bits down, which the multiplication alone does not do.
size_t TEmDataStore::Impl::IntegerKeyHash::operator()(const IntegerKey& key) const noexcept {
    quint64 h = 0x9E3779B97F4A7C15ull;
    for (const qint64 v : key.values)
        h = (h ^ quint64(v)) * 0x100000001B3ull + (h >> 29);
    return size_t(h);
}

// Removes the row using the key it was filed under, not its present values, which may have changed
// since. Calling it for a row that is not filed does nothing, so Destroy can repeat it.
void TEmDataStore::Impl::Unindex(const TEmStoredRecord* record) {
    for (const std::unique_ptr<KeyIndex>& index : keyIndexes) {
        const auto member = index->keyOf.find(record);
        if (member == index->keyOf.end())
            continue;
        const auto bucket = index->rows.find(member->second);
        if (bucket != index->rows.end()) {
            std::vector<TEmStoredRecord*>& rows = bucket->second;
            rows.erase(std::remove(rows.begin(), rows.end(), record), rows.end());
            if (rows.empty())
                index->rows.erase(bucket);
        }
        index->keyOf.erase(member);
    }
}

// Brings every key index in line with the row's present values and status. A deleted row, or one
// without a full integer key, is only taken out; it returns when an undo or an edit gives it a key
// again.
void TEmDataStore::Impl::Reindex(TEmStoredRecord* record) {
    for (const std::unique_ptr<KeyIndex>& index : keyIndexes) {
        IntegerKey key;
        const bool keyed = record->status != TEmUpdateStatus::Deleted && KeyOfValues(index->fields, record->values, &key);
        const auto member = index->keyOf.find(record);
        if (member != index->keyOf.end()) {
            if (keyed && member->second == key)
                continue;  // a row keeps its place: its order among the others never changes
            const auto bucket = index->rows.find(member->second);
            if (bucket != index->rows.end()) {
                std::vector<TEmStoredRecord*>& rows = bucket->second;
                rows.erase(std::remove(rows.begin(), rows.end(), record), rows.end());
                if (rows.empty())
                    index->rows.erase(bucket);
            }
            index->keyOf.erase(member);
        }
        if (!keyed)
            continue;
        std::vector<TEmStoredRecord*>& rows = index->rows[key];
        // Placed by seq, so that rows of one key come in table order: a row with seq 20 goes
        // between those with 10 and 30.
        rows.insert(std::upper_bound(rows.begin(), rows.end(), record, BySeq), record);
        index->keyOf.emplace(record, key);
    }
}

// Returns null when no index can serve the fields, and the caller then has to search in another
// way; an empty list means that no live row has the key. The list belongs to the index and may
// change or vanish with the next change to the rows.
const std::vector<TEmStoredRecord*>* TEmDataStore::Impl::RowsWithKey(const KeyFields& fields, const IntegerKey& key) {
    static const std::vector<TEmStoredRecord*> kNone;
    if (fields.count <= 0 || fields.count > kMaxKeyFields)
        return nullptr;
    KeyIndex* index = nullptr;
    for (const std::unique_ptr<KeyIndex>& x : keyIndexes)
        if (x->fields == fields)
            index = x.get();
    if (!index) {
        if (keyIndexes.size() >= size_t(kMaxKeyIndexes))
            return nullptr;
        // Built at the first request for these fields and from then on kept up to date by Reindex
        // and Unindex, so each further index adds work to every change.
        auto built = std::make_unique<KeyIndex>();
        built->fields = fields;
        for (TEmStoredRecord* r : order) {
            IntegerKey k;
            if (r->status == TEmUpdateStatus::Deleted || !KeyOfValues(fields, r->values, &k))
                continue;
            built->rows[k].push_back(r);  // `order` is by seq already
            built->keyOf.emplace(r, k);
        }
        index = built.get();
        keyIndexes.push_back(std::move(built));
    }
    const auto bucket = index->rows.find(key);
    return bucket == index->rows.end() ? &kNone : &bucket->second;
}

std::vector<TEmRecord*> TEmDataStore::Impl::Live() const {
    std::vector<TEmRecord*> out;
    out.reserve(size_t(liveCount));
    for (TEmStoredRecord* r : order)
        if (r->status != TEmUpdateStatus::Deleted)
            out.push_back(r);
    return out;
}

// Lists each changed row once, in the order of its first log entry: inserting A, editing B and
// editing A gives A, B. Deleted rows are included if they existed at the last merge.
std::vector<TEmRecord*> TEmDataStore::Impl::Pending() const {
    std::vector<TEmRecord*> out;
    std::unordered_set<const TEmStoredRecord*> seen;
    for (const LogEntry& e : log) {
        TEmStoredRecord* r = e.record;
        if (!seen.insert(r).second)
            continue;
        // A row inserted and deleted again since the merge has nothing to write.
        if (r->isNew && r->status == TEmUpdateStatus::Deleted)
            continue;
        if (r->status == TEmUpdateStatus::Unmodified)
            continue;
        out.push_back(r);
    }
    return out;
}

// A listener attached twice is still told once. Just its pointer is kept, so it has to detach
// before it is destroyed.
void TEmDataStore::Impl::Attach(TEmStoreListener* listener) {
    if (std::find(listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back(listener);
}

void TEmDataStore::Impl::Detach(TEmStoreListener* listener) {
    listeners.erase(std::remove(listeners.begin(), listeners.end(), listener), listeners.end());
}

// Batches nest: the listeners are told when the outermost one ends.
void TEmDataStore::Impl::BeginBatch() {
    ++batchDepth;
}

void TEmDataStore::Impl::EndBatch() {
    // An end without a matching begin is ignored, and an inner end only lowers the depth.
    if (batchDepth == 0 || --batchDepth > 0)
        return;
    if (batchDirty) {
        batchDirty = false;
        ForEachListener([](TEmStoreListener* l) { l->StoreReset(); });
    }
    // Freed only after the reset, when the views have had the chance to drop their pointers to the
    // destroyed rows.
    graveyard.clear();
}

template <typename F>
void TEmDataStore::Impl::ForEachListener(F&& f) {
    // A listener may detach itself (or another) while being told: walk a copy, skip the gone.
    const std::vector<TEmStoreListener*> copy = listeners;
    // A listener attached during the walk is not in the copy and first hears of the next event.
    for (TEmStoreListener* l : copy) {
        if (std::find(listeners.begin(), listeners.end(), l) != listeners.end())
            f(l);
    }
}

void TEmDataStore::Impl::NotifyAdded(TEmRecord* record, const void* origin) {
    // A batch notes only that something changed; which row and which origin is lost, so listeners
    // have to reread everything at the reset.
    if (batchDepth > 0) {
        batchDirty = true;
        return;
    }
    ForEachListener([&](TEmStoreListener* l) { l->StoreRecordAdded(record, origin); });
}

// The old values refer to a local variable of the caller: a listener that needs them after the
// call must copy them.
void TEmDataStore::Impl::NotifyChanged(TEmRecord* record, const QVector<QVariant>& oldValues,
                                       const void* origin) {
    if (batchDepth > 0) {
        batchDirty = true;
        return;
    }
    ForEachListener([&](TEmStoreListener* l) { l->StoreRecordChanged(record, oldValues, origin); });
}

void TEmDataStore::Impl::NotifyRemoved(TEmRecord* record, const void* origin) {
    if (batchDepth > 0) {
        batchDirty = true;
        return;
    }
    ForEachListener([&](TEmStoreListener* l) { l->StoreRecordRemoved(record, origin); });
}

// --- TEmDataStore ---------------------------------------------------------------------------------

TEmDataStore::TEmDataStore(TEmFieldDefs fields) : d(std::make_unique<Impl>(std::move(fields))) {}

// Defined here because destroying the unique_ptr needs the complete Impl, which the class's users
// need not see.
TEmDataStore::~TEmDataStore() = default;

const TEmFieldDefs& TEmDataStore::Fields() const {
    return d->fields;
}

// The index is marked dirty when the reference is taken, not when a name is edited. Take it anew
// for each round of edits: names changed through an old reference after a lookup would go
// unnoticed. The values of existing rows are not adjusted here.
TEmFieldDefs& TEmDataStore::MutableFields() {
    d->nameIndexDirty = true;
    return d->fields;
}

int TEmDataStore::FieldIndex(const QString& name) const {
    return d->FieldIndex(QStringView(name));
}

std::vector<TEmRecord*> TEmDataStore::LiveRecords() const {
    return d->Live();
}

std::vector<TEmRecord*> TEmDataStore::PendingRecords() const {
    return d->Pending();
}

// Counts log entries, not rows: three logged edits of one row make 3. The number can serve as a
// mark to which UndoTo returns.
int TEmDataStore::ChangeCount() const {
    return int(d->log.size());
}

// A null record is ignored. Any other must come from this store, as the cast is not checked.
void TEmDataStore::AcceptRecord(TEmRecord* record) {
    if (record)
        d->Accept(static_cast<TEmStoredRecord*>(record));
}

void TEmDataStore::RevertRecord(TEmRecord* record) {
    if (record)
        d->Revert(static_cast<TEmStoredRecord*>(record), nullptr);
}

void TEmDataStore::SetValueUnlogged(TEmRecord* record, int field, const QVariant& value) {
    // A null record or a field outside the definitions is ignored without an error, so the caller
    // gets no sign that nothing was set.
    if (!record || field < 0 || field >= d->fields.size())
        return;
    d->SetValueUnlogged(static_cast<TEmStoredRecord*>(record), field, value);
}
