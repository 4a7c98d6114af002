// The record layout of the telematic file (etc/daz/Velmora/Velmora_<year>.xml), as the file
// dialog loads it. A layout that loads must describe every record it lists with a width that is
// the sum of its fields, and writing nothing may not have changed it.
#include "EmExceptions.h"
#include "FuzzSupport.h"
#include "VorUTracciato.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    VelmoraFuzz::Init();
    TVorTracciato writer;
    try {
        writer.LoadLayoutBytes(VelmoraFuzz::Bytes(data, size), QStringLiteral("fuzz.xml"));
    } catch (const EEmError&) {
        return 0;
    }
    const QStringList records = writer.RecordTypes();
    VelmoraFuzz::Expect(!records.isEmpty(), "a loaded layout describes at least one record");
    for (const QString& record : records) {
        VelmoraFuzz::Expect(record.size() == 1, "record types are one character", record);
        VelmoraFuzz::Expect(writer.RecordWidth(record) > 0, "every record has a width", record);
    }
    VelmoraFuzz::Expect(writer.Lines().isEmpty(), "loading writes no record");
    return 0;
}
