// Timing and memory of the import from services for a whole school: the batch of the staff
// selection (TfmVorImpPerMultiSelect) run as the operator runs it, every employee selected, the
// services dialog of each one accepted, on an SQLite file database built from the real schema with
// the real query file, in a temporary installation root.
//
// The school: N employees with ten-year histories ending on 31 August 2025 (five yearly contracts
// from 2015/16 and a permanent post from 1 September 2020; every fourth employee's contracts end on
// 30 June, so only the chain from the last break is imported), teachers and school assistants, some
// part-time, with paid and unpaid absences in the staff register, an employment record for every
// financial year and a contract table in force since 1990. Each run builds its own database, so
// every batch starts with no declaration stored.
//
// Counters: ms_per_employee (the batch's time over the employees), first_tenth_ms and last_tenth_ms
// (the same over the first and the last tenth of the batch), slowest_ms, batch_s; committed,
// declarations, absence_rows and unpaid_rows (what the batch stored); and the resident set before
// the dialog and after it is gone, its growth per employee over the whole run and from the first
// tenth of the batch to its last employee (the steady state, once statements and structures are
// cached).
#include "BenchFiscalCode.h"
#include "BenchFloor.h"
#include "DateHelpers.h"
#include "DazSchema.h"
#include "EmClientDataSet.h"
#include "EmExceptions.h"
#include "EmParamManager.h"
#include "EmRowWriter.h"
#include "EmSQLConnection.h"
#include "EmSQLQuery.h"
#include "EmScriptedUserPort.h"
#include "EmTransaction.h"
#include "PesCAnno.h"
#include "PesCQueryText.h"
#include "VorFImpPerMultiSelect.h"
#include "VorFImpComMultiSelect.h"
#include "VorFWizCompensi.h"
#include "DazRQuadro.h"
#include "EmDataSetModel.h"
#include "VorMCalcolaTfr.h"
#include "dazMCalcola.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QPushButton>
#include <QTableView>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <iterator>
#include <memory>
#include <vector>

