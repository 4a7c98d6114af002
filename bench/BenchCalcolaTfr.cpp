// Timing of one whole computation: ComputeDeclaration (month walk, contract pay, detail record,
// form totals and the writes) for one employee with 25 years of monthly rows, on an SQLite file
// database built from the real schema with the real query file, in a temporary installation root.
// Every iteration runs in a transaction that is rolled back, so each one starts from the same
// database (the key counters included).
#include "Amount.h"
#include "BenchFloor.h"
#include "DazSchema.h"
#include "DateHelpers.h"
#include "EmClientDataSet.h"
#include "EmExceptions.h"
#include "EmRowWriter.h"
#include "EmSQLConnection.h"
#include "EmSQLQuery.h"
#include "EmTransaction.h"
#include "EmScriptedUserPort.h"
#include "PesCQueryText.h"
#include "PesUUtil.h"
#include "VorMCalcolaTfr.h"
#include "dazMCalcola.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

// The macro is joined to the slash as a string literal at compile time, so the build has to define
// it as quoted text. Schema, queries and structure are thus read from the source tree, while
// everything written goes to the temporary root.
QString SourcePath(const QString& relative) {
    return QStringLiteral(VELMORA_SOURCE_DIR "/") + relative;
}

// Closes the data set before its definitions change and clears the old ones, so the same object
// can be given another structure. On return it is open and empty, ready for AppendRecord; a size
// of 0 is passed for types without a length.
void CreateFields(TEmClientDataSet& ds, const QVector<std::tuple<const char*, TEmFieldType, int>>& fields) {
    ds.Close();
    ds.FieldDefs().clear();
    for (const auto& [name, type, size] : fields)
        ds.AddFieldDef(QString::fromLatin1(name), type, size);
    ds.CreateDataSet();
}

// A school with one employee (IANAID 1, IACOMID 101, qualification 1 of 24 hours) and a contract
// table in force since 1990, as the suite's tables hold them.
void FillSchool(TEmSQLConnection& db) {
    TEmRowWriter w(db);
    w.Insert("TANF_ANNIFINANZ", {{"IANFID", 56}, {"IANFVALORE", 2025}});
    w.Insert("TDWG_ISTITUTI", {{"IDWGID", 1}, {"SDWGDESC", QStringLiteral("Istituto")}});
    w.Insert("TQAR_QUALIFICHE", {{"IQARID", 1},
                                 {"SQARDESC", QStringLiteral("Docente")},
                                 {"SQARSDESC", QStringLiteral("DOC")},
                                 {"SQARLDESC", QStringLiteral("Docente scuola primaria")},
                                 {"SQARMIUR", QStringLiteral("PRIM")},
                                 {"IQARORESERVIZIO", 24}});
    w.Insert("TANA_ANAGRAFE", {{"IANAID", 1},
                               {"SANACOGNOME", QStringLiteral("Rossi")},
                               {"SANANOME", QStringLiteral("Anna")},
                               {"SANACOGNOMENOME", QStringLiteral("Rossi Anna")},
                               {"SANACODFISCALE", QStringLiteral("RSSNNA70A41B963X")}});
    w.Insert("TACOM_RAPPORTI", {{"IACOMID", 101}, {"IANAID", 1}, {"IANFID", 56}, {"IDWGID", 1}});
    w.Insert("TCCNT_TABELLE", {{"ICCNTID", 1}, {"SCCNTDESC", QStringLiteral("CCNL")}, {"DCCNTINIZIO", QDate(1990, 1, 1)}});
    w.Insert("TCCNV_VERSIONI", {{"ICCNVID", 1}, {"ICCNTID", 1}, {"SCCNVDESC", QStringLiteral("Unica")},
                                {"DCCNVINIZIO", QDate(1990, 1, 1)}});
    w.Insert("TCOMR_COMPONENTI", {{"ICOMRID", 10049}, {"SCOMRDESC", QStringLiteral("IVC")}});
    w.Insert("TCOMR_COMPONENTI", {{"ICOMRID", 10071}, {"SCOMRDESC", QStringLiteral("IVC 118")}});
    w.Insert("TTFRZ_ANZIANITA", {{"ITFRZID", 1}, {"IANAID", 1}, {"DTFRZDA", QDate(2008, 1, 1)},
                                 {"ITFRZANZIANITA", 9}, {"ITFRZAUMBIENNALI", 0}});
    const QList<std::pair<int, const char*>> components = {
        {10001, "24000.00"}, {10002, "1200.00"}, {10016, "80.00"}, {10018, "164.00"}};
    int band = 0;
    for (const auto& [component, value] : components) {
        ++band;
        w.Insert("TCOMR_COMPONENTI", {{"ICOMRID", component}, {"SCOMRDESC", QStringLiteral("Componente")}});
        w.Insert("TCCNA_ANZIANITA", {{"ICCNAID", band}, {"ICCNTID", 1}, {"ICOMRID", component},
                                     {"ICCNAANZIANITADA", 0}, {"ICCNAANZIANITAA", 99}, {"SCCNADESC", QStringLiteral("0-99")}});
        w.Insert("TCCNL_IMPORTI", {{"ICCNLID", band}, {"ICCNTID", 1}, {"ICCNVID", 1}, {"IQARID", 1}, {"ICOMRID", component},
                                   {"ICCNAID", band}, {"FCCNLIMPORTO", QVariant::fromValue(Amount::Parse(QString::fromLatin1(value)))}});
    }
}

