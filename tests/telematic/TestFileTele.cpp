// The window "Gestione file" offscreen on a real database, with files registered by the computation
// module: the register and the declarations of its current file, deleting a file (which frees its
// declarations), the sending data dialog, and the copy saved from the stored content.
#include "CalcFixture.h"
#include "EmScriptedUserPort.h"
#include "VorFFileTele.h"
#include "VorRFileTele.h"
#include "VorRTfrGrid.h"
#include "vorFDataInvio.h"

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace VelmoraTest;

namespace {

// The tests register files through MakeFile, open the window on them and compare the frames with
// the rows in the database; dialogs and questions are answered by the scripted port. The three
// declarations carry no detail record and no periods, because MakeFile hands over finished lines.
class FileTele : public CalcTest {
protected:
    void SetUp() override {
        CalcTest::SetUp();
        if (IsSkipped())
            return;
        // The ids give separate years: 1 runs from 1/9/2024 to 30/6/2025, 3 from 1/9/2026 to
        // 30/6/2027.
        for (int id = 1; id <= 3; ++id)
            Db().Insert("TTFR_DIC", {{"ITFRID", id},
                                     {"IANAID", 1},
                                     {"ITFR1_2", 1},
                                     {"DTFRDAL", D(1, 9, 2023 + id)},
                                     {"DTFRAL", D(30, 6, 2024 + id)},
                                     {"LTFRCARTACEO", 0}});
        scope = std::make_unique<TEmUserPortScope>(port);
    }
    void TearDown() override {
        scope.reset();
        CalcTest::TearDown();
    }

