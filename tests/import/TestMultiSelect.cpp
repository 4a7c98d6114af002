// The staff selection and batch import dialog on a real database from the real schema, offscreen
// with the scripted user port: the fee list with its codes, the filter lists, filters and counter,
// sorting and the code search, and the batch (which rows, in which order, one transaction each,
// the messages about a failing employee, the transaction that cannot start).
#include "CoreFixture.h"
#include "EmParamManager.h"
#include "EmTransaction.h"
#include "EmScriptedUserPort.h"
#include "PesCAnno.h"
#include "PesUExceptions.h"
#include "dazFFiscImpMultiSelect.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <tuple>

using namespace VelmoraTest;

namespace {

// A tiny import: each employee writes one activity-log row keyed by his employment record, with
// his name from the staff record and his residence; a failure chosen per person follows the write.
class TestImport : public TfmdazFiscImpMultiSelect {
public:
    // Counted apart from the employees, so a test can tell one call per batch from one call per
    // employee.
    void ImportSubstitutes() override { ++substitutes; }
    // The log row goes in before the scripted failure runs. A failed employee without a row in
    // TYLOG therefore proves a rollback and not merely a write that never took place.
    void ImportEmployee() override {
        // An employee without a residence gets an empty address, so his log text ends with the
        // separator, as in "104 Neri Paola|".
        const QString address =
            qquAnaAbt.IsEmpty() ? QString() : qquAnaAbt.FieldByName(QStringLiteral("SABTINDIRIZZO"))->AsString();
        // The key is the employment record, which the fixture numbers 100 plus the person id:
        // person 2 writes row 102.
        TEmRowWriter().Insert(
            "TYLOG", {{"IYLOGID", qquAcom.FieldByName(QStringLiteral("IACOMID"))->AsInteger()},
                      {"SYLOGDESC", qquAcom.FieldByName(QStringLiteral("SANACOGNOMENOME"))->AsString() +
                                        QLatin1Char('|') + address}});
        // The map is looked up by IANAID and not by the code on screen: the employee listed with
        // code 57 is entry 4 here.
        const auto failure = failures.find(xqcMultiSelect.FieldByName(QStringLiteral("IANAID"))->AsInteger());
        if (failure != failures.end())
            failure->second();
    }
    // Runs for an abort as well, although the operator is shown nothing then; the tests on failing
    // employees count one error in either case.
    void OnImportError(const std::exception&) override { ++errors; }

    // An action that returns instead of throwing lets the employee be committed; one test uses
    // this to show a message during the import.
    std::map<qint64, std::function<void()>> failures;
    int substitutes = 0;
    int errors = 0;
};

// One entry per call of EmployeeDone, appended in the order of the batch, so done[1] is the second
// employee imported.
struct Done {
    bool committed;
    QString message;
};

// Picks the rows showing the given codes.
void Select(TfmdazFiscImpMultiSelect& dialog, const QList<qint64>& codes) {
    // Rows are found by the CODICE on display and marked through their bookmark. Locate() moves
    // the current record as it goes, so the list ends on the last code given. A failed ASSERT
    // leaves this helper but not the test that called it.
    TEmClientDataSet& list = dialog.xqcMultiSelect;
    for (qint64 code : codes) {
        ASSERT_TRUE(list.Locate(QStringLiteral("CODICE"), code)) << code;
        dialog.SetSelected(list.GetBookmark(), true);
    }
}

// Reads the list as it currently stands, with its filter and sort order, and leaves it at the end.
// A caller that needs a current record afterwards has to position the list again.
QStringList Column(TEmClientDataSet& list, const QString& field) {
    QStringList values;
    for (list.First(); !list.Eof(); list.Next())
        values << list.FieldByName(field)->AsString();
    return values;
}

// The entry is found by its stored code, not its caption. The index is changed as a user would
// change it, so the box's own change signal is what makes the dialog filter; nothing else is
// called.
void Pick(QComboBox& box, qint64 code) {
    const int index = box.findData(QVariant::fromValue<qint64>(code));
    ASSERT_GE(index, 0) << code;
    box.setCurrentIndex(index);
}

// Pairs of stored code and caption in the order of the box. An entry without stored data would
// read as code 0, the same as the "(Tutte)" entry.
QList<std::pair<qint64, QString>> Entries(const QComboBox& box) {
    QList<std::pair<qint64, QString>> entries;
    for (int i = 0; i < box.count(); ++i)
        entries.append({box.itemData(i).toLongLong(), box.itemText(i)});
    return entries;
}

}  // namespace

