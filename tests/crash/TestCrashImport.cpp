// The batch import from services killed with SIGKILL at random moments of its run, on the demo
// school: each employee is imported in a transaction of its own, so after any kill the database
// must be sound, hold only whole declarations (each equal to what an uninterrupted run computes for
// that employee, every one the run had reported kept), and a rerun that overwrites must end with
// exactly the declarations of an uninterrupted run.
//
// The delays are fractions of the measured length of an uninterrupted run, drawn from a fixed seed
// (VELMORA_CRASH_SEED overrides it); seed and delays are printed so that a failure can be replayed.
// The range goes past both ends of the run; two more kills land for sure before the first commit
// (at once) and after the last one (as soon as the last employee is reported).
#include "AppFixture.h"

#include "EmSQLQuery.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/types.h>

using namespace VelmoraTest;

namespace {

constexpr quint32 kDefaultSeed = 20250831;
constexpr int kRandomKills = 10;
// Delays go from 0 to this share of an uninterrupted run.
constexpr double kDelayRange = 1.25;

quint32 Seed() {
    bool ok = false;
    const quint32 seed = qEnvironmentVariable("VELMORA_CRASH_SEED").toUInt(&ok);
    return ok ? seed : kDefaultSeed;
}

QProcessEnvironment CliEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELMORA_HOME"), QStringLiteral("/nonexistent/velmora"));
    return env;
}

// Runs the calls at most `width` at a time; the results in the order of the calls.
QList<CliResult> RunCliAll(const QList<QStringList>& calls, int width = 8) {
    QList<CliResult> results(calls.size());
    std::vector<std::unique_ptr<QProcess>> running(calls.size());
    auto finish = [&](qsizetype i) {
        QProcess& p = *running[i];
        if (p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit) {
            results[i].exitCode = p.exitCode();
            results[i].out = QString::fromUtf8(p.readAllStandardOutput());
            results[i].err = QString::fromUtf8(p.readAllStandardError());
        }
        running[i].reset();
    };
    for (qsizetype i = 0; i < calls.size(); ++i) {
        if (i >= width)
            finish(i - width);
        running[i] = std::make_unique<QProcess>();
        running[i]->setProcessEnvironment(CliEnvironment());
        running[i]->start(QStringLiteral(VELMORA_CLI_PROGRAM), calls.at(i));
    }
    for (qsizetype i = qMax<qsizetype>(0, calls.size() - width); i < calls.size(); ++i)
        if (running[i])
            finish(i);
    return results;
}

QString Compact(const QJsonArray& values) {
    return QString::fromUtf8(QJsonDocument(values).toJson(QJsonDocument::Compact));
}
QString Compact(const QJsonObject& value) {
    return QString::fromUtf8(QJsonDocument(value).toJson(QJsonDocument::Compact));
}

// A declaration as `dichiarazione ID --json` gives it, without what legitimately differs between two
// runs: the generated keys and the creation time of the form. Each period carries its further
// qualifications; periods and qualifications are compared as sets.
QJsonObject Comparable(const QJsonObject& declaration) {
    QJsonObject header = declaration.value(QStringLiteral("testata")).toObject();
    header.remove(QStringLiteral("ITFRID"));
    QJsonObject detail = declaration.value(QStringLiteral("dettaglio")).toObject();
    detail.remove(QStringLiteral("DTFRDTMODELLO"));

    QMap<qint64, QStringList> qualifications;  // by ITFRPID
    for (const QJsonValue& value : declaration.value(QStringLiteral("qualifiche")).toArray()) {
        QJsonObject q = value.toObject();
        const qint64 period = q.value(QStringLiteral("ITFRPID")).toInteger();
        q.remove(QStringLiteral("ITFRPID"));
        q.remove(QStringLiteral("ITFRQID"));
        qualifications[period] << Compact(q);
    }
    QStringList periods;
    for (const QJsonValue& value : declaration.value(QStringLiteral("periodi")).toArray()) {
        QJsonObject p = value.toObject();
        QStringList own = qualifications.take(p.value(QStringLiteral("ITFRPID")).toInteger());
        own.sort();
        p.remove(QStringLiteral("ITFRPID"));
        p.remove(QStringLiteral("ITFRID"));
        p.insert(QStringLiteral("qualifiche"), QJsonArray::fromStringList(own));
        periods << Compact(p);
    }
    periods.sort();
    QJsonObject result{{QStringLiteral("testata"), header},
                       {QStringLiteral("dettaglio"), detail},
                       {QStringLiteral("periodi"), QJsonArray::fromStringList(periods)}};
    // A qualification of no period of this declaration is kept in sight.
    if (!qualifications.isEmpty())
        result.insert(QStringLiteral("qualifiche_senza_periodo"), int(qualifications.size()));
    return result;
}

