#pragma once
// Builders and readers shared by the client data set tests.
#include "Amount.h"
#include "EmClientDataSet.h"

#include <QList>
#include <functional>
#include <QVariant>

namespace cdstest {

inline QVariant I(qint64 v) { return QVariant::fromValue(v); }
inline QVariant S(const char* v) { return QString::fromUtf8(v); }
inline QVariant A(const char* v) { return QVariant::fromValue(Amount::Parse(QString::fromLatin1(v))); }
inline QVariant D(int y, int m, int d) { return QDate(y, m, d); }
inline const QVariant N;  // NULL

// ID integer, NOME string(20) labelled "Nome", CITTA string(20), IMPORTO amount, DATA date,
// ATTIVO boolean.
inline void DefinePeople(TEmClientDataSet& ds) {
    ds.AddFieldDef(QStringLiteral("ID"), TEmFieldType::Integer);
    ds.AddFieldDef(QStringLiteral("NOME"), TEmFieldType::String, 20);
    ds.AddFieldDef(QStringLiteral("CITTA"), TEmFieldType::String, 20);
    ds.AddFieldDef(QStringLiteral("IMPORTO"), TEmFieldType::Amount);
    ds.AddFieldDef(QStringLiteral("DATA"), TEmFieldType::Date);
    ds.AddFieldDef(QStringLiteral("ATTIVO"), TEmFieldType::Boolean);
    ds.FieldDefs()[1].displayLabel = QStringLiteral("Nome");
}

// Creates the people data set with the given rows (values in field order).
inline void CreatePeople(TEmClientDataSet& ds, const QList<QVariantList>& rows) {
    DefinePeople(ds);
    ds.CreateDataSet();
    for (const QVariantList& r : rows)
        ds.AppendRecord(r);
    ds.MergeChangeLog();
    ds.First();
}

// The IDs of the view in view order, read without moving the cursor.
inline QList<qint64> Ids(const TEmClientDataSet& ds) {
    QList<qint64> out;
    const int id = ds.FieldIndex(QStringLiteral("ID"));
    for (int r = 0; r < ds.RecordCount(); ++r)
        out << ds.ValueAt(r, id).toLongLong();
    return out;
}

// The IDs of the store's rows in physical order.
inline QList<qint64> PhysicalIds(const TEmClientDataSet& ds) {
    QList<qint64> out;
    const int id = ds.FieldIndex(QStringLiteral("ID"));
    for (const auto& row : ds.ToPacket().rows)
        out << row[id].toLongLong();
    return out;
}

inline qint64 CurrentId(const TEmClientDataSet& ds) {
    return ds.CurrentValue(ds.FieldIndex(QStringLiteral("ID"))).toLongLong();
}

// Moves to the row with the given ID (fails the test when absent).
inline bool GoTo(TEmClientDataSet& ds, qint64 id) {
    return ds.Locate(QStringLiteral("ID"), I(id));
}

}  // namespace cdstest
