#include "PesUUtil.h"

#include "EmExceptions.h"
#include "EmParamManager.h"
#include "EmQueryCollection.h"
#include "EmSQLQuery.h"
#include "EmUserPort.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QDate CheckedMonth(int year, int month, bool last) {
    const QDate first(year, month, 1);
    if (!first.isValid())
        throw EEmError(QStringLiteral("Mese non valido: %1/%2").arg(month).arg(year));
    return last ? QDate(year, month, first.daysInMonth()) : first;
}

// The wait cursor for the scope, when there is a GUI application to show it.
// Lifts the read-only mark of a field for the scope: a record copy writes every field, including
// those the operator may not edit.
class WritableField {
public:
    explicit WritableField(TEmField& field) : m_field(field), m_readOnly(field.ReadOnly()) {
        if (m_readOnly)
            m_field.SetReadOnly(false);
    }
    ~WritableField() {
        if (m_readOnly)
            m_field.SetReadOnly(true);
    }
    WritableField(const WritableField&) = delete;
    WritableField& operator=(const WritableField&) = delete;

private:
    TEmField& m_field;
    bool m_readOnly;
};

// True when the field holds the value, compared in the field's type (NULL only equals NULL).
bool FieldHolds(const TEmField& field, const QVariant& value) {
    const QVariant current = field.Value();
    if (!current.isValid() || !value.isValid())
        return !current.isValid() && !value.isValid();
    QVariant converted;
    if (!CoerceValue(value, field.DataType(), &converted) || !converted.isValid())
        return false;
    return CompareValues(current, converted, field.DataType()) == 0;
}

QString ChangeExtension(const QString& fileName, const QString& extension) {
    const qsizetype slash = std::max(fileName.lastIndexOf(u'/'), fileName.lastIndexOf(u'\\'));
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return (dot > slash ? fileName.left(dot) : fileName) + extension;
}

}  // namespace

// --- TPesDate ---------------------------------------------------------------------------------

QDate TPesDate::FirstDayOfMonth(int year, int month) { return CheckedMonth(year, month, false); }

QDate TPesDate::LastDayOfMonth(int year, int month) { return CheckedMonth(year, month, true); }

bool TPesDate::IsLastDayOfMonth(const QDate& date) { return date.isValid() && date.day() == date.daysInMonth(); }

bool TPesDate::IsLastDayOfMonth(const QDateTime& dateTime) {
    return dateTime.isValid() && dateTime.time() == QTime(0, 0) && IsLastDayOfMonth(dateTime.date());
}

// --- TPesUtil ---------------------------------------------------------------------------------

void TPesUtil::AssertionFailure() {
    throw EEmAssertion(QStringLiteral("Assertion failure"), QString::fromLatin1(kUnit));
}

void TPesUtil::CloseDataSets(QObject* owner) {
    if (!owner)
        return;
    const QList<TEmClientDataSet*> dataSets =
        owner->findChildren<TEmClientDataSet*>(QString(), Qt::FindDirectChildrenOnly);
    for (TEmClientDataSet* ds : dataSets)
        if (ds->Tag() != 1)
            ds->Close();
}

void TPesUtil::AddCondition(const QString& condition, QString& accumulated) {
    if (!accumulated.isEmpty())
        accumulated += QStringLiteral(" AND ");
    accumulated += u' ';
    accumulated += condition;
}

bool TPesUtil::EditIfBrowsing(TEmClientDataSet* dataSet) {
    if (!dataSet || dataSet->State() != TEmDataSetState::Browse)
        return false;
    dataSet->Edit();
    return true;
}

bool TPesUtil::EditIfBrowsing(TEmField* field) { return field ? EditIfBrowsing(field->DataSet()) : false; }

bool TPesUtil::EditIfBrowsing(QObject* component) {
    return EditIfBrowsing(qobject_cast<TEmClientDataSet*>(component));
}

QString TPesUtil::JoinIds(const QList<qint64>& ids) {
    if (ids.isEmpty())
        return QString();
    QStringList parts;
    parts.reserve(ids.size());
    for (qint64 id : ids)
        parts << QString::number(id);
    return u' ' + parts.join(u',');
}

qint64 TPesUtil::CurrentSchool(TEmParamManager* manager) {
    TEmParamManager* source = manager ? manager : TEmParamManager::Global();
    if (!source)
        AssertionFailure();
    const QVariant value = source->GetParams(QStringLiteral("EMUP_DwgId"));
    if (!value.isValid() || value.isNull())
        return 0;
    const QString text = value.toString().trimmed();
    if (text.isEmpty())
        return 0;
    bool ok = false;
    const qint64 id = text.toLongLong(&ok);
    if (!ok)
        throw EEmError(QStringLiteral("Parametro EMUP_DwgId non valido: '%1'").arg(text));
    return id;
}

