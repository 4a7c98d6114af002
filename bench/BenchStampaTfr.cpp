// Timing and memory of the print dialog "Stampa TFR" over 100 declarations of the demo school: the
// batch program builds the demo school and imports its services ending by August 2025 (TFR1), the
// stored declarations are repeated up to 100 (the copies keep the detail record, so the batch
// names their files with their key), and the dialog prints them all, as the operator runs it, in
// one transaction: the detail record and the redemptions read, the form filled on its template and
// saved in the print folder, one file per declaration.
//
// Counters: ms_per_declaration (the batch over the declarations), first_tenth_ms and
// last_tenth_ms, slowest_ms; files written; the resident set after the first batch and after the
// last one, and its growth per declaration from the first tenth of the last batch to its end (the
// steady state).
#include "DazUUtil.h"
#include "EmExceptions.h"
#include "EmParamManager.h"
#include "EmSQLConnection.h"
#include "EmSQLQuery.h"
#include "EmScriptedUserPort.h"
#include "EmTransaction.h"
#include "PesCQueryText.h"
#include "VorFPdf.h"
#include "VorMCalcolaTfr.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>
#include <vector>

namespace {

// VELMORA_SOURCE_DIR has to be a string literal: it is joined with the slash at compile time.
QString SourcePath(const QString& relative) { return QStringLiteral(VELMORA_SOURCE_DIR "/") + relative; }

// Resident set of this process in kB, read from Linux's /proc. Where the file or its VmRSS line is
// missing the result is 0, so the memory counters fall to 0 and the benchmark goes on.
qint64 ResidentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return 0;
    // Files under /proc report size 0, so the loop ends on an empty read and not on the file size.
    // A blank line would still carry its newline and not stop it.
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
        // "VmRSS:   51200 kB" loses its six-character label, is trimmed to "51200 kB" and gives
        // 51200.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

void CopyTree(const QString& from, const QString& to) {
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        // The remainder keeps its leading slash: with from = "/b/etc", the file "/b/etc/daz/x.xml"
        // goes to `to` + "/daz/x.xml". Its folder is made first because QFile::copy creates none.
        const QString target = to + file.mid(from.size());
        QDir().mkpath(QFileInfo(target).path());
        QFile::copy(file, target);
    }
}

// Runs one command of the batch program on the given home and waits up to two minutes. Only exit
// code 1, a crash, a failed start or a timeout count as failure; other exit codes pass.
bool Cli(const QString& root, const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(VELMORA_CLI_PROGRAM), QStringList(args) << QStringLiteral("--home") << root);
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() != 1;
}

// The dialog with a stopwatch on each declaration.
class TTimedPdf : public TfmVorPdf {
public:
    explicit TTimedPdf(QWidget* parent = nullptr) : TfmVorPdf(parent) {}
    void ProcessDeclaration() override {
        QElapsedTimer timer;
        timer.start();
        TfmVorPdf::ProcessDeclaration();
        times.push_back(timer.nsecsElapsed() / 1e6);
        // Read after the stopwatch, so the cost of reading /proc stays out of this declaration's
        // time, though it does count in the batch total. Both vectors grow together: the same
        // index is the same declaration.
        rss.push_back(ResidentKb());
    }
    std::vector<double> times;
    std::vector<qint64> rss;
};

// Owns the demo home and the process-wide settings that point to it (main connection, global
// parameters, VELMORA_HOME), so only one may live at a time.
class TDemoPrint {
public:
    explicit TDemoPrint(int declarations) : m_root(QDir::tempPath() + QStringLiteral("/velmora-bench-XXXXXX")) {
        const QString root = m_root.path();
        CopyTree(QStringLiteral(VELMORA_BUILD_ROOT "/etc"), root + QStringLiteral("/etc"));
        QDir().mkpath(root + QStringLiteral("/usr/daz"));
        if (!Cli(root, {QStringLiteral("demo")}) ||
            !Cli(root, {QStringLiteral("importa-servizi"), QStringLiteral("--tfr"), QStringLiteral("1"),
                        QStringLiteral("--anno"), QStringLiteral("2025"), QStringLiteral("--mese"), QStringLiteral("8"),
                        QStringLiteral("--qualifica-proposta")}))
            throw EEmError(QStringLiteral("scuola dimostrativa non creata"));

        qputenv("VELMORA_HOME", QFile::encodeName(root));
        m_db.OpenSQLite(root + QStringLiteral("/usr/daz/velmora.sqlite"));
        SetEmMainConnection(&m_db);
        QueryStore().SetCertificateRequired(false);
        QueryStore().LoadCertified(SourcePath(QStringLiteral("data/etc/daz/daz_QueryText.xml")));

        // Repeat the stored declarations up to the count wanted.
        TEmSQLQuery q(&m_db);
        // The fixed order makes the copies below repeat the same sources in every run.
        q.SetSQL(QStringLiteral("SELECT ITFRID FROM TTFR_DIC WHERE ITFR1_2 = 1 ORDER BY ITFRID"));
        q.Open();
        std::vector<qint64> ids;
        for (q.First(); !q.Eof(); q.Next())
            ids.push_back(q.Field(0)->AsInteger());
        q.Close();
        if (ids.empty())
            throw EEmError(QStringLiteral("nessuna dichiarazione dimostrativa"));
        TEmTransaction fill(&m_db);
        TEmSQLQuery copy(&m_db);
        copy.SetSQL(QStringLiteral(
            "INSERT INTO TTFR_DIC (ITFRID, IANAID, ITFR1_2, DTFRDAL, DTFRAL, DTFRUTILEDAL, DTFRUTILEAL, STFRORIGINE, "
            "BTFRDIC) SELECT :NEWID, IANAID, ITFR1_2, DTFRDAL, DTFRAL, DTFRUTILEDAL, DTFRUTILEAL, STFRORIGINE, BTFRDIC "
            "FROM TTFR_DIC WHERE ITFRID = :ID"));
        // Sources are taken in turn. With 3 stored declarations and 100 wanted, n runs from 3 to
        // 99: key 900003 copies ids[0], 900004 copies ids[1], 900006 ids[0] again. When enough are
        // stored already, nothing is added and the batch prints them all.
        for (int n = static_cast<int>(ids.size()); n < declarations; ++n) {
            copy.ParamByName(QStringLiteral("NEWID")).SetAsInteger(900000 + n);
            copy.ParamByName(QStringLiteral("ID")).SetAsInteger(ids[n % ids.size()]);
            copy.ExecSQL();
        }
        fill.Commit();

        TEmSQLQuery school(&m_db);
        school.SetSQL(QStringLiteral("SELECT SEMUPVALORE FROM TEMUP_PARAMS WHERE SEMUPCHIAVE = 'EMUP_DwgId'"));
        school.Open();
        const qint64 schoolId = school.Field(0)->AsString().toLongLong();
        school.Close();
        m_parameters.SetConnection(&m_db);
        TEmParamManager::SetGlobal(&m_parameters);
        m_parameters.SetParams(QStringLiteral("EMUP_DwgId"), schoolId);
        // Created last, when the main connection and the global parameters are already in place.
        m_module = std::make_unique<TdmVorCalcolaTfr>();
    }
    ~TDemoPrint() {
        // The module goes first, while connection and parameters still exist; the global pointers
        // are then cleared before the members they point to are destroyed.
        m_module.reset();
        TEmParamManager::SetGlobal(nullptr);
        SetEmMainConnection(nullptr);
        m_db.Close();
        qunsetenv("VELMORA_HOME");
    }