// What tells two comparable declarations apart, one line per difference; empty when they are equal.
QString Difference(const QJsonObject& expected, const QJsonObject& actual) {
    if (expected == actual)
        return QString();
    QStringList lines;
    for (const QString& section : {QStringLiteral("testata"), QStringLiteral("dettaglio")}) {
        const QJsonObject a = expected.value(section).toObject();
        const QJsonObject b = actual.value(section).toObject();
        QStringList keys = a.keys() + b.keys();
        keys.removeDuplicates();
        for (const QString& key : std::as_const(keys))
            if (a.value(key) != b.value(key))
                lines << QStringLiteral("%1.%2: %3 invece di %4")
                             .arg(section, key, Compact(QJsonArray{b.value(key)}), Compact(QJsonArray{a.value(key)}));
    }
    const QJsonArray a = expected.value(QStringLiteral("periodi")).toArray();
    const QJsonArray b = actual.value(QStringLiteral("periodi")).toArray();
    if (a != b) {
        lines << QStringLiteral("periodi: %1 invece di %2").arg(b.size()).arg(a.size());
        for (const QJsonValue& period : b)
            if (!a.contains(period))
                lines << QStringLiteral("periodo diverso: ") + period.toString();
    }
    if (actual.contains(QStringLiteral("qualifiche_senza_periodo")))
        lines << QStringLiteral("qualifiche senza periodo: %1")
                     .arg(actual.value(QStringLiteral("qualifiche_senza_periodo")).toInt());
    return lines.join(u'\n');
}

std::string Text(const QStringList& lines) { return lines.join(u'\n').toStdString(); }

// The output of an import with the declaration keys taken out: the line of each employee.
QStringList OutcomeLines(const QString& out) {
    static const QRegularExpression key(QStringLiteral(": dichiarazione \\d+$"));
    QStringList lines = out.split(u'\n', Qt::SkipEmptyParts);
    for (QString& line : lines)
        line.replace(key, QStringLiteral(": dichiarazione"));
    return lines;
}

