#pragma once
// Fixtures of the application-frame tests: the real query file source loaded into the store and a
// real database built from the real schema.
#include "DazSchema.h"
#include "PesCQueryText.h"
#include "TestSupport.h"

namespace VelmoraTest {

inline QString SourcePath(const QString& relative) {
    return QStringLiteral(VELMORA_SOURCE_DIR "/") + relative;
}

// Loads the editable source of the query file into the process-wide store (no certificate).
inline void LoadQuerySource() {
    QueryStore().SetCertificateRequired(false);
    QueryStore().LoadCertified(SourcePath(QStringLiteral("data/etc/daz/daz_QueryText.xml")));
}

// A test database with every table of the program.
class SchemaDatabase : public TestDatabase {
public:
    explicit SchemaDatabase(Backend backend = Backend::SQLite) : TestDatabase(backend) {
        DazSchema::CreateSchema(Connection(), SourcePath(QStringLiteral("data/sql/schema.sql")));
    }
};

// Two absence tags: MAL (locked, no absence kind) and FER (absence kind 13).
inline void AddAbsenceTags(TestDatabase& db) {
    db.Insert("TTAG_TAGASSENZE", {{"ITAGID", 1},
                                  {"STAGCOD", QStringLiteral("MAL")},
                                  {"STAGDESC", QStringLiteral("Malattia")},
                                  {"STAGCODASSDIS", QStringLiteral("M")},
                                  {"ILOCKED", 1},
                                  {"ITATFID", QVariant()}});
    db.Insert("TTAG_TAGASSENZE", {{"ITAGID", 2},
                                  {"STAGCOD", QStringLiteral("FER")},
                                  {"STAGDESC", QStringLiteral("Ferie")},
                                  {"STAGCODASSDIS", QStringLiteral("F")},
                                  {"ILOCKED", 0},
                                  {"ITATFID", 13}});
}

// Runs a test on every engine with the real schema and the query file loaded.
class SchemaTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        if (!BackendAvailable(GetParam()))
            GTEST_SKIP() << "PostgreSQL non disponibile (VELMORA_TEST_PG)";
        LoadQuerySource();
        m_db = std::make_unique<SchemaDatabase>(GetParam());
    }
    void TearDown() override { m_db.reset(); }
    SchemaDatabase& Db() { return *m_db; }

private:
    std::unique_ptr<SchemaDatabase> m_db;
};

}  // namespace VelmoraTest