class ComputationBench {
public:
    ComputationBench() : m_root(QDir::tempPath() + QStringLiteral("/velmora-bench-XXXXXX")) {
        // Set before any installation path is asked for, so that StructureFile() below leads into
        // the temporary root.
        qputenv("VELMORA_HOME", QFile::encodeName(m_root.path()));
        // SQLite creates a missing database file but not its directories.
        QDir().mkpath(m_root.path() + QStringLiteral("/usr/daz"));
        m_db.OpenSQLite(m_root.path() + QStringLiteral("/usr/daz/velmora.sqlite"));
        // The transactions and queries of this class are built without naming a connection, so the
        // main one has to be in place before they are used.
        SetEmMainConnection(&m_db);
        DazSchema::CreateSchema(m_db, SourcePath(QStringLiteral("data/sql/schema.sql")));
        QueryStore().SetCertificateRequired(false);
        QueryStore().LoadCertified(SourcePath(QStringLiteral("data/etc/daz/daz_QueryText.xml")));
        const QString structure = TdmVorCalcolaTfr::StructureFile();
        // QFile::copy does not create directories, so the path of the target is made first.
        QDir().mkpath(QFileInfo(structure).path());
        QFile::copy(SourcePath(QStringLiteral("data/etc/daz/Velmora/TfrDic.xml")), structure);
        FillSchool(m_db);
        // The contract table object outlives a single bench. Resetting it after the school is
        // filled keeps data of an earlier bench in the same process out of this one.
        TDazCCNL::Instance().Reset();
        TDazCCNL::Instance().ForceTable(0);

        m_module = std::make_unique<TdmVorCalcolaTfr>();
        m_module->ResetParameters(1);
        TEmClientDataSet employee;
        CreateFields(employee, {{"IANAID", TEmFieldType::Integer, 0},
                                {"SANACOGNOMENOME", TEmFieldType::String, 120},
                                {"SANACODFISCALE", TEmFieldType::String, 16}});
        // Repeats the person inserted by FillSchool; key, name and fiscal code have to agree with
        // that row.
        employee.AppendRecord({1, QStringLiteral("Rossi Anna"), QStringLiteral("RSSNNA70A41B963X")});
        m_module->SetEmployee(employee);
        m_module->cdsParametri.Edit();
        m_module->Param(QStringLiteral("IQARID_PRINC")).SetAsInteger(1);
        m_module->cdsParametri.Post();

        // 25 school years of service, one row a month, from 01/09/1999 to 31/08/2024.
        CreateFields(m_periods, {{"ANNO", TEmFieldType::Integer, 0},
                                 {"IMESID", TEmFieldType::Integer, 0},
                                 {"DAL", TEmFieldType::Date, 0},
                                 {"AL", TEmFieldType::Date, 0},
                                 {"IQARID", TEmFieldType::Integer, 0},
                                 {"IVAPEORESERVIZIO", TEmFieldType::Integer, 0},
                                 {"IVAPEOREPREVISTE", TEmFieldType::Integer, 0},
                                 {"ORE_RPD", TEmFieldType::Integer, 0},
                                 {"ORE_CIA", TEmFieldType::Integer, 0},
                                 {"COD_ASSENZA", TEmFieldType::String, 2},
                                 {"PERCENTUALE", TEmFieldType::Float, 0}});
        // The upper bound is exclusive, so the last row is August 2024 and the loop yields 25 x 12
        // = 300 rows. Each starts on the first of its month and ends on its real last day, for
        // example 29 February in 2000. The null QVariant means no absence code.
        for (QDate month(1999, 9, 1); month < QDate(2024, 9, 1); month = month.addMonths(1))
            m_periods.AppendRecord({month.year(), month.month(), month, EmDate::LastDayOfMonth(month), 1, 1440, 24,
                                    1440, 1440, QVariant(), 0.0});
        CreateFields(m_relationship, {{"INIZIO", TEmFieldType::Date, 0},
                                      {"FINE", TEmFieldType::Date, 0},
                                      {"DPROVVINI", TEmFieldType::Date, 0},
                                      {"SPROVVINI", TEmFieldType::String, 20},
                                      {"DPROVVFINE", TEmFieldType::Date, 0},
                                      {"SPROVVFINE", TEmFieldType::String, 20}});
        // Start and end have to cover the same span as the monthly rows above.
        m_relationship.AppendRecord({QDate(1999, 9, 1), QDate(2024, 8, 31), QDate(1999, 9, 1), QStringLiteral("12/A"),
                                     QDate(2024, 8, 31), QStringLiteral("34/B")});

        // Both queries are opened once, outside the timed loops, and stay open for all iterations;
        // ComputeOnce closes the module's data sets and m_detail, not these.
        QueryStore().LoadQuery(QStringLiteral("QRY_DIS_ANA_PER"), m_personal);
        m_personal.ParamByName(QStringLiteral("IANAID")).SetAsInteger(1);
        m_personal.ParamByName(QStringLiteral("IANFID")).SetAsInteger(56);
        m_personal.Open();
        QueryStore().LoadQuery(QStringLiteral("QRY_ANAABT"), m_address);
        m_address.ParamByName(QStringLiteral("IANAID")).SetAsInteger(1);
        m_address.ParamByName(QStringLiteral("ILOCID")).SetAsInteger(2);
        m_address.Open();
    }
    // Takes things down in the reverse direction: the module and the queries go while the database
    // is still open, and the main connection is withdrawn before m_db closes, so nobody is left
    // holding a closed one.
    ~ComputationBench() {
        m_module.reset();
        m_personal.Close();
        m_address.Close();
        TDazCCNL::Instance().Reset();
        SetEmMainConnection(nullptr);
        m_db.Close();
        qunsetenv("VELMORA_HOME");
    }

