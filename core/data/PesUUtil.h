#pragma once
// Stateless helpers shared by the application's units: month arithmetic, small text and list
// helpers, data set chores (reopening on a key, copying
// records by field name, a data set into or out of a binary parameter or field) and saving a data
// set file with a backup. Only class operations; nothing keeps state.
#include "EmClientDataSet.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

class QObject;
class TEmField;
class TEmParam;
class TEmParams;
class TEmParamManager;
class TEmQueryCollection;

class TPesDate {
public:
    // EEmError "Mese non valido: <month>/<year>" for a month outside 1..12 or an impossible year.
    static QDate FirstDayOfMonth(int year, int month);
    static QDate LastDayOfMonth(int year, int month);  // 29 February in leap years
    static bool IsLastDayOfMonth(const QDate& date);    // false for an invalid date
    // A date-time is the last day only at midnight exactly: a time part never is.
    static bool IsLastDayOfMonth(const QDateTime& dateTime);
};

class TPesUtil {
public:
    static constexpr const char* kUnit = "PesUUtil";

    // The programming error of these helpers: EEmAssertion "Assertion failure" naming PesUUtil.
    [[noreturn]] static void AssertionFailure();

    // Closes every data set the owner owns directly (its child objects), except those whose tag
    // is 1. Nothing for a null owner.
    static void CloseDataSets(QObject* owner);
    // Appends " AND " when the accumulated text is not empty, then a blank and the condition:
    // "" -> " A=1" -> " A=1 AND  B=2".
    static void AddCondition(const QString& condition, QString& accumulated);
    // Puts a browsing data set (the field's data set for a field) into edit mode and returns true;
    // false when it is editing, inserting or closed, or when the argument is no data set or field.
    static bool EditIfBrowsing(TEmField* field);
    static bool EditIfBrowsing(TEmClientDataSet* dataSet);
    static bool EditIfBrowsing(QObject* component);
    // A blank followed by the integers joined with "," (" 12,15,40"); empty for an empty list.
    // Used to fill an "IN (%s)" placeholder with keys the program holds.
    static QString JoinIds(const QList<qint64>& ids);
    // The parameter EMUP_DwgId (the current school) as an integer, from the given manager or, when
    // none is given, from the process-wide one. 0 when the parameter is not set; EEmError when it
    // is not a number; the assertion failure when there is no manager at all.
    static qint64 CurrentSchool(TEmParamManager* manager = nullptr);
};

class TPesString {
public:
    // The part of the text from `start` (1 = first character) for `length` characters; 0 means
    // up to the end. A start before 1 counts as 1; past the end, or a negative length, gives "".
    static QString SubText(const QString& text, int start, int length);
    // The lines, each ended by CR LF, as single bytes (ISO-8859-1; a character outside it becomes
    // '?'). The telematic file is written with these same bytes.
    static QByteArray LinesToBytes(const QStringList& lines);
    // The same bytes stored in the parameter as binary data.
    static void LinesToParam(TEmParam& param, const QStringList& lines);
};


class TPesDataSet {
public:
    // Reopens the collection with its parameter `keyName` set to the value, unless force is false
    // and the open, non-empty collection already shows the value in its field of that name.
    static void ReopenWithKey(TEmQueryCollection& collection, const QString& keyName, bool force,
                              const QVariant& keyValue);
    // Inserts a record in the target and copies into it every source field whose name the target
    // has (read-only marks of the target's fields do not stop the copy). Does not post.
    static void CopyRecordTo(const TEmClientDataSet& source, TEmClientDataSet& target);
    // Copies the source's current record (as CopyRecordTo does) into a new record appended at the
    // end of the target, posts it and merges the target's change log. A closed target first takes the source's field definitions and is created. The
    // target is writable meanwhile; its read-only setting comes back also on error, and a record
    // that could not be posted is cancelled.
    static void AppendRecord(const TEmClientDataSet& source, TEmClientDataSet& target);
    // Every parameter named like a field of the data set takes that field's value and type.
    static void ParamsFromFields(TEmParams& params, const TEmClientDataSet& dataSet);
};

class TPesCds {
public:
    // Saves the data set to the file as a binary data packet, keeping the old file as <name>.BAK
    // while the new one is written:
    //  1. an existing file is renamed to the ".BAK" name (a stale ".BAK" of an earlier run is
    //     removed first); when that fails the save stops, the old file untouched:
    //     EEmError "Impossibile creare file di backup: <backup name>";
    //  2. the data set is written (a failed write puts the old file back and rethrows); its change
    //     log is merged once the file is written;
    //  3. the ".BAK" file is deleted; when that fails the new file stays saved and the error is
    //     EEmError "Impossibile eliminare file di backup: <backup name>".
    // With no existing file (the first save) there is no backup to make.
    static void SaveWithBackup(TEmClientDataSet& dataSet, const QString& fileName);
    static QString BackupFileName(const QString& fileName);
    // Posts a pending edit or insert, merges the change log when there are changes, and stores
    // the whole data set (structure and rows, binary data packet) in the parameter.
    static void SaveToParam(TEmParam& param, TEmClientDataSet& dataSet);
    // Closes the data set and loads it from the data packet held in the field. EEmError naming
    // the field when the field holds no valid packet; the data set then stays closed.
    static void LoadFromBlob(const TEmField& field, TEmClientDataSet& dataSet);
};
