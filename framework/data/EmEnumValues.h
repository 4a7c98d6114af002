#pragma once
// Key and text pairs read from an SQL text, for pick lists and combo boxes.
#include "EmSQLConnection.h"
#include <QString>
#include <QVariantMap>
#include <QVector>

struct TEmEnumValue {
    qint64 key = 0;
    QString text;
    bool operator==(const TEmEnumValue&) const = default;
};
using TEmEnumValues = QVector<TEmEnumValue>;

// Runs `sql` on the connection (the main one unless given) and returns one pair per row, in the
// order of the rows: the first column is the integer key, the second the text (a statement with
// one column gives the key's digits as the text). `params` gives values by parameter name;
// parameters not given are NULL. EEmError "Parametro '%1' non trovato" for a name the statement
// lacks, and for a key that is NULL or not an integer.
TEmEnumValues LoadEnumValues(const QString& sql, const QVariantMap& params = {},
                             TEmSQLConnection* connection = nullptr);