    // One employee as an import runs it: the module's data sets closed, then the computation in a
    // transaction of its own, here rolled back.
    int ComputeOnce() {
        TEmTransaction transaction;
        TPesUtil::CloseDataSets(m_module.get());
        m_detail.Close();
        m_module->ComputeDeclaration(m_periods, m_relationship, m_detail, m_address, m_personal);
        const int months = m_module->AcceptedMonths();
        transaction.Rollback();
        return months;
    }

    // The writing step alone (detail record, totals and the inserts) on the rows of one computation
    // made beforehand: the module keeps its header, period and qualification rows after a rollback.
    void PrepareSave() {
        ComputeOnce();
    }
    void SaveOnce() {
        TEmTransaction transaction;
        m_module->SaveDeclaration(m_relationship);
        transaction.Rollback();
    }

    // The rows one save writes, read inside its transaction and rolled back with it.
    TFloorDeclaration CaptureSave() {
        m_db.StartTransaction();
        try {
            m_module->SaveDeclaration(m_relationship);
            sqlite3* db = SqliteHandleOf(m_db);
            const std::vector<qint64> ids = DeclarationIds(db);
            if (ids.size() != 1)
                throw EEmError(QStringLiteral("Dichiarazioni memorizzate: %1 invece di una").arg(ids.size()));
            TFloorDeclaration rows = CaptureDeclaration(db, ids.front());
            m_db.Rollback();
            return rows;
        } catch (...) {
            m_db.Rollback();
            throw;
        }
    }
    const TEmSQLConnection& Connection() const { return m_db; }

private:
    // Declared first and therefore destroyed last: the directory is removed after the connection
    // and the data sets that use files in it.
    QTemporaryDir m_root;
    TEmSQLConnection m_db;
    std::unique_ptr<TdmVorCalcolaTfr> m_module;
    TEmClientDataSet m_periods;
    TEmClientDataSet m_relationship;
    TEmClientDataSet m_detail;
    TEmSQLQuery m_personal;
    TEmSQLQuery m_address;
};

