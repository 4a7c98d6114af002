// "Gestione modello" offscreen on a real database, opened from the declaration list with the
// scripted port: which controls a computed, an exported and a paper declaration let the operator
// change, the checks before the record is posted (nothing stored when they refuse), the
// beneficiary frames and the mark groups, and what OK stores.
#include "CalcFixture.h"
#include "ControlCodiceFiscale.h"
#include "DazUUtil.h"
#include "EmScriptedUserPort.h"
#include "EmSearchDialog.h"
#include "EmSQLQuery.h"
#include "VorFTfr.h"
#include "VorFTfrDic.h"
#include "VorRDicBen.h"
#include "VorRTfrDic.h"
#include "VorRTfrGrid.h"

#include <QAction>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

using namespace VelmoraTest;

namespace {

// Twenty-seven characters, the full length of an Italian IBAN, so that kIban.left(26) in the
// refusal cases still begins with IT and is exactly one character short.
const QString kIban = QStringLiteral("IT60X0542811101000000123456");
// Sixteen digits; kCard.left(15) serves as the card number that OK has to refuse.
const QString kCard = QStringLiteral("4000123412341234");
// Well-formed fiscal codes of the beneficiaries and the delegate.
const QString kBeneficiaryCode = QStringLiteral("VRDCRL75C52F205L");

// Fixture for the detail dialog. Declaration() writes a header row and its detail record, Open()
// shows that declaration in the one dialog kept for the whole test, and Stored() or StoredBlob()
// read back what the database holds afterwards. Value() reads the record still being edited, so
// comparing it with Stored() separates what a control changed from what OK saved.
class TfrDic : public CalcTest {
protected:
    void SetUp() override {
        CalcTest::SetUp();
        // The base set-up can skip the test, but that ends only the base function. Without this
        // return the inserts below would still run for a skipped test.
        if (IsSkipped())
            return;
        // File 1 exists before any declaration is stored, so that a declaration can name it in
        // ITFRTID and count as exported.
        Db().Insert("TTFRT_TELEMATICO", {{"ITFRTID", 1}, {"STFRTNOMEFILEEXP", QStringLiteral("IS512001")},
                                         {"STFRVERSIONE", QStringLiteral("20160101")}});
        // Person 3 is the one chosen in the beneficiary search. The birth date agrees with the
        // fiscal code: in VRDCRL75C52F205L, 75 is the year, C is March and 52 is day 12 plus the
        // 40 added for women.
        Db().Insert("TANA_ANAGRAFE", {{"IANAID", 3}, {"SANACOGNOME", QStringLiteral("Verdi")},
                                      {"SANANOME", QStringLiteral("Carla")},
                                      {"SANACOGNOMENOME", QStringLiteral("Verdi Carla")},
                                      {"SANACOGNOMENOMEIDX", QStringLiteral("VERDI CARLA")},
                                      {"SANACODFISCALE", kBeneficiaryCode},
                                      {"DANANASCITA", D(12, 3, 1975)}});
        // The port is in place before the dialog is built, so that whatever the dialog asks from
        // then on goes to the script and not to a real screen.
        scope = std::make_unique<TEmUserPortScope>(port);
        dialog = std::make_unique<TfmVorTfrDic>();  // as start-up creates it
    }
    // Takes things down in the reverse order of SetUp: the dialog goes while the scripted port is
    // still in place, and the base fixture comes last. After a skipped set-up both pointers are
    // null and resetting them does nothing.
    void TearDown() override {
        dialog.reset();
        scope.reset();
        CalcTest::TearDown();
    }

