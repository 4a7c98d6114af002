// Timing and memory of the creation of the telematic file for a whole school: the file-creation
// dialog (TfmvorFile2012) driven through the scripted user port exactly as `velmora-cli
// crea-file` drives it (every listed declaration picked, the count confirmed, OK), on an SQLite
// file database built from the real schema with the real query file, structure file and record
// layout, in a temporary installation root. The run is the whole of it: the list, each
// declaration's detail record, periods and checks, the records written, the file registered and
// written, the declarations linked, the commit, the decoded log.
//
// The store: N TFR1 declarations of different employees, each with 30 monthly paid period rows
// (1 March 2023 to 31 August 2025); every third one paid by bank transfer; one in twenty ends with
// a death in service and has one to four heirs with fiscal codes (the second and the fourth paid
// by bank transfer). Between runs (untimed) the register is emptied, the declarations unlinked
// and the written file and log removed, so each run finds the same list.
//
// Counters: declarations (picked), records (lines of the file), file_kB; the resident set before
// the run, its peak during the run (the kernel's high-water mark, reset before each run) and
// after the dialog is gone, and the peak's growth per declaration.
#include "BenchFiscalCode.h"
#include "DazSchema.h"
#include "DazUUtil.h"
#include "EmClientDataSet.h"
#include "EmExceptions.h"
#include "EmParamManager.h"
#include "EmRowWriter.h"
#include "EmSQLConnection.h"
#include "EmSQLQuery.h"
#include "EmScriptedUserPort.h"
#include "EmTransaction.h"
#include "PesCQueryText.h"
#include "VorFFile2012.h"
#include "VorMCalcolaTfr.h"
#include "VorUTracciato.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <iterator>
#include <memory>

