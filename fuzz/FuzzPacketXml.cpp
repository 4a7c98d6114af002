// The XML data packet reader. Whatever it accepts must survive the round trip: written again in
// either form and read back, it writes the same bytes (nothing lost or changed on a save).
#include "EmDataPacket.h"
#include "EmExceptions.h"
#include "FuzzPacketRoundTrip.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    VelmoraFuzz::Init();
    TEmPacket packet;
    try {
        packet = ReadPacket(VelmoraFuzz::Bytes(data, size), QStringLiteral("fuzz.xml"));
    } catch (const EEmError&) {
        return 0;
    }
    VelmoraFuzz::CheckRoundTrip(packet, TEmPacketFormat::Xml);
    return 0;
}