    // A stored declaration of employee 1 with a computed detail record: a bank IBAN, one month of
    // pay, the end of a fixed term as reason of leaving and no pension fund.
    void Declaration(int id, int paper, const QVariant& file) {
        // The last two parameters decide the state under test: paper 0 with a null file is a
        // computed declaration, paper 0 with file 1 an exported one, paper 1 with a null file one
        // on paper. Passing {} gives the null file.
        Db().Insert("TTFR_DIC", {{"ITFRID", id},
                                 {"IANAID", 1},
                                 {"ITFR1_2", 1},
                                 {"DTFRDAL", D(1, 9, 2024)},
                                 {"DTFRAL", D(30, 6, 2025)},
                                 {"DTFRUTILEDAL", D(1, 9, 2024)},
                                 {"DTFRUTILEAL", D(30, 6, 2025)},
                                 {"STFRORIGINE", QStringLiteral("P")},
                                 {"LTFRCARTACEO", paper},
                                 {"ITFRTID", file}});
        // The detail is not a row of its own table. It is built here as a single in-memory record
        // with the fields of the structure file and then handed to the module to be stored with
        // the header.
        TEmClientDataSet detail;
        detail.LoadFromFile(TdmVorCalcolaTfr::StructureFile());
        detail.Append();
        // Later tests depend on these values. FTFRSTIPENDIO_9 is shown as 1.234,56 and must still
        // be 1234,56 after an unrelated change, FTFRIIS_9 is 0 to show that a zero appears as an
        // empty control, and method B with kIban is the valid payment that the refusal cases
        // spoil.
        const QList<QPair<const char*, QVariant>> values = {
            {"VERSIONE", 3},
            {"ITFR1_2", 1},
            {"STFRCODFIS", QStringLiteral("RSSNNA70A41B963X")},
            {"STFRCOGNOME", QStringLiteral("Rossi")},
            {"STFRNOME", QStringLiteral("Anna")},
            {"DTFRDTINIZIO", D(1, 9, 2024)},
            {"DTFRUTILEDAL", D(1, 9, 2024)},
            {"STFRANNO", QStringLiteral("2024")},
            {"FTFRSTIPENDIO_9", AmountValue("1234.56")},
            {"FTFRIIS_9", AmountValue("0")},
            {"ITFRORE_9", 18},
            {"STFRMODVERS", QStringLiteral("B")},
            {"STFRIBAN", kIban},
            {"LTFRTERMCONTR", QStringLiteral("X")},
            {"LTFRNOSOTTENTE", QStringLiteral("X")},
            {"LTFRNOFONDOPENS", QStringLiteral("X")}};
        for (const auto& [field, value] : values)
            detail.FieldByName(QString::fromLatin1(field))->SetValue(value);
        // The unmarked boxes get an explicit "0", the value a box also takes when another one of
        // its group is clicked. Marked boxes hold "X", so a mark is text and not a number.
        for (const char* mark : {"LTFRDIMISS", "LTFRINVALID", "LTFRMOBILITA", "LTFRLICENZ", "LTFRDECESSO",
                                 "LTFRSOTTENTE", "LTFRFONDOPENS"})
            detail.FieldByName(QString::fromLatin1(mark))->SetAsString(QStringLiteral("0"));
        // The appended record is completed before it is saved. The header row inserted above must
        // exist by then too, because the next call opens it by id.
        detail.Post();
        // The query returned by Header() is a temporary that lives until the end of this
        // statement, long enough for the call.
        module->SaveDeclarationDetail(detail, *Header(id));
    }
    // Opens a new query at every call, so the caller sees the row as it is stored now and not as
    // an earlier query read it. It does not check that a row was found, so the id must be one
    // already passed to Declaration().
    std::unique_ptr<TEmSQLQuery> Header(qint64 id) {
        auto header = std::make_unique<TEmSQLQuery>();
        TDazUtil::LoadCommand(QStringLiteral("QRY_TTFR_DIC"), *header, QStringLiteral("EXECUTE"));
        header->ParamByName(QStringLiteral("ITFRID")).SetAsInteger(id);
        header->Open();
        return header;
    }
    // Returns the raw bytes, so that comparing them before and after reveals a change in a field
    // the test does not name.
    QByteArray StoredBlob(qint64 id) {
        return Header(id)->FieldByName(QStringLiteral("BTFRDIC"))->AsBytes();
    }
    // The detail record as stored (what velmora-cli dichiarazione shows as "dettaglio").
    QString Stored(qint64 id, const char* field) {
        // Goes through the module's own loading, the counterpart of the saving in Declaration().
        // Numbers come back as plain text with a decimal comma, without grouping or trailing
        // zeros: 1300,10 typed in a control reads 1300,1 here.
        TEmClientDataSet detail;
        module->LoadDeclarationDetail(*Header(id), detail);
        return detail.FieldByName(QString::fromLatin1(field))->AsString();
    }

