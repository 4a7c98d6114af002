// Replays every saved input of every fuzz target through its entry: the seeds of corpus/<name>/
// and each input that once crashed, hung or exhausted memory, kept in findings/<name>/. An entry
// that throws anything but the readers' own refusals fails the test; one that crashes ends it.
#include "FuzzRegistry.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <ostream>
#include <string>
#include <vector>

// Test names and failures show the target by its name.
void PrintTo(const VelmoraFuzzTarget& target, std::ostream* out) { *out << target.name; }

namespace {

QStringList Inputs(const QString& folder) {
    QStringList files;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden, QDir::Name))
        if (!name.startsWith(u'.'))
            files << dir.filePath(name);
    return files;
}

class FuzzReplay : public ::testing::TestWithParam<VelmoraFuzzTarget> {
protected:
    QString Folder(const char* kind) const {
        return QStringLiteral(VELMORA_FUZZ_DIR "/%1/%2").arg(QLatin1String(kind), QLatin1String(GetParam().name));
    }

    void Replay(const QStringList& files) const {
        for (const QString& path : files) {
            SCOPED_TRACE(path.toStdString());
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            int result = -1;
            try {
                result = GetParam().entry(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
            } catch (const std::exception& e) {
                ADD_FAILURE() << "escaped: " << e.what();
                continue;
            }
            EXPECT_EQ(result, 0);
        }
    }
};

TEST_P(FuzzReplay, SeedsRunCleanly) {
    const QStringList seeds = Inputs(Folder("corpus"));
    EXPECT_FALSE(seeds.isEmpty()) << "no seed input for the target";
    Replay(seeds);
}

TEST_P(FuzzReplay, EveryFindingStaysMended) { Replay(Inputs(Folder("findings"))); }

std::string TargetName(const ::testing::TestParamInfo<VelmoraFuzzTarget>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(kVelmoraFuzzTargets), TargetName);

}  // namespace
