// Timings of the in-memory data set and its packets on realistic sizes:
//   filter 100,000 rows by text, Locate on a two-field index, sort 100,000 rows on three fields,
//   save + load a 10,000 x 30 packet in binary and in XML, through the data set and the packet
//   functions alone (round trip, writing, reading).
#include "Amount.h"
#include "EmClientDataSet.h"
#include "EmDataPacket.h"

#include <QApplication>
#include <QLocale>
#include <benchmark/benchmark.h>
#include <random>

namespace {

// Period-like rows: year, month, paid flag, a surname, an amount and a date.
TEmPacket PeriodRows(int count) {
    // The order of the add calls fixes the column order, and the values of each row below have to
    // follow it.
    TEmPacket p;
    auto add = [&p](const char* name, TEmFieldType type, int size = 0) {
        TEmFieldDef f;
        f.name = QString::fromLatin1(name);
        f.type = type;
        f.size = size;
        p.fields.push_back(f);
    };
    add("ID", TEmFieldType::Integer);
    add("ANNO", TEmFieldType::Integer);
    add("IMESID", TEmFieldType::Integer);
    add("STFRPRETRIBUITO", TEmFieldType::String, 1);
    add("SCOGNOME", TEmFieldType::String, 40);
    add("FIMPORTO", TEmFieldType::Amount);
    add("DTFRDAL", TEmFieldType::Date);
    // A fixed seed gives the same rows at each run of a build, so timings can be compared.
    std::mt19937 rng(42);
    static const char* names[] = {"ROSSI", "BIANCHI", "VERDI", "ESPOSITO", "ROMANO", "COLOMBO",
                                  "RICCI", "MARINO", "GRECO", "BRUNO", "GALLO", "CONTI"};
    p.rows.reserve(count);
    for (int i = 0; i < count; ++i) {
        // Years run from 2000 to 2024 and months from 1 to 12, the ranges that the filter and
        // Locate benchmarks count on.
        const int year = 2000 + static_cast<int>(rng() % 25);
        const int month = 1 + static_cast<int>(rng() % 12);
        // About one row in four is unpaid. Twelve names with a number from 0 to 999 give at most
        // 12,000 surnames, so 100,000 rows contain many ties that the sort must settle by year and
        // month. The first of the month is a valid date for any year and month drawn.
        p.rows.push_back({QVariant::fromValue<qint64>(i + 1), QVariant::fromValue<qint64>(year),
                          QVariant::fromValue<qint64>(month),
                          QString(rng() % 4 == 0 ? QStringLiteral("N") : QStringLiteral("S")),
                          QString::fromLatin1(names[rng() % 12]) + QString::number(rng() % 1000),
                          QVariant::fromValue(Amount::FromRaw(static_cast<qint64>(rng() % 500000000))),
                          QDate(year, month, 1)});
    }
    return p;
}

// 30 columns of every type, as a wide detail record would have.
TEmPacket WideRows(int count) {
    TEmPacket p;
    // The pattern of six repeats five times over the 30 columns: 5 integers, 10 strings, 10
    // amounts and 5 dates. Definitions and values both index it with c % 6, which keeps each value
    // in line with its column type.
    const TEmFieldType types[] = {TEmFieldType::Integer, TEmFieldType::String, TEmFieldType::Amount,
                                  TEmFieldType::Date, TEmFieldType::String, TEmFieldType::Amount};
    for (int c = 0; c < 30; ++c) {
        TEmFieldDef f;
        f.name = QStringLiteral("F%1").arg(c);
        f.type = types[c % 6];
        f.size = f.type == TEmFieldType::String ? 30 : 0;
        p.fields.push_back(f);
    }
    p.rows.reserve(count);
    for (int r = 0; r < count; ++r) {
        QVector<QVariant> row;
        row.reserve(30);
        for (int c = 0; c < 30; ++c) {
            // Row 2 begins with 62 (2 x 31 + 0), an empty string, the raw amount 20016 (2 x 10007
            // + 2), 3 April 2024 and a text ending in 2/4. Days stay within 1 to 28, valid in each
            // month. Columns 1, 13 and 25 hold empty strings, and the accented letters in the
            // other texts make the packets carry non-ASCII characters.
            switch (types[c % 6]) {
            case TEmFieldType::Integer: row.push_back(QVariant::fromValue<qint64>(r * 31 + c)); break;
            case TEmFieldType::Amount: row.push_back(QVariant::fromValue(Amount::FromRaw(r * 10007LL + c))); break;
            case TEmFieldType::Date: row.push_back(QDate(2024, 1 + c % 12, 1 + r % 28)); break;
            default: row.push_back(c % 12 == 1 ? QString() : QStringLiteral("Testo àè %1/%2").arg(r).arg(c)); break;
            }
        }
        p.rows.push_back(row);
    }
    return p;
}

void BM_TextFilter100k(benchmark::State& state) {
    TEmClientDataSet ds;
    ds.OpenOnPacket(PeriodRows(100000));
    int count = 0;
    for (auto _ : state) {
        // Switched off first so that each iteration applies the filter afresh. The three
        // conditions keep about one row in 25 x 12 x 4 = 1,200, so the rows counter should be near
        // 83.
        ds.SetFiltered(false);
        ds.SetFilter(QStringLiteral("ANNO=2024 AND IMESID=3 AND STFRPRETRIBUITO='N'"));
        ds.SetFiltered(true);
        count = ds.RecordCount();
        benchmark::DoNotOptimize(count);
    }
    state.counters["rows"] = count;
}
BENCHMARK(BM_TextFilter100k)->Unit(benchmark::kMillisecond);

void BM_Sort100kThreeFields(benchmark::State& state) {
    TEmClientDataSet ds;
    ds.OpenOnPacket(PeriodRows(100000));
    for (auto _ : state) {
        // Dropping the index first leaves real sorting work for the next line; setting the same
        // fields again might otherwise change nothing. The cost of dropping it is part of the
        // timing.
        ds.SetIndexFieldNames(QString());
        ds.SetIndexFieldNames(QStringLiteral("SCOGNOME;ANNO;IMESID"));
        // Moving to the first row and reading its position uses the new order, so the sort cannot
        // be left pending.
        ds.First();
        benchmark::DoNotOptimize(ds.RecNo());
    }
}
BENCHMARK(BM_Sort100kThreeFields)->Unit(benchmark::kMillisecond);

void BM_LocateTwoFieldIndex(benchmark::State& state) {
    TEmClientDataSet ds;
    ds.OpenOnPacket(PeriodRows(100000));
    // Set once outside the loop, so the searches are timed without the building of the index.
    ds.SetIndexFieldNames(QStringLiteral("ANNO;IMESID"));
    int year = 2000;
    int month = 1;
    for (auto _ : state) {
        const bool found = ds.Locate(QStringLiteral("ANNO;IMESID"),
                                     QVariantList{QVariant::fromValue<qint64>(year), QVariant::fromValue<qint64>(month)});
        benchmark::DoNotOptimize(found);
        // Walks through all 300 pairs of year and month, so that successive searches do not ask
        // for the same key. After month 12 comes month 1 and the year advances: 2000 gives 2000 +
        // 1 % 25 = 2001, and 2024 gives 2000 + 25 % 25 = 2000 again.
        month = month % 12 + 1;
        if (month == 1)
            year = 2000 + (year - 1999) % 25;
    }
}
BENCHMARK(BM_LocateTwoFieldIndex)->Unit(benchmark::kMicrosecond);

void PacketRoundTrip(benchmark::State& state, TEmPacketFormat format) {
    TEmClientDataSet source;
    source.OpenOnPacket(WideRows(10000));
    qint64 bytes = 0;
    for (auto _ : state) {
        const QByteArray packet = source.DataPacket(format);
        // A new target for each iteration makes every load start from an empty data set; creating
        // and destroying it is timed too.
        TEmClientDataSet target;
        target.SetDataPacket(packet, QStringLiteral("bench"));
        bytes = packet.size();
        benchmark::DoNotOptimize(target.RecordCount());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_BinaryPacketSaveLoad10kx30(benchmark::State& state) { PacketRoundTrip(state, TEmPacketFormat::Binary); }
BENCHMARK(BM_BinaryPacketSaveLoad10kx30)->Unit(benchmark::kMillisecond);

void BM_XmlPacketSaveLoad10kx30(benchmark::State& state) { PacketRoundTrip(state, TEmPacketFormat::Xml); }
BENCHMARK(BM_XmlPacketSaveLoad10kx30)->Unit(benchmark::kMillisecond);

// The packet functions alone, without the data set's copies of the rows.
void PacketAlone(benchmark::State& state, TEmPacketFormat format) {
    // The rows are the same as in PacketRoundTrip, so the difference between the two timings is
    // the share of the data set.
    const TEmPacket packet = WideRows(10000);
    qint64 bytes = 0;
    for (auto _ : state) {
        const QByteArray data = WritePacket(packet, format);
        const TEmPacket back = ReadPacket(data, QStringLiteral("bench"));
        bytes = data.size();
        benchmark::DoNotOptimize(back.rows.size());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

void PacketWriteOnly(benchmark::State& state, TEmPacketFormat format) {
    const TEmPacket packet = WideRows(10000);
    for (auto _ : state) {
        const QByteArray data = WritePacket(packet, format);
        // Using the size keeps the compiler from treating the packet as an unused result.
        benchmark::DoNotOptimize(data.size());
    }
}

void PacketReadOnly(benchmark::State& state, TEmPacketFormat format) {
    // Encoded once before timing. ReadPacket is given no format, so it has to recognise binary or
    // XML from the data itself.
    const QByteArray data = WritePacket(WideRows(10000), format);
    for (auto _ : state) {
        const TEmPacket back = ReadPacket(data, QStringLiteral("bench"));
        benchmark::DoNotOptimize(back.rows.size());
    }
}

// Thin functions that fix the format, so each combination is registered and reported under its own
// name.
void BM_BinaryPacketAlone10kx30(benchmark::State& state) { PacketAlone(state, TEmPacketFormat::Binary); }
BENCHMARK(BM_BinaryPacketAlone10kx30)->Unit(benchmark::kMillisecond);
void BM_BinaryPacketWrite10kx30(benchmark::State& state) { PacketWriteOnly(state, TEmPacketFormat::Binary); }
BENCHMARK(BM_BinaryPacketWrite10kx30)->Unit(benchmark::kMillisecond);
void BM_BinaryPacketRead10kx30(benchmark::State& state) { PacketReadOnly(state, TEmPacketFormat::Binary); }
BENCHMARK(BM_BinaryPacketRead10kx30)->Unit(benchmark::kMillisecond);

void BM_XmlPacketAlone10kx30(benchmark::State& state) { PacketAlone(state, TEmPacketFormat::Xml); }
BENCHMARK(BM_XmlPacketAlone10kx30)->Unit(benchmark::kMillisecond);
void BM_XmlPacketWrite10kx30(benchmark::State& state) { PacketWriteOnly(state, TEmPacketFormat::Xml); }
BENCHMARK(BM_XmlPacketWrite10kx30)->Unit(benchmark::kMillisecond);
void BM_XmlPacketRead10kx30(benchmark::State& state) { PacketReadOnly(state, TEmPacketFormat::Xml); }
BENCHMARK(BM_XmlPacketRead10kx30)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The services import timing shows its dialogs to the scripted port: widgets need the
    // application object of a GUI, which runs offscreen unless a platform is chosen.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Created after the platform variable, which Qt reads while the application object is built,
    // and before the benchmark library parses the arguments, because Qt removes its own options
    // from argc and argv.
    QApplication app(argc, argv);
    // Gives default-constructed locales the same formats on any machine.
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
    benchmark::Initialize(&argc, argv);
    // Initialize has taken out the options it knows; whatever is left is reported and ends the
    // program with code 1 before any benchmark runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
