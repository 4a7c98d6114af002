#pragma once
// Fixtures of the computation tests: a real schema database with a minimal school, the query file
// source, the computation module, and builders for the data sets a computation is given (monthly
// periods, relationship record, personal data and address).
#include "CoreFixture.h"
#include "DateHelpers.h"
#include "EmClientDataSet.h"
#include "VorMCalcolaTfr.h"
#include "dazMCalcola.h"

#include <QDir>
#include <QFile>
#include <memory>

namespace VelmoraTest {

inline QDate D(int day, int month, int year) {
    return QDate(year, month, day);
}

// A client data set with the given (name, type, size) fields, created empty.
inline void CreateFields(TEmClientDataSet& ds,
                         const QVector<std::tuple<const char*, TEmFieldType, int>>& fields) {
    ds.Close();
    ds.FieldDefs().clear();
    for (const auto& [name, type, size] : fields)
        ds.AddFieldDef(QString::fromLatin1(name), type, size);
    ds.CreateDataSet();
}

// The monthly periods a computation reads, as the extraction delivers them: one row per stretch
// of service or absence within one calendar month. A stretch over several months is split.
class PeriodsBuilder {
public:
    PeriodsBuilder() {
        CreateFields(rows, {{"ANNO", TEmFieldType::Integer, 0},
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
    }
    // Service with `minutes` weekly minutes out of `fullHours` full-time weekly hours; the RPD
    // and CIA minutes default to the service minutes.
    PeriodsBuilder& service(const QDate& from, const QDate& to, int qualification, int minutes,
                            int fullHours, int rpdMinutes = -1, int ciaMinutes = -1) {
        Add(from, to, qualification, minutes, fullHours, rpdMinutes < 0 ? minutes : rpdMinutes,
            ciaMinutes < 0 ? minutes : ciaMinutes, QString(), 0);
        return *this;
    }
    // An absence: percentage 0 is unpaid.
    PeriodsBuilder& absence(const QDate& from, const QDate& to, const QString& code, double percent,
                            int qualification, int minutes, int fullHours) {
        Add(from, to, qualification, minutes, fullHours, minutes, minutes, code, percent);
        return *this;
    }
    // One row exactly as given (for rows that break the rules on purpose).
    PeriodsBuilder& raw(int year, int month, const QDate& from, const QDate& to, int qualification,
                        int minutes, int fullHours, const QString& code = QString(), double percent = 0) {
        rows.AppendRecord({year, month, from, to, qualification, minutes, fullHours, minutes, minutes,
                           code.isEmpty() ? QVariant() : QVariant(code), percent});
        return *this;
    }
    TEmClientDataSet rows;

private:
    void Add(QDate from, const QDate& to, int q, int minutes, int fullHours, int rpd, int cia,
             const QString& code, double percent) {
        while (from <= to) {
            const QDate monthEnd(from.year(), from.month(), from.daysInMonth());
            const QDate end = monthEnd < to ? monthEnd : to;
            rows.AppendRecord({from.year(), from.month(), from, end, q, minutes, fullHours, rpd, cia,
                               code.isEmpty() ? QVariant() : QVariant(code), percent});
            from = end.addDays(1);
        }
    }
};

// The relationship record: start, end and the two acts.
inline void MakeRelationship(TEmClientDataSet& ds, const QDate& start, const QDate& end) {
    CreateFields(ds, {{"INIZIO", TEmFieldType::Date, 0},
                      {"FINE", TEmFieldType::Date, 0},
                      {"DPROVVINI", TEmFieldType::Date, 0},
                      {"SPROVVINI", TEmFieldType::String, 20},
                      {"DPROVVFINE", TEmFieldType::Date, 0},
                      {"SPROVVFINE", TEmFieldType::String, 20}});
    ds.AppendRecord({start, end, start, QStringLiteral("12/A"), end, QStringLiteral("34/B")});
}

// A database with the real schema, a financial year 2025 (id 56), one school, the qualifications
// the tests use and one employee (IANAID 1, IACOMID 101), plus the computation module with its
// parameter record reset for a TFR1 import. The structure file of the detail record is installed
// in the test root.
class CalcTest : public SchemaTest {
protected:
    void SetUp() override {
        SchemaTest::SetUp();
        if (IsSkipped())
            return;
        TDazCCNL::Instance().Reset();
        TDazCCNL::Instance().ForceTable(0);
        InstallStructureFile();
        Db().Insert("TANF_ANNIFINANZ", {{"IANFID", 56}, {"IANFVALORE", 2025}});
        Db().Insert("TDWG_ISTITUTI", {{"IDWGID", 1}, {"SDWGDESC", QStringLiteral("Istituto")}});
        Db().Insert("TQAR_QUALIFICHE", {{"IQARID", 1}, {"SQARDESC", QStringLiteral("Docente")},
                                        {"SQARSDESC", QStringLiteral("DOC")},
                                        {"SQARLDESC", QStringLiteral("Docente scuola primaria")},
                                        {"SQARMIUR", QStringLiteral("PRIM")}, {"IQARORESERVIZIO", 24}});
        Db().Insert("TQAR_QUALIFICHE", {{"IQARID", 2}, {"SQARDESC", QStringLiteral("Collaboratore")},
                                        {"SQARSDESC", QStringLiteral("CS")},
                                        {"SQARLDESC", QStringLiteral("Collaboratore scolastico")},
                                        {"SQARMIUR", QStringLiteral("CS")}, {"IQARORESERVIZIO", 36}});
        Db().Insert("TANA_ANAGRAFE", {{"IANAID", 1}, {"SANACOGNOME", QStringLiteral("Rossi")},
                                      {"SANANOME", QStringLiteral("Anna")},
                                      {"SANACOGNOMENOME", QStringLiteral("Rossi Anna")},
                                      {"SANACODFISCALE", QStringLiteral("RSSNNA70A41B963X")}});
        Db().Insert("TACOM_RAPPORTI", {{"IACOMID", 101}, {"IANAID", 1}, {"IANFID", 56}, {"IDWGID", 1}});
        module = std::make_unique<TdmVorCalcolaTfr>();
        module->ResetParameters(1);
        EmployeeRecord(1, QStringLiteral("Rossi Anna"), QStringLiteral("RSSNNA70A41B963X"));
        module->SetEmployee(employee);
    }
    void TearDown() override {
        module.reset();
        TDazCCNL::Instance().Reset();
        SchemaTest::TearDown();
    }

    // The employee record SetEmployee reads.
    void EmployeeRecord(qint64 id, const QString& name, const QString& fiscalCode) {
        CreateFields(employee, {{"IANAID", TEmFieldType::Integer, 0},
                                {"SANACOGNOMENOME", TEmFieldType::String, 120},
                                {"SANACODFISCALE", TEmFieldType::String, 16}});
        employee.AppendRecord({id, name, fiscalCode});
    }

    // A contract table in force from 1 January 1990 with one version and one seniority band
    // (0 to 99 years) per component; qualifications 1 and 2 get the given yearly base salary and
    // IIS and monthly RPD and CIA. Returns the table id.
    int InstallContractTable(const QString& baseSalary = QStringLiteral("24000.00"),
                             const QString& iis = QStringLiteral("1200.00"),
                             const QString& rpd = QStringLiteral("164.00"),
                             const QString& cia = QStringLiteral("80.00")) {
        AddContractTable(1, D(1, 1, 1990));
        AddContractVersion(1, 1, D(1, 1, 1990));
        const QList<std::pair<int, QString>> components = {
            {10001, baseSalary}, {10002, iis}, {10016, cia}, {10018, rpd}};
        for (const auto& [component, value] : components) {
            const int band = AddSeniorityBand(1, component, 0, 99);
            for (int qualification : {1, 2})
                AddContractAmount(1, 1, qualification, component, band, value);
        }
        return 1;
    }

    // Builders of the suite's contract tables (TCCNT_TABELLE, TCCNV_VERSIONI, TCCNA_ANZIANITA,
    // TCCNL_IMPORTI). The six pay components are added with the first table. An invalid date is
    // NULL (no end).
    void AddContractTable(int id, const QDate& from, const QDate& to = QDate()) {
        if (!m_componentsAdded) {
            for (int component : {10001, 10002, 10016, 10018, 10049, 10071})
                Db().Insert("TCOMR_COMPONENTI",
                            {{"ICOMRID", component}, {"SCOMRDESC", QStringLiteral("Componente %1").arg(component)}});
            m_componentsAdded = true;
        }
        Db().Insert("TCCNT_TABELLE", {{"ICCNTID", id},
                                      {"SCCNTDESC", QStringLiteral("CCNL di prova %1").arg(id)},
                                      {"DCCNTINIZIO", from},
                                      {"DCCNTFINE", to}});
    }
    void AddContractVersion(int id, int table, const QDate& from, const QDate& to = QDate()) {
        Db().Insert("TCCNV_VERSIONI", {{"ICCNVID", id},
                                       {"ICCNTID", table},
                                       {"SCCNVDESC", QStringLiteral("Versione %1").arg(id)},
                                       {"DCCNVINIZIO", from},
                                       {"DCCNVFINE", to}});
    }
    // A band of `component` from `from` to `to` years for every qualification; `percent` (text,
    // empty = NULL) is the percentage of a vacancy allowance. Returns the band id.
    int AddSeniorityBand(int table, int component, int from, int to, const QString& percent = QString()) {
        Db().Insert("TCCNA_ANZIANITA", {{"ICCNAID", ++m_lastBand},
                                        {"ICCNTID", table},
                                        {"ICOMRID", component},
                                        {"ICCNAANZIANITADA", from},
                                        {"ICCNAANZIANITAA", to},
                                        {"SCCNADESC", QStringLiteral("%1-%2").arg(from).arg(to)},
                                        {"FCCNAPERC", AmountOrNull(percent)}});
        return m_lastBand;
    }
    // One amount row; an empty value is NULL (the rows of a vacancy allowance have none).
    void AddContractAmount(int table, int version, int qualification, int component, int band,
                           const QString& value = QString()) {
        Db().Insert("TCCNL_IMPORTI", {{"ICCNLID", ++m_lastAmount},
                                      {"ICCNTID", table},
                                      {"ICCNVID", version},
                                      {"IQARID", qualification},
                                      {"ICOMRID", component},
                                      {"ICCNAID", band},
                                      {"FCCNLIMPORTO", AmountOrNull(value)}});
    }

    // Copies the real structure file of the detail record into the test root.
    void InstallStructureFile() {
        const QString target = TdmVorCalcolaTfr::StructureFile();
        QDir().mkpath(QFileInfo(target).path());
        QFile::remove(target);
        QFile::copy(SourcePath(QStringLiteral("data/etc/daz/Velmora/TfrDic.xml")), target);
    }

    TEmClientDataSet employee;
    std::unique_ptr<TdmVorCalcolaTfr> module;

    // State of the contract table builders.
    bool m_componentsAdded = false;
    int m_lastBand = 0;
    int m_lastAmount = 0;
};

}  // namespace VelmoraTest
