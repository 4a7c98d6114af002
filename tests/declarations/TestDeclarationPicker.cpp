// The declaration picker offscreen on a real database: the kind's caption and column, the empty
// list, the operator's No, the all-or-nothing run (a failure at the second of three declarations,
// a failure after the last one), a transaction that cannot start, and the school data row.
#include "CalcFixture.h"
#include "EmParamManager.h"
#include "EmScriptedUserPort.h"
#include "EmTransaction.h"
#include "PesCQueryText.h"
#include "vorFMultiSelect.h"

#include <QPushButton>
#include <QTableView>
#include <gtest/gtest.h>

using namespace VelmoraTest;

namespace {

// A picker whose work marks each declaration as sent on paper, so that a rollback shows.
class TestPicker : public TfmvorMultiSelect {
public:
    // The title matters: kind 2 appends its number to it, giving "Stampa TFR2".
    explicit TestPicker(QWidget* parent = nullptr) : TfmvorMultiSelect(parent) {
        setWindowTitle(QStringLiteral("Stampa TFR"));
    }
    // The filter must be put into the command text before Open, and it depends on Kind, so the
    // kind has to be set before the list is opened.
    void OpenList() override {
        TfmvorMultiSelect::OpenList();
        TPesQueryText::FormatCommand(xqcMultiSelect, {Filter()});
        xqcMultiSelect.Open();
    }
    void ProcessDeclaration() override {
        const qint64 id = xqcMultiSelect.FieldByName(QStringLiteral("ITFRID"))->AsInteger();
        // Recorded before the possible failure, so the refused declaration is also in the list:
        // failing at 1 leaves {2, 1}.
        processed << id;
        // The mark is written before the throw below, so a rollback has to undo the failing
        // declaration's own change as well as those of earlier ones.
        TdmVorCalcolaTfr::Required().MarkSentOnPaper(id);
        if (id == failAt)
            throw EEmError(QStringLiteral("Dichiarazione rifiutata"));
        // A derived dialog may read its list again while it works: the rows of the run move.
        if (reopenAfterFirst && processed.size() == 1) {
            // The declaration just marked no longer passes Filter(), so the reopened list has two
            // rows instead of three and the remaining ones move up. A run that relied on row
            // positions would skip or repeat one.
            xqcMultiSelect.Close();
            xqcMultiSelect.Open();
        }
    }
    void AfterRun() override {
        TfmvorMultiSelect::AfterRun();
        // Set before the throw, so it tells that the hook was reached, not that it succeeded.
        afterRun = true;
        if (failAfter)
            throw EEmError(QStringLiteral("Controllo finale non superato"));
    }
    // Each kind leaves out declarations already marked as sent; COALESCE makes a null mark count
    // as not sent. Kinds other than 1 and 2 list both forms.
    QString Filter() const {
        switch (Kind()) {
        case 1: return QStringLiteral(" WHERE TFR.ITFR1_2 = 1 AND COALESCE(TFR.LTFRCARTACEO,0) <> 1 ");
        case 2: return QStringLiteral(" WHERE TFR.ITFR1_2 = 2 AND COALESCE(TFR.LTFRCARTACEO,0) <> 1 ");
        default: return QStringLiteral(" WHERE COALESCE(TFR.LTFRCARTACEO,0) <> 1 ");
        }
    }

