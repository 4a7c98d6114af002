// The import from services as the operator runs it, on a real database built from the real schema:
// the parameter dialog, the staff list, and the batch of the staff selection with the services
// module and the computation, each employee in a transaction of his own.
#include "../calc/CalcFixture.h"

#include "DateHelpers.h"
#include "EmParamManager.h"
#include "EmScriptedUserPort.h"
#include "PesFMostra.h"
#include "VorFImpPerMultiSelect.h"
#include "VorFWizServizi.h"
#include "VorMServizi.h"
#include "DazUUtil.h"
#include "VorFIntegra.h"
#include "VorRAnaGrid.h"
#include "VorRServizi.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <gtest/gtest.h>

#include <algorithm>

using namespace VelmoraTest;

namespace {

struct Outcome {
    qint64 person;
    bool committed;
    QString message;
    qint64 declaration;
};

// Four persons of school 1, listed (by name) as BIANCHI, COSTA, ROSSI, VERDI, with a staff register
// service each ending in 2025 by August:
//   1 ROSSI Anna   primary teacher 1.9.2024 - 30.6.2025, 24 of 24 hours;
//   2 BIANCHI Bruno  no fiscal code;
//   3 COSTA Carla  TFR days end on 15.4.2025 while the recorded end is 30.6.2025: the useful period
//                  does not match the relationship, a stop that comes after the computation took
//                  its keys;
//   4 VERDI Dario  collaboratore 1.10.2024 - 30.6.2025, 36 of 36 hours.
// Outside the August list: 5 NERI (service ending in October) and 6 GIALLI, whose only service was
// entered with the data integration tool (ending 31.5.2025).
class ImportServizi : public CalcTest {
protected:
    void SetUp() override {
        CalcTest::SetUp();
        if (IsSkipped())
            return;
        InstallContractTable();
        m_previousGlobal = TEmParamManager::Global();
        TEmParamManager::SetGlobal(&m_params);
        m_params.SetParams(QStringLiteral("EMUP_DwgId"), QStringLiteral("1"));
        Db().Insert("TTNO_POSGIURIDICHE", {{"ITNOID", 3}, {"ITNOZERANCODE", 3}, {"STNODESC", QStringLiteral("Annuale")},
                                           {"STNOLDESC", QStringLiteral("Supplenza annuale")}});

        Db().Exec(QStringLiteral("UPDATE TANA_ANAGRAFE SET SANACOGNOME = 'ROSSI', SANANOME = 'Anna', "
                                 "SANACOGNOMENOME = 'ROSSI Anna' WHERE IANAID = 1"));
        Person(2, "BIANCHI", "Bruno", nullptr);
        Person(3, "COSTA", "Carla", "CSTCRL80A41B963K");
        Person(4, "VERDI", "Dario", "VRDDRA75A01B963M");
        Person(5, "NERI", "Elena", "NRELNE80A41B963Q");
        Person(6, "GIALLI", "Franco", "GLLFNC70A01B963Z");
        Service(1, 1, 1, D(1, 9, 2024), D(30, 6, 2025), D(30, 6, 2025), 24, 24);
        Service(2, 2, 2, D(1, 9, 2024), D(30, 6, 2025), D(30, 6, 2025), 36, 36);
        Service(3, 3, 1, D(1, 9, 2024), D(30, 6, 2025), D(15, 4, 2025), 24, 24);
        Service(4, 4, 2, D(1, 10, 2024), D(30, 6, 2025), D(30, 6, 2025), 36, 36);
        Service(5, 5, 2, D(1, 9, 2024), D(31, 10, 2025), D(31, 10, 2025), 36, 36);
        Db().Insert("TTFRS_SERVIZI", {{"ITFRSID", 1}, {"IANAID", 6}, {"IQARID", 2}, {"ITNOID", 3},
                                      {"DTFRSINIZIO", QDate(2024, 9, 1)}, {"DTFRSFINE", QDate(2025, 5, 31)},
                                      {"FTFRSORECOMPLESS", AmountValue("36")},
                                      {"FTFRSORECATTEDRA", AmountValue("36")}});
        Db().Insert("TACOM_RAPPORTI", {{"IACOMID", 106}, {"IANAID", 6}, {"IANFID", 56}, {"IDWGID", 1}});

        Parameters(2025, 8, true);
        port.AcceptDialog(QStringLiteral("TfmPesMostraSer"));
    }
    void TearDown() override {
        TEmParamManager::SetGlobal(m_previousGlobal);
        CalcTest::TearDown();
    }