// School 1, financial year 56 (2025), fee 1 paid in March to five employees (one more at school 2
// and one paid with fee 2 are not listed). The register codes read "0", "", "A12", "57" and NULL.
class StaffSelection : public SchemaTest {
protected:
    void SetUp() override {
        SchemaTest::SetUp();
        // A skip raised in the base SetUp() returns from that function alone, so without this
        // check the inserts below would still run, with no database ready for them.
        if (IsSkipped())
            return;
        TEmRowWriter& rows = Db().Rows();
        const auto text = [](const char* value) { return QVariant(QString::fromUtf8(value)); };
        rows.Insert("TANF_ANNIFINANZ", {{"IANFID", 56}, {"IANFVALORE", 2025}});
        for (const auto& [id, name] : {std::pair{1, "Istituto"}, std::pair{2, "Altro istituto"}})
            rows.Insert("TDWG_ISTITUTI", {{"IDWGID", id}, {"SDWGDESC", text(name)}});
        // April exists as a month, but no period is paid in it. Setting IMESID to 4 is how a test
        // gets an empty fee list.
        for (const auto& [id, shortName, longName] : {std::tuple{3, "MAR", "Marzo"}, std::tuple{4, "APR", "Aprile"}})
            rows.Insert("TMES_MESI", {{"IMESID", id}, {"SMESSDESC", text(shortName)}, {"SMESLDESC", text(longName)}});
        for (const auto& [id, name] : {std::pair{1, "Stipendio"}, std::pair{2, "Supplenze brevi"}})
            rows.Insert("TCOT_COMPENSI", {{"ICOTID", id}, {"SCOTSDESC", text(name)}});
        // The third category has no code and so must not turn up in the filter list, which the
        // tests expect to hold 10 and 20 after "(Tutte)".
        for (const auto& [id, code, name] : {std::tuple{1, QVariant(10), "Docenti"}, std::tuple{2, QVariant(20), "ATA"},
                                             std::tuple{3, QVariant(), "Senza codice"}})
            rows.Insert("TCAL_CATEGORIE", {{"ICALID", id}, {"ICALZERANCODE", code}, {"SCALDESC", text(name)}});
        for (const auto& [id, code, name] : {std::tuple{1, 1, "Ruolo"}, std::tuple{2, 3, "Supplente annuale"}})
            rows.Insert("TTNO_POSGIURIDICHE", {{"ITNOID", id}, {"ITNOZERANCODE", code}, {"STNODESC", text(name)}});
        // Inserted with code 7 before code 5, while the filter list is expected to read 5, 7; the
        // order of entry alone would not give that result.
        for (const auto& [id, code, name] : {std::tuple{2, 7, "Collaboratore"}, std::tuple{1, 5, "Docente"}})
            rows.Insert("TQAR_QUALIFICHE", {{"IQARID", id}, {"IQARZERANCODE", code}, {"SQARDESC", text(name)}});
        for (const auto& [id, name] : {std::pair{1, "Domicilio"}, std::pair{2, "Residenza"}})
            rows.Insert("TLOC_LOCALIZZAZIONI", {{"ILOCID", id}, {"SLOCDESC", text(name)}});
        // IANAID, surname, name, register code, category, legal position, qualification, school, fee
        Person(1, "Rossi", "Anna", "0", 1, 1, 1, 1, 1);
        Person(2, "Bianchi", "Carlo", "", 2, 1, 2, 1, 1);
        Person(3, "Verdi", "Luca", "A12", 1, 2, 1, 1, 1);
        // The one listed employee whose code on screen, 57, differs from his person id, 4. Tests
        // that mix up the two values fail on him.
        Person(4, "Neri", "Paola", "57", 2, 2, 2, 1, 1);
        // A null pointer is stored as NULL, in contrast to the empty string of person 2; the list
        // must treat both as having no usable register code.
        Person(5, "Esposito", "Marco", nullptr, 1, 1, 2, 1, 1);
        Person(6, "Ferri", "Elena", "8", 1, 1, 1, 2, 1);
        Person(7, "Galli", "Sara", "9", 1, 1, 1, 1, 2);
        // Both addresses belong to person 2. The import is expected to log "Via Roma 5", the one
        // with place 2, so the domicile is there to be passed over.
        for (const auto& [id, place, street] : {std::tuple{1, 1, "Via del Domicilio 1"}, std::tuple{2, 2, "Via Roma 5"}})
            rows.Insert("TABT_ABITAZIONI",
                        {{"IABTID", id}, {"IANAID", 2}, {"ILOCID", place}, {"SABTINDIRIZZO", text(street)}});

        // The manager needs its connection before it becomes the global one. The manager found
        // here is kept for TearDown(), because the global pointer would otherwise go on pointing
        // into a destroyed fixture.
        m_parameters.SetConnection(&Db().Connection());
        m_previousManager = TEmParamManager::Global();
        TEmParamManager::SetGlobal(&m_parameters);
        // The parameter record below has no school field; school 1 comes from this setting.
        m_parameters.SetParams(QStringLiteral("EMUP_DwgId"), 1);
        // Takes the id of the financial year, 56, not its value 2025.
        CurrentFinancialYear().Load(56);

        // AppendRecord() fills the fields by position, so the values 3, 1, false are month, fee
        // and substitutes flag in the order defined here.
        CreateFields(params, {{"IMESID", TEmFieldType::Integer}, {"ICOTID", TEmFieldType::Integer},
                              {"SOSTITUTO", TEmFieldType::Boolean}});
        params.AppendRecord({3, 1, false});
        m_scope = std::make_unique<TEmUserPortScope>(port);
    }
    void TearDown() override {
        // The scope refers to the scripted port and is released first, before the rest of the
        // environment is put back.
        m_scope.reset();
        // After a skipped SetUp() the saved manager is still null, and restoring it would
        // overwrite whatever global manager was there.
        if (!IsSkipped()) {
            TEmParamManager::SetGlobal(m_previousManager);
            CurrentFinancialYear().Clear();
        }
        SchemaTest::TearDown();
    }

