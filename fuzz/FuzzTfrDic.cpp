// The structure file of the declaration detail record (etc/daz/Velmora/TfrDic.xml), read as the
// computation reads it: opened into the record that takes the one detail row, every field filled
// the way the computation fills it (texts cut to the field's size, the marks "X"/"0"), the record
// stored as the binary packet of the database column, and a stored record loaded back over the
// structure (emptied of any row the file carries) with the payment fields of an old record
// upgraded. A structure that opens must store and reload its record unchanged.
#include "Amount.h"
#include "EmClientDataSet.h"
#include "EmDataPacket.h"
#include "EmExceptions.h"
#include "FuzzSupport.h"
#include "PesUUtil.h"
#include "VorCModVers.h"

#include <QDateTime>

namespace {

// One value of the field's type, as the computation writes it.
void Fill(TEmField& field, int ordinal) {
    switch (field.DataType()) {
    case TEmFieldType::String: {
        // Longer than most sizes: the computation cuts a text to the field's size.
        const QString text = QString(40, QChar(u'A' + ordinal % 26)) + QStringLiteral("àè");
        field.SetAsString(field.Size() > 0 && text.size() > field.Size() ? text.left(field.Size()) : text);
        return;
    }
    case TEmFieldType::Memo: field.SetAsString(QStringLiteral("Nota\r\nseconda riga")); return;
    case TEmFieldType::Integer: field.SetAsInteger(3); return;
    case TEmFieldType::Amount: field.SetAsAmount(Amount::Parse(u"1234.5678")); return;
    case TEmFieldType::Float: field.SetAsFloat(0.1); return;
    case TEmFieldType::Date: field.SetAsDate(QDate(2025, 8, 31)); return;
    case TEmFieldType::DateTime: field.SetAsDateTime(QDateTime(QDate(2025, 9, 1), QTime(9, 30))); return;
    case TEmFieldType::Boolean: field.SetAsBoolean(true); return;
    case TEmFieldType::Blob: field.SetAsBytes(QByteArray("\x00\x01", 2)); return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    VelmoraFuzz::Init();
    const QString structure = VelmoraFuzz::WriteTempFile(QStringLiteral("TfrDic.xml"), VelmoraFuzz::Bytes(data, size));

    // The computation: the structure opened into a new record, every field filled.
    TEmClientDataSet detail;
    QByteArray stored;
    try {
        detail.OpenOnPacket(LoadPacketFile(structure));
        detail.Append();
        for (int i = 0; i < detail.FieldCount(); ++i)
            Fill(*detail.Field(i), i);
        detail.Post();
        stored = detail.DataPacket(TEmPacketFormat::Binary);
    } catch (const EEmError&) {
        return 0;
    }
    const int rowsOfFile = detail.RecordCount() - 1;

    // Loading the stored record over the structure.
    TEmClientDataSet record;
    TEmClientDataSet target;
    try {
        record.SetDataPacket(stored, QStringLiteral("BTFRDIC"));
        target.LoadFromFile(structure);
    } catch (const EEmError&) {
        VelmoraFuzz::Expect(false, "a structure that opened loads again with its stored record");
    }
    VelmoraFuzz::Expect(record.RecordCount() == rowsOfFile + 1, "the stored record keeps every row");
    VelmoraFuzz::Expect(target.RecordCount() == rowsOfFile, "the structure loads with the rows of the file");
    if (!target.IsEmpty()) {
        target.EmptyDataSet();
        target.MergeChangeLog();
    }
    record.Last();
    try {
        TPesDataSet::CopyRecordTo(record, target);
        target.Post();
    } catch (const EEmError&) {
        VelmoraFuzz::Expect(false, "the stored record copies over its own structure");
    }
    for (int i = 0; i < target.FieldCount(); ++i)
        VelmoraFuzz::Expect(target.Field(i)->AsString() == record.Field(i)->AsString(),
                            "the reloaded record keeps every value");

    // An old record (version below 3) has its payment fields upgraded when it is loaded.
    try {
        target.Edit();
        if (TEmField* version = target.FindField(QStringLiteral("VERSIONE")))
            version->Clear();
        TModVers payment;
        payment.SetRecord(&target);
        payment.UpgradePayment();
        target.Post();
    } catch (const EEmError&) {
    }
    return 0;
}