    // Registers a file of the declarations as the file creation does; its key.
    qint64 MakeFile(const QList<qint64>& declarations, const QStringList& lines, const QDate& day = D(5, 5, 2016)) {
        QString path;
        // The day decides the name: 5/5/2016 gives IS605, the first file IS605001 and the second
        // IS605002, which the tests expect literally.
        module->RegisterTelematicFile(lines, declarations, path, QStringLiteral("20080601"), day);
        // The new row's key is read back as the highest one, which holds as long as keys grow and
        // no one else registers files.
        return Db().Scalar(QStringLiteral("SELECT MAX(ITFRTID) FROM TTFRT_TELEMATICO")).toLongLong();
    }
    // Returned as a QVariant so that a test can tell a declaration without a file, which is null,
    // from one that has a key.
    QVariant FileOf(int declaration) {
        return Db().Scalar(QStringLiteral("SELECT ITFRTID FROM TTFR_DIC WHERE ITFRID = :ID"), {{"ID", declaration}});
    }
    int Files() { return Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM TTFRT_TELEMATICO")).toInt(); }
    QVariant Column(const char* column, qint64 file) {
        return Db().Scalar(QStringLiteral("SELECT %1 FROM TTFRT_TELEMATICO WHERE ITFRTID = :ID").arg(QLatin1String(column)),
                           {{"ID", file}});
    }
    // Walks the grid's data set and leaves it at its end. The keys are sorted, so the comparisons
    // do not depend on the order of the grid, and a closed data set counts as empty.
    static QList<qint64> Declarations(TfrVorTfrGrid& grid) {
        QList<qint64> ids;
        TEmQueryCollection& ds = *grid.xqcMain();
        if (!ds.Active())
            return ids;
        for (ds.First(); !ds.Eof(); ds.Next())
            ids << ds.FieldByName(QStringLiteral("ITFRID"))->AsInteger();
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    // The sending dialog filled with the values and confirmed, for one show.
    void AnswerSending(const QDate& date, const QString& protocol) {
        // The handler runs after this method has returned, so date and protocol are captured by
        // value; references to the parameters could be dead by then. Returning 1 confirms the
        // dialog.
        port.AcceptDialog(
            QStringLiteral("TfmVorDataInvio"),
            [date, protocol](QDialog& d) {
                auto& dialog = static_cast<TfmVorDataInvio&>(d);
                dialog.deInvio()->setDate(date);
                dialog.edProto()->setText(protocol);
                return 1;
            },
            1);
    }

    // The trailing blanks and the accented letters would show up a copy that trims lines or writes
    // UTF-8: à is the single byte E0 in Latin-1.
    const QStringList lines1 = {QStringLiteral("1TESTATA  "), QStringLiteral("2DICHIARAZIONE àè"),
                                QStringLiteral("9CODA")};
    // lines1 as the file holds them: Latin-1, each record ended by CR LF.
    const QByteArray kBytes1 = QByteArray("1TESTATA  \r\n2DICHIARAZIONE \xe0\xe8\r\n9CODA\r\n");
    const QStringList lines2 = {QStringLiteral("1ALTRA"), QStringLiteral("9CODA")};
    TEmScriptedUserPort port;
    std::unique_ptr<TEmUserPortScope> scope;
};

TEST_P(FileTele, TheRegisterListsTheFilesAndTheLowerGridTheCurrentFilesDeclarations) {
    const qint64 first = MakeFile({1, 2}, lines1);
    const qint64 second = MakeFile({3}, lines2);
    TfmVorFileTele window;
    window.show();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Gestione file"));
    TfrVorFileTele& files = *window.frVorFileTele();
    TfrVorTfrGrid& grid = *window.frVorTfrGrid();
    EXPECT_EQ(grid.FrameCaption(), QStringLiteral("Modelli contenuti nel file"));
    // isVisible is true only for widgets of a shown window. Without the show() above, these two
    // checks would pass even if the year filter had not been hidden.
    EXPECT_FALSE(grid.cbAnniSelect()->isVisible());
    EXPECT_FALSE(grid.laFiltra()->isVisible());

    const TEmDataSetModel& model = *files.Model();
    ASSERT_EQ(model.columnCount(), 5);
    const QStringList titles = {QStringLiteral("Data creazione"), QStringLiteral("Nome file"),
                                QStringLiteral("Data invio"), QStringLiteral("Protocollo"), QStringLiteral("Versione")};
    for (int c = 0; c < titles.size(); ++c)
        EXPECT_EQ(model.headerData(c, Qt::Horizontal).toString(), titles[c]);
    // The latest file first, and current.
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), QStringLiteral("IS605002"));
    EXPECT_EQ(model.data(model.index(1, 1)).toString(), QStringLiteral("IS605001"));
    EXPECT_EQ(model.data(model.index(0, 4)).toString(), QStringLiteral("20080601"));
    // The creation date is the system date, although the name comes from the day passed to
    // MakeFile, here 5/5/2016.
    EXPECT_EQ(model.data(model.index(0, 0)).toString(), QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")));
    EXPECT_EQ(files.CurrentFileId(), second);
    EXPECT_EQ(Declarations(grid), QList<qint64>({3}));

    // Another row shows its own declarations.
    ASSERT_TRUE(files.LocateFile(first));
    EXPECT_EQ(Declarations(grid), QList<qint64>({1, 2}));
    ASSERT_TRUE(files.LocateFile(second));
    EXPECT_EQ(Declarations(grid), QList<qint64>({3}));

    // Read-only: no insert, edit, post or cancel; an insert is refused without a word.
    for (QAction* action : {files.acInsert, files.acEdit, files.acPost, files.acCancel}) {
        EXPECT_FALSE(action->isVisible()) << action->objectName().toStdString();
        EXPECT_FALSE(action->isEnabled()) << action->objectName().toStdString();
    }
    EXPECT_TRUE(files.acDelete->isEnabled());
    EXPECT_TRUE(files.acDataInvio->isEnabled());
    EXPECT_TRUE(files.btnDataInvio()->isVisible());
    // The insert goes straight to the data set, past the disabled action. The state stays Browse,
    // no row is added, and RunGuarded shows no message for the refusal.
    TfrEmBase::RunGuarded([&] { files.xqcMain()->Insert(); });
    EXPECT_EQ(files.xqcMain()->State(), TEmDataSetState::Browse);
    EXPECT_EQ(files.xqcMain()->RecordCount(), 2);
    EXPECT_TRUE(port.Messages().isEmpty());
}

TEST_P(FileTele, AnEmptyRegisterShowsNoDeclarationsAndOffersNoAction) {
    TfmVorFileTele window;
    window.show();
    TfrVorFileTele& files = *window.frVorFileTele();
    // The data set is open with no rows, which is not the same as closed; with no current file the
    // actions have nothing to work on.
    EXPECT_TRUE(files.xqcMain()->Active());
    EXPECT_EQ(files.xqcMain()->RecordCount(), 0);
    EXPECT_TRUE(Declarations(*window.frVorTfrGrid()).isEmpty());
    EXPECT_FALSE(files.acDelete->isEnabled());
    EXPECT_FALSE(files.acDataInvio->isEnabled());
    EXPECT_FALSE(files.acSalvaCopia->isEnabled());
    EXPECT_FALSE(files.btnDataInvio()->isEnabled());
}

// The delete statement frees the declarations itself: also where the database's own rule would not
// (a stored database whose link has no ON DELETE action, or SQLite without foreign keys).
TEST_P(FileTele, DeletingAFileAfterConfirmingFreesItsDeclarationsWhateverTheSchema) {
    struct Case {
        const char* name;
        bool plainLink;
    };
    // The unchanged schema has to come first, since nothing in the loop puts the link back once
    // the second case has altered it.
    for (const Case& c : {Case{"schema", false}, Case{"plain link", true}}) {
        SCOPED_TRACE(c.name);
        // The case before leaves a file and a linked declaration. Clearing both brings the
        // numbering and the declarations back to the start, and doing the links first makes the
        // delete independent of the link's own rule.
        Db().Exec(QStringLiteral("UPDATE TTFR_DIC SET ITFRTID = NULL"));
        Db().Exec(QStringLiteral("DELETE FROM TTFRT_TELEMATICO"));
        if (c.plainLink) {
            if (GetParam() == Backend::SQLite) {
                // With foreign keys off SQLite neither refuses the delete nor clears the links, so
                // dangling keys would remain if the statement did not free the declarations. The
                // setting belongs to the connection and is turned on again at the end.
                Db().Exec(QStringLiteral("PRAGMA foreign_keys=OFF"));
            } else {
                // The link is replaced by one without ON DELETE. PostgreSQL then refuses to delete
                // a file that declarations still point to, so the delete passes only if they are
                // freed first.
                Db().Exec(QStringLiteral("ALTER TABLE TTFR_DIC DROP CONSTRAINT ttfr_dic_itfrtid_fkey"));
                Db().Exec(QStringLiteral("ALTER TABLE TTFR_DIC ADD CONSTRAINT ttfr_dic_itfrtid_fkey FOREIGN KEY "
                                         "(ITFRTID) REFERENCES TTFRT_TELEMATICO (ITFRTID)"));
            }
        }
        // The file to keep is registered first, so that the one to delete is the latest and
        // therefore current when the window opens.
        const qint64 kept = MakeFile({3}, lines2);
        const qint64 doomed = MakeFile({1, 2}, lines1);
        TfmVorFileTele window;
        window.show();
        TfrVorFileTele& files = *window.frVorFileTele();
        ASSERT_EQ(files.CurrentFileId(), doomed);
        port.Clear();

        port.QueueAnswer(mrNo);
        files.acDelete->trigger();
        ASSERT_EQ(port.Messages().size(), 1);
        EXPECT_EQ(port.Messages().at(0).text, TfrVorFileTele::DeleteQuestion());
        EXPECT_EQ(port.Messages().at(0).type, TEmMsgDlgType::mtWarning);
        EXPECT_EQ(port.Messages().at(0).buttons, TEmMsgDlgButtons(mbYes | mbNo));
        EXPECT_EQ(Files(), 2);
        EXPECT_EQ(files.xqcMain()->RecordCount(), 2);

        port.QueueAnswer(mrYes);
        files.acDelete->trigger();
        // Two messages are the two questions, one answered No and one Yes; a third would be an
        // error.
        EXPECT_EQ(port.Messages().size(), 2) << port.Texts().join(u'\n').toStdString();
        EXPECT_EQ(Files(), 1);
        EXPECT_TRUE(FileOf(1).isNull());
        EXPECT_TRUE(FileOf(2).isNull());
        EXPECT_EQ(FileOf(3).toLongLong(), kept);
        // The remaining file is current and shows its declaration.
        EXPECT_EQ(files.CurrentFileId(), kept);
        EXPECT_EQ(Declarations(*window.frVorTfrGrid()), QList<qint64>({3}));
    }
    if (GetParam() == Backend::SQLite)
        Db().Exec(QStringLiteral("PRAGMA foreign_keys=ON"));
}

TEST_P(FileTele, OnceSentAFileCanNoLongerBeDeleted) {
    const qint64 file = MakeFile({1, 2}, lines1);
    TfmVorFileTele window;
    window.show();
    TfrVorFileTele& files = *window.frVorFileTele();
    AnswerSending(D(20, 5, 2016), QStringLiteral("PROT-1"));
    files.acDataInvio->trigger();
    EXPECT_FALSE(files.acDelete->isEnabled());
    EXPECT_TRUE(files.acDataInvio->isEnabled());  // the data can still be corrected

    // A delete that reaches the data set anyway is refused before any question.
    port.Clear();
    // Delete is called on the data set, past the disabled action, so the rule does not rest on the
    // button alone.
    EXPECT_EQ(ErrorOf([&] { files.xqcMain()->Delete(); }),
              QStringLiteral("Il file IS605001 è stato inviato il 20/05/2016 e non può essere eliminato"));
    EXPECT_TRUE(port.Messages().isEmpty());
    EXPECT_EQ(Files(), 1);
    EXPECT_EQ(FileOf(1).toLongLong(), file);
}

// Sent by another user after the register was read: the delete statement finds no unsent file, and
// nothing is deleted or freed.
TEST_P(FileTele, AFileSentMeanwhileIsNotDeleted) {
    const qint64 file = MakeFile({1, 2}, lines1);
    TfmVorFileTele window;
    window.show();
    TfrVorFileTele& files = *window.frVorFileTele();
    // Only the database changes; the window still holds the row as unsent, so the action stays
    // enabled and the question is asked. The second message is then the refusal.
    Db().Exec(QStringLiteral("UPDATE TTFRT_TELEMATICO SET DTFRTINVIO = :D, STFRTPROTOCOLLO = 'ALTRO'"),
              {{"D", D(1, 6, 2016)}});
    ASSERT_TRUE(files.acDelete->isEnabled());
    port.QueueAnswer(mrYes);
    files.acDelete->trigger();
    ASSERT_EQ(port.Messages().size(), 2);
    EXPECT_EQ(port.Messages().at(1).text,
              QStringLiteral("Impossibile eseguire la cancellazione in quanto esistono dati correlati:\r\n\r\n"
                             "Record modificato o eliminato da un altro utente"));
    EXPECT_EQ(files.xqcMain()->RecordCount(), 1);  // the row is back
    EXPECT_EQ(Files(), 1);
    EXPECT_EQ(FileOf(1).toLongLong(), file);
    EXPECT_EQ(FileOf(2).toLongLong(), file);
}

TEST_P(FileTele, TheSendingDialogProposesTodayAndConfirmsOnlyWithADateAndAProtocol) {
    const qint64 file = MakeFile({1}, lines1);
    TfmVorFileTele window;
    window.show();
    TfrVorFileTele& files = *window.frVorFileTele();

    // Set by the handler as its last step, so that the checks inside it cannot be skipped
    // unnoticed if the dialog does not open.
    bool checked = false;
    port.AcceptDialog(
        QStringLiteral("TfmVorDataInvio"),
        [&checked](QDialog& d) {
            auto& dialog = static_cast<TfmVorDataInvio&>(d);
            EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Imposta data invio"));
            // The label holds plain line feeds where WarningText has CR LF.
            EXPECT_EQ(dialog.laAvviso()->text(), TfmVorDataInvio::WarningText().replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
            EXPECT_EQ(dialog.deInvio()->date(), QDate::currentDate());
            EXPECT_TRUE(dialog.edProto()->text().isEmpty());
            EXPECT_FALSE(dialog.OkButton()->isEnabled());
            dialog.edProto()->setText(QStringLiteral("2016/123"));
            EXPECT_TRUE(dialog.OkButton()->isEnabled());
            dialog.edProto()->setText(QString());
            EXPECT_FALSE(dialog.OkButton()->isEnabled());
            // Blanks alone do not count as a protocol, while blanks around one are accepted and
            // cut off by the time it is stored: " 2016/123 " becomes "2016/123".
            dialog.edProto()->setText(QStringLiteral("   "));
            EXPECT_FALSE(dialog.OkButton()->isEnabled());
            dialog.edProto()->setText(QStringLiteral(" 2016/123 "));
            dialog.deInvio()->setDate(dialog.deInvio()->minimumDate());  // no date
            EXPECT_FALSE(dialog.OkButton()->isEnabled());
            dialog.deInvio()->setDate(QDate(2016, 5, 20));
            EXPECT_TRUE(dialog.OkButton()->isEnabled());
            checked = true;
            return 1;
        },
        1);
    ASSERT_TRUE(files.SetSendingData());
    EXPECT_TRUE(checked);
    EXPECT_EQ(Column("DTFRTINVIO", file).toDate(), D(20, 5, 2016));
    EXPECT_EQ(Column("STFRTPROTOCOLLO", file).toString(), QStringLiteral("2016/123"));
    // Only the two columns changed; the lower grid was read again and shows the file as sent.
    EXPECT_EQ(Column("STFRTNOMEFILEEXP", file).toString(), QStringLiteral("IS605001"));
    EXPECT_EQ(Column("BTFRTFILEEXP", file).toByteArray(), kBytes1);
    EXPECT_EQ(Column("STFRVERSIONE", file).toString(), QStringLiteral("20080601"));
    EXPECT_EQ(window.frVorTfrGrid()->xqcMain()->FieldByName(QStringLiteral("DTFRTINVIO"))->AsDate(), D(20, 5, 2016));

    // A correction starts from the stored values; cancelling changes nothing.
    QDate proposed;
    QString proposedProtocol;
    // The handler returns 0, so the ALTRO typed into the dialog must not reach the row; the values
    // seen on opening are taken out and compared after the call.
    port.AcceptDialog(
        QStringLiteral("TfmVorDataInvio"),
        [&](QDialog& d) {
            auto& dialog = static_cast<TfmVorDataInvio&>(d);
            proposed = dialog.deInvio()->date();
            proposedProtocol = dialog.edProto()->text();
            dialog.edProto()->setText(QStringLiteral("ALTRO"));
            return 0;
        },
        1);
    EXPECT_FALSE(files.SetSendingData());
    EXPECT_EQ(proposed, D(20, 5, 2016));
    EXPECT_EQ(proposedProtocol, QStringLiteral("2016/123"));
    EXPECT_EQ(Column("STFRTPROTOCOLLO", file).toString(), QStringLiteral("2016/123"));
    EXPECT_EQ(files.xqcMain()->State(), TEmDataSetState::Browse);

    // A confirmation that bypasses the disabled button is refused by the dialog itself.
    port.Clear();
    // The handler confirms with an empty protocol whatever the button's state. SetSendingData
    // returns false and the stored date stays 20/5/2016, not 21/5.
    AnswerSending(D(21, 5, 2016), QString());
    EXPECT_FALSE(files.SetSendingData());
    EXPECT_TRUE(port.Texts().contains(QStringLiteral("Indicare il protocollo di invio")));
    EXPECT_EQ(Column("DTFRTINVIO", file).toDate(), D(20, 5, 2016));
}

TEST_P(FileTele, ACopyIsTheStoredFileByteForByteAndReplacesAFileOnlyWhenAllowed) {
    const qint64 file = MakeFile({1}, lines1);
    // Registering the file also wrote it to this folder, so the copy can be compared with both the
    // file on disk and the stored column.
    const QString original = TdmVorCalcolaTfr::TelematicFolder() + QStringLiteral("IS605001.TXT");
    TfmVorFileTele window;
    window.show();
    TfrVorFileTele& files = *window.frVorFileTele();
    QTemporaryDir target;
    ASSERT_TRUE(target.isValid());
    // Each SaveCopy opens the folder dialog once, so `times` has to match the calls that follow.
    const auto pick = [this, &target](int times) {
        port.AcceptDialog(
            QStringLiteral("dlgSalvaCopia"),
            [&target](QDialog& d) {
                static_cast<QFileDialog&>(d).setDirectory(target.path());
                return 1;
            },
            times);
    };
    const auto read = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QString copy = target.filePath(QStringLiteral("IS605001.TXT"));

    // No folder chosen: nothing written.
    port.CancelDialog(QStringLiteral("dlgSalvaCopia"), 1);
    EXPECT_TRUE(files.SaveCopy().isEmpty());
    EXPECT_FALSE(QFile::exists(copy));

    pick(1);
    EXPECT_EQ(files.SaveCopy(), copy);
    EXPECT_EQ(read(copy), read(original));
    EXPECT_EQ(read(copy), Column("BTFRTFILEEXP", file).toByteArray());

    // An existing file: kept on No, replaced on Yes.
    {
        // The block closes the file at its end, so the five bytes are on disk before SaveCopy
        // looks at it.
        QFile f(copy);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("altro");
    }
    port.Clear();
    pick(2);
    port.QueueAnswer(mrNo);
    EXPECT_TRUE(files.SaveCopy().isEmpty());
    ASSERT_EQ(port.Messages().size(), 2);
    EXPECT_EQ(port.Messages().at(1).text,
              QStringLiteral("Il file %1 esiste già. Sostituirlo ?").arg(QDir::toNativeSeparators(copy)));
    EXPECT_EQ(read(copy), QByteArray("altro"));
    port.QueueAnswer(mrYes);
    EXPECT_EQ(files.SaveCopy(), copy);
    EXPECT_EQ(read(copy), kBytes1);

    // Asked to write without replacing, the operation refuses.
    EXPECT_EQ(ErrorOf([&] { TfrVorFileTele::WriteCopy(file, target.path(), false); }),
              QStringLiteral("Il file %1 esiste già e non viene sostituito").arg(QDir::toNativeSeparators(copy)));
    // A register row without content has nothing to copy.
    Db().Exec(QStringLiteral("UPDATE TTFRT_TELEMATICO SET BTFRTFILEEXP = NULL"));
    // Replacing is allowed here, so the existing copy cannot be the cause: the error comes from
    // the empty column.
    EXPECT_EQ(ErrorOf([&] { TfrVorFileTele::WriteCopy(file, target.path(), true); }),
              QStringLiteral("Il file IS605001 non ha una copia memorizzata"));
}

// A refused write leaves the register browsing what the database holds, not stuck in an edit that
// the frame offers no way to cancel.
TEST_P(FileTele, SendingDataForAFileRemovedMeanwhileAreRefusedAndTheRegisterIsReadAgain) {
    MakeFile({3}, lines2);
    const qint64 removed = MakeFile({1, 2}, lines1);
    TfmVorFileTele window;
    window.show();
    TfrVorFileTele& files = *window.frVorFileTele();
    ASSERT_EQ(files.CurrentFileId(), removed);
    // The link is cleared before the row is deleted, so the delete passes whatever rule the link
    // has. The window does not learn of it and still has the removed file as current.
    Db().Exec(QStringLiteral("UPDATE TTFR_DIC SET ITFRTID = NULL WHERE ITFRTID = :F"), {{"F", removed}});
    Db().Exec(QStringLiteral("DELETE FROM TTFRT_TELEMATICO WHERE ITFRTID = :F"), {{"F", removed}});
    AnswerSending(D(20, 5, 2016), QStringLiteral("P"));
    // The update finds no row with this key. The register is read again, so one file is left, it
    // is current and the lower grid shows declaration 3.
    EXPECT_EQ(ErrorOf([&] { files.SetSendingData(); }), QStringLiteral("Record modificato o eliminato da un altro utente"));
    EXPECT_EQ(files.xqcMain()->State(), TEmDataSetState::Browse);
    EXPECT_EQ(files.xqcMain()->RecordCount(), 1);
    EXPECT_TRUE(files.PendingErrorText().isEmpty());
    EXPECT_TRUE(files.acDataInvio->isEnabled());
    EXPECT_EQ(Declarations(*window.frVorTfrGrid()), QList<qint64>({3}));
}

// Every test runs once for each entry of VELMORA_BACKENDS; the branches on GetParam above cover
// the SQL that differs between them.
INSTANTIATE_TEST_SUITE_P(Engines, FileTele, VELMORA_BACKENDS);

}  // namespace