    // Writes three linked rows: person id, employment record 100 + id and paid period 1000 + id.
    // The period, fixed to March 2025, is what brings the person into the fee list; its fee and
    // the record's school decide whether he is left out.
    void Person(int id, const char* surname, const char* name, const char* code, int category, int position,
                int qualification, int school, int fee) {
        Db().Insert("TANA_ANAGRAFE", {{"IANAID", id},
                                      {"SANACOGNOME", QString::fromLatin1(surname)},
                                      {"SANANOME", QString::fromLatin1(name)},
                                      {"SANACOGNOMENOME", QStringLiteral("%1 %2").arg(QLatin1String(surname), QLatin1String(name))},
                                      {"SANACAGCODE", code ? QVariant(QString::fromLatin1(code)) : QVariant()},
                                      {"SANACODFISCALE", QStringLiteral("CF%1").arg(id)}});
        Db().Insert("TACOM_RAPPORTI", {{"IACOMID", 100 + id},
                                       {"IANAID", id},
                                       {"IANFID", 56},
                                       {"IDWGID", school},
                                       {"ICALID", category},
                                       {"ITNOID", position},
                                       {"IQARID", qualification}});
        Db().Insert("TVAPE_PERIODIPAGATI", {{"IVAPEID", 1000 + id},
                                            {"IACOMID", 100 + id},
                                            {"ICOTID", fee},
                                            {"IMESID", 3},
                                            {"DVAPEINIZIO", QDate(2025, 3, 1)},
                                            {"DVAPEFINE", QDate(2025, 3, 31)}});
    }