namespace {

QString SourcePath(const QString& relative) {
    return QStringLiteral(VELMORA_SOURCE_DIR "/") + relative;
}

// The resident set of the process in kilobytes (VmRSS of /proc/self/status); 0 where unknown.
qint64 ResidentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return 0;
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// The kernel's high-water mark of the resident set in kilobytes (VmHWM), after ResetPeakResident.
qint64 PeakKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return 0;
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// Resets the high-water mark to the present resident set; false where the kernel does not offer it.
bool ResetPeakResident() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

// --- The school ---------------------------------------------------------------------------------

constexpr int kSchool = 1;
constexpr int kFirstYear = 2015;
constexpr int kLastYear = 2025;
constexpr int kTeacher = 2;    // primaria, 24 hours
constexpr int kAssistant = 7;  // collaboratore scolastico, 36 hours
constexpr int kPermanent = 1;  // tempo indeterminato
constexpr int kYearly = 3;     // supplenza annuale
constexpr int kToJune = 4;     // supplenza al 30 giugno
constexpr int kSick = 1;       // MAL100, paid
constexpr int kSick90 = 2;     // MAL90, paid at 90 %
constexpr int kFamilyLeave = 3;  // ASPFAM, unpaid (type 01)

const char* const kSurnames[] = {"ROSSI",  "RUSSO",   "FERRARI", "ESPOSITO", "BIANCHI", "ROMANO",  "COLOMBO",
                                 "RICCI",  "MARINO",  "GRECO",   "BRUNO",    "GALLO",   "CONTI",   "DE LUCA",
                                 "MANCINI", "COSTA",  "GIORDANO", "RIZZO",   "LOMBARDI", "MORETTI", "BARBIERI",
                                 "FONTANA", "SANTORO", "MARIANI", "RINALDI", "CARUSO",  "FERRARA", "GALLI",
                                 "MARTINI", "LEONE",  "LONGO",   "GENTILE",  "MARTINELLI", "VITALE", "LOMBARDO",
                                 "SERRA",  "COPPOLA", "DE SANTIS", "D'ANGELO", "MARCHETTI", "PARISI", "VILLA",
                                 "CONTE",  "FERRO",   "FABBRI",  "BIANCO",   "MARINI",  "GRASSO",  "VALENTINI",
                                 "MESSINA"};
const char* const kNames[] = {"MARIA", "ANNA", "GIUSEPPE", "FRANCESCO", "LUCIA", "ANTONIO", "GIOVANNA", "MARCO",
                              "PAOLA", "LUCA",  "ROSA", "ANDREA",   "TERESA",   "STEFANO", "CARLA", "MATTEO",
                              "ELENA", "DAVIDE", "SARA", "ROBERTO"};

QVariant Units(int units) {
    return QVariant::fromValue(Amount::FromUnits(units));
}
QVariant Text(const char* text) {
    return QString::fromUtf8(text);
}

void WriteClassifications(TEmRowWriter& w) {
    const QLocale italian(QLocale::Italian, QLocale::Italy);
    for (int m = 1; m <= 12; ++m)
        w.Insert("TMES_MESI", {{"IMESID", m},
                               {"SMESSDESC", italian.monthName(m, QLocale::ShortFormat).toUpper()},
                               {"SMESLDESC", italian.monthName(m)}});
    for (int y = kFirstYear - 1; y <= kLastYear + 1; ++y) {
        w.Insert("TANF_ANNIFINANZ", {{"IANFID", y - 1969},
                                     {"IANFVALORE", y},
                                     {"SANFDESC", QString::number(y)},
                                     {"DANFZERANINIZIO", QDate(y, 1, 1)},
                                     {"DANFZERANFINE", QDate(y, 12, 31)}});
        w.Insert("TANS_ANNISCOLAST", {{"IANSID", y - 1998},
                                      {"IANSVALORE", y},
                                      {"SANSDESC", QStringLiteral("%1/%2").arg(y).arg(y + 1)},
                                      {"DANSZERANINIZIO", QDate(y, 9, 1)},
                                      {"DANSZERANFINE", QDate(y + 1, 8, 31)}});
    }
    w.Insert("TPRO_PROVINCE", {{"IPROID", 1}, {"SPROSIGLA", Text("CE")}, {"SPRODESC", Text("Caserta")}});
    w.Insert("TCOM_COMUNI", {{"ICOMID", 1}, {"SCOMDESC", Text("Caserta")}, {"IPROID", 1}, {"SSRPCCODCATA", Text("B963")}});
    w.Insert("TDWG_ISTITUTI", {{"IDWGID", kSchool}, {"SDWGDESC", Text("Istituto Comprensivo di prova")}, {"ICOMID", 1}});
    w.Insert("TPACO_PARAMISTITUTO", {{"IPACOID", 1}, {"IDWGID", kSchool}, {"LPACOAFAM", 1}});
    w.Insert("TDCT_CATPERSONALE", {{"IDCTID", 1}, {"SDCTDESC", Text("Docenti")}});
    w.Insert("TDCT_CATPERSONALE", {{"IDCTID", 2}, {"SDCTDESC", Text("Collaboratori scolastici")}});
    w.Insert("TCAL_CATEGORIE", {{"ICALID", 1}, {"ICALZERANCODE", 1}, {"SCALDESC", Text("Docenti")}});
    w.Insert("TCAL_CATEGORIE", {{"ICALID", 2}, {"ICALZERANCODE", 2}, {"SCALDESC", Text("Personale ATA")}});
    const std::pair<int, const char*> positions[] = {
        {kPermanent, "Tempo indeterminato"}, {kYearly, "Supplenza annuale"}, {kToJune, "Supplenza al 30 giugno"}};
    for (const auto& [id, desc] : positions)
        w.Insert("TTNO_POSGIURIDICHE", {{"ITNOID", id}, {"ITNOZERANCODE", id}, {"STNODESC", Text(desc)}, {"STNOLDESC", Text(desc)}});
    w.Insert("TQAR_QUALIFICHE", {{"IQARID", kTeacher},
                                 {"IQARZERANCODE", kTeacher},
                                 {"SQARDESC", Text("Docente primaria")},
                                 {"SQARSDESC", Text("PRIM")},
                                 {"SQARLDESC", Text("Docente scuola primaria")},
                                 {"SQARMIUR", Text("EEEE")},
                                 {"IQARORESERVIZIO", 24},
                                 {"IDCTID", 1}});
    w.Insert("TQAR_QUALIFICHE", {{"IQARID", kAssistant},
                                 {"IQARZERANCODE", kAssistant},
                                 {"SQARDESC", Text("Collaboratore scolastico")},
                                 {"SQARSDESC", Text("CS")},
                                 {"SQARLDESC", Text("Collaboratore scolastico")},
                                 {"SQARMIUR", Text("CS")},
                                 {"IQARORESERVIZIO", 36},
                                 {"IDCTID", 2}});
    w.Insert("TMPG_MODPAG", {{"IMPGID", 1}, {"SMPGDESC", Text("Assegno circolare")}});
    w.Insert("TLOC_LOCALIZZAZIONI", {{"ILOCID", 2}, {"SLOCDESC", Text("Residenza")}});

    // Absence kinds: two paid sick leaves and an unpaid family leave of type 01.
    w.Insert("TTATF_TIPIASSENZA",
             {{"ITATFID", 1}, {"STATFCOD", Text("01")}, {"STATFDESC", Text("Aspettativa per motivi di famiglia o personali")}});
    w.Insert("TTAG_TAGASSENZE", {{"ITAGID", 1}, {"STAGCOD", Text("MAL")}, {"STAGDESC", Text("Malattia")}, {"ILOCKED", 1}});
    w.Insert("TTAG_TAGASSENZE", {{"ITAGID", 2},
                                 {"STAGCOD", Text("ASP")},
                                 {"STAGDESC", Text("Aspettativa per motivi di famiglia")},
                                 {"ILOCKED", 1},
                                 {"ITATFID", 1}});
    const struct {
        int id;
        const char* code;
        const char* desc;
        int percent;
        int calculation;  // 1 ordinary, 6 unpaid leave
        int tag;
    } kinds[] = {{kSick, "MAL100", "Malattia retribuita per intero", 100, 1, 1},
                 {kSick90, "MAL90", "Malattia retribuita al 90%", 90, 1, 1},
                 {kFamilyLeave, "ASPFAM", "Aspettativa per motivi di famiglia", 0, 6, 2}};
    for (const auto& k : kinds)
        w.Insert("TACO_CAUSALIASSENZA", {{"ITACOID", k.id},
                                         {"STACOCOD", Text(k.code)},
                                         {"STACODESC", Text(k.desc)},
                                         {"FTACOPERCSTIPENDIO", Units(k.percent)},
                                         {"ITACOTIPOCALCOLO", k.calculation},
                                         {"ITAGID", k.tag}});
}

// One table in force since 1990 with one version and one band of every seniority per component:
// yearly base salary and IIS, monthly CIA (assistants) and RPD (teachers).
void WriteContractTable(TEmRowWriter& w) {
    for (int c : {10001, 10002, 10016, 10018, 10049, 10071})
        w.Insert("TCOMR_COMPONENTI", {{"ICOMRID", c}, {"SCOMRDESC", QStringLiteral("Componente %1").arg(c)}});
    w.Insert("TCCNT_TABELLE", {{"ICCNTID", 1}, {"SCCNTDESC", Text("CCNL scuola")}, {"DCCNTINIZIO", QDate(1990, 1, 1)}});
    w.Insert("TCCNV_VERSIONI", {{"ICCNVID", 1}, {"ICCNTID", 1}, {"SCCNVDESC", Text("Unica")}, {"DCCNVINIZIO", QDate(1990, 1, 1)}});
    const struct {
        int component;
        const char* teacher;    // nullptr = none
        const char* assistant;
    } amounts[] = {{10001, "23813.00", "17413.32"}, {10002, "6546.96", "5904.36"}, {10016, nullptr, "79.40"},
                   {10018, "174.50", nullptr}};
    int band = 0, row = 0;
    for (const auto& a : amounts) {
        w.Insert("TCCNA_ANZIANITA", {{"ICCNAID", ++band},
                                     {"ICCNTID", 1},
                                     {"ICOMRID", a.component},
                                     {"ICCNAANZIANITADA", 0},
                                     {"ICCNAANZIANITAA", 99},
                                     {"SCCNADESC", Text("0-99")}});
        for (const auto& [qualification, value] : {std::pair{kTeacher, a.teacher}, std::pair{kAssistant, a.assistant}}) {
            if (!value)
                continue;
            w.Insert("TCCNL_IMPORTI", {{"ICCNLID", ++row},
                                       {"ICCNTID", 1},
                                       {"ICCNVID", 1},
                                       {"IQARID", qualification},
                                       {"ICOMRID", a.component},
                                       {"ICCNAID", band},
                                       {"FCCNLIMPORTO", QVariant::fromValue(Amount::Parse(QString::fromLatin1(value)))}});
        }
    }
}

struct TServiceRow {
    QDate from, to;
    int position;
};

// Person `n` (from 1): his personal record and residence.
void WritePerson(TEmRowWriter& w, int n, bool female) {
    const QString surname = QString::fromUtf8(kSurnames[(n - 1) % std::size(kSurnames)]);
    const QString name = QString::fromUtf8(kNames[((n - 1) / std::size(kSurnames)) % std::size(kNames)]);
    const QDate birth = QDate(1965, 1, 1).addDays((n * 37) % 7300);
    const QString fullName = surname + u' ' + name;
    QString sortKey = fullName;
    sortKey.remove(u'\'');
    w.Insert("TANA_ANAGRAFE", {{"IANAID", n},
                               {"SANACODFISCALE", FiscalCode(surname, name, birth, female)},
                               {"SANACOGNOME", surname},
                               {"SANANOME", name},
                               {"SANACOGNOMENOME", fullName},
                               {"SANACOGNOMENOMEIDX", sortKey},
                               {"SANASESSO", female ? Text("F") : Text("M")},
                               {"DANANASCITA", birth},
                               {"IANACOMNAS", 1},
                               {"SANACAGCODE", QString::number(1000 + n)}});
    w.Insert("TABT_ABITAZIONI", {{"IABTID", n},
                                 {"IANAID", n},
                                 {"ILOCID", 2},
                                 {"SABTINDIRIZZO", QStringLiteral("Via Roma %1").arg(1 + n % 150)},
                                 {"SCAPVALUE", Text("81100")},
                                 {"ICOMID", 1}});
}

// Employee `n` (from 1): his person, residence, services, employment records and absences.
void WriteEmployee(TEmRowWriter& w, int n, int& services, int& absences) {
    const bool teacher = n % 2 == 0;
    const bool female = n % 3 != 0;
    const int qualification = teacher ? kTeacher : kAssistant;
    const int fullHours = teacher ? 24 : 36;
    const int hours = n % 10 == 3 ? fullHours / 2 : fullHours;  // some part-time posts
    WritePerson(w, n, female);

    // Five yearly contracts (every fourth employee's end on 30 June, breaking the chain each
    // summer) and the permanent post of the last five years.
    const bool toJune = n % 4 == 0;
    std::vector<TServiceRow> rows;
    for (int y = kFirstYear; y < 2020; ++y)
        rows.push_back({QDate(y, 9, 1), toJune ? QDate(y + 1, 6, 30) : QDate(y + 1, 8, 31), toJune ? kToJune : kYearly});
    rows.push_back({QDate(2020, 9, 1), QDate(kLastYear, 8, 31), kPermanent});
    int act = 0;
    for (const TServiceRow& s : rows)
        w.Insert("TSER_SERVIZI", {{"ISERID", ++services},
                                  {"IANAID", n},
                                  {"IDWGID", kSchool},
                                  {"IQARID", qualification},
                                  {"ITNOID", s.position},
                                  {"DSERINIZIO", s.from},
                                  {"DSERFINE", s.to},
                                  {"DSERINIZIORETR", s.from},
                                  {"DSERFINERETR", s.to},
                                  {"FSERORECOMPLESS", Units(hours)},
                                  {"FSERORECATTEDRA", Units(fullHours)},
                                  {"SSERPROTNOM", QStringLiteral("%1/%2").arg(n * 10 + ++act).arg(s.from.year())},
                                  {"DSERDATANOM", s.from.addDays(-3)}});

    // Employment records of every financial year; the last one ends with the post.
    for (int y = kFirstYear; y <= kLastYear; ++y)
        w.Insert("TACOM_RAPPORTI", {{"IACOMID", n * 100 + (y - kFirstYear)},
                                    {"IANAID", n},
                                    {"IANFID", y - 1969},
                                    {"IDWGID", kSchool},
                                    {"DACOMINIRAPP", QDate(kFirstYear, 9, 1)},
                                    {"DACOMFINERAPP", y == kLastYear ? QVariant(QDate(kLastYear, 8, 31)) : QVariant()},
                                    {"IQARID", qualification},
                                    {"ITNOID", y >= 2021 ? kPermanent : (toJune ? kToJune : kYearly)},
                                    {"ICALID", teacher ? 1 : 2},
                                    {"ISTABID", y == kLastYear ? 2 : 1},
                                    {"IMPGID", 1}});

    // Absences: a week of sick leave, a few days at 90 %, a month of unpaid family leave.
    const auto absence = [&](int kind, const QDate& from, const QDate& to) {
        w.Insert("TASS_ASSENZE",
                 {{"IASSID", ++absences}, {"IANAID", n}, {"ITACOID", kind}, {"DASSINIZIO", from}, {"DASSFINE", to}});
    };
    if (n % 3 == 0)
        absence(kSick, QDate(2022, 11, 14), QDate(2022, 11, 18));
    if (n % 5 == 0)
        absence(kSick90, QDate(2024, 3, 4), QDate(2024, 3, 6));
    if (n % 7 == 0)
        absence(kFamilyLeave, QDate(2023, 2, 1), QDate(2023, 2, 28));
}

// The staff of the services import: N employees of the staff register.
void WriteServiceStaff(TEmRowWriter& w, int employees) {
    int services = 0, absences = 0;
    for (int n = 1; n <= employees; ++n)
        WriteEmployee(w, n, services, absences);
}

using TStaffWriter = void (*)(TEmRowWriter& w, int employees);

// A temporary installation root with the database, the query file, the structure file, the
// parameters naming the school and the years, and the computation module.
class TImportSchool {
public:
    explicit TImportSchool(int employees, TStaffWriter staff = WriteServiceStaff)
        : m_root(QDir::tempPath() + QStringLiteral("/velmora-bench-XXXXXX")) {
        qputenv("VELMORA_HOME", QFile::encodeName(m_root.path()));
        QDir().mkpath(m_root.path() + QStringLiteral("/usr/daz"));
        m_db.OpenSQLite(m_root.path() + QStringLiteral("/usr/daz/velmora.sqlite"));
        SetEmMainConnection(&m_db);
        DazSchema::CreateSchema(m_db, SourcePath(QStringLiteral("data/sql/schema.sql")));
        QueryStore().SetCertificateRequired(false);
        QueryStore().LoadCertified(SourcePath(QStringLiteral("data/etc/daz/daz_QueryText.xml")));
        const QString structure = TdmVorCalcolaTfr::StructureFile();
        QDir().mkpath(QFileInfo(structure).path());
        QFile::copy(SourcePath(QStringLiteral("data/etc/daz/Velmora/TfrDic.xml")), structure);

        TEmTransaction fill(&m_db);
        TEmRowWriter w(m_db);
        WriteClassifications(w);
        WriteContractTable(w);
        staff(w, employees);
        fill.Commit();

        m_parameters.SetConnection(&m_db);
        TEmParamManager::SetGlobal(&m_parameters);
        m_parameters.SetParams(QStringLiteral("EMUP_AnfId"), kLastYear - 1969);
        m_parameters.SetParams(QStringLiteral("EMUP_AnsId"), kLastYear - 1 - 1998);
        m_parameters.SetParams(QStringLiteral("EMUP_DwgId"), kSchool);
        CurrentFinancialYear().SetParameters(&m_parameters);
        CurrentFinancialYear().Load();
        CurrentSchoolYear().SetParameters(&m_parameters);
        CurrentSchoolYear().Load();
        TDazCCNL::Instance().Reset();
        TDazCCNL::Instance().ForceTable(0);
        m_module = std::make_unique<TdmVorCalcolaTfr>();
    }
    ~TImportSchool() {
        m_module.reset();
        TDazCCNL::Instance().Reset();
        CurrentFinancialYear().Clear();
        CurrentSchoolYear().Clear();
        TEmParamManager::SetGlobal(nullptr);
        SetEmMainConnection(nullptr);
        m_db.Close();
        qunsetenv("VELMORA_HOME");
    }