    void Person(int id, const char* surname, const char* name, const char* fiscalCode) {
        Db().Insert("TANA_ANAGRAFE", {{"IANAID", id},
                                      {"SANACOGNOME", QString::fromLatin1(surname)},
                                      {"SANANOME", QString::fromLatin1(name)},
                                      {"SANACOGNOMENOME", QStringLiteral("%1 %2").arg(QLatin1String(surname), QLatin1String(name))},
                                      {"SANACODFISCALE", fiscalCode ? QVariant(QString::fromLatin1(fiscalCode)) : QVariant()}});
    }
    // A staff register service at school 1; its TFR days run from its start to `tfrEnd`.
    void Service(int id, int person, int qualification, const QDate& from, const QDate& to, const QDate& tfrEnd,
                 int hours, int fullHours) {
        Db().Insert("TSER_SERVIZI", {{"ISERID", id},
                                     {"IANAID", person},
                                     {"IDWGID", 1},
                                     {"IQARID", qualification},
                                     {"DSERINIZIO", from},
                                     {"DSERFINE", to},
                                     {"DSERINIZIORETR", from},
                                     {"DSERFINERETR", tfrEnd},
                                     {"FSERORECOMPLESS", QVariant::fromValue(Amount::FromUnits(hours))},
                                     {"FSERORECATTEDRA", QVariant::fromValue(Amount::FromUnits(fullHours))},
                                     {"SSERPROTNOM", QStringLiteral("N%1").arg(id)},
                                     {"DSERDATANOM", from}});
    }
    // The parameter record as the command and the parameter dialog leave it.
    void Parameters(int year, int month, bool staff, bool showPeriods = false) {
        module->ResetParameters(1);
        TEmClientDataSet& p = module->cdsParametri;
        p.Edit();
        p.FieldByName(QStringLiteral("ANNO_FINALE"))->SetAsInteger(year);
        p.FieldByName(QStringLiteral("MESE_FINALE"))->SetAsInteger(month);
        p.FieldByName(QStringLiteral("FINO_A_ULTIMO_INVIATO"))->SetAsBoolean(true);
        p.FieldByName(QStringLiteral("MODIFICABILE"))->SetAsBoolean(showPeriods);
        p.FieldByName(QStringLiteral("PERSONALE"))->SetAsBoolean(staff);
        p.Post();
    }

    // The staff list as OpenStaffList builds it: IANAIDs in list order.
    QList<qint64> Listed() {
        TfmVorImpPerMultiSelect dialog;
        dialog.SetParameters(&module->cdsParametri);
        dialog.OpenStaffList();
        QList<qint64> ids;
        for (dialog.xqcMultiSelect.First(); !dialog.xqcMultiSelect.Eof(); dialog.xqcMultiSelect.Next())
            ids << dialog.xqcMultiSelect.FieldByName(QStringLiteral("IANAID"))->AsInteger();
        return ids;
    }

    // Runs the import as the command does after its parameter dialog: the staff selection opens on
    // the parameter record and its OK runs the batch over `persons` (every row when empty).
    QList<Outcome> Import(const QList<qint64>& persons = {}) {
        QList<Outcome> outcomes;
        port.AcceptDialog(QStringLiteral("TfmVorImpPerMultiSelect"), [&](QDialog& d) {
            auto& dialog = static_cast<TfmVorImpPerMultiSelect&>(d);
            TEmQueryCollection& list = dialog.xqcMultiSelect;
            for (list.First(); !list.Eof(); list.Next())
                if (persons.contains(list.FieldByName(QStringLiteral("IANAID"))->AsInteger()))
                    dialog.SetSelected(list.GetBookmark(), true);
            dialog.EmployeeDone = [&](bool committed, const QString& message) {
                outcomes << Outcome{list.FieldByName(QStringLiteral("IANAID"))->AsInteger(), committed, message,
                                    dialog.LastDeclarationId()};
            };
            dialog.RunBatch();
            return 0;
        }, 1);
        ExecuteImport<TfmVorImpPerMultiSelect>(module->cdsParametri);
        return outcomes;
    }