    // Opens the declaration with "Modello" from the TFR1 list; `work` runs on the shown dialog and
    // returns its answer (1 OK, 0 Annulla). Returns the dialog's result.
    int Open(int id, const std::function<int(TfmVorTfrDic&, TfrVorTfrDic&)>& work) {
        // The list window is created anew at each call and reads the declarations from the
        // database, while the dialog it opens is the fixture's. A second Open() in one test
        // therefore also checks that nothing of the previous declaration is left in the dialog.
        TfmVorTfr1 window;
        window.show();
        TfrVorTfrGrid& grid = *window.frVorTfrGrid();
        // The command works on the current row of the list, so the declaration has to be located
        // first. EXPECT is used because the ASSERT macros return without a value and do not
        // compile in a function returning int.
        EXPECT_TRUE(grid.xqcMain()->Locate(QStringLiteral("ITFRID"), id));
        EXPECT_TRUE(grid.acDich->isEnabled());
        int shown = 0;
        // The handler has to be registered before the command is triggered, because it runs while
        // the dialog is shown. It captures locals by reference, which holds because they outlive
        // the trigger() call below.
        port.AcceptDialog(QStringLiteral("fmVorTfrDic"), [&](QDialog& d) {
            ++shown;
            auto& dlg = static_cast<TfmVorTfrDic&>(d);
            return work(dlg, *dlg.frVorTfrDic());
        }, 1);
        grid.acDich->trigger();
        // Guards against a handler that was never run: its checks would be missing and the test
        // would otherwise pass without having looked at anything.
        EXPECT_EQ(shown, 1);
        // Read from the fixture's dialog and not from the value returned by `work`, so the caller
        // gets the result the dialog really closed with.
        return dialog->result();
    }
    // Finds a control by object name and type, QLineEdit unless another type is given. A wrong
    // name or type records a failure with the name and yields null, so callers must ask for
    // controls that exist.
    template <class T = QLineEdit>
    static T* Control(QWidget& frame, const QString& name) {
        T* control = frame.findChild<T*>(name);
        EXPECT_NE(control, nullptr) << name.toStdString();
        return control;
    }
    // Says whether the operator can change the control. Edits and date edits can be enabled and
    // still read-only, so both properties count for them; for other widgets only the enabled state
    // does. Qt also reports a control as disabled when one of its parents is disabled.
    static bool Writable(QWidget* control) {
        if (auto* edit = qobject_cast<QLineEdit*>(control))
            return edit->isEnabled() && !edit->isReadOnly();
        if (auto* date = qobject_cast<QDateEdit*>(control))
            return date->isEnabled() && !date->isReadOnly();
        return control->isEnabled();
    }
    // Sends real key presses instead of calling setText(), so that the handlers for edited text
    // run as they do for an operator. Selecting everything first makes the first key replace the
    // old text. An empty text needs the Backspace, since keyClicks() with no characters sends
    // nothing and the old text would stay.
    static void Type(QLineEdit* edit, const QString& text) {
        edit->setFocus();
        edit->selectAll();
        if (text.isEmpty())
            QTest::keyClick(edit, Qt::Key_Backspace);
        else
            QTest::keyClicks(edit, text);
    }
    // Reads the record in the frame's data set, which follows the controls before anything is
    // stored. Dates come back as day/month/year, such as 12/03/1975.
    static QString Value(TfrVorTfrDic& frame, const char* field) {
        return frame.cdsMain()->FieldByName(QString::fromLatin1(field))->AsString();
    }
    // OK pressed: the result the dialog would close with (1) or 0 when it stays open.
    static int PressOk(TfmVorTfrDic& dlg) {
        // click() runs the connected handlers before it returns, so the checks are over and the
        // result is settled on the next line.
        dlg.OkButton()->click();
        return dlg.result();
    }