    // The parameter record as the services wizard leaves it: August 2025, from the staff register,
    // up to the last sent declaration, periods not shown.
    TEmClientDataSet& Parameters() {
        m_module->ResetParameters(1);
        TEmClientDataSet& p = m_module->cdsParametri;
        p.Edit();
        p.FieldByName(QStringLiteral("ANNO_FINALE"))->SetAsInteger(kLastYear);
        p.FieldByName(QStringLiteral("MESE_FINALE"))->SetAsInteger(8);
        p.FieldByName(QStringLiteral("PERSONALE"))->SetAsBoolean(true);
        p.FieldByName(QStringLiteral("FINO_A_ULTIMO_INVIATO"))->SetAsBoolean(true);
        p.FieldByName(QStringLiteral("MODIFICABILE"))->SetAsBoolean(false);
        p.Post();
        return p;
    }

    TdmVorCalcolaTfr& Module() { return *m_module; }

    // The rows of a table meeting a condition written here.
    qint64 Count(const QString& table, const QString& condition = QStringLiteral("1 = 1")) {
        TEmSQLQuery q(&m_db);
        q.SetSQL(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2").arg(table, condition));
        q.Open();
        const qint64 n = q.Field(0)->AsInteger();
        q.Close();
        return n;
    }

private:
    QTemporaryDir m_root;
    TEmSQLConnection m_db;
    TEmParamManager m_parameters;
    std::unique_ptr<TdmVorCalcolaTfr> m_module;
};

// What one batch did and cost.
struct TBatchFigures {
    int employees = 0;      // rows of the staff list
    int committed = 0;      // employees whose transaction was committed
    QString firstFailure;   // the message of the first employee that was not committed
    double seconds = 0;
    double slowestMs = 0;   // the longest single employee
    double firstTenthMs = 0;  // per employee, over the first tenth of the batch
    double lastTenthMs = 0;   // per employee, over the last tenth (a growing database shows here)
    qint64 rssBefore = 0;   // kB, before the dialog is created
    qint64 rssWarm = 0;     // kB, after the first tenth of the employees
    int warmEmployees = 0;
    qint64 rssEnd = 0;      // kB, after the last employee
    qint64 rssAfter = 0;    // kB, after the dialog is gone
    qint64 rssPeak = 0;     // kB, the high-water mark of the import (0 where the kernel gives none)
};

// The staff selection of a batch, every row selected, run with each employee timed (the batch's
// own timing, apart from the dialog around it).
template <class TSelection>
int TimedBatch(QDialog& dialog, TBatchFigures& figures) {
    QElapsedTimer batch, employee;
    auto& selection = static_cast<TSelection&>(dialog);
    figures.employees = selection.xqcMultiSelect.RecordCount();
    const int warmAt = std::max(1, figures.employees / 10);
    int done = 0;
    double lastTenthFrom = 0;
    selection.EmployeeDone = [&](bool committed, const QString& message) {
        figures.slowestMs = std::max(figures.slowestMs, employee.nsecsElapsed() / 1e6);
        employee.restart();
        if (committed)
            ++figures.committed;
        else if (figures.firstFailure.isEmpty())
            figures.firstFailure = message.isEmpty() ? QStringLiteral("(nessun messaggio)") : message;
        ++done;
        const double elapsedMs = batch.nsecsElapsed() / 1e6;
        if (done == warmAt) {
            figures.rssWarm = ResidentKb();
            figures.warmEmployees = done;
            figures.firstTenthMs = elapsedMs / done;
        }
        if (done == figures.employees - warmAt)
            lastTenthFrom = elapsedMs;
        if (done == figures.employees) {
            figures.rssEnd = ResidentKb();
            figures.lastTenthMs = (elapsedMs - lastTenthFrom) / warmAt;
        }
    };
    selection.SelectAll();
    batch.start();
    employee.start();
    selection.RunBatch();
    figures.seconds = batch.nsecsElapsed() / 1e9;
    return selection.result();
}

// The batch as the operator runs it: the staff selection shown, every row selected, OK; every
// services dialog accepted. Questions get their default answer.
TBatchFigures RunImport(TImportSchool& school) {
    TBatchFigures figures;
    TEmScriptedUserPort port;
    TEmUserPortScope scope(port);
    port.AcceptDialog(QStringLiteral("TfmPesMostraSer"));
    port.AcceptDialog(QStringLiteral("TfmPesQualPrinc"));
    port.AcceptDialog(QStringLiteral("TfmVorImpPerMultiSelect"),
                      [&](QDialog& dialog) { return TimedBatch<TfmVorImpPerMultiSelect>(dialog, figures); });
    TEmClientDataSet& parameters = school.Parameters();
    figures.rssBefore = ResidentKb();
    ExecuteImport<TfmVorImpPerMultiSelect>(parameters);
    figures.rssAfter = ResidentKb();
    return figures;
}

void BM_ImportServiziBatch(benchmark::State& state) {
    const int employees = int(state.range(0));
    try {
        TBatchFigures figures;
        qint64 declarations = 0, absenceRows = 0, unpaidRows = 0;
        for (auto _ : state) {
            // Only the batch is timed: building the school and dropping it are not.
            state.PauseTiming();
            auto school = std::make_unique<TImportSchool>(employees);
            state.ResumeTiming();
            figures = RunImport(*school);
            state.PauseTiming();
            declarations = school->Count(QStringLiteral("TTFR_DIC"));
            absenceRows = school->Count(QStringLiteral("TTFRP_PERIODI"), QStringLiteral("STFRPASSPRES = 'A'"));
            unpaidRows = school->Count(QStringLiteral("TTFRP_PERIODI"), QStringLiteral("STFRPRETRIBUITO = 'N'"));
            school.reset();
            state.ResumeTiming();
        }
        if (figures.employees != employees)
            state.SkipWithError(QStringLiteral("Elenco del personale di %1 righe invece di %2")
                                    .arg(figures.employees)
                                    .arg(employees)
                                    .toStdString()
                                    .c_str());
        else if (figures.committed != employees)
            state.SkipWithError(QStringLiteral("%1 dipendenti non importati; il primo: %2")
                                    .arg(employees - figures.committed)
                                    .arg(figures.firstFailure)
                                    .toStdString()
                                    .c_str());
        state.counters["employees"] = figures.employees;
        state.counters["committed"] = figures.committed;
        state.counters["declarations"] = double(declarations);
        state.counters["absence_rows"] = double(absenceRows);  // period rows under an absence
        state.counters["unpaid_rows"] = double(unpaidRows);
        state.counters["batch_s"] = figures.seconds;
        state.counters["ms_per_employee"] = figures.employees ? figures.seconds * 1000 / figures.employees : 0;
        state.counters["slowest_ms"] = figures.slowestMs;
        state.counters["first_tenth_ms"] = figures.firstTenthMs;
        state.counters["last_tenth_ms"] = figures.lastTenthMs;
        state.counters["rss_before_MB"] = figures.rssBefore / 1024.0;
        state.counters["rss_after_MB"] = figures.rssAfter / 1024.0;
        state.counters["rss_kB_per_employee"] =
            figures.employees ? double(figures.rssAfter - figures.rssBefore) / figures.employees : 0;
        const int steady = figures.employees - figures.warmEmployees;
        state.counters["rss_steady_kB_per_employee"] =
            steady > 0 && figures.rssWarm ? double(figures.rssEnd - figures.rssWarm) / steady : 0;
    } catch (const EEmError& e) {
        state.SkipWithError(e.Message().toStdString().c_str());
    }
}
// One batch per run: a school of 100 and one of 1,000 employees (the time per employee must not
// grow with the school).
BENCHMARK(BM_ImportServiziBatch)->Arg(100)->Arg(1000)->Iterations(1)->Unit(benchmark::kSecond);

// The floor of the batch: the declarations one batch stored (header with its detail blob, period
// and qualification rows), read back once it is over, written into a second school built alike by
// a bare SQLite writer, one transaction per employee as the batch commits them, on a connection of
// its own. Each run times the real batch as well (RunImport, as above), so `ratio` (batch over
// floor) comes from the same run.
void BM_ImportServiziBatch_Floor(benchmark::State& state) {
    const int employees = int(state.range(0));
    try {
        double batchSeconds = 0, floorSeconds = 0;
        qint64 rows = 0, written = 0;
        for (auto _ : state) {
            state.PauseTiming();
            std::vector<TFloorDeclaration> declarations;
            {
                auto school = std::make_unique<TImportSchool>(employees);
                QElapsedTimer timer;
                timer.start();
                const TBatchFigures figures = RunImport(*school);
                batchSeconds = timer.nsecsElapsed() / 1e9;
                if (figures.committed != employees)
                    throw EEmError(QStringLiteral("%1 dipendenti non importati; il primo: %2")
                                       .arg(employees - figures.committed)
                                       .arg(figures.firstFailure));
                sqlite3* db = SqliteHandleOf(*EmMainConnection());
                for (const qint64 id : DeclarationIds(db))
                    declarations.push_back(CaptureDeclaration(db, id));
            }
            rows = 0;
            for (const TFloorDeclaration& d : declarations)
                rows += d.RowCount();
            auto school = std::make_unique<TImportSchool>(employees);
            const TEmConnectionParams& params = EmMainConnection()->Params();
            auto bare = std::make_unique<TBareSqlite>(params.database, params.busyTimeoutMs);
            state.ResumeTiming();
            QElapsedTimer timer;
            timer.start();
            {
                TFloorWriter writer(*bare);
                for (const TFloorDeclaration& d : declarations) {
                    bare->Exec("BEGIN IMMEDIATE");
                    writer.Write(d);
                    bare->Exec("COMMIT");
                }
            }
            floorSeconds = timer.nsecsElapsed() / 1e9;
            state.PauseTiming();
            bare.reset();
            written = school->Count(QStringLiteral("TTFR_DIC"));
            school.reset();
            state.ResumeTiming();
        }
        state.counters["declarations"] = double(written);
        state.counters["rows"] = double(rows);
        state.counters["batch_s"] = batchSeconds;
        state.counters["floor_s"] = floorSeconds;
        state.counters["floor_ms_per_employee"] = employees ? floorSeconds * 1000 / employees : 0;
        state.counters["ratio"] = floorSeconds > 0 ? batchSeconds / floorSeconds : 0;
    } catch (const EEmError& e) {
        state.SkipWithError(e.Message().toStdString().c_str());
    }
}
BENCHMARK(BM_ImportServiziBatch_Floor)->Arg(100)->Arg(1000)->Iterations(1)->Unit(benchmark::kSecond);

// --- The import from fees -----------------------------------------------------------------------
//
// The school: N employees known only to the payroll, each with one relationship of ten years
// (1 September 2015 to 31 August 2025) paid month by month with the fundamental fee "SUPPL. BREVI":
// an employment record for every financial year, one paid period of the whole month in the
// registration of that month (one registration per month for the school), a week of sick leave
// (every third), three days at 90 % (every fifth) and a whole month of unpaid family leave (every
// seventh) inside the payments. The import of August 2025 walks back through ten New Years to the
// first payment: 120 paid periods per employee.

constexpr int kFee = 1;
constexpr int kFeeMonth = 8;
const QDate kFeeFrom(kFirstYear, 9, 1);
const QDate kFeeTo(kLastYear, 8, 31);

int RegistrationOf(const QDate& month) {
    return (month.year() - kFirstYear) * 12 + month.month();
}

void WriteFeeStaff(TEmRowWriter& w, int employees) {
    w.Insert("TCOS_SEZIONI", {{"ICOSID", TfmVorWizCompensi::kFeeSection}, {"SCOSDESC", Text("Retribuzione fondamentale")}});
    w.Insert("TCOT_COMPENSI", {{"ICOTID", kFee}, {"SCOTSDESC", Text("SUPPL. BREVI")},
                               {"SCOTLDESC", Text("Supplenze brevi e saltuarie")},
                               {"ICOSID", TfmVorWizCompensi::kFeeSection}, {"ICOTFONDAMENTALE", 1}});
    for (QDate d = kFeeFrom; d <= kFeeTo; d = d.addMonths(1))
        w.Insert("TREGS_REGISTRAZIONI", {{"IREGSID", RegistrationOf(d)},
                                         {"IANFID", d.year() - 1969},
                                         {"IDWGID", kSchool},
                                         {"IMESID", d.month()},
                                         {"ICOTID", kFee},
                                         {"DREGSDATA", QDate(d.year(), d.month(), 23)},
                                         {"SREGSDESC", QStringLiteral("Supplenze brevi %1/%2").arg(d.month()).arg(d.year())}});
    int paid = 0, absences = 0;
    for (int n = 1; n <= employees; ++n) {
        const bool teacher = n % 2 == 0;
        const int qualification = teacher ? kTeacher : kAssistant;
        const int fullHours = teacher ? 24 : 36;
        const int hours = n % 10 == 3 ? fullHours / 2 : fullHours;
        WritePerson(w, n, n % 3 != 0);
        for (int y = kFirstYear; y <= kLastYear; ++y)
            w.Insert("TACOM_RAPPORTI", {{"IACOMID", n * 100 + (y - kFirstYear)},
                                        {"IANAID", n},
                                        {"IANFID", y - 1969},
                                        {"IDWGID", kSchool},
                                        {"DACOMINIRAPP", kFeeFrom},
                                        {"DACOMFINERAPP", y == kLastYear ? QVariant(kFeeTo) : QVariant()},
                                        {"IQARID", qualification},
                                        {"ITNOID", kYearly},
                                        {"ICALID", teacher ? 1 : 2},
                                        {"ISTABID", y == kLastYear ? 2 : 1},
                                        {"IMPGID", 1}});
        // The absences inside a month's payment: kind, first and last day.
        struct TPaidAbsence {
            int kind;
            QDate from, to;
        };
        std::vector<TPaidAbsence> leave;
        if (n % 3 == 0)
            leave.push_back({kSick, QDate(2022, 11, 14), QDate(2022, 11, 18)});
        if (n % 5 == 0)
            leave.push_back({kSick90, QDate(2024, 3, 4), QDate(2024, 3, 6)});
        if (n % 7 == 0)
            leave.push_back({kFamilyLeave, QDate(2023, 2, 1), QDate(2023, 2, 28)});
        for (QDate d = kFeeFrom; d <= kFeeTo; d = d.addMonths(1)) {
            const QDate end(d.year(), d.month(), d.daysInMonth());
            w.Insert("TVAPE_PERIODIPAGATI", {{"IVAPEID", ++paid},
                                             {"IACOMID", n * 100 + (d.year() - kFirstYear)},
                                             {"IREGSID", RegistrationOf(d)},
                                             {"ICOTID", kFee},
                                             {"IMESID", d.month()},
                                             {"IQARID", qualification},
                                             {"DVAPEINIZIO", d},
                                             {"DVAPEFINE", end},
                                             {"IVAPEORESERVIZIO", hours * 60},
                                             {"IVAPEOREPREVISTE", fullHours},
                                             {"LVAPEPARTTIME", hours < fullHours ? 1 : 0},
                                             {"IVAPEGIORNI", 30},
                                             {"LVAPEEXPTFR", 0}});
            for (const TPaidAbsence& a : leave) {
                if (a.from < d || a.to > end)
                    continue;
                // The payroll counts an absence over the whole month as the period's 30 days.
                const bool whole = a.from == d && a.to == end;
                w.Insert("TVARD_ASSENZEPAGATE", {{"IVARDID", ++absences},
                                                 {"IVAPEID", paid},
                                                 {"ITACOID", a.kind},
                                                 {"DVARDINIZIO", a.from},
                                                 {"DVARDFINE", a.to},
                                                 {"IVARDGIORNIORE", whole ? 30 : int(a.from.daysTo(a.to)) + 1}});
            }
        }
    }
}

// The fee wizard as `velmora-cli importa-compensi` drives it: on view, "Fino a data ultimo invio"
// ticked, "Visualizza periodi" not, the grid on the cell of the fee and month, "Applica".
int DriveFeeWizard(QDialog& dialog) {
    auto* wizard = qobject_cast<TfmVorWizCompensi*>(&dialog);
    if (!wizard)
        return 0;
    wizard->show();
    QApplication::processEvents();
    wizard->ckUltimo()->setChecked(true);
    wizard->ckModifica()->setChecked(false);
    TfrDazQuadroRiep& frame = *wizard->frdazQuadroRiep();
    TEmDataSetModel& model = *frame.Model();
    const int column = model.ColumnOfField(QStringLiteral("IMESID") + TfrDazQuadroBase::MonthSuffix(kFeeMonth));
    QModelIndex cell;
    for (int row = 0; row < model.rowCount() && column >= 0; ++row)
        if (model.RowValue(row, QStringLiteral("ICOTID")).toLongLong() == kFee)
            cell = model.index(row, column);
    if (cell.isValid()) {
        frame.grQuadro()->setCurrentIndex(cell);
        QApplication::processEvents();
    }
    if (!cell.isValid() || !wizard->ApplyButton()->isEnabled()) {
        wizard->hide();
        return 0;
    }
    wizard->ApplyButton()->click();
    if (wizard->result() != 1)
        wizard->hide();
    return wizard->result() == 1 ? 1 : 0;
}

// The batch of `velmora-cli importa-compensi --tfr 1 --compenso 1 --mese 8` over every listed
// employee: the wizard, the staff selection (every row), the dialogs confirmed as the command
// confirms them. Only the staff selection's batch is in the per-employee figures.
TBatchFigures RunFeeImport(TImportSchool& school) {
    TBatchFigures figures;
    TEmScriptedUserPort port;
    TEmUserPortScope scope(port);
    port.AcceptDialog(QStringLiteral("TfmVorWizCompensi"), DriveFeeWizard);
    port.AcceptDialog(QStringLiteral("TfmVorImpComMultiSelect"),
                      [&](QDialog& dialog) { return TimedBatch<TfmVorImpComMultiSelect>(dialog, figures); });
    port.AcceptDialog(QStringLiteral("TfmPesMostraSer"));
    port.AcceptDialog(QStringLiteral("TfmPesMostraPer"));
    port.AcceptDialog(QStringLiteral("TfmVorMostraGiorni"));
    port.AcceptDialog(QStringLiteral("TfmPesQualPrinc"));
    TdmVorCalcolaTfr& computation = school.Module();
    computation.ResetParameters(1);
    TEmClientDataSet& parameters = computation.cdsParametri;
    parameters.Edit();
    parameters.FieldByName(QStringLiteral("ICOTFONDAMENTALE"))->SetAsInteger(1);
    parameters.Post();
    figures.rssBefore = ResidentKb();
    const bool peak = ResetPeakResident();
    if (ExecuteWizard<TfmVorWizCompensi>(parameters).isEmpty())
        throw EEmError(QStringLiteral("Nessun pagamento del compenso %1 nel mese %2").arg(kFee).arg(kFeeMonth));
    ExecuteImport<TfmVorImpComMultiSelect>(parameters);
    figures.rssPeak = peak ? PeakKb() : 0;
    figures.rssAfter = ResidentKb();
    return figures;
}

void BM_ImportCompensiBatch(benchmark::State& state) {
    const int employees = int(state.range(0));
    try {
        TBatchFigures figures;
        qint64 declarations = 0, periodRows = 0, absenceRows = 0, unpaidRows = 0, exported = 0;
        for (auto _ : state) {
            state.PauseTiming();
            auto school = std::make_unique<TImportSchool>(employees, WriteFeeStaff);
            state.ResumeTiming();
            figures = RunFeeImport(*school);
            state.PauseTiming();
            declarations = school->Count(QStringLiteral("TTFR_DIC"));
            periodRows = school->Count(QStringLiteral("TTFRP_PERIODI"));
            absenceRows = school->Count(QStringLiteral("TTFRP_PERIODI"), QStringLiteral("STFRPASSPRES = 'A'"));
            unpaidRows = school->Count(QStringLiteral("TTFRP_PERIODI"), QStringLiteral("STFRPRETRIBUITO = 'N'"));
            exported = school->Count(QStringLiteral("TVAPE_PERIODIPAGATI"), QStringLiteral("LVAPEEXPTFR = 1"));
            school.reset();
            state.ResumeTiming();
        }
        if (figures.employees != employees)
            state.SkipWithError(QStringLiteral("Elenco del personale di %1 righe invece di %2")
                                    .arg(figures.employees)
                                    .arg(employees)
                                    .toStdString()
                                    .c_str());
        else if (figures.committed != employees || declarations != employees)
            state.SkipWithError(QStringLiteral("%1 dipendenti non importati; il primo: %2")
                                    .arg(employees - figures.committed)
                                    .arg(figures.firstFailure)
                                    .toStdString()
                                    .c_str());
        state.counters["employees"] = figures.employees;
        state.counters["committed"] = figures.committed;
        state.counters["declarations"] = double(declarations);
        state.counters["period_rows"] = double(periodRows);
        state.counters["absence_rows"] = double(absenceRows);
        state.counters["unpaid_rows"] = double(unpaidRows);
        state.counters["exported_payments"] = double(exported);  // the August payments marked
        state.counters["batch_s"] = figures.seconds;
        state.counters["ms_per_employee"] = figures.employees ? figures.seconds * 1000 / figures.employees : 0;
        state.counters["slowest_ms"] = figures.slowestMs;
        state.counters["first_tenth_ms"] = figures.firstTenthMs;
        state.counters["last_tenth_ms"] = figures.lastTenthMs;
        state.counters["rss_before_MB"] = figures.rssBefore / 1024.0;
        state.counters["rss_after_MB"] = figures.rssAfter / 1024.0;
        state.counters["rss_peak_MB"] = figures.rssPeak / 1024.0;
        state.counters["peak_growth_MB"] = figures.rssPeak ? (figures.rssPeak - figures.rssBefore) / 1024.0 : 0;
        const int steady = figures.employees - figures.warmEmployees;
        state.counters["rss_steady_kB_per_employee"] =
            steady > 0 && figures.rssWarm ? double(figures.rssEnd - figures.rssWarm) / steady : 0;
    } catch (const EEmError& e) {
        state.SkipWithError(e.Message().toStdString().c_str());
    }
}
// One batch per run; the time per employee and the memory must not grow with the school.
BENCHMARK(BM_ImportCompensiBatch)->Arg(250)->Arg(1000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