void BM_ComputeDeclaration25Years(benchmark::State& state) {
    // The scripted port is installed before the bench is built, so messages raised during set-up
    // or computation are collected instead of waiting for an operator.
    TEmScriptedUserPort port;
    TEmUserPortScope scope(port);
    try {
        // Built inside the try block because set-up can throw, and before the loop so that its
        // cost is not timed. The library may call this function several times while it looks for
        // an iteration count; each call builds a new database.
        ComputationBench bench;
        int months = 0;
        for (auto _ : state) {
            months = bench.ComputeOnce();
            benchmark::DoNotOptimize(months);
        }
        state.counters["months"] = months;
        // Adds up over all iterations of the run, while months holds the value of the last one.
        state.counters["messages"] = port.Messages().size();
    } catch (const EEmError& e) {
        state.SkipWithError(e.Message().toStdString().c_str());
    }
}
BENCHMARK(BM_ComputeDeclaration25Years)->Unit(benchmark::kMillisecond);

void BM_SaveDeclaration25Years(benchmark::State& state) {
    TEmScriptedUserPort port;
    TEmUserPortScope scope(port);
    try {
        ComputationBench bench;
        // One full computation outside the loop supplies the rows, so the loop times the save
        // together with the start and rollback of its transaction.
        bench.PrepareSave();
        for (auto _ : state)
            bench.SaveOnce();
    } catch (const EEmError& e) {
        state.SkipWithError(e.Message().toStdString().c_str());
    }
}
BENCHMARK(BM_SaveDeclaration25Years)->Unit(benchmark::kMillisecond);

// The floor of the save: the same header, detail blob, period and qualification rows written by a
// bare SQLite writer in one transaction (rolled back, as the save above is), on a connection of
// its own to the same database. Each iteration also runs the real save, untimed by the framework
// and timed here, so that `ratio` (save over floor) comes from the same run and the same state.
void BM_SaveDeclaration25Years_Floor(benchmark::State& state) {
    TEmScriptedUserPort port;
    TEmUserPortScope scope(port);
    try {
        ComputationBench bench;
        bench.PrepareSave();
        const TFloorDeclaration rows = bench.CaptureSave();
        const TEmConnectionParams& params = bench.Connection().Params();
        TBareSqlite bare(params.database, params.busyTimeoutMs);
        qint64 saveNs = 0, floorNs = 0;
        QElapsedTimer timer;
        for (auto _ : state) {
            state.PauseTiming();
            timer.start();
            bench.SaveOnce();
            saveNs += timer.nsecsElapsed();
            state.ResumeTiming();
            timer.start();
            bare.Exec("BEGIN IMMEDIATE");
            {
                TFloorWriter writer(bare);
                writer.Write(rows);
            }
            bare.Exec("ROLLBACK");
            floorNs += timer.nsecsElapsed();
        }
        const double n = double(state.iterations());
        state.counters["rows"] = rows.RowCount();
        state.counters["blob_bytes"] = DetailBytes(rows);
        state.counters["save_ms"] = saveNs / n / 1e6;
        state.counters["floor_ms"] = floorNs / n / 1e6;
        state.counters["ratio"] = floorNs > 0 ? double(saveNs) / double(floorNs) : 0;
    } catch (const EEmError& e) {
        state.SkipWithError(e.Message().toStdString().c_str());
    }
}
BENCHMARK(BM_SaveDeclaration25Years_Floor)->Unit(benchmark::kMillisecond);

}  // namespace