    static void CreateFields(TEmClientDataSet& ds, const QVector<std::pair<const char*, TEmFieldType>>& fields) {
        for (const auto& [name, type] : fields)
            ds.AddFieldDef(QString::fromLatin1(name), type);
        ds.CreateDataSet();
    }

    // A dialog on the fee list whose every employee reports to `done`.
    std::unique_ptr<TestImport> Open() {
        auto dialog = std::make_unique<TestImport>();
        // The parameters go in before the list is opened, since month and fee choose its rows. The
        // dialog is handed a pointer: one test sets SOSTITUTO after Open() and RunBatch() still
        // follows it, so the record must outlive the dialog.
        dialog->SetParameters(&params);
        dialog->OpenStaffList();
        dialog->EmployeeDone = [this](bool committed, const QString& message) { done.push_back({committed, message}); };
        return dialog;
    }

    // The employment records written, in key order, with what each wrote.
    QStringList Written() {
        QStringList rows;
        TEmSQLQuery read;
        // Key order is not import order: with code 7 filtered, record 105 is imported before 104
        // but read after it. Use done or the captions to check the sequence.
        read.SetSQL(QStringLiteral("SELECT IYLOGID, SYLOGDESC FROM TYLOG ORDER BY IYLOGID"));
        read.Open();
        for (; !read.Eof(); read.Next())
            rows << read.Field(0)->AsString() + QLatin1Char(' ') + read.Field(1)->AsString();
        return rows;
    }
    // For each employee of the batch, in the order imported: whether he was committed.
    QList<bool> Committed() const {
        QList<bool> out;
        for (const Done& d : done)
            out << d.committed;
        return out;
    }

    TEmScriptedUserPort port;
    TEmClientDataSet params;
    std::vector<Done> done;

private:
    TEmParamManager m_parameters;
    TEmParamManager* m_previousManager = nullptr;
    // Declared after the port and so destroyed before it, even if TearDown() did not get to
    // release it.
    std::unique_ptr<TEmUserPortScope> m_scope;
};

TEST_P(StaffSelection, FeeListHoldsThePaidEmployeesByNameWithTheirRegisterCodes) {
    auto dialog = Open();
    TEmClientDataSet& list = dialog->xqcMultiSelect;
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Scelta dipendenti"));
    EXPECT_EQ(Column(list, QStringLiteral("SANACOGNOMENOME")),
              QStringList({"Bianchi Carlo", "Esposito Marco", "Neri Paola", "Rossi Anna", "Verdi Luca"}));
    // "" , NULL, "57", "0", "A12": only a positive number replaces the code the query delivered.
    EXPECT_EQ(Column(list, QStringLiteral("CODICE")), QStringList({"2", "5", "57", "1", "3"}));
    for (int i = 0; i < list.FieldCount(); ++i)
        EXPECT_FALSE(list.Field(i)->Required()) << list.Field(i)->FieldName().toStdString();
    // With nothing selected the panel counts the visible rows, which are also what OK would
    // import. Once rows are selected it counts those instead.
    EXPECT_EQ(dialog->StatusPanel()->text(), QStringLiteral("Prenotati: 5"));
    // The dialog has not been shown, so isVisible() would be false for any child and prove
    // nothing. isVisibleTo() tells whether the group would appear along with the dialog.
    EXPECT_FALSE(dialog->rgOrdine()->isVisibleTo(dialog.get()));
    EXPECT_FALSE(dialog->rgSovraScrivi()->isVisibleTo(dialog.get()));
}

