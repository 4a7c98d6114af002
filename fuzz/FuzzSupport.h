#pragma once
// Helpers shared by the fuzz targets. Each target is one source with LLVMFuzzerTestOneInput; the
// fuzzing build links it with libFuzzer, the normal build renames the entry and replays the saved
// inputs through it (test_fuzz). A target refuses nothing by crashing: an EEmError is the reader
// saying no, anything else escaping (or a failed Expect) is a finding.
#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace VelmoraFuzz {

// Once per process: a Qt application object when there is none yet (the replay test has its own)
// and the Italian locale, as in the programs.
void Init();

// The input as bytes (a deep copy: readers may keep pieces of what they are given).
inline QByteArray Bytes(const uint8_t* data, size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// A folder of this process, removed at its end; inputs are written only below it.
QString TempFolder();
// Writes the bytes to `name` inside TempFolder() (replacing it) and returns the full path.
QString WriteTempFile(const QString& name, const QByteArray& bytes);

// A property the reader must keep on every input it accepts. Broken, it throws PropertyBroken,
// which no target catches: libFuzzer reports it as a crash, the replay test as a failure.
struct PropertyBroken : std::logic_error {
    explicit PropertyBroken(const std::string& what) : std::logic_error("property broken: " + what) {}
};
// `detail` (the reader's message, say) is added to the report.
void Expect(bool condition, const char* what, const QString& detail = QString());

}  // namespace VelmoraFuzz
