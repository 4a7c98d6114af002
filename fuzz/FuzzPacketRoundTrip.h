#pragma once
// The round trip of an accepted packet, shared by the packet targets.
#include "EmDataPacket.h"
#include "EmExceptions.h"
#include "FuzzSupport.h"

namespace VelmoraFuzz {

// `packet` was read from the form `source`. It must write again in that form; in the other one it
// may be refused (an XML packet carries fewer names than a binary one) but not fail otherwise.
// Whatever is written reads back to a packet that writes the very same bytes.
inline void CheckRoundTrip(const TEmPacket& packet, TEmPacketFormat source) {
    for (const TEmPacketFormat format : {TEmPacketFormat::Binary, TEmPacketFormat::Xml}) {
        QByteArray first;
        try {
            first = WritePacket(packet, format);
        } catch (const EEmError& e) {
            Expect(format != source, "a packet read in one form writes again in that form", e.Message());
            continue;
        }
        TEmPacket again;
        try {
            again = ReadPacket(first, QStringLiteral("round trip"));
        } catch (const EEmError& e) {
            Expect(false, "a packet the writer wrote reads back", e.Message());
        }
        Expect(again.fields.size() == packet.fields.size() && again.rows.size() == packet.rows.size(),
               "the round trip keeps every field and row");
        Expect(WritePacket(again, format) == first, "the round trip writes the same bytes");
    }
}

}  // namespace VelmoraFuzz
