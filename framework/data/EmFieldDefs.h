#pragma once
// Field types and definitions shared by the in-memory data set, the data packets and the SQL layer.
#include <QString>
#include <QVariant>
#include <QVector>

// How a value of each type is held in a QVariant (an invalid QVariant is NULL):
//   Integer  -> qint64        String, Memo -> QString      Date -> QDate     DateTime -> QDateTime
//   Amount   -> Amount        Float -> double              Boolean -> bool   Blob -> QByteArray
enum class TEmFieldType { Integer, String, Date, DateTime, Amount, Float, Boolean, Memo, Blob };

// Provider flags: which columns the derived insert/update/delete statements use.
enum TEmProviderFlag : int {
    pfNone = 0,
    pfInUpdate = 1,  // written by insert and update
    pfInWhere = 2,   // identifies the row in update and delete (where-all mode)
    pfInKey = 4,     // identifies the row in key-only mode
    pfHidden = 8
};

struct TEmFieldDef {
    QString name;
    TEmFieldType type = TEmFieldType::String;
    int size = 0;                 // maximum characters of a String field; 0 = unlimited
    bool required = false;        // Post refuses a NULL value
    int providerFlags = pfInUpdate | pfInWhere;
    bool readOnly = false;        // setting the value through a field is refused
    QString displayLabel;         // empty = the name
    int tag = 0;
    bool visible = true;
    int displayWidth = 0;         // characters; 0 = derived from type and size

    QString Label() const { return displayLabel.isEmpty() ? name : displayLabel; }
};

using TEmFieldDefs = QVector<TEmFieldDef>;

// Type names as written in XML packets and error messages ("integer", "string", ...).
QString FieldTypeName(TEmFieldType type);
bool FieldTypeFromName(const QString& name, TEmFieldType* out);

// Converts any value to the representation of `type` (see above). Text is parsed in the packet and
// database forms (ISO dates, '.' or ',' decimals). Returns false when the value does not fit the
// type; a NULL input gives a NULL output and true.
bool CoerceValue(const QVariant& in, TEmFieldType type, QVariant* out);

// Three-way comparison of two non-NULL values of the same field type (NULL sorts first when used
// through CompareNullable). Text compares by code point; caseInsensitive folds case first.
int CompareValues(const QVariant& a, const QVariant& b, TEmFieldType type, bool caseInsensitive = false);
int CompareNullable(const QVariant& a, const QVariant& b, TEmFieldType type, bool caseInsensitive = false);