    struct TFigures {
        double seconds = 0;
        int files = 0;
        bool committed = false;
        std::vector<double> times;
        std::vector<qint64> rss;
    };
    TFigures Run() {
        TFigures figures;
        TEmScriptedUserPort port;
        TEmUserPortScope scope(port);
        port.AddRule(QStringLiteral(" dipendenti. Vuoi Contrinuare?"), mrYes);
        // The handler runs inside ExecuteSelection below, while `figures` is alive. The cast holds
        // only because that call is instantiated with TTimedPdf: change the two together.
        port.AcceptDialog(QStringLiteral("TfmVorPdf"), [&](QDialog& dialog) {
            auto& print = static_cast<TTimedPdf&>(dialog);
            print.SelectAll();
            // Started after the selection, so `seconds` covers RunSelection alone and not the
            // opening of the dialog.
            QElapsedTimer timer;
            timer.start();
            print.RunSelection();
            figures.seconds = timer.nsecsElapsed() / 1e9;
            figures.committed = print.Outcome() == TfmvorMultiSelect::TOutcome::Committed;
            figures.files = static_cast<int>(print.PrintedFiles().size());
            figures.times = print.times;
            figures.rss = print.rss;
            return 0;
        });
        TfmvorMultiSelect::ExecuteSelection<TTimedPdf>(1);
        return figures;
    }

private:
    // Declared first, hence destroyed last: the folder is removed after the connection using the
    // database in it.
    QTemporaryDir m_root;
    TEmSQLConnection m_db;
    TEmParamManager m_parameters;
    std::unique_ptr<TdmVorCalcolaTfr> m_module;
};

void BM_StampaTfrBatch(benchmark::State& state) {
    const int declarations = static_cast<int>(state.range(0));
    // Built once, outside the timed loop; every batch prints the same declarations again.
    TDemoPrint school(declarations);
    TDemoPrint::TFigures first, last;
    int batches = 0;
    for (auto _ : state) {
        last = school.Run();
        if (batches++ == 0)
            first = last;
        state.SetIterationTime(last.seconds);
    }
    // Mean of the first or last tenth, at least one value: 100 times give indices 0 to 9 or 99
    // down to 90, 5 times give just one. An empty list gives 0.
    const auto tenthMs = [](const std::vector<double>& t, bool head) {
        const size_t n = std::max<size_t>(1, t.size() / 10);
        double sum = 0;
        for (size_t i = 0; i < n && i < t.size(); ++i)
            sum += head ? t[i] : t[t.size() - 1 - i];
        return t.empty() ? 0 : sum / n;
    };
    state.counters["declarations"] = declarations;
    state.counters["files"] = last.files;
    state.counters["committed"] = last.committed ? 1 : 0;
    state.counters["ms_per_declaration"] = last.files ? last.seconds * 1000 / last.files : 0;
    state.counters["first_tenth_ms"] = tenthMs(last.times, true);
    state.counters["last_tenth_ms"] = tenthMs(last.times, false);
    state.counters["slowest_ms"] = last.times.empty() ? 0 : *std::max_element(last.times.begin(), last.times.end());
    state.counters["rss_after_first_MB"] = first.rss.empty() ? 0 : first.rss.back() / 1024.0;
    state.counters["rss_after_last_MB"] = last.rss.empty() ? 0 : last.rss.back() / 1024.0;
    // With 100 readings tenth is 10, and the growth from rss[10] to rss[99] is divided by 89
    // steps. The size test keeps at least one step in the divisor.
    const size_t tenth = last.rss.size() / 10;
    state.counters["rss_steady_kB_per_declaration"] =
        last.rss.size() > tenth + 1 ? double(last.rss.back() - last.rss[tenth]) / double(last.rss.size() - 1 - tenth) : 0;
}
// The fixed iteration count keeps the library from calling the function again with growing counts,
// which would rebuild the school each time. Manual time makes it report the seconds set in the
// loop.
BENCHMARK(BM_StampaTfrBatch)->Arg(100)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