    // Declared before the scope that uses it, because members are destroyed in reverse order and
    // the port has to outlive the scope.
    TEmScriptedUserPort port;
    std::unique_ptr<TEmUserPortScope> scope;
    // A single instance for all the Open() calls of a test, so locks, captions and values must be
    // set anew for each declaration it shows.
    std::unique_ptr<TfmVorTfrDic> dialog;
};

TEST_P(TfrDic, ComputedDeclarationIsEditableExceptWhatTheComputationFilled) {
    // A precondition for the other tests as well: the refusal cases use this code as the valid
    // one, so a wrong constant would make them fail for a reason that has nothing to do with the
    // dialog.
    ASSERT_TRUE(ControlCodiceFiscale(kBeneficiaryCode));
    Declaration(5, 0, {});
    Open(5, [&](TfmVorTfrDic& dlg, TfrVorTfrDic& frame) {
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Gestione modello"));
        EXPECT_EQ(frame.FrameCaption(), QStringLiteral("TFR 1"));
        EXPECT_EQ(frame.InfoPanelCaption(), QStringLiteral("Rossi Anna"));
        EXPECT_EQ(frame.pcTfr()->currentIndex(), 0);
        QStringList pages;
        for (int i = 0; i < frame.pcTfr()->count(); ++i)
            pages << frame.pcTfr()->tabText(i);
        EXPECT_EQ(pages, (QStringList{"Dati anagrafici", "Sezione A", "Sezione B-1", "Sezione B-2", "Sezione B-3",
                                      "Sezione E", "Sezione F", "Sezione G e H", "Delega"}));
        // Every control shows a field the record has.
        for (TVorBoundControl* bound : frame.BoundControls())
            EXPECT_NE(bound->Binding()->Field(), nullptr) << bound->Binding()->FieldName().toStdString();
        // Keeps the loop above from passing on an empty or nearly empty list of controls.
        EXPECT_GT(frame.BoundControls().size(), 600);

        // There are two kinds of lock, checked separately because Writable() is false for both.
        // These controls stay enabled and merely refuse input; the next group is disabled
        // altogether.
        const QStringList readOnly = {"deSTFRCODFIS", "deSTFRCOGNOME", "deDTFRDTNAS", "deSTFRQUALLIV",
                                      "deSTFRINDIR", "deITFRORESERVIZIO", "ghSTFRCOGNOME", "dlDTFRDTNAS"};
        const QStringList disabled = {"deDTFRDTINIZIO", "deDTFRUTILEDAL", "deITFRTOTMESI", "deDTFRASSDAL1",
                                      "deSTFRCODASS_A_8", "deSTFRANNO", "deFTFRSTIPENDIO_9", "deFTFRTOTALE_13",
                                      "deFTFRSTIPA_25", "deSTFRANNO_B", "deFTFR13MA_B1"};
        // The lock goes by field and not by row or section: deITFRORE_9 can be edited while
        // deFTFRSTIPENDIO_9, with the same number, is disabled.
        const QStringList editable = {"deSTFRSTEL", "deSTFRPROTO", "deDTFRDTMODELLO", "deDTFRDTPROVVINI",
                                      "deDTFRISCRTFR", "deITFRORE_9", "deSTFRCODASS_12", "deITFRGGASSA_25",
                                      "deITFRGGSERV_B12", "deSTFRIBAN", "deSTFRDELCODFIS", "deFTFREUROVERS"};
        for (const QString& name : readOnly) {
            QWidget* control = Control<QWidget>(frame, name);
            EXPECT_TRUE(control->isEnabled()) << name.toStdString();
            EXPECT_FALSE(Writable(control)) << name.toStdString();
        }
        for (const QString& name : disabled)
            EXPECT_FALSE(Control<QWidget>(frame, name)->isEnabled()) << name.toStdString();
        for (const QString& name : editable)
            EXPECT_TRUE(Writable(Control<QWidget>(frame, name))) << name.toStdString();
        EXPECT_TRUE(Control<QWidget>(frame, QStringLiteral("ckCess2"))->isEnabled());
        EXPECT_TRUE(frame.frVorDicBen(3)->btnImposta()->isEnabled());
        // Amounts: grouped with two decimals, nothing for 0.
        EXPECT_EQ(Control(frame, QStringLiteral("deFTFRSTIPENDIO_9"))->text(), QStringLiteral("1.234,56"));
        // The record holds 0 in this field, so the empty text comes from the display format and
        // not from a missing value.
        EXPECT_EQ(Control(frame, QStringLiteral("deFTFRIIS_9"))->text(), QString());
        // Printing the record as it stands (the print itself is tested with the print dialog).
        EXPECT_TRUE(dlg.StampaButton()->isEnabled());
        EXPECT_EQ(dlg.StampaButton()->text(), QStringLiteral("Stampa"));
        EXPECT_TRUE(frame.acRefreshAna->isEnabled());
        return 0;
    });
}

// Shows an exported, a paper and a computed declaration one after the other in the same dialog.
// This order requires the locks to be lifted for the second and put back for the third, which
// separate dialogs would not prove.
TEST_P(TfrDic, ExportedDeclarationIsReadOnlyAndPaperOneCompletelyEditable) {
    Declaration(6, 0, 1);
    Declaration(7, 1, {});
    // Taken before the dialog opens, as the reference for the comparison after OK.
    const QByteArray exported = StoredBlob(6);
    Open(6, [&](TfmVorTfrDic& dlg, TfrVorTfrDic& frame) {
        EXPECT_EQ(frame.FrameCaption(), QStringLiteral("TFR 1 (ESPORTATO NON MODIFICABILE)"));
        // Looks for all controls with the name, because deSTFRBENIBAN occurs once in each
        // beneficiary frame and findChild() would return just one of them.
        for (const char* name : {"deSTFRSTEL", "deITFRORE_9", "deSTFRIBAN", "deDTFRDTMODELLO", "deSTFRBENIBAN"})
            for (QWidget* control : frame.findChildren<QWidget*>(QString::fromLatin1(name)))
                EXPECT_FALSE(Writable(control)) << name;
        EXPECT_FALSE(Control<QWidget>(frame, QStringLiteral("ckCess2"))->isEnabled());
        EXPECT_FALSE(frame.frVorDicBen(1)->btnImposta()->isEnabled());
        EXPECT_FALSE(frame.frVorDicBen(1)->MethodButton(QStringLiteral("C"))->isEnabled());
        EXPECT_FALSE(frame.acEdit->isEnabled());
        EXPECT_FALSE(frame.acRefreshAna->isEnabled());
        // Typing changes nothing and OK closes without storing.
        Type(Control(frame, QStringLiteral("deSTFRSTEL")), QStringLiteral("0612345"));
        // Still browsing: the key presses did not even start an edit, so OK has nothing to post.
        EXPECT_EQ(frame.cdsMain()->State(), TEmDataSetState::Browse);
        EXPECT_EQ(PressOk(dlg), 1);
        return 1;
    });
    EXPECT_EQ(StoredBlob(6), exported);

    // The same kept dialog, now on paper: computed values can be corrected, and OK stores them.
    Open(7, [&](TfmVorTfrDic& dlg, TfrVorTfrDic& frame) {
        EXPECT_EQ(frame.FrameCaption(), QStringLiteral("TFR 1 (CARTACEO COMPLETAMENTE MODIFICABILE)"));
        for (const char* name : {"deSTFRCODFIS", "deFTFRSTIPENDIO_9", "deDTFRUTILEDAL", "deSTFRANNO_B",
                                 "deDTFRASSDAL1", "deITFRTOTMESI", "deSTFRPROTO"})
            EXPECT_TRUE(Writable(Control<QWidget>(frame, QString::fromLatin1(name)))) << name;
        // Typed with a decimal comma. The same control is disabled for a computed declaration, so
        // a stored 1300,1 shows that the correction came through the control and replaced the
        // 1234,56 of Declaration().
        Type(Control(frame, QStringLiteral("deFTFRSTIPENDIO_9")), QStringLiteral("1300,10"));
        Type(Control(frame, QStringLiteral("deSTFRPROTO")), QStringLiteral("123/A"));
        EXPECT_EQ(PressOk(dlg), 1);
        return 1;
    });
    EXPECT_EQ(Stored(7, "FTFRSTIPENDIO_9"), QStringLiteral("1300,1"));
    EXPECT_EQ(Stored(7, "STFRPROTO"), QStringLiteral("123/A"));
    // Back on a computed declaration the locks are there again.
    Declaration(8, 0, {});
    Open(8, [&](TfmVorTfrDic&, TfrVorTfrDic& frame) {
        EXPECT_EQ(frame.FrameCaption(), QStringLiteral("TFR 1"));
        EXPECT_FALSE(Control<QWidget>(frame, QStringLiteral("deFTFRSTIPENDIO_9"))->isEnabled());
        EXPECT_FALSE(Writable(Control<QWidget>(frame, QStringLiteral("deSTFRCODFIS"))));
        return 0;
    });
}

// Each refusal keeps the dialog open with the record in edit, and stores nothing.
struct RefusedCase {
    // Put in the trace by the loop, so that a failure tells which case it belongs to.
    const char* name;
    // Makes the faulty input on the open dialog, starting from the valid record that Declaration()
    // stored.
    std::function<void(TfrVorTfrDic&)> enter;
    // The complete text expected. The loop compares the whole list of messages with it, so a
    // second message would fail the case too.
    QString message;
};

TEST_P(TfrDic, RefusedPaymentOrFiscalCodeKeepsTheDialogOpenAndStoresNothing) {
    Declaration(5, 0, {});
    const QByteArray stored = StoredBlob(5);
    // Builds the input for beneficiary n. The inner function copies the arguments because it runs
    // long after this call has returned. The method is chosen before the IBAN is typed, since
    // choosing a method can itself empty the IBAN.
    const auto beneficiary = [](int n, const QString& code, const QString& method, const QString& iban) {
        return [=](TfrVorTfrDic& frame) {
            TfrVorDicBen& ben = *frame.frVorDicBen(n);
            Type(ben.deSTFRBENCOGNOME(), QStringLiteral("Verdi"));
            Type(ben.deSTFRBENNOME(), QStringLiteral("Carla"));
            Type(ben.deSTFRBENCODFIS(), code);
            ben.MethodButton(method)->click();
            Type(ben.deSTFRBENIBAN(), iban);
        };
    };
    // Each case spoils one thing. Beneficiary 3 gets the valid fiscal code with its final check
    // letter L changed to A, and the delegate gets a code of 15 characters where 16 are needed.
    const QList<RefusedCase> cases = {
        {"employee card without number",
         [](TfrVorTfrDic& frame) {
             // The stored record has method B and a valid IBAN, so the method is switched to card
             // and the number is then emptied.
             frame.findChild<QRadioButton*>(QStringLiteral("rgSTFRMODVERS_C"))->click();
             Type(Control(frame, QStringLiteral("deSTFRIBAN")), QString());
         },
         QStringLiteral("IBAN o numero carta non corretto.")},
        {"employee Italian IBAN too short",
         [](TfrVorTfrDic& frame) { Type(Control(frame, QStringLiteral("deSTFRIBAN")), kIban.left(26)); },
         QStringLiteral("Coordinate IBAN non corrette.")},
        {"beneficiary 2 card without number", beneficiary(2, kBeneficiaryCode, QStringLiteral("C"), QString()),
         QStringLiteral("Beneficiario (2): Verdi Carla. IBAN o numero carta non corretto..")},
        {"beneficiary 3 fiscal code", beneficiary(3, QStringLiteral("VRDCRL75C52F205A"), QStringLiteral("B"), kIban),
         QStringLiteral("Beneficiario (3): Verdi Carla. Codice fiscale non valido: VRDCRL75C52F205A.")},
        {"delegate fiscal code",
         [](TfrVorTfrDic& frame) {
             Type(Control(frame, QStringLiteral("deSTFRDELCOGNOME")), QStringLiteral("Neri"));
             Type(Control(frame, QStringLiteral("deSTFRDELCODFIS")), QStringLiteral("NRIPLA80A01H501"));
         },
         QStringLiteral("Delega: il codice fiscale della persona delegata non è valido (NRIPLA80A01H501).")},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Messages add up in the port. Without this, the comparison of the whole list would also
        // see the message of the previous case.
        port.Clear();
        const int result = Open(5, [&](TfmVorTfrDic& dlg, TfrVorTfrDic& frame) {
            c.enter(frame);
            EXPECT_EQ(PressOk(dlg), 0);
            EXPECT_EQ(port.Texts(), QStringList{c.message});
            // The record stays in edit after the refusal, so what was typed is still there for the
            // operator to correct.
            EXPECT_EQ(frame.cdsMain()->State(), TEmDataSetState::Edit);
            return 0;  // Annulla
        });
        EXPECT_EQ(result, 0);
        // All cases open the same declaration, which works because none may store anything. The
        // check follows each case, so a record that was stored is reported under the case that did
        // it.
        EXPECT_EQ(StoredBlob(5), stored);
    }
}

TEST_P(TfrDic, ImpostaFillsTheBeneficiaryFromTheSearchAndCancellingEmptiesIt) {
    Declaration(5, 0, {});
    Open(5, [&](TfmVorTfrDic& dlg, TfrVorTfrDic& frame) {
        TfrVorDicBen& ben = *frame.frVorDicBen(2);
        // The frame number is not part of the object name, so a control has to be reached through
        // its frame. The number appears in the field name instead: this frame edits the fields
        // ending in _2.
        EXPECT_EQ(ben.deSTFRBENIBAN()->objectName(), QStringLiteral("deSTFRBENIBAN"));
        QStringList captions;
        // Registered before the button is clicked, since the search opens during the click. The
        // captions are collected here and compared after the click, when the search has closed.
        port.AcceptDialog(QStringLiteral("TfmEmSearch"), [&](QDialog& d) {
            auto& search = static_cast<TfmEmSearch&>(d);
            for (int c = 0; c < search.Model()->columnCount(); ++c)
                captions << search.Model()->headerData(c, Qt::Horizontal).toString();
            // The answer 1 accepts the search with its current row, so locating person 3 is what
            // chooses the beneficiary.
            EXPECT_TRUE(search.DataSet()->Locate(QStringLiteral("IANAID"), 3));
            return 1;
        }, 1);
        ben.btnImposta()->click();
        EXPECT_EQ(captions, (QStringList{"Beneficiario", "Codice fiscale", "Nato/a il"}));
        EXPECT_EQ(Value(frame, "STFRBENCOGNOME_2"), QStringLiteral("Verdi"));
        EXPECT_EQ(Value(frame, "STFRBENNOME_2"), QStringLiteral("Carla"));
        EXPECT_EQ(Value(frame, "STFRBENCODFIS_2"), kBeneficiaryCode);
        EXPECT_EQ(Value(frame, "DTFRBENDTNAS_2"), QStringLiteral("12/03/1975"));
        EXPECT_EQ(ben.deSTFRBENCOGNOME()->text(), QStringLiteral("Verdi"));
        EXPECT_TRUE(Value(frame, "STFRBENCOGNOME_1").isEmpty());

        // Cancelling the search on beneficiary 2 empties it, and only it.
        Type(frame.frVorDicBen(1)->deSTFRBENCOGNOME(), QStringLiteral("Bianchi"));
        // The relationship is typed by hand and does not come from the search, so it shows that
        // cancelling also clears what the operator entered.
        Type(ben.deSTFRBENPPAREN(), QStringLiteral("Figlia"));
        port.CancelDialog(QStringLiteral("TfmEmSearch"), 1);
        ben.btnImposta()->click();
        // Checks for null and not just for empty text, so the fields go back to having no value at
        // all.
        for (const char* field : {"STFRBENCODFIS_2", "STFRBENCOGNOME_2", "STFRBENNOME_2", "DTFRBENDTNAS_2",
                                  "STFRBENPPAREN_2", "STFRBENMODVERS_2", "STFRBENIBAN_2"})
            EXPECT_TRUE(frame.cdsMain()->FieldByName(QString::fromLatin1(field))->IsNull()) << field;
        EXPECT_EQ(Value(frame, "STFRBENCOGNOME_1"), QStringLiteral("Bianchi"));
        // Neither filling nor emptying the beneficiary brings up a message for the operator.
        EXPECT_TRUE(port.Texts().isEmpty()) << port.Texts().join(u'|').toStdString();
        return 0;
    });
}

TEST_P(TfrDic, IbanSwitchesOnlyBetweenHomeTransferAndBank) {
    Declaration(5, 0, {});
    Open(5, [&](TfmVorTfrDic& dlg, TfrVorTfrDic& frame) {
        TfrVorDicBen& ben = *frame.frVorDicBen(1);
        Type(ben.deSTFRBENCOGNOME(), QStringLiteral("Verdi"));
        Type(ben.deSTFRBENNOME(), QStringLiteral("Carla"));
        // Home transfer: an IBAN turns it into a bank transfer, emptying it turns it back.
        ben.MethodButton(QStringLiteral("D"))->click();
        // The method follows the IBAN without a click on B: the record changes from D to B, and
        // the next line checks that the button has followed.
        Type(ben.deSTFRBENIBAN(), kIban);
        EXPECT_EQ(Value(frame, "STFRBENMODVERS_1"), QStringLiteral("B"));
        EXPECT_TRUE(ben.MethodButton(QStringLiteral("B"))->isChecked());
        Type(ben.deSTFRBENIBAN(), QString());
        EXPECT_EQ(Value(frame, "STFRBENMODVERS_1"), QStringLiteral("D"));
        // Choosing the home transfer empties an IBAN.
        ben.MethodButton(QStringLiteral("B"))->click();
        Type(ben.deSTFRBENIBAN(), kIban);
        ben.MethodButton(QStringLiteral("D"))->click();
        EXPECT_TRUE(Value(frame, "STFRBENIBAN_1").isEmpty());
        EXPECT_TRUE(ben.deSTFRBENIBAN()->text().isEmpty());
        // A card number stays a card number, also after being emptied and typed again.
        ben.MethodButton(QStringLiteral("C"))->click();
        Type(ben.deSTFRBENIBAN(), kCard);
        Type(ben.deSTFRBENIBAN(), QString());
        EXPECT_EQ(Value(frame, "STFRBENMODVERS_1"), QStringLiteral("C"));
        // Fifteen digits typed after the field was emptied. If C were treated like D, the first
        // digit would turn the payment into a bank transfer and the card check below would no
        // longer apply.
        Type(ben.deSTFRBENIBAN(), kCard.left(15));
        EXPECT_EQ(Value(frame, "STFRBENMODVERS_1"), QStringLiteral("C"));
        // ... so that the check still refuses a card number that is too short.
        EXPECT_EQ(PressOk(dlg), 0);
        EXPECT_EQ(port.Texts(),
                  QStringList{QStringLiteral("Beneficiario (1): Verdi Carla. IBAN o numero carta non corretto..")});
        port.Clear();
        Type(ben.deSTFRBENIBAN(), kCard);
        // The second OK in the same open dialog succeeds, so a refusal leaves nothing behind that
        // blocks a corrected record.
        EXPECT_EQ(PressOk(dlg), 1);
        return 1;
    });
    EXPECT_EQ(Stored(5, "STFRBENMODVERS_1"), QStringLiteral("C"));
    EXPECT_EQ(Stored(5, "STFRBENIBAN_1"), kCard);
}

TEST_P(TfrDic, MarksOfAGroupWorkLikeRadioButtons) {
    Declaration(5, 0, {});
    Open(5, [&](TfmVorTfrDic&, TfrVorTfrDic& frame) {
        auto* term = Control<QCheckBox>(frame, QStringLiteral("ckCess1"));
        auto* dimiss = Control<QCheckBox>(frame, QStringLiteral("ckCess2"));
        // Comes from the stored LTFRTERMCONTR = X, so the group starts with one mark set and the
        // next click has to move it.
        EXPECT_TRUE(term->isChecked());
        dimiss->click();
        EXPECT_EQ(Value(frame, "LTFRDIMISS"), QStringLiteral("X"));
        EXPECT_EQ(Value(frame, "LTFRTERMCONTR"), QStringLiteral("0"));
        EXPECT_FALSE(term->isChecked());
        dimiss->click();  // cannot be unchecked by clicking it again
        EXPECT_TRUE(dimiss->isChecked());
        // The record is checked as well as the box, because a box that merely looked checked could
        // still have written "0" to its field.
        EXPECT_EQ(Value(frame, "LTFRDIMISS"), QStringLiteral("X"));

        // Section H: joining the fund names it, then no fund clears name and dates.
        auto* noFund = Control<QCheckBox>(frame, QStringLiteral("ckLTFRNOFONDOPENS"));
        auto* fund = Control<QCheckBox>(frame, QStringLiteral("ckLTFRFONDOPENS"));
        EXPECT_FALSE(noFund->isEnabled()) << "the checked box of a pair is disabled";
        EXPECT_FALSE(Control<QWidget>(frame, QStringLiteral("deDTFRFONDO"))->isEnabled());
        // Unlike the pair's checked box, which is disabled, the other one can be clicked. The
        // click swaps the two marks, and with them which box is enabled.
        fund->click();
        EXPECT_EQ(Value(frame, "LTFRFONDOPENS"), QStringLiteral("X"));
        EXPECT_EQ(Value(frame, "LTFRNOFONDOPENS"), QStringLiteral("0"));
        EXPECT_EQ(Value(frame, "STFRNOMEFONDOPENS"), QStringLiteral("Fondo Scuola Espero"));
        EXPECT_FALSE(fund->isEnabled());
        EXPECT_TRUE(noFund->isEnabled());
        QDateEdit* from = Control<QDateEdit>(frame, QStringLiteral("deDTFRFONDO"));
        EXPECT_TRUE(Writable(from));
        // Set directly and not typed; the record follows the change of date by itself, as the next
        // line shows.
        from->setDate(QDate(2020, 1, 1));
        EXPECT_EQ(Value(frame, "DTFRFONDO"), QStringLiteral("01/01/2020"));
        noFund->click();
        EXPECT_EQ(Value(frame, "LTFRFONDOPENS"), QStringLiteral("0"));
        EXPECT_TRUE(frame.cdsMain()->FieldByName(QStringLiteral("STFRNOMEFONDOPENS"))->IsNull());
        EXPECT_TRUE(frame.cdsMain()->FieldByName(QStringLiteral("DTFRFONDO"))->IsNull());
        EXPECT_FALSE(from->isEnabled());
        return 0;
    });
}

TEST_P(TfrDic, CompletedSectionAAndPaymentAreStoredAndShownOnReopening) {
    Declaration(5, 0, {});
    const int result = Open(5, [&](TfmVorTfrDic& dlg, TfrVorTfrDic& frame) {
        Control<QCheckBox>(frame, QStringLiteral("ckCess2"))->click();
        Control<QDateEdit>(frame, QStringLiteral("deDTFRDTPROVVFINE"))->setDate(QDate(2025, 6, 15));
        Type(Control(frame, QStringLiteral("deSTFRNUMFINE")), QStringLiteral("77/2025"));
        // The method comes before the number, so that the card number is typed with C already
        // chosen in place of the stored B.
        frame.findChild<QRadioButton*>(QStringLiteral("rgSTFRMODVERS_C"))->click();
        Type(Control(frame, QStringLiteral("deSTFRIBAN")), kCard);
        Type(Control(frame, QStringLiteral("deITFRORE_9")), QStringLiteral("12"));
        // Hands the real outcome back to Open(): if a check refused the record, this would be 0
        // and the comparison after the call would fail.
        return PressOk(dlg);
    });
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(port.Texts().isEmpty()) << port.Texts().join(u'|').toStdString();
    EXPECT_EQ(Stored(5, "LTFRDIMISS"), QStringLiteral("X"));
    EXPECT_EQ(Stored(5, "LTFRTERMCONTR"), QStringLiteral("0"));
    EXPECT_EQ(Stored(5, "DTFRDTPROVVFINE"), QStringLiteral("15/06/2025"));
    EXPECT_EQ(Stored(5, "STFRNUMFINE"), QStringLiteral("77/2025"));
    EXPECT_EQ(Stored(5, "STFRMODVERS"), QStringLiteral("C"));
    EXPECT_EQ(Stored(5, "STFRIBAN"), kCard);
    EXPECT_EQ(Stored(5, "ITFRORE_9"), QStringLiteral("12"));
    EXPECT_EQ(Stored(5, "FTFRSTIPENDIO_9"), QStringLiteral("1234,56")) << "what was not touched stays";
    // Opens the declaration again to see that the controls are filled from the stored record,
    // including the radio button, which has to be worked out from the letter C.
    Open(5, [&](TfmVorTfrDic&, TfrVorTfrDic& frame) {
        EXPECT_TRUE(Control<QCheckBox>(frame, QStringLiteral("ckCess2"))->isChecked());
        EXPECT_EQ(Control(frame, QStringLiteral("deSTFRNUMFINE"))->text(), QStringLiteral("77/2025"));
        EXPECT_EQ(Control(frame, QStringLiteral("deSTFRIBAN"))->text(), kCard);
        EXPECT_TRUE(frame.findChild<QRadioButton*>(QStringLiteral("rgSTFRMODVERS_C"))->isChecked());
        return 0;
    });

    // Annulla drops what was typed.
    Open(5, [&](TfmVorTfrDic&, TfrVorTfrDic& frame) {
        Type(Control(frame, QStringLiteral("deSTFRNUMFINE")), QStringLiteral("88/2025"));
        return 0;
    });
    // Still the number stored by the first OK, not the 88/2025 typed before Annulla.
    EXPECT_EQ(Stored(5, "STFRNUMFINE"), QStringLiteral("77/2025"));
}

TEST_P(TfrDic, EmptyEmployeeMethodIsStoredAsCashierCheckWithoutAccount) {
    Declaration(5, 0, {});
    Open(5, [&](TfmVorTfrDic& dlg, TfrVorTfrDic& frame) {
        // The fields are changed directly below, without a key press to start the edit, so the
        // record has to be put in edit first.
        frame.acEdit->trigger();
        frame.cdsMain()->FieldByName(QStringLiteral("STFRMODVERS"))->Clear();
        // Filled on purpose, together with the IBAN already in the record, so that the checks
        // after OK show both being removed when the method becomes A.
        frame.cdsMain()->FieldByName(QStringLiteral("STFRNBANCA"))->SetAsString(QStringLiteral("000123"));
        return PressOk(dlg);
    });
    EXPECT_EQ(Stored(5, "STFRMODVERS"), QStringLiteral("A"));
    EXPECT_TRUE(Stored(5, "STFRIBAN").isEmpty());
    EXPECT_TRUE(Stored(5, "STFRNBANCA").isEmpty());
}

// Runs each TEST_P above once for each database engine in the list; without it the tests would
// have no parameter to run with.
INSTANTIATE_TEST_SUITE_P(Engines, TfrDic, VELMORA_BACKENDS);

}  // namespace