    QList<qint64> processed;
    // 0 means no failure, since the declarations here have identifiers from 1.
    qint64 failAt = 0;
    bool reopenAfterFirst = false;
    bool failAfter = false;
    bool afterRun = false;
};

class DeclarationPicker : public CalcTest {
protected:
    void SetUp() override {
        CalcTest::SetUp();
        // Without this check a skipped test would go on to use the database.
        if (IsSkipped())
            return;
        Person(2, "Bianchi", "Luca", "BNCLCU80A01B963Y");
        Person(3, "Verdi", "Carla", "VRDCRL75B42B963Z");
        // Gives employee 1 the same uppercase name form that Person() writes for the other two.
        Db().Exec(QStringLiteral("UPDATE TANA_ANAGRAFE SET SANACOGNOMENOMEIDX = 'ROSSI ANNA' WHERE IANAID = 1"));
        // Two declarations have form 1 and one has form 2, so kind 0 lists three rows and kind 2
        // only one.
        Declaration(1, 1, 1);
        Declaration(2, 2, 1);
        Declaration(3, 3, 2);
        m_params.SetConnection(&Db().Connection());
        // The previous global manager is kept so that TearDown can put it back.
        m_previous = TEmParamManager::Global();
        TEmParamManager::SetGlobal(&m_params);
        m_params.SetParams(QStringLiteral("EMUP_DwgId"), 1);
        scope = std::make_unique<TEmUserPortScope>(port);
    }
    void TearDown() override {
        // The scope goes first, while the port it refers to is still alive. After a skip it is
        // empty, and reset does nothing.
        scope.reset();
        // After a skip m_previous was never saved, so there is nothing to restore.
        if (!IsSkipped())
            TEmParamManager::SetGlobal(m_previous);
        CalcTest::TearDown();
    }
    void Person(int id, const char* surname, const char* name, const char* code) {
        Db().Insert("TANA_ANAGRAFE", {{"IANAID", id}, {"SANACOGNOME", QString::fromLatin1(surname)},
                                      {"SANANOME", QString::fromLatin1(name)},
                                      {"SANACOGNOMENOME", QStringLiteral("%1 %2").arg(QLatin1String(surname), QLatin1String(name))},
                                      {"SANACOGNOMENOMEIDX", QStringLiteral("%1 %2").arg(QLatin1String(surname), QLatin1String(name)).toUpper()},
                                      {"SANACODFISCALE", QString::fromLatin1(code)}});
    }
    void Declaration(int id, int person, int form) {
        Db().Insert("TTFR_DIC", {{"ITFRID", id}, {"IANAID", person}, {"ITFR1_2", form},
                                 {"DTFRDAL", D(1, 9, 2024)}, {"DTFRAL", D(31, 8, 2025)},
                                 {"DTFRUTILEDAL", D(1, 9, 2024)}, {"DTFRUTILEAL", D(31, 8, 2025)},
                                 {"STFRORIGINE", QStringLiteral("P")}, {"LTFRCARTACEO", 0}});
    }
    int OnPaper() { return Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM TTFR_DIC WHERE LTFRCARTACEO = 1")).toInt(); }

    // Shows the picker; `script` runs on the shown dialog (select rows, press OK).
    int Show(TestPicker& picker, int kind, const std::function<void(TestPicker&)>& script) {
        // Reset here, so each shown picker is counted on its own.
        closed = 0;
        QObject::connect(&picker, &QDialog::finished, [this](int) { ++closed; });
        // The script has to be registered before ExecuteSelection, because it runs while that call
        // is showing the dialog.
        port.AcceptDialog(QStringLiteral("TfmvorMultiSelect"), [&](QDialog& dialog) {
            script(static_cast<TestPicker&>(dialog));
            // Copied at the end of the script, because the port cancels the dialog afterwards and
            // that would raise the count even when the run left it open.
            closedByRun = closed;
            return 0;
        });
        return TfmvorMultiSelect::ExecuteSelection(picker, kind);
    }
    static void SelectAllRows(TestPicker& picker) { picker.buTutti()->click(); }

    TEmScriptedUserPort port;
    std::unique_ptr<TEmUserPortScope> scope;
    int closed = 0;       // how often the shown picker closed
    int closedByRun = 0;  // of them, before the script ended (the port then cancels it)
    // With no texts the index is -1, for which value() returns an empty string instead of failing.
    QString LastText() const { return port.Texts().value(port.Texts().size() - 1); }
    TEmParamManager m_params;
    TEmParamManager* m_previous = nullptr;
};

TEST_P(DeclarationPicker, KindTwoAddsItsNumberToTheCaptionAndHidesTheFormColumn) {
    for (int kind : {0, 2}) {
        TestPicker picker;
        // This test sets the kind and opens the list directly, without showing the dialog, so no
        // port script is needed.
        picker.SetKind(kind);
        picker.OpenList();
        const int column = picker.Model()->ColumnOfField(QStringLiteral("ITFR1_2"));
        EXPECT_EQ(picker.windowTitle(), kind == 0 ? QStringLiteral("Stampa TFR") : QStringLiteral("Stampa TFR2"));
        EXPECT_EQ(picker.Grid()->isColumnHidden(column), kind != 0);
        // Kind 2 keeps only declaration 3, the one with form 2.
        EXPECT_EQ(picker.xqcMultiSelect.RecordCount(), kind == 0 ? 3 : 1);
        EXPECT_EQ(picker.Model()->Column(0).caption, QStringLiteral("Stato"));
        // A free declaration shows the green image in the state column.
        EXPECT_FALSE(picker.Model()->data(picker.Model()->index(0, 0), Qt::DecorationRole).isNull());
    }
}

TEST_P(DeclarationPicker, AnEmptyListNeverShowsTheDialog) {
    // With every declaration marked as sent the filter matches nothing, which gives the empty
    // list.
    Db().Exec(QStringLiteral("UPDATE TTFR_DIC SET LTFRCARTACEO = 1"));
    TestPicker picker;
    bool shown = false;
    EXPECT_EQ(Show(picker, 0, [&](TestPicker&) { shown = true; }), 0);
    EXPECT_FALSE(shown);
    EXPECT_EQ(port.Texts(), QStringList{QStringLiteral("Nessuna dato trovato!")});
}

TEST_P(DeclarationPicker, NoSelectionOrTheAnswerNoChangesNothingAndKeepsTheDialogOpen) {
    TestPicker picker;
    Show(picker, 0, [&](TestPicker& p) {
        // With nothing selected the run stops at a message and asks no question, so no answer is
        // queued for this click.
        p.OkButton()->click();
        EXPECT_EQ(LastText(), QString::fromUtf8(TfmvorMultiSelect::kNothingSelected));
        SelectAllRows(p);
        // The answer must be queued before the click, because the question is asked while the
        // click is being handled.
        port.QueueAnswer(mrNo);
        p.OkButton()->click();
        EXPECT_EQ(LastText(),
                  QStringLiteral("Sono stati selezionati nr. 3 dipendenti. Vuoi Contrinuare?"));
        
        // Answering No leaves the three picked rows selected.
        EXPECT_EQ(p.SelectedCount(), 3);
    });
    // closedByRun is checked rather than closed, which also counts the port's cancel after the
    // script.
    EXPECT_EQ(closedByRun, 0);
    EXPECT_TRUE(picker.processed.isEmpty());
    EXPECT_EQ(picker.Outcome(), TfmvorMultiSelect::TOutcome::NotRun);
    EXPECT_EQ(OnPaper(), 0);
}

TEST_P(DeclarationPicker, ARunProcessesEveryPickedDeclarationInOneCommittedTransaction) {
    TestPicker picker;
    Show(picker, 0, [&](TestPicker& p) {
        SelectAllRows(p);
        port.QueueAnswer(mrYes);
        p.OkButton()->click();
    });
    EXPECT_EQ(picker.processed, (QList<qint64>{2, 1, 3}));  // the list's order: Bianchi, Rossi, Verdi
    EXPECT_TRUE(picker.afterRun);
    EXPECT_EQ(picker.Outcome(), TfmvorMultiSelect::TOutcome::Committed);
    EXPECT_EQ(OnPaper(), 3);
    EXPECT_FALSE(Db().Connection().InTransaction());
    EXPECT_EQ(LastText(), QStringLiteral("Fine operazione"));
    EXPECT_EQ(closedByRun, 1);  // closed as "Annulla" does
    // The dialog result is Rejected even after a commit, so success can be told only from
    // Outcome().
    EXPECT_EQ(picker.result(), QDialog::Rejected);
}

TEST_P(DeclarationPicker, AListReadAgainDuringTheRunStillGivesEveryPickedDeclarationOnce) {
    TestPicker picker;
    picker.reopenAfterFirst = true;
    Show(picker, 0, [&](TestPicker& p) {
        SelectAllRows(p);
        port.QueueAnswer(mrYes);
        p.OkButton()->click();
    });
    // Same order as the run without a reopen: 2 has left the list by then, yet 1 and 3 are still
    // processed once each.
    EXPECT_EQ(picker.processed, (QList<qint64>{2, 1, 3}));
    EXPECT_EQ(picker.Outcome(), TfmvorMultiSelect::TOutcome::Committed);
    EXPECT_EQ(OnPaper(), 3);
}

TEST_P(DeclarationPicker, AFailureRollsBackTheWholeRunAndNamesTheEmployee) {
    struct Case {
        qint64 failAt;
        bool failAfter;
        QString message;
        QList<qint64> processed;
    };
    // In the first case the second declaration is refused, so the message names its employee,
    // Rossi Anna. In the second the failure comes from AfterRun, when all three are done and no
    // employee is current, so the name after the colon stays blank.
    const QList<Case> cases = {
        {1, false, QStringLiteral("Impossibile creare il file: Rossi Anna\r\n\r\nDichiarazione rifiutata"), {2, 1}},
        {0, true, QStringLiteral("Impossibile creare il file: \r\n\r\nControllo finale non superato"), {2, 1, 3}},
    };
    for (const Case& c : cases) {
        // Drops the texts of the previous case, so the checks below see only this one.
        port.Clear();
        TestPicker picker;
        picker.failAt = c.failAt;
        picker.failAfter = c.failAfter;
        Show(picker, 0, [&](TestPicker& p) {
            SelectAllRows(p);
            port.QueueAnswer(mrYes);
            p.OkButton()->click();
        });
        EXPECT_EQ(picker.processed, c.processed);
        // The next case depends on this too: declarations left marked would be missing from its
        // list.
        EXPECT_EQ(OnPaper(), 0) << "the first declaration's work is rolled back";
        const QStringList texts = port.Texts();
        // Stops the test here if there are too few texts, since the next check indexes the last
        // but one.
        ASSERT_GE(texts.size(), 2);
        // The error comes first and the closing message still follows it, so "Fine operazione"
        // alone does not mean that the run succeeded.
        EXPECT_EQ(texts.at(texts.size() - 2), c.message);
        EXPECT_EQ(texts.last(), QStringLiteral("Fine operazione"));
        for (const TEmUserMessage& m : port.Messages())
            if (m.text == c.message)
                EXPECT_EQ(m.type, TEmMsgDlgType::mtError);
        EXPECT_EQ(picker.Outcome(), TfmvorMultiSelect::TOutcome::Failed);
    }
}

TEST_P(DeclarationPicker, ARunWhileAnotherUnitOfWorkHoldsTheConnectionSaysSoAndDoesNothing) {
    TestPicker picker;
    Show(picker, 0, [&](TestPicker& p) {
        SelectAllRows(p);
        // Opened inside the script, when the list is already shown, so that only the start of the
        // run meets the held connection.
        TEmTransaction other;
        port.QueueAnswer(mrYes);
        p.OkButton()->click();
        // Ended before the script returns, so the outer transaction is gone when the dialog is
        // cancelled.
        other.Rollback();
    });
    EXPECT_TRUE(picker.processed.isEmpty());
    EXPECT_EQ(picker.Outcome(), TfmvorMultiSelect::TOutcome::Busy);
    EXPECT_EQ(LastText(), EEmTransactionBusy::Text());
    EXPECT_FALSE(port.Texts().contains(QStringLiteral("Fine operazione")));
    EXPECT_EQ(closedByRun, 0);  // still open for a retry, with the selection kept
    EXPECT_EQ(picker.SelectedCount(), 3);
}

TEST_P(DeclarationPicker, TheSchoolDataRowIsTheCurrentSchoolsWithItsParameters) {
    // A second school with its own parameters row: were the query not limited to the school in
    // EMUP_DwgId, which is 1, or not joined by school, the count or the name below would differ.
    Db().Insert("TDWG_ISTITUTI", {{"IDWGID", 2}, {"SDWGDESC", QStringLiteral("Altro istituto")}});
    Db().Insert("TPACO_PARAMISTITUTO", {{"IPACOID", 1}, {"IDWGID", 1}, {"SPACOREFTFR", QStringLiteral("Neri Ada")}});
    Db().Insert("TPACO_PARAMISTITUTO", {{"IPACOID", 2}, {"IDWGID", 2}, {"SPACOREFTFR", QStringLiteral("Altro")}});
    TestPicker picker;
    picker.OpenSchoolData();
    ASSERT_EQ(picker.qquSos.RecordCount(), 1);
    EXPECT_EQ(picker.qquSos.FieldByName(QStringLiteral("SDWGDESC"))->AsString(), QStringLiteral("Istituto"));
    EXPECT_EQ(picker.qquSos.FieldByName(QStringLiteral("SPACOREFTFR"))->AsString(), QStringLiteral("Neri Ada"));
    // Open data stay as they are until closed.
    Db().Exec(QStringLiteral("UPDATE TPACO_PARAMISTITUTO SET SPACOREFTFR = 'Nuovo' WHERE IDWGID = 1"));
    // A second call on open data does not read again, so the old name is still there although the
    // row now holds "Nuovo".
    picker.OpenSchoolData();
    EXPECT_EQ(picker.qquSos.FieldByName(QStringLiteral("SPACOREFTFR"))->AsString(), QStringLiteral("Neri Ada"));
}

// Runs every test of the fixture once for each database backend in the list.
INSTANTIATE_TEST_SUITE_P(Engines, DeclarationPicker, VELMORA_BACKENDS);

}  // namespace