    qint64 Count(const QString& table, const QString& where = QStringLiteral("1 = 1")) {
        return Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2").arg(table, where)).toLongLong();
    }
    // "IANAID ITFR1_2 DTFRDAL DTFRAL DTFRUTILEDAL DTFRUTILEAL STFRORIGINE" of a stored header.
    std::string Header(qint64 declaration) {
        return Db()
            .Scalar(QStringLiteral("SELECT IANAID || ' ' || ITFR1_2 || ' ' || CAST(DTFRDAL AS VARCHAR(10)) || ' ' || "
                                   "CAST(DTFRAL AS VARCHAR(10)) || ' ' || CAST(DTFRUTILEDAL AS VARCHAR(10)) || ' ' || "
                                   "CAST(DTFRUTILEAL AS VARCHAR(10)) || ' ' || STFRORIGINE FROM TTFR_DIC WHERE ITFRID = %1")
                        .arg(declaration))
            .toString()
            .toStdString();
    }

    TEmScriptedUserPort port;
    TEmUserPortScope scope{port};
    TEmParamManager m_params;
    TEmParamManager* m_previousGlobal = nullptr;
};

TEST_P(ImportServizi, TheListHoldsThePersonsWithAServiceEndingInTheYearByTheMonth) {
    struct Case {
        int month;
        bool staff;
        QList<qint64> listed;
    };
    // By name: BIANCHI 2, COSTA 3, GIALLI 6, NERI 5, ROSSI 1, VERDI 4.
    const QList<Case> cases = {
        {8, true, {2, 3, 6, 1, 4}},
        {10, true, {2, 3, 6, 5, 1, 4}},
        {5, true, {3, 6}},   // COSTA's TFR days end in April
        {3, true, {}},
        {8, false, {6}},     // the integration services alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("mese %1 personale %2").arg(c.month).arg(c.staff).toStdString());
        Parameters(2025, c.month, c.staff);
        EXPECT_EQ(Listed(), c.listed);
    }
    Parameters(2024, 12, true);
    EXPECT_TRUE(Listed().isEmpty());
}

TEST_P(ImportServizi, AWholeImportStoresTheDeclarationFromTheStaffRegister) {
    const QList<Outcome> outcomes = Import({1});
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_TRUE(outcomes[0].committed);
    EXPECT_TRUE(outcomes[0].message.isEmpty()) << outcomes[0].message.toStdString();
    ASSERT_GT(outcomes[0].declaration, 0);
    EXPECT_EQ(Header(outcomes[0].declaration), "1 1 2024-09-01 2025-06-30 2024-09-01 2025-06-30 P");
    EXPECT_EQ(Count(QStringLiteral("TTFR_DIC")), 1);
    EXPECT_EQ(Count(QStringLiteral("TTFRP_PERIODI"), QStringLiteral("ITFRID = %1").arg(outcomes[0].declaration)), 10);
    EXPECT_FALSE(Db().Scalar(QStringLiteral("SELECT BTFRDIC FROM TTFR_DIC")).isNull());
    // The employee and his principal qualification stay in the parameter record.
    EXPECT_EQ(module->Param(QStringLiteral("IANAID")).AsInteger(), 1);
    EXPECT_EQ(module->Param(QStringLiteral("DIPENDENTE")).AsString(), QStringLiteral("ROSSI Anna"));
    EXPECT_EQ(module->Param(QStringLiteral("IQARID_PRINC")).AsInteger(), 1);
    // His services were shown for confirmation, and the batch ended with its notice.
    EXPECT_EQ(port.Messages().first().text, QStringLiteral("TfmPesMostraSer"));
    EXPECT_EQ(port.Texts(), QStringList{TfmdazFiscImpMultiSelect::EndMessage(1, 0)});
}

TEST_P(ImportServizi, TheBatchSkipsAnEmployeeWithoutFiscalCodeRollsBackAFailingOneAndGoesOn) {
    // Nobody selected: the batch runs over the whole list.
    const QList<Outcome> outcomes = Import();
    ASSERT_EQ(outcomes.size(), 5);

    // BIANCHI: told, skipped, his (empty) transaction committed.
    EXPECT_EQ(outcomes[0].person, 2);
    EXPECT_TRUE(outcomes[0].committed);
    EXPECT_EQ(outcomes[0].declaration, 0);
    const QString noCode = QStringLiteral("ATTENZIONE!!! Dipendente senza codice fiscale : BIANCHI Bruno");
    EXPECT_EQ(outcomes[0].message, noCode);
    const auto notice = std::find_if(port.Messages().cbegin(), port.Messages().cend(),
                                     [&](const TEmUserMessage& m) { return m.text == noCode; });
    ASSERT_NE(notice, port.Messages().cend());
    EXPECT_EQ(notice->kind, TEmUserMessage::Dialog);
    EXPECT_EQ(notice->type, TEmMsgDlgType::mtError);
    EXPECT_EQ(notice->buttons, TEmMsgDlgButtons(mbOK));

    // COSTA: stopped by the computation after it had drawn keys; all of it rolled back.
    EXPECT_EQ(outcomes[1].person, 3);
    EXPECT_FALSE(outcomes[1].committed);
    EXPECT_EQ(outcomes[1].message,
              QStringLiteral("Controllare i dati del dipendente:COSTA Carla\n\nData inizio (01/09/2024) e fine rapporto "
                             "(30/06/2025) non congruenti col periodo utile al TFR (dal 01/09/2024 al 15/04/2025)"));

    // GIALLI (from the integration service), ROSSI and VERDI follow, with the keys COSTA gave back.
    const QList<qint64> following{6, 1, 4};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(outcomes[2 + i].person, following[i]);
        EXPECT_TRUE(outcomes[2 + i].committed);
        EXPECT_TRUE(outcomes[2 + i].message.isEmpty()) << outcomes[2 + i].message.toStdString();
        EXPECT_EQ(outcomes[2 + i].declaration, i + 1);
    }
    // The origin follows the option "Da personale", not where the service was entered.
    EXPECT_EQ(Header(1), "6 1 2024-09-01 2025-05-31 2024-09-01 2025-05-31 P");
    EXPECT_EQ(Header(3), "4 1 2024-10-01 2025-06-30 2024-10-01 2025-06-30 P");
    EXPECT_EQ(Count(QStringLiteral("TTFR_DIC")), 3);
    EXPECT_EQ(Count(QStringLiteral("TTFR_DIC"), QStringLiteral("IANAID IN (2, 3)")), 0);
    EXPECT_EQ(Db().Scalar(QStringLiteral("SELECT IYGENVALORE FROM TYGEN WHERE SYGENTABELLA = 'TTFR_DIC'")).toInt(), 3);
    EXPECT_EQ(Count(QStringLiteral("TTFRP_PERIODI")),
              Count(QStringLiteral("TTFRP_PERIODI"), QStringLiteral("ITFRID IN (1, 2, 3)")));
    // BIANCHI skipped and COSTA rolled back are both refused.
    EXPECT_EQ(port.Texts().last(), QStringLiteral("Fine operazione\n\nDipendenti importati: 3\nDipendenti rifiutati: 2"));
}