TEST_P(StaffSelection, ImportOfAnEmptyListOnlySaysSoAndAFullOneShowsTheDialog) {
    params.Edit();
    params.FieldByName(QStringLiteral("IMESID"))->SetAsInteger(4);
    params.Post();
    // No dialog answer is scripted here: the warning must be the single message, and the selection
    // dialog must not open.
    ExecuteImport<TestImport>(params);
    ASSERT_EQ(port.Messages().size(), 1);
    EXPECT_EQ(port.LastMessage().kind, TEmUserMessage::Dialog);
    EXPECT_EQ(port.LastMessage().text, QStringLiteral("Nessuna dato da importare!"));
    EXPECT_EQ(port.LastMessage().type, TEmMsgDlgType::mtWarning);

    port.Clear();
    params.Edit();
    params.FieldByName(QStringLiteral("IMESID"))->SetAsInteger(3);
    params.Post();
    port.CancelDialog(QStringLiteral("TfmdazFiscImpMultiSelect"));
    ExecuteImport<TestImport>(params);
    // The port records the opening of a modal dialog as a message too, with the class name as its
    // text, so one message means the dialog and no warning.
    ASSERT_EQ(port.Messages().size(), 1);
    EXPECT_EQ(port.LastMessage().kind, TEmUserMessage::Modal);
    EXPECT_EQ(port.LastMessage().text, QStringLiteral("TfmdazFiscImpMultiSelect"));
    EXPECT_TRUE(Written().isEmpty());
}

TEST_P(StaffSelection, FilterListsStartWithAllAndHoldTheCodesOfTheirTables) {
    auto dialog = Open();
    port.CancelDialog(QStringLiteral("TfmdazFiscImpMultiSelect"));
    // The unique_ptr owns the dialog and the test reads its boxes after Execute(), so the dialog
    // must not destroy itself on closing.
    dialog->SetAutoDestroy(false);
    dialog->Execute();
    using E = QList<std::pair<qint64, QString>>;
    EXPECT_EQ(Entries(*dialog->cbICALZERANCODE()), (E{{0, "(Tutte)"}, {10, "Docenti"}, {20, "ATA"}}));
    EXPECT_EQ(Entries(*dialog->cbITNOZERANCODE()), (E{{0, "(Tutte)"}, {1, "Ruolo"}, {3, "Supplente annuale"}}));
    EXPECT_EQ(Entries(*dialog->cbIQARZERANCODE()), (E{{0, "(Tutte)"}, {5, "Docente"}, {7, "Collaboratore"}}));
    for (QComboBox* box : {dialog->cbICALZERANCODE(), dialog->cbITNOZERANCODE(), dialog->cbIQARZERANCODE()})
        EXPECT_EQ(box->currentIndex(), 0);
    EXPECT_EQ(dialog->xqcMultiSelect.RecordCount(), 5);  // filling the lists restricts nothing
}

TEST_P(StaffSelection, FiltersClearTheSelectionAndRestrictTheListAndTheCounter) {
    auto dialog = Open();
    // This dialog is not executed, so the boxes are filled by hand; Pick() needs their entries.
    dialog->FillFilterLists();
    TEmClientDataSet& list = dialog->xqcMultiSelect;
    Select(*dialog, {2, 1});
    EXPECT_EQ(dialog->StatusPanel()->text(), QStringLiteral("Prenotati: 2"));

    QComboBox* category = dialog->cbICALZERANCODE();
    Pick(*category, 10);
    // Code 1 belongs to category 10 and stays visible, yet its mark is gone too: a change of
    // filter drops the whole selection, not just the rows it hides.
    EXPECT_EQ(dialog->SelectedCount(), 0);
    EXPECT_EQ(Column(list, QStringLiteral("CODICE")), QStringList({"5", "1", "3"}));
    EXPECT_EQ(dialog->StatusPanel()->text(), QStringLiteral("Prenotati: 3"));

    QComboBox* position = dialog->cbITNOZERANCODE();
    Pick(*position, 1);
    // The filters combine: category 10 leaves 5, 1 and 3, and legal position 1 then removes 3.
    EXPECT_EQ(Column(list, QStringLiteral("CODICE")), QStringList({"5", "1"}));
    Select(*dialog, {1});
    EXPECT_EQ(dialog->StatusPanel()->text(), QStringLiteral("Prenotati: 1"));

    // Going back to "(Tutte)" also counts as a filter change and clears the mark on code 1; with
    // both boxes at 0 the list is no longer filtered at all.
    category->setCurrentIndex(0);
    position->setCurrentIndex(0);
    EXPECT_EQ(dialog->SelectedCount(), 0);
    EXPECT_FALSE(list.Filtered());
    EXPECT_EQ(list.RecordCount(), 5);
}

