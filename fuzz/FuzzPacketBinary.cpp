// The binary data packet reader. An input that starts like a packet gets its declared length and
// its CRC put right before it is read, so that the fuzzer reaches the field definitions and rows
// instead of stopping at the integrity check; the input as given is read too. Whatever is
// accepted must survive the round trip (FuzzPacketRoundTrip.h).
#include "EmDataPacket.h"
#include "EmExceptions.h"
#include "FuzzPacketRoundTrip.h"
#include "FuzzSupport.h"

#include <QtEndian>

#include <cstring>

namespace {

constexpr char kMagic[8] = {'V', 'L', 'M', 'P', 'K', 'T', '\x1A', '\0'};
constexpr qsizetype kHeader = 20;  // magic, u32 version, u64 length
constexpr qsizetype kCrcSize = 4;

quint32 Crc32(const uchar* p, qsizetype n) {
    quint32 c = 0xFFFFFFFFu;
    while (n-- > 0) {
        c ^= *p++;
        for (int k = 0; k < 8; ++k)
            c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    return ~c;
}

void ReadAndCheck(const QByteArray& bytes) {
    TEmPacket packet;
    try {
        packet = ReadPacket(bytes, QStringLiteral("fuzz.cds"));
    } catch (const EEmError&) {
        return;
    }
    VelmoraFuzz::CheckRoundTrip(packet, TEmPacketFormat::Binary);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    VelmoraFuzz::Init();
    const QByteArray given = VelmoraFuzz::Bytes(data, size);
    ReadAndCheck(given);
    if (given.size() < kHeader + kCrcSize || std::memcmp(given.constData(), kMagic, sizeof kMagic) != 0)
        return 0;
    QByteArray sealed = given;
    auto* p = reinterpret_cast<uchar*>(sealed.data());
    qToLittleEndian<quint64>(static_cast<quint64>(sealed.size()), p + 12);
    qToLittleEndian<quint32>(Crc32(p, sealed.size() - kCrcSize), p + sealed.size() - kCrcSize);
    if (sealed != given)
        ReadAndCheck(sealed);
    return 0;
}