TEST_P(ImportServizi, CancellingThePeriodsStopsTheEmployeeAndShowingThemLetsTheOperatorCorrectThem) {
    Parameters(2025, 8, true, true);
    port.CancelDialog(QStringLiteral("TfmPesMostraPer"), 1);
    QList<Outcome> outcomes = Import({1});
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_FALSE(outcomes[0].committed);
    EXPECT_TRUE(outcomes[0].message.startsWith(
        QStringLiteral("Controllare i dati del dipendente:ROSSI Anna\n\nOperazione annullata dall'utente.")))
        << outcomes[0].message.toStdString();
    EXPECT_EQ(Count(QStringLiteral("TTFR_DIC")), 0);

    // Confirmed with 12 of the 24 hours in every period: the declaration takes the operator's hours.
    port.AcceptDialog(QStringLiteral("TfmPesMostraPer"), [](QDialog& d) {
        TEmClientDataSet& rows = *static_cast<TfmPesMostra&>(d).Rows();
        for (rows.First(); !rows.Eof(); rows.Next()) {
            rows.Edit();
            rows.FieldByName(QStringLiteral("Ore"))->SetAsInteger(12);
            rows.Post();
        }
        return 1;
    });
    outcomes = Import({1});
    ASSERT_EQ(outcomes.size(), 1);
    ASSERT_GT(outcomes[0].declaration, 0) << outcomes[0].message.toStdString();
    EXPECT_EQ(Count(QStringLiteral("TTFRP_PERIODI"), QStringLiteral("ITFRID = %1 AND ITFRPORE <> 720").arg(outcomes[0].declaration)),
              0);
    EXPECT_EQ(Count(QStringLiteral("TTFRP_PERIODI"), QStringLiteral("ITFRID = %1").arg(outcomes[0].declaration)), 10);
}