TEST_P(StaffSelection, CodeColumnsSortByCodeThenNameAndTheCodeSearchIsExact) {
    auto dialog = Open();
    TEmClientDataSet& list = dialog->xqcMultiSelect;
    const int qualification = dialog->Model()->ColumnOfField(QStringLiteral("IQARZERANCODE"));
    dialog->SortOnColumn(qualification);
    EXPECT_EQ(Column(list, QStringLiteral("SANACOGNOMENOME")),
              QStringList({"Rossi Anna", "Verdi Luca", "Bianchi Carlo", "Esposito Marco", "Neri Paola"}));
    // A second call on the same column reverses the whole order, names within equal codes
    // included: code 7 now runs from Neri back to Bianchi.
    dialog->SortOnColumn(qualification);
    EXPECT_EQ(Column(list, QStringLiteral("SANACOGNOMENOME")),
              QStringList({"Neri Paola", "Esposito Marco", "Bianchi Carlo", "Verdi Luca", "Rossi Anna"}));
    EXPECT_EQ(dialog->SortColumn(), qualification);
    EXPECT_EQ(dialog->SortOrder(), Qt::DescendingOrder);

    const int code = dialog->Model()->ColumnOfField(QStringLiteral("CODICE"));
    // The first call on a new column sorts upwards, so it takes two to reach the descending order.
    dialog->SortOnColumn(code);
    dialog->SortOnColumn(code);
    EXPECT_EQ(Column(list, QStringLiteral("CODICE")), QStringList({"57", "5", "3", "2", "1"}));
    // "5" is Esposito, not the first code starting with 5 (Neri, 57).
    list.First();
    ASSERT_TRUE(dialog->IncrementalSearch(QStringLiteral("57")));
    EXPECT_EQ(list.FieldByName(QStringLiteral("SANACOGNOME"))->AsString(), QStringLiteral("Neri"));
    ASSERT_TRUE(dialog->IncrementalSearch(QStringLiteral("5")));
    EXPECT_EQ(list.FieldByName(QStringLiteral("SANACOGNOME"))->AsString(), QStringLiteral("Esposito"));
    // Code 4 is a person id that the list does not show, since that employee appears as 57. A
    // search that fails leaves the record where the last hit put it.
    EXPECT_FALSE(dialog->IncrementalSearch(QStringLiteral("4")));
    EXPECT_FALSE(dialog->IncrementalSearch(QStringLiteral("x")));
    EXPECT_EQ(list.FieldByName(QStringLiteral("SANACOGNOME"))->AsString(), QStringLiteral("Esposito"));
}