namespace {

QString SourcePath(const QString& relative) {
    return QStringLiteral(VELMORA_SOURCE_DIR "/") + relative;
}

// A line of /proc/self/status in kilobytes (VmRSS, VmHWM); 0 where unknown.
qint64 StatusKb(const char* key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return 0;
    const QByteArray prefix = QByteArray(key) + ':';
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// Resets the kernel's high-water mark of the resident set to the present one, so that VmHWM
// gives the peak of what follows. False where the kernel does not offer it.
bool ResetPeakResident() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

constexpr int kSchool = 1;
constexpr int kQualification = 1;
constexpr int kPeriods = 30;
const QDate kFrom(2023, 3, 1);
const QDate kTo(2025, 8, 31);
const char* const kIban = "IT60X0542811101000000123456";

const char* const kSurnames[] = {"ROSSI",  "RUSSO",   "FERRARI", "ESPOSITO", "BIANCHI",  "ROMANO",   "COLOMBO",
                                 "RICCI",  "MARINO",  "GRECO",   "BRUNO",    "GALLO",    "CONTI",    "DE LUCA",
                                 "MANCINI", "COSTA",  "GIORDANO", "RIZZO",   "LOMBARDI", "MORETTI",  "BARBIERI",
                                 "FONTANA", "SANTORO", "MARIANI", "RINALDI", "CARUSO",   "FERRARA",  "GALLI",
                                 "MARTINI", "LEONE",  "LONGO",   "GENTILE",  "VITALE",   "LOMBARDO", "SERRA"};
const char* const kNames[] = {"MARIA", "ANNA",  "GIUSEPPE", "FRANCESCO", "LUCIA", "ANTONIO", "GIOVANNA",
                              "MARCO", "PAOLA", "LUCA",     "ROSA",      "ANDREA", "TERESA", "STEFANO",
                              "CARLA", "MATTEO", "ELENA",   "DAVIDE",    "SARA",  "ROBERTO"};

QVariant Money(const char* value) {
    return QVariant::fromValue(Amount::Parse(QString::fromLatin1(value)));
}

// A temporary installation root with the database, the query file, the structure file of the
// detail record, the record layout, the parameters naming the school, the computation module and
// N declarations ready for a file.
class TFileStore {
public:
    explicit TFileStore(int declarations) : m_root(QDir::tempPath() + QStringLiteral("/velmora-bench-XXXXXX")) {
        qputenv("VELMORA_HOME", QFile::encodeName(m_root.path()));
        QDir().mkpath(m_root.path() + QStringLiteral("/usr/daz"));
        m_db.OpenSQLite(m_root.path() + QStringLiteral("/usr/daz/velmora.sqlite"));
        SetEmMainConnection(&m_db);
        DazSchema::CreateSchema(m_db, SourcePath(QStringLiteral("data/sql/schema.sql")));
        QueryStore().SetCertificateRequired(false);
        QueryStore().LoadCertified(SourcePath(QStringLiteral("data/etc/daz/daz_QueryText.xml")));
        Install(QStringLiteral("data/etc/daz/Velmora/TfrDic.xml"), TdmVorCalcolaTfr::StructureFile());
        Install(QStringLiteral("data/etc/daz/Velmora/Velmora_2016.xml"),
                TVorTracciato::LayoutPath(QString::fromLatin1(TfmvorFile2008::kLayoutFile)));

        m_parameters.SetConnection(&m_db);
        TEmParamManager::SetGlobal(&m_parameters);
        m_parameters.SetParams(QStringLiteral("EMUP_DwgId"), kSchool);
        m_module = std::make_unique<TdmVorCalcolaTfr>();

        TEmTransaction fill(&m_db);
        TEmRowWriter w(m_db);
        WriteSchool(w);
        TEmClientDataSet detail;
        detail.LoadFromFile(TdmVorCalcolaTfr::StructureFile());
        detail.Append();
        detail.Post();
        TEmSQLQuery update(&m_db);
        update.SetSQL(QStringLiteral("UPDATE TTFR_DIC SET BTFRDIC = :B WHERE ITFRID = :ID"));
        for (int n = 1; n <= declarations; ++n)
            WriteDeclaration(w, detail, update, n);
        fill.Commit();
    }
    ~TFileStore() {
        m_module.reset();
        TEmParamManager::SetGlobal(nullptr);
        SetEmMainConnection(nullptr);
        m_db.Close();
        qunsetenv("VELMORA_HOME");
    }

    // The store as before the run: no file registered or written, no declaration linked.
    void Reset() {
        TEmTransaction reset(&m_db);
        m_db.Execute(QStringLiteral("UPDATE TTFR_DIC SET ITFRTID = NULL WHERE ITFRTID IS NOT NULL"));
        m_db.Execute(QStringLiteral("DELETE FROM TTFRT_TELEMATICO"));
        reset.Commit();
        for (const QString& folder : {TdmVorCalcolaTfr::TelematicFolder(), TDazUtil::LogPath()})
            QDir(folder).removeRecursively();
    }

    int Linked() {
        TEmSQLQuery q(&m_db);
        q.SetSQL(QStringLiteral("SELECT COUNT(*) FROM TTFR_DIC WHERE ITFRTID IS NOT NULL"));
        q.Open();
        const int n = int(q.Field(0)->AsInteger());
        q.Close();
        return n;
    }

private:
    static void Install(const QString& source, const QString& target) {
        QDir().mkpath(QFileInfo(target).path());
        QFile::remove(target);
        if (!QFile::copy(SourcePath(source), target))
            throw EEmError(QStringLiteral("Copia non riuscita: %1").arg(source));
    }

    static void WriteSchool(TEmRowWriter& w) {
        w.Insert("TPRO_PROVINCE", {{"IPROID", 1}, {"SPROSIGLA", QStringLiteral("CE")}, {"SPRODESC", QStringLiteral("Caserta")}});
        w.Insert("TCOM_COMUNI", {{"ICOMID", 1}, {"SCOMDESC", QStringLiteral("Caserta")}, {"IPROID", 1},
                                 {"SSRPCCODCATA", QStringLiteral("B963")}});
        w.Insert("TDWG_ISTITUTI", {{"IDWGID", kSchool},
                                   {"SDWGDESC", QStringLiteral("Istituto Comprensivo di prova")},
                                   {"SDWGCODMECC", QStringLiteral("CEIC000001")},
                                   {"SDWGCODFISCALE", QStringLiteral("80185250588")},
                                   {"SDWGINDIRIZZO", QStringLiteral("Via Roma 1")},
                                   {"SDWGCAP", QStringLiteral("81100")},
                                   {"ICOMID", 1}});
        w.Insert("TPACO_PARAMISTITUTO", {{"IPACOID", 1}, {"IDWGID", kSchool}, {"SPACOREFTFR", QStringLiteral("Neri Ada")}});
        w.Insert("TQAR_QUALIFICHE", {{"IQARID", kQualification},
                                     {"SQARDESC", QStringLiteral("Docente primaria")},
                                     {"SQARSDESC", QStringLiteral("PRIM")},
                                     {"SQARLDESC", QStringLiteral("Docente scuola primaria")},
                                     {"SQARMIUR", QStringLiteral("EEEE")},
                                     {"IQARORESERVIZIO", 24}});
    }

    // Declaration n (from 1) of person n: its header, its detail record and its period rows.
    void WriteDeclaration(TEmRowWriter& w, TEmClientDataSet& detail, TEmSQLQuery& update, int n) {
        const QString surname = QString::fromLatin1(kSurnames[(n - 1) % std::size(kSurnames)]);
        const QString name = QString::fromLatin1(kNames[((n - 1) / std::size(kSurnames)) % std::size(kNames)]);
        const bool female = n % 3 != 0;
        const QDate birth = QDate(1962, 1, 1).addDays((n * 37) % 9000);
        const QString code = FiscalCode(surname, name, birth, female);
        const QString full = surname + u' ' + name;
        w.Insert("TANA_ANAGRAFE", {{"IANAID", n}, {"SANACOGNOME", surname}, {"SANANOME", name},
                                   {"SANACOGNOMENOME", full}, {"SANACOGNOMENOMEIDX", full},
                                   {"SANACODFISCALE", code}, {"DANANASCITA", birth}});
        w.Insert("TTFR_DIC", {{"ITFRID", n}, {"IANAID", n}, {"ITFR1_2", 1}, {"DTFRDAL", kFrom}, {"DTFRAL", kTo},
                              {"DTFRUTILEDAL", kFrom}, {"DTFRUTILEAL", kTo}, {"STFRORIGINE", QStringLiteral("P")},
                              {"LTFRCARTACEO", 0}});

        const bool bank = n % 3 == 0;
        const int heirs = n % 20 == 10 ? 1 + (n / 20) % 4 : 0;  // one in twenty, 1 to 4 heirs
        const QList<QPair<const char*, QVariant>> values = {
            {"STFRCODFIS", code},
            {"STFRCOGNOME", surname},
            {"STFRNOME", name},
            {"DTFRDTNAS", birth},
            {"ITFR1_2", 1},
            {"DTFRDTINIZIO", kFrom},
            {"DTFRDTFINE", kTo},
            {"STFRMODVERS", bank ? QStringLiteral("B") : QStringLiteral("A")},
            {"STFRIBAN", bank ? QVariant(QString::fromLatin1(kIban)) : QVariant()},
            {"LTFRDECSERV", heirs ? QVariant(QStringLiteral("X")) : QVariant()},
            {"LTFRDECESSO", heirs ? QVariant(QStringLiteral("X")) : QVariant()},
        };
        detail.Edit();
        for (const auto& [field, value] : values)
            detail.FieldByName(QString::fromLatin1(field))->SetValue(value);
        for (int slot = 1; slot <= 4; ++slot) {
            const auto field = [&detail, slot](const char* stem) {
                return detail.FieldByName(QStringLiteral("%1_%2").arg(QLatin1String(stem)).arg(slot));
            };
            const bool present = slot <= heirs;
            const QString heirName = QString::fromLatin1(kNames[(n + slot) % std::size(kNames)]);
            const QDate heirBirth = QDate(1990, 1, 1).addDays((n * 13 + slot * 101) % 6000);
            const bool heirBank = slot % 2 == 0;
            field("STFRBENCODFIS")->SetValue(present ? QVariant(FiscalCode(surname, heirName, heirBirth, slot % 3 == 0)) : QVariant());
            field("STFRBENCOGNOME")->SetValue(present ? QVariant(surname) : QVariant());
            field("STFRBENNOME")->SetValue(present ? QVariant(heirName) : QVariant());
            field("STFRBENMODVERS")->SetValue(present && heirBank ? QVariant(QStringLiteral("B")) : QVariant());
            field("STFRBENIBAN")->SetValue(present && heirBank ? QVariant(QString::fromLatin1(kIban)) : QVariant());
        }
        detail.Post();
        TdmVorCalcolaTfr::StoreDetail(update.ParamByName(QStringLiteral("B")), detail);
        update.ParamByName(QStringLiteral("ID")).SetAsInteger(n);
        if (update.ExecSQL() != 1)
            throw EEmError(QStringLiteral("Dichiarazione %1 non scritta").arg(n));

        int month = 0;
        for (QDate from = kFrom; from < kTo; from = from.addMonths(1), ++month) {
            const QDate to(from.year(), from.month(), from.daysInMonth());
            w.Insert("TTFRP_PERIODI", {{"ITFRPID", (n - 1) * kPeriods + month + 1}, {"ITFRID", n}, {"DTFRPDAL", from},
                                       {"DTFRPAL", to}, {"ANNO", from.year()}, {"IMESID", from.month()},
                                       {"GIORNI", 30}, {"IQARID", kQualification}, {"ITFRPORE", 1440},
                                       {"ITFRPSUORE", 24}, {"STFRPASSPRES", QStringLiteral("P")},
                                       {"STFRPRETRIBUITO", QStringLiteral("S")}, {"FTFRPSTIPENDIO", Money("1984.42")},
                                       {"FTFRPIIS", Money("545.58")}, {"FTFRP13MA", Money("210.83")},
                                       {"FTFRPRPDCIA", Money("14.54")}, {"FTFRPALTREIND", Money("0")}});
        }
        if (month != kPeriods)
            throw EEmError(QStringLiteral("Periodi della dichiarazione %1: %2").arg(n).arg(month));
    }

    QTemporaryDir m_root;
    TEmSQLConnection m_db;
    TEmParamManager m_parameters;
    std::unique_ptr<TdmVorCalcolaTfr> m_module;
};

// What one run did and cost.
struct TRunFigures {
    TfmvorMultiSelect::TOutcome outcome = TfmvorMultiSelect::TOutcome::NotRun;
    QString failure;
    int listed = 0;
    int picked = 0;
    int records = 0;
    qint64 fileBytes = 0;
    qint64 rssBefore = 0;  // kB
    qint64 rssPeak = 0;    // kB, the high-water mark of the run (0: not measured)
    qint64 rssAfter = 0;   // kB
};

// The run as the batch command makes it: every listed declaration picked, the count confirmed.
TRunFigures CreateFile() {
    TRunFigures figures;
    TEmScriptedUserPort port;
    TEmUserPortScope scope(port);
    port.AcceptDialog(QStringLiteral("TfmvorFile2012"), [&figures](QDialog& dialog) {
        auto* file = qobject_cast<TfmvorFile2012*>(&dialog);
        if (!file)
            return 0;
        figures.listed = file->xqcMultiSelect.RecordCount();
        file->SelectAll();
        figures.picked = file->SelectedCount();
        file->RunSelection();
        figures.outcome = file->Outcome();
        figures.failure = file->FailureEmployee().trimmed() + QStringLiteral(": ") + file->FailureMessage();
        figures.records = int(file->Lines().size());
        figures.fileBytes = QFileInfo(file->CreatedFile()).size();
        return 0;
    });
    port.AddRule(QStringLiteral(" dipendenti. Vuoi Contrinuare?"), mrYes);
    figures.rssBefore = StatusKb("VmRSS");
    const bool peak = ResetPeakResident();
    TfmvorMultiSelect::ExecuteSelection<TfmvorFile2012>(1);
    figures.rssPeak = peak ? StatusKb("VmHWM") : 0;
    figures.rssAfter = StatusKb("VmRSS");
    return figures;
}

void BM_CreaFile(benchmark::State& state) {
    const int declarations = int(state.range(0));
    try {
        TFileStore store(declarations);
        TRunFigures figures;
        qint64 peakGrowth = 0;
        for (auto _ : state) {
            figures = CreateFile();
            state.PauseTiming();
            if (figures.outcome != TfmvorMultiSelect::TOutcome::Committed)
                throw EEmError(QStringLiteral("File non creato: %1").arg(figures.failure));
            if (figures.picked != declarations || store.Linked() != declarations)
                throw EEmError(QStringLiteral("Dichiarazioni nel file: %1 su %2").arg(store.Linked()).arg(declarations));
            if (figures.rssPeak)
                peakGrowth = std::max(peakGrowth, figures.rssPeak - figures.rssBefore);
            store.Reset();
            state.ResumeTiming();
        }
        state.counters["declarations"] = figures.picked;
        state.counters["records"] = figures.records;
        state.counters["file_kB"] = figures.fileBytes / 1024.0;
        state.counters["rss_before_MB"] = figures.rssBefore / 1024.0;
        state.counters["rss_peak_MB"] = figures.rssPeak / 1024.0;
        state.counters["rss_after_MB"] = figures.rssAfter / 1024.0;
        state.counters["peak_growth_MB"] = peakGrowth / 1024.0;
        state.counters["peak_kB_per_declaration"] = double(peakGrowth) / declarations;
    } catch (const EEmError& e) {
        state.SkipWithError(e.Message().toStdString().c_str());
    }
}
// The target is the school of 1,000 declarations; 250 and 500 show how time and memory grow.
BENCHMARK(BM_CreaFile)->Arg(250)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