// ROSSI's service is covered by a declaration sent on paper: up to the last sent one no service
// is left to import and he is refused by name; without that limit his service is read again (and
// shown), and the sent declaration is the computation's business.
TEST_P(ImportServizi, AnEmployeeWithNoServiceAfterHisLastSentDeclarationIsRefused) {
    Db().Insert("TTFR_DIC", {{"ITFRID", 90}, {"IANAID", 1}, {"ITFR1_2", 1}, {"DTFRDAL", QDate(2024, 9, 1)},
                             {"DTFRAL", QDate(2025, 6, 30)}, {"DTFRUTILEDAL", QDate(2024, 9, 1)},
                             {"DTFRUTILEAL", QDate(2025, 6, 30)}, {"STFRORIGINE", QStringLiteral("P")},
                             {"LTFRCARTACEO", 1}});
    const auto servicesShown = [this] {
        return std::any_of(port.Messages().cbegin(), port.Messages().cend(),
                           [](const TEmUserMessage& m) { return m.text == QStringLiteral("TfmPesMostraSer"); });
    };
    QList<Outcome> outcomes = Import({1});
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_FALSE(outcomes[0].committed);
    EXPECT_EQ(outcomes[0].declaration, 0);
    EXPECT_TRUE(outcomes[0].message.startsWith(
        QStringLiteral("Controllare i dati del dipendente:ROSSI Anna\n\nNessun periodo valido ai fini del TFR")))
        << outcomes[0].message.toStdString();
    EXPECT_FALSE(servicesShown());
    EXPECT_EQ(Count(QStringLiteral("TTFR_DIC")), 1);

    port.Clear();
    TEmClientDataSet& p = module->cdsParametri;
    p.Edit();
    p.FieldByName(QStringLiteral("FINO_A_ULTIMO_INVIATO"))->SetAsBoolean(false);
    p.Post();
    outcomes = Import({1});
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_TRUE(servicesShown());
    EXPECT_FALSE(outcomes[0].message.contains(QStringLiteral("Nessun periodo valido"))) << outcomes[0].message.toStdString();
}

// Surname and first name at the register's widths (60 each) are imported whole. A longer name,
// which only SQLite lets the register hold, refuses that employee with his name and the batch goes
// on: a numeric register code makes the staff list edit his row, which must not stop the list.
TEST_P(ImportServizi, ALongNameRefusesOnlyItsEmployeeAndALegalOneIsImportedWhole) {
    const auto person = [this](int id, const QString& surname, const QString& name) {
        Db().Insert("TANA_ANAGRAFE", {{"IANAID", id},
                                      {"SANACOGNOME", surname},
                                      {"SANANOME", name},
                                      {"SANACOGNOMENOME", surname + u' ' + name},
                                      {"SANACODFISCALE", QStringLiteral("LNGNMO70A01B963%1").arg(QChar(u'A' + id))},
                                      {"SANACAGCODE", QString::number(700 + id)}});
        Service(id, id, 1, D(1, 9, 2024), D(30, 6, 2025), D(30, 6, 2025), 24, 24);
    };
    const QString legalSurname = QStringLiteral("DELLA ROVERE D'ACQUAVIVA ").repeated(3).left(59) + u'A';
    const QString legalName = QStringLiteral("MARIA GIOVANNA ").repeated(4).left(59) + u'E';
    ASSERT_EQ(legalSurname.size(), 60);
    ASSERT_EQ(legalName.size(), 60);
    person(7, legalSurname, legalName);
    const bool sqlite = GetParam() == Backend::SQLite;
    const QString longSurname = QStringLiteral("MANCINI ").repeated(9).left(70);
    if (sqlite)
        person(8, longSurname, legalName);

    const QList<Outcome> outcomes = Import(sqlite ? QList<qint64>{7, 8, 1} : QList<qint64>{7, 1});
    ASSERT_EQ(outcomes.size(), sqlite ? 3 : 2);
    EXPECT_EQ(outcomes[0].person, 7);
    EXPECT_TRUE(outcomes[0].committed) << outcomes[0].message.toStdString();
    ASSERT_GT(outcomes[0].declaration, 0);
    TEmClientDataSet header;
    CreateFields(header, {{"ITFRID", TEmFieldType::Integer, 0}});
    header.AppendRecord({outcomes[0].declaration});
    TEmClientDataSet detail;
    module->LoadDeclarationDetail(header, detail);
    EXPECT_EQ(detail.FieldByName(QStringLiteral("STFRCOGNOME"))->AsString(), legalSurname);
    EXPECT_EQ(detail.FieldByName(QStringLiteral("STFRNOME"))->AsString(), legalName);

    if (sqlite) {
        EXPECT_EQ(outcomes[1].person, 8);
        EXPECT_FALSE(outcomes[1].committed);
        EXPECT_EQ(outcomes[1].declaration, 0);
        EXPECT_TRUE(outcomes[1].message.startsWith(QStringLiteral("Controllare i dati del dipendente:%1 %2\n\nIl campo "
                                                                  "'DIPENDENTE' ammette al massimo 121 caratteri")
                                                       .arg(longSurname.trimmed(), legalName)))
            << outcomes[1].message.toStdString();
        EXPECT_EQ(Count(QStringLiteral("TTFR_DIC"), QStringLiteral("IANAID = 8")), 0);
    }
    EXPECT_EQ(outcomes.last().person, 1);
    EXPECT_TRUE(outcomes.last().committed) << outcomes.last().message.toStdString();
    EXPECT_GT(outcomes.last().declaration, 0);
    EXPECT_EQ(port.Texts().last(), TfmdazFiscImpMultiSelect::EndMessage(2, sqlite ? 1 : 0));
}