// OK through the user port: with nothing selected every visible row is imported in list order,
// each with its own staff record and residence; the dialog closes as "Annulla" after the end message.
TEST_P(StaffSelection, OkWithoutSelectionImportsEveryVisibleRowInListOrder) {
    auto dialog = Open();
    dialog->SetAutoDestroy(false);
    QStringList captions;
    // Replaces the callback set by Open(), so it has to fill done itself. Caption and progress are
    // read inside the call, while they still describe the employee just finished.
    dialog->EmployeeDone = [&](bool committed, const QString& message) {
        done.push_back({committed, message});
        captions << dialog->laDipendente()->text() + QLatin1Char(' ') + dialog->pbAvanzamento()->text();
    };
    port.AcceptDialog(QStringLiteral("TfmdazFiscImpMultiSelect"), [](QDialog& shown) {
        auto& d = static_cast<TestImport&>(shown);
        Pick(*d.cbIQARZERANCODE(), 7);
        d.OkButton()->click();
        // The click runs the whole batch before it returns; the dialog's own result is then passed
        // on as the scripted answer, which is how the 0 reaches Execute().
        return d.result();
    });
    EXPECT_EQ(dialog->Execute(), 0);
    EXPECT_EQ(captions, QStringList({"Bianchi Carlo 1 di 3", "Esposito Marco 2 di 3", "Neri Paola 3 di 3"}));
    EXPECT_EQ(Committed(), QList<bool>({true, true, true}));
    EXPECT_EQ(Written(), QStringList({"102 Bianchi Carlo|Via Roma 5", "104 Neri Paola|", "105 Esposito Marco|"}));
    EXPECT_EQ(port.Texts(), QStringList({TfmdazFiscImpMultiSelect::EndMessage(3, 0)}));
    EXPECT_EQ(dialog->substitutes, 0);
}

TEST_P(StaffSelection, SelectedRowsAreImportedInListOrderAndSubstitutesFirstWhenAsked) {
    auto dialog = Open();
    params.Edit();
    params.FieldByName(QStringLiteral("SOSTITUTO"))->SetAsBoolean(true);
    params.Post();
    // Marked in the order 3, 57, 2, but imported as 2, 57, 3: the sequence comes from the list.
    Select(*dialog, {3, 57, 2});
    QStringList order;
    // Reads the code from the current record, so this also checks that the list still stands on
    // the employee when his outcome is reported.
    dialog->EmployeeDone = [&](bool, const QString&) {
        order << dialog->xqcMultiSelect.FieldByName(QStringLiteral("CODICE"))->AsString();
    };
    dialog->RunBatch();
    EXPECT_EQ(order, QStringList({"2", "57", "3"}));
    EXPECT_EQ(Written(), QStringList({"102 Bianchi Carlo|Via Roma 5", "103 Verdi Luca|", "104 Neri Paola|"}));
    // One call for a batch of three employees.
    EXPECT_EQ(dialog->substitutes, 1);
}