class CrashImport : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_root.isValid());
        ASSERT_TRUE(m_saved.isValid());
        InstallQueryFileAndSchema(Root());
        const QString structure = Root() + QStringLiteral("/etc/daz/Velmora/TfrDic.xml");
        QDir().mkpath(QFileInfo(structure).path());
        ASSERT_TRUE(QFile::copy(SourcePath(QStringLiteral("data/etc/daz/Velmora/TfrDic.xml")), structure));
        const CliResult demo = RunCli({QStringLiteral("demo"), QStringLiteral("--home"), Root()});
        ASSERT_EQ(demo.exitCode, 0) << demo.out.toStdString() << demo.err.toStdString();
        // The demo school as it was created, to start again from.
        for (const QString& suffix : Suffixes())
            if (QFileInfo::exists(Database() + suffix)) {
                ASSERT_TRUE(QFile::copy(Database() + suffix, Pristine() + suffix));
            }
    }

    QString Root() const { return m_root.path(); }
    QString Database() const { return Root() + QStringLiteral("/usr/daz/velmora.sqlite"); }
    QString Pristine() const { return m_saved.path() + QStringLiteral("/velmora.sqlite"); }
    static QStringList Suffixes() { return {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}; }

    void Reset() {
        for (const QString& suffix : Suffixes())
            QFile::remove(Database() + suffix);
        for (const QString& suffix : Suffixes())
            if (QFileInfo::exists(Pristine() + suffix)) {
                ASSERT_TRUE(QFile::copy(Pristine() + suffix, Database() + suffix));
            }
    }

    // Every employee of the demo school ending by August 2025, overwriting what is there; BRUNO's
    // two qualifications on the same days give the further qualification rows.
    QStringList ImportArgs() const {
        return {QStringLiteral("importa-servizi"), QStringLiteral("--tfr"), QStringLiteral("1"),
                QStringLiteral("--anno"), QStringLiteral("2025"), QStringLiteral("--mese"), QStringLiteral("8"),
                QStringLiteral("--sovrascrivi"), QStringLiteral("si"), QStringLiteral("--qualifica-proposta"),
                QStringLiteral("--home"), Root()};
    }

    // When a run is killed: after `delayMs`, or with `afterLines` as soon as it has reported that
    // many employees.
    struct Kill {
        int delayMs = 0;
        qsizetype afterLines = -1;
    };
    // The import started and killed with SIGKILL at the moment given, unless it ended before.
    struct KilledRun {
        bool killed = false;
        int exitCode = -1;
        QString out;
    };
    KilledRun RunAndKill(const Kill& kill) {
        QProcess p;
        p.setProcessEnvironment(CliEnvironment());
        p.start(QStringLiteral(VELMORA_CLI_PROGRAM), ImportArgs());
        KilledRun run;
        if (!p.waitForStarted(30000)) {
            ADD_FAILURE() << "velmora-cli non avviato";
            return run;
        }
        bool alive = true;
        if (kill.afterLines < 0) {
            alive = !p.waitForFinished(kill.delayMs);
        } else {
            // Reads as it goes: the output is flushed after every employee.
            while (alive && run.out.count(u'\n') < kill.afterLines) {
                if (!p.waitForReadyRead(30000)) {
                    alive = p.state() != QProcess::NotRunning;
                    if (alive) {
                        ADD_FAILURE() << "velmora-cli fermo da 30 s";
                        break;
                    }
                }
                run.out += QString::fromUtf8(p.readAllStandardOutput());
            }
        }
        if (alive) {
            ::kill(pid_t(p.processId()), SIGKILL);
            p.waitForFinished(30000);
            run.killed = true;
        } else {
            run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        }
        run.out += QString::fromUtf8(p.readAllStandardOutput());
        return run;
    }

    QStringList Column(const QString& sql) {
        TEmSQLConnection c;
        c.OpenSQLite(Database());
        TEmSQLQuery q(&c);
        q.SetSQL(sql);
        q.Open();
        QStringList values;
        for (q.First(); !q.Eof(); q.Next())
            values << q.Field(0)->AsString();
        q.Close();
        c.Close();
        return values;
    }

    // The checks of the database alone: sound, and no declaration without its detail record or its
    // periods.
    void ExpectSoundDatabase() {
        EXPECT_EQ(Text(Column(QStringLiteral("PRAGMA integrity_check"))), "ok");
        EXPECT_EQ(Text(Column(QStringLiteral("PRAGMA foreign_key_check"))), "");
        EXPECT_EQ(Text(Column(QStringLiteral(
                      "SELECT ITFRID FROM TTFR_DIC WHERE BTFRDIC IS NULL OR LENGTH(BTFRDIC) = 0"))),
                  "")
            << "dichiarazioni senza record di dettaglio";
        EXPECT_EQ(Text(Column(QStringLiteral("SELECT ITFRID FROM TTFR_DIC D WHERE NOT EXISTS "
                                             "(SELECT 1 FROM TTFRP_PERIODI P WHERE P.ITFRID = D.ITFRID)"))),
                  "")
            << "dichiarazioni senza periodi";
    }

    // Every stored declaration is the one of the uninterrupted run for its employee; with `all`,
    // every one of those is stored.
    static void ExpectDeclarations(const QMap<qint64, QJsonObject>& actual, const QMap<qint64, QJsonObject>& expected,
                                   bool all) {
        for (auto it = actual.cbegin(); it != actual.cend(); ++it) {
            SCOPED_TRACE(it.key());
            EXPECT_TRUE(expected.contains(it.key())) << "dipendente senza dichiarazione nell'import completo";
            EXPECT_EQ(Difference(expected.value(it.key()), it.value()).toStdString(), "");
        }
        if (all) {
            for (auto it = expected.cbegin(); it != expected.cend(); ++it)
                EXPECT_TRUE(actual.contains(it.key())) << "manca la dichiarazione del dipendente " << it.key();
        }
    }

    // The stored declarations as the batch program gives them, by employee; a failure for every one
    // that cannot be read whole and for a second one of the same employee.
    QMap<qint64, QJsonObject> Declarations() {
        QMap<qint64, QJsonObject> byEmployee;
        const CliResult list =
            RunCli({QStringLiteral("dichiarazioni"), QStringLiteral("--json"), QStringLiteral("--home"), Root()});
        EXPECT_EQ(list.exitCode, 0) << list.err.toStdString();
        const QJsonArray rows = QJsonDocument::fromJson(list.out.toUtf8()).array();
        EXPECT_EQ(rows.size(), Column(QStringLiteral("SELECT COUNT(*) FROM TTFR_DIC")).value(0).toInt())
            << "dichiarazioni non elencate";
        QList<QStringList> calls;
        for (const QJsonValue& row : rows)
            calls << QStringList{QStringLiteral("dichiarazione"),
                                 QString::number(row.toObject().value(QStringLiteral("ITFRID")).toInteger()),
                                 QStringLiteral("--json"), QStringLiteral("--home"), Root()};
        const QList<CliResult> results = RunCliAll(calls);
        for (qsizetype i = 0; i < results.size(); ++i) {
            const CliResult& r = results.at(i);
            SCOPED_TRACE(calls.at(i).at(1).toStdString());
            EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
            const QJsonObject declaration = QJsonDocument::fromJson(r.out.toUtf8()).object();
            EXPECT_FALSE(declaration.value(QStringLiteral("dettaglio")).toObject().isEmpty());
            EXPECT_FALSE(declaration.value(QStringLiteral("periodi")).toArray().isEmpty());
            const qint64 employee =
                declaration.value(QStringLiteral("testata")).toObject().value(QStringLiteral("IANAID")).toInteger();
            EXPECT_FALSE(byEmployee.contains(employee)) << "due dichiarazioni del dipendente " << employee;
            byEmployee.insert(employee, Comparable(declaration));
        }
        return byEmployee;
    }

    QTemporaryDir m_root;
    QTemporaryDir m_saved;
};