TEST_P(ImportServizi, AnEmptyListIsReportedWithoutOpeningTheSelection) {
    Parameters(2025, 3, true);
    const QList<Outcome> outcomes = Import();
    EXPECT_TRUE(outcomes.isEmpty());
    ASSERT_EQ(port.Messages().size(), 1);
    EXPECT_EQ(port.LastMessage().kind, TEmUserMessage::Dialog);
    EXPECT_EQ(port.LastMessage().text, QStringLiteral("Nessuna dato da importare!"));
    EXPECT_EQ(port.LastMessage().type, TEmMsgDlgType::mtWarning);
}

TEST_P(ImportServizi, AServiceEnteredInTheIntegrationWindowIsImportedWithoutTheStaffRegister) {
    // GIALLI's service is entered by hand in "Integrazione dati" instead of being there already.
    Db().Exec(QStringLiteral("DELETE FROM TTFRS_SERVIZI"));
    Db().Connection().SetKeyGenerator([](const QString& table) { return TDazUtil::NextId(table); });
    TfrDazAcomGrid::SetLastEmployee(0);
    {
        TfmVorIntegra window;
        window.FormShow();
        ASSERT_TRUE(window.frVorAnaGrid()->xqcMain()->Locate(QStringLiteral("IANAID"), 6));
        TfrVorServizi& frame = *window.frVorServizi();
        TEmQueryCollection& ds = *frame.xqcMain();
        frame.acInsert->trigger();
        ds.FieldByName(QStringLiteral("IQARID"))->SetAsInteger(2);  // 36 hours of 36
        ds.FieldByName(QStringLiteral("ITNOID"))->SetAsInteger(3);
        ds.FieldByName(QStringLiteral("DTFRSINIZIO"))->SetAsDate(D(1, 9, 2024));
        ds.FieldByName(QStringLiteral("DTFRSFINE"))->SetAsDate(D(31, 5, 2025));
        frame.acPost->trigger();
        ASSERT_TRUE(port.Messages().isEmpty()) << port.Texts().join(QStringLiteral(" | ")).toStdString();
    }
    TfrDazAcomGrid::SetLastEmployee(0);
    Parameters(2025, 8, false);
    EXPECT_EQ(Listed(), QList<qint64>{6});
    const QList<Outcome> outcomes = Import({6});
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_TRUE(outcomes[0].committed) << outcomes[0].message.toStdString();
    ASSERT_GT(outcomes[0].declaration, 0);
    EXPECT_EQ(Header(outcomes[0].declaration).substr(0, 47), "6 1 2024-09-01 2025-05-31 2024-09-01 2025-05-31");
    EXPECT_GT(Count(QStringLiteral("TTFRP_PERIODI"), QStringLiteral("ITFRID = %1").arg(outcomes[0].declaration)), 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, ImportServizi, VELMORA_BACKENDS);

// The parameter dialog alone: what it shows and what it writes into a parameter record.
class WizServizi : public ::testing::Test {
protected:
    void SetUp() override {
        CreateFields(parameters, {{"MESE_FINALE", TEmFieldType::Integer, 0},
                                  {"ANNO_FINALE", TEmFieldType::Integer, 0},
                                  {"TFR1_2", TEmFieldType::Integer, 0},
                                  {"FINO_A_ULTIMO_INVIATO", TEmFieldType::Boolean, 0},
                                  {"MODIFICABILE", TEmFieldType::Boolean, 0},
                                  {"PERSONALE", TEmFieldType::Boolean, 0}});
        parameters.AppendRecord({QVariant(), QVariant(), 2, QVariant(), QVariant(), QVariant()});
    }
    QString Written() {
        QStringList values;
        for (int i = 0; i < parameters.FieldCount(); ++i)
            values << parameters.Field(i)->AsString();
        return values.join(u' ');
    }
    TEmScriptedUserPort port;
    TEmUserPortScope scope{port};
    TEmClientDataSet parameters;
};

TEST_F(WizServizi, OpensOnTheCurrentMonthWithStaffAndLastSentTickedAndOkFocused) {
    TfmVorWizServizi dialog;
    const QDate today = QDate::currentDate();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Parametri"));
    EXPECT_EQ(dialog.size(), QSize(260, 176));
    EXPECT_EQ(dialog.seAnno()->value(), today.year());
    ASSERT_EQ(dialog.cbMesi()->count(), 12);
    EXPECT_EQ(dialog.cbMesi()->itemText(0), QStringLiteral("gennaio"));
    EXPECT_EQ(dialog.cbMesi()->itemText(11), QStringLiteral("dicembre"));
    EXPECT_EQ(dialog.cbMesi()->currentIndex(), today.month() - 1);
    EXPECT_EQ(dialog.ckPersonale()->text(), QStringLiteral("Da personale"));
    EXPECT_TRUE(dialog.ckPersonale()->isChecked());
    EXPECT_EQ(dialog.ckUltimo()->text(), QStringLiteral("Fino a data ultimo invio"));
    EXPECT_TRUE(dialog.ckUltimo()->isChecked());
    EXPECT_EQ(dialog.ckModifica()->text(), QStringLiteral("Visualizza periodi"));
    EXPECT_FALSE(dialog.ckModifica()->isChecked());
    EXPECT_EQ(dialog.focusWidget(), dialog.OkButton());
}

TEST_F(WizServizi, OkWritesTheChoicesAndCancelClosesTheRecord) {
    struct Case {
        int year, monthIndex;
        bool staff, lastSent, showPeriods;
        const char* written;  // MESE_FINALE ANNO_FINALE TFR1_2 FINO_A_ULTIMO_INVIATO MODIFICABILE PERSONALE
    };
    const Case cases[] = {
        {2025, 7, true, true, false, "8 2025 2 True False True"},
        {2024, 0, false, false, true, "1 2024 2 False True False"},
        {2030, 11, true, false, false, "12 2030 2 False False True"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        port.ClearScript();
        port.AcceptDialog(QStringLiteral("TfmVorWizServizi"), [&c](QDialog& d) {
            auto& wizard = static_cast<TfmVorWizServizi&>(d);
            wizard.seAnno()->setValue(c.year);
            wizard.cbMesi()->setCurrentIndex(c.monthIndex);
            wizard.ckPersonale()->setChecked(c.staff);
            wizard.ckUltimo()->setChecked(c.lastSent);
            wizard.ckModifica()->setChecked(c.showPeriods);
            return 1;
        });
        ASSERT_TRUE(ShowServicesWizard(parameters));
        ASSERT_TRUE(parameters.Active());
        EXPECT_EQ(parameters.State(), TEmDataSetState::Browse);
        EXPECT_EQ(parameters.RecordCount(), 1);
        EXPECT_EQ(Written(), QLatin1String(c.written));
    }

    port.ClearScript();
    port.CancelDialog(QStringLiteral("TfmVorWizServizi"));
    EXPECT_FALSE(ShowServicesWizard(parameters));
    EXPECT_FALSE(parameters.Active());
}

}  // namespace
