// The decoder of produced telematic files (velmora-cli decodifica, the log of every created file),
// on the installed layout: any bytes give log lines, never a crash or a refusal.
#include "EmExceptions.h"
#include "FuzzSupport.h"
#include "VorUTracciato.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    VelmoraFuzz::Init();
    static TVorTracciato* writer = [] {
        auto* w = new TVorTracciato;
        w->LoadLayout(QStringLiteral(VELMORA_FUZZ_SOURCE_DIR "/data/etc/daz/Velmora/Velmora_2016.xml"));
        return w;
    }();
    writer->ResetDecodeDates();
    const QByteArray bytes = VelmoraFuzz::Bytes(data, size);
    QStringList log;
    try {
        log = writer->DecodeBytes(bytes);
    } catch (const EEmError& e) {
        VelmoraFuzz::Expect(false, "decoding refuses no file", e.Message());
    }
    VelmoraFuzz::Expect(bytes.isEmpty() || !log.isEmpty(), "a file that is not empty gives log lines");
    return 0;
}