TEST_F(CrashImport, AKilledImportLeavesOnlyWholeDeclarationsAndARerunCompletesIt) {
    // The uninterrupted run on a fresh copy: what every employee's declaration must be.
    QElapsedTimer clock;
    clock.start();
    const CliResult reference = RunCli(ImportArgs());
    const qint64 durationMs = clock.elapsed();
    ASSERT_EQ(reference.exitCode, 2) << reference.out.toStdString() << reference.err.toStdString();
    const QStringList expectedLines = OutcomeLines(reference.out);
    ASSERT_NO_FATAL_FAILURE(ExpectSoundDatabase());
    const QMap<qint64, QJsonObject> expected = Declarations();
    // Enough employees for a window to kill into, BRUNO's further qualifications among them.
    ASSERT_GE(expected.size(), 20);
    ASSERT_TRUE(expected.contains(10));

    const quint32 seed = Seed();
    QRandomGenerator random(seed);
    std::printf("Seed %u (VELMORA_CRASH_SEED), uninterrupted import %lld ms; delays:", seed,
                static_cast<long long>(durationMs));
    QList<Kill> kills;
    for (int i = 0; i < kRandomKills; ++i) {
        kills << Kill{int(random.generateDouble() * kDelayRange * double(durationMs))};
        std::printf(" %d", kills.back().delayMs);
    }
    std::printf(" ms\n");
    std::fflush(stdout);
    kills << Kill{0} << Kill{0, expectedLines.size()};

    for (int i = 0; i < kills.size(); ++i) {
        const Kill& kill = kills.at(i);
        const QString moment = kill.afterLines < 0 ? QStringLiteral("after %1 ms").arg(kill.delayMs)
                                                   : QStringLiteral("after %1 employees").arg(kill.afterLines);
        // Every other kill starts from the demo school as created; the others hit a run that
        // overwrites the declarations of the previous one.
        if (i % 2 == 0) {
            ASSERT_NO_FATAL_FAILURE(Reset());
        }
        const QStringList before = Column(QStringLiteral("SELECT ITFRID FROM TTFR_DIC"));
        const KilledRun run = RunAndKill(kill);
        const QStringList reported = OutcomeLines(run.out);
        std::printf("kill %d %s (%s): %lld of %lld employees reported%s\n", i + 1, qPrintable(moment),
                    i % 2 == 0 ? "fresh" : "overwriting", static_cast<long long>(reported.size()),
                    static_cast<long long>(expectedLines.size()), run.killed ? "" : ", the run had ended");
        std::fflush(stdout);
        SCOPED_TRACE(QStringLiteral("kill %1 %2, seed %3").arg(i + 1).arg(moment).arg(seed).toStdString());
        if (!run.killed) {
            EXPECT_EQ(run.exitCode, 2);
        }

        // The batch program opens the database first, as it finds it: with the journal the kill left.
        const QMap<qint64, QJsonObject> after = Declarations();
        ExpectSoundDatabase();
        ExpectDeclarations(after, expected, false);
        // What the run reported as imported is stored.
        EXPECT_EQ(Text(reported), Text(expectedLines.mid(0, reported.size())));
        static const QRegularExpression declared(QStringLiteral(": dichiarazione (\\d+)$"));
        const QStringList stored = Column(QStringLiteral("SELECT ITFRID FROM TTFR_DIC"));
        for (const QString& line : run.out.split(u'\n', Qt::SkipEmptyParts)) {
            const QRegularExpressionMatch m = declared.match(line);
            if (m.hasMatch()) {
                EXPECT_TRUE(stored.contains(m.captured(1))) << line.toStdString();
            }
        }
        // An overwriting run never leaves an employee without the declaration he had.
        if (i % 2 == 1) {
            EXPECT_EQ(after.size(), expected.size()) << "prima: " << before.join(u' ').toStdString();
        }

        // The rerun completes the job: the same outcome and declarations as the uninterrupted run.
        const CliResult rerun = RunCli(ImportArgs());
        EXPECT_EQ(rerun.exitCode, 2) << rerun.err.toStdString();
        EXPECT_EQ(Text(OutcomeLines(rerun.out)), Text(expectedLines));
        ExpectSoundDatabase();
        ExpectDeclarations(Declarations(), expected, true);
        if (HasFailure())
            break;  // the state is known bad: the next kills would only repeat it
    }
}

}  // namespace