// --- TPesString -------------------------------------------------------------------------------

QString TPesString::SubText(const QString& text, int start, int length) {
    if (length < 0)
        return QString();
    const qsizetype from = std::max(start, 1) - 1;
    if (from >= text.size())
        return QString();
    return length == 0 ? text.mid(from) : text.mid(from, length);
}

QByteArray TPesString::LinesToBytes(const QStringList& lines) {
    QByteArray bytes;
    for (const QString& line : lines) {
        bytes += line.toLatin1();
        bytes += "\r\n";
    }
    return bytes;
}

void TPesString::LinesToParam(TEmParam& param, const QStringList& lines) { param.SetAsBytes(LinesToBytes(lines)); }

// --- TPesDataSet ------------------------------------------------------------------------------

void TPesDataSet::ReopenWithKey(TEmQueryCollection& collection, const QString& keyName, bool force,
                                const QVariant& keyValue) {
    if (!force && collection.Active() && !collection.IsEmpty()) {
        const TEmField* key = collection.FindField(keyName);
        if (key && FieldHolds(*key, keyValue))
            return;
    }
    collection.Close();
    collection.ParamByName(keyName).SetValue(keyValue);
    collection.Open();
}

namespace {

// Copies every source field whose name the target has into the target's edit buffer.
void CopyFields(const TEmClientDataSet& source, TEmClientDataSet& target) {
    for (int i = 0; i < source.FieldCount(); ++i) {
        const TEmField* from = source.Field(i);
        TEmField* to = target.FindField(from->FieldName());
        if (!to)
            continue;
        const WritableField writable(*to);
        to->SetValue(from->Value());
    }
}

}  // namespace

void TPesDataSet::CopyRecordTo(const TEmClientDataSet& source, TEmClientDataSet& target) {
    target.Insert();
    CopyFields(source, target);
}

void TPesDataSet::AppendRecord(const TEmClientDataSet& source, TEmClientDataSet& target) {
    const bool readOnly = target.ReadOnly();
    target.SetReadOnly(false);
    try {
        if (!target.Active()) {
            target.FieldDefs() = source.FieldDefs();
            target.CreateDataSet();
        }
        // Appended, so that records copied one after the other keep their order.
        target.Append();
        CopyFields(source, target);
        target.Post();
        target.MergeChangeLog();
    } catch (...) {
        if (target.Active())
            target.Cancel();
        target.SetReadOnly(readOnly);
        throw;
    }
    target.SetReadOnly(readOnly);
}

void TPesDataSet::ParamsFromFields(TEmParams& params, const TEmClientDataSet& dataSet) {
    for (int i = 0; i < params.Count(); ++i) {
        TEmParam& param = params[i];
        const TEmField* field = dataSet.FindField(param.Name());
        if (!field)
            continue;
        param.Clear();
        param.SetDataType(field->DataType());
        param.SetValue(field->Value());
    }
}

// --- TPesCds ----------------------------------------------------------------------------------

QString TPesCds::BackupFileName(const QString& fileName) { return ChangeExtension(fileName, QStringLiteral(".BAK")); }

void TPesCds::SaveWithBackup(TEmClientDataSet& dataSet, const QString& fileName) {
    const QString backup = BackupFileName(fileName);
    const bool hadFile = QFileInfo::exists(fileName);
    if (hadFile) {
        // The file on disk is the newest good copy: a backup left by an earlier run is older.
        if (QFileInfo::exists(backup) && !QFile::remove(backup))
            throw EEmError(QStringLiteral("Impossibile creare file di backup: ") + backup);
        if (!QFile::rename(fileName, backup))
            throw EEmError(QStringLiteral("Impossibile creare file di backup: ") + backup);
    }
    try {
        dataSet.SaveToFile(fileName, TEmPacketFormat::Binary);
    } catch (...) {
        // The write goes through a temporary file, so nothing stands at the name: the old file
        // goes back where it was.
        if (hadFile) {
            QFile::remove(fileName);
            QFile::rename(backup, fileName);
        }
        throw;
    }
    dataSet.MergeChangeLog();
    if (hadFile && !QFile::remove(backup))
        throw EEmError(QStringLiteral("Impossibile eliminare file di backup: ") + backup);
}

void TPesCds::SaveToParam(TEmParam& param, TEmClientDataSet& dataSet) {
    dataSet.CheckBrowseMode();
    if (dataSet.ChangeCount() > 0)
        dataSet.MergeChangeLog();
    param.SetAsBytes(dataSet.DataPacket(TEmPacketFormat::Binary));
}

void TPesCds::LoadFromBlob(const TEmField& field, TEmClientDataSet& dataSet) {
    dataSet.Close();
    dataSet.SetDataPacket(field.AsBytes(), field.FieldName());
}