// A failing employee is rolled back and named, and the batch goes on. Plain errors carry the
// query store's note, warnings do not, an abort says nothing.
TEST_P(StaffSelection, FailingEmployeeIsRolledBackAndNamedWhileTheNextOneIsImported) {
    const QString head = QStringLiteral("Controllare i dati del dipendente:Esposito Marco\n\n");
    const QString note = QStringLiteral("\r\nUltima operazione DB: QRY_ANAABT");
    struct Case {
        const char* name;
        std::function<void()> fail;
        QString shown;  // empty: nothing shown
    };
    const QList<Case> cases = {
        {"error", [] { throw EEmError(QStringLiteral("Qualifica assente")); }, head + "Qualifica assente" + note},
        {"warning", [] { throw EPesWarning(QStringLiteral("Nessun servizio")); }, head + "Nessun servizio"},
        {"other exception", [] { throw std::runtime_error("disco pieno"); }, head + "disco pieno" + note},
        {"abort", [] { throw EEmAbort(); }, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one database, so the rows committed by the previous case must go before
        // the next batch writes the same keys.
        Db().Exec(QStringLiteral("DELETE FROM TYLOG"));
        port.Clear();
        done.clear();
        auto dialog = Open();
        // Esposito's row is written before his failure; the detail record is left in edit.
        dialog->failures[5] = [&dialog, &c] {
            // The detail set is rebuilt with a single field, and the appended record is
            // deliberately not posted. After the batch the set has to be empty and in browse
            // state, so nothing half entered reaches the next employee.
            dialog->cdsImport.Close();
            dialog->cdsImport.FieldDefs().clear();
            dialog->cdsImport.AddFieldDef(QStringLiteral("NOTE"), TEmFieldType::String, 20);
            dialog->cdsImport.CreateDataSet();
            dialog->cdsImport.Append();
            dialog->cdsImport.FieldByName(QStringLiteral("NOTE"))->SetAsString(QStringLiteral("a metà"));
            c.fail();
        };
        dialog->RunBatch();
        EXPECT_EQ(Written(), QStringList({"101 Rossi Anna|", "102 Bianchi Carlo|Via Roma 5", "103 Verdi Luca|",
                                          "104 Neri Paola|"}));
        // In name order the failing employee comes second, hence the false in second place and the
        // look at done[1].
        EXPECT_EQ(Committed(), QList<bool>({true, false, true, true, true}));
        EXPECT_EQ(done[1].message, c.shown);
        EXPECT_EQ(dialog->errors, 1);
        EXPECT_EQ(dialog->cdsImport.State(), TEmDataSetState::Browse);
        EXPECT_TRUE(dialog->cdsImport.IsEmpty());
        QStringList expected;
        if (!c.shown.isEmpty())
            expected << c.shown;
        // Four imported and one failed, also for the abort: it is silent about the employee but
        // still counted at the end.
        expected << TfmdazFiscImpMultiSelect::EndMessage(4, 1);
        EXPECT_EQ(port.Texts(), expected);
        if (!c.shown.isEmpty()) {
            EXPECT_EQ(port.Messages().first().kind, TEmUserMessage::Box);
            EXPECT_EQ(port.Messages().first().flags, int(mbIconError));
        }
    }
}

// What an import tells the operator about an employee it skips reaches EmployeeDone with the
// committed (empty) transaction.
TEST_P(StaffSelection, NoticesShownDuringAnEmployeeAreHisMessage) {
    auto dialog = Open();
    Select(*dialog, {2});
    // Shows a message and returns normally, so the employee is committed and the text is handed
    // over as his message.
    dialog->failures[2] = [] {
        EmMessageDlg(QStringLiteral("ATTENZIONE!!! Dipendente senza codice fiscale : Bianchi Carlo"),
                     TEmMsgDlgType::mtError, mbOK);
    };
    dialog->RunBatch();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_TRUE(done[0].committed);
    EXPECT_EQ(done[0].message, QStringLiteral("ATTENZIONE!!! Dipendente senza codice fiscale : Bianchi Carlo"));
}

// While another unit of work holds the connection no employee can be written: each is reported
// by name with the reason, and nothing of theirs reaches the database.
TEST_P(StaffSelection, EmployeesWhoseTransactionCannotStartAreReportedByName) {
    auto dialog = Open();
    Select(*dialog, {57, 3});
    // Begun after the list has been read, and open for the whole batch, so both employees find the
    // connection taken.
    TEmTransaction other;
    dialog->RunBatch();
    // Ended before Written() queries the table, so the check reads the database without a foreign
    // unit of work open.
    other.Rollback();
    const QString reason = QStringLiteral("\n\n") + EEmTransactionBusy::Text();
    const QStringList shown = {QStringLiteral("Controllare i dati del dipendente:Neri Paola") + reason,
                               QStringLiteral("Controllare i dati del dipendente:Verdi Luca") + reason};
    EXPECT_EQ(port.Texts(), shown + QStringList{TfmdazFiscImpMultiSelect::EndMessage(0, 2)});
    ASSERT_EQ(done.size(), 2u);
    EXPECT_FALSE(done[0].committed);
    EXPECT_EQ(done[0].message, shown[0]);
    EXPECT_EQ(done[1].message, shown[1]);
    EXPECT_TRUE(Written().isEmpty());
}

// Runs the tests of this fixture once for each engine in the list.
INSTANTIATE_TEST_SUITE_P(Engines, StaffSelection, VELMORA_BACKENDS);
