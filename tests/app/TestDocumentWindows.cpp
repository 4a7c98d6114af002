// The document window base on a real database from the real schema, offscreen with the scripted
// user port: the data sources found on a window and inside its frames, the three questions about
// unsaved data, and what closing a document, the main window or the modal tag window does with a
// row still being edited.
#include "CoreFixture.h"
#include "DazRDBES.h"
#include "EmFChildDBDA.h"
#include "EmFieldBindings.h"
#include "EmFrames.h"
#include "EmQueryCollection.h"
#include "EmScriptedUserPort.h"
#include "PesRTag.h"
#include "VorFTag.h"

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

using namespace VelmoraTest;

namespace {

// The quoted name is the window title that the DocumentWindow constructor sets, so the two texts
// have to change together.
const QString kQuestion = QStringLiteral("Salvare le modifiche apportate a \"Prova\"?");

// A window with a data source of every kind: a framework frame over a collection that writes at
// every post, the tag grid frame two frames down, a memo bound to a plain data set, and a dialog of
// its own with a bound edit.
class DocumentWindow : public TfmEmChildDBDA {
public:
    // The queries are opened right here, so the database and the query source must already be
    // loaded. The sources are expected in this order: the names frame, the tag grid, the notes.
    DocumentWindow() {
        setWindowTitle(QStringLiteral("Prova"));
        auto* layout = new QVBoxLayout(this);

        frNomi = new TfrEmDBRWGrid(this);
        xqcNomi = new TEmQueryCollection(EmMainConnection(), this);
        xqcNomi->SetCommandText(QStringLiteral("SELECT ITAGID, STAGCOD, STAGDESC FROM TTAG_TAGASSENZE ORDER BY ITAGID"));
        // The statement writes STAGDESC alone. A test that changes another column through this
        // collection would never see it in the table.
        xqcNomi->SetUpdateSQL({QStringLiteral("UPDATE TTAG_TAGASSENZE SET STAGDESC = :STAGDESC WHERE ITAGID = :OLD_ITAGID")});
        xqcNomi->Open();
        frNomi->SetDataSet(xqcNomi);
        frNomi->SetAutoApply(true);
        layout->addWidget(frNomi);

        // This frame gets no data set of its own. It only puts the tag grid one level deeper, so a
        // search that looks at the window's direct children alone would miss it.
        auto* outer = new TfrEmBase(this);
        frTag = new TfrDazDBRWGridES(outer);
        outer->ClientLayout()->addWidget(frTag);
        layout->addWidget(outer);
        TEmQueryCollection& tags = *frTag->xqcMain();
        QueryStore().LoadCollection(QStringLiteral("QRY_TTFR_TAG"), tags);
        tags.Open();
        // The order matters: every flag is cleared first and then ITATFID alone is marked for
        // update. The other way round the clearing would take the mark away again, and the
        // assigned type would not be written.
        TfrDazDBES::SetUpdateFlags(tags, pfNone);
        tags.FieldByName(QStringLiteral("ITATFID"))->SetProviderFlags(pfInUpdate);

        // No frame holds this data set. The window can reach it only through the binding of the
        // edit, which is why its entry in the list has a null frame.
        cdsNote = NewNotes(this);
        edNota = new QLineEdit(this);
        new TEmLineEditBinding(edNota, cdsNote, QStringLiteral("NOTA"));
        layout->addWidget(edNota);

        // The dialog is a child of the window in the Qt object tree, yet its data counts as its
        // own: an edit in cdsAltro must not make the window modified.
        dlgAltro = new QDialog(this);
        cdsAltro = NewNotes(dlgAltro);
        new TEmLineEditBinding(new QLineEdit(dlgAltro), cdsAltro, QStringLiteral("NOTA"));
    }

    // Gives back a data set at rest on one posted row, "prima". The window therefore starts
    // unmodified, Edit has a row to work on, and a cancelled Insert must lead back to a count of
    // 1.
    static TEmClientDataSet* NewNotes(QObject* owner) {
        auto* ds = new TEmClientDataSet(owner);
        ds->AddFieldDef(QStringLiteral("NOTA"), TEmFieldType::String, 40);
        ds->CreateDataSet();
        ds->Append();
        ds->FieldByName(QStringLiteral("NOTA"))->SetAsString(QStringLiteral("prima"));
        ds->Post();
        return ds;
    }
    TEmQueryCollection& Tags() const { return *frTag->xqcMain(); }
    // The operator assigns a type to the tag "MAL" and has not left the row yet.
    void AssignType(qint64 type) {
        // A failed ASSERT leaves only this helper, not the test that called it, so the test runs
        // on and reports further failures.
        ASSERT_TRUE(Tags().Locate(QStringLiteral("STAGCOD"), QStringLiteral("MAL")));
        Tags().Edit();
        Tags().FieldByName(QStringLiteral("ITATFID"))->SetAsInteger(type);
    }

    // These are plain pointers without a delete: each object has a Qt parent or owner, directly
    // the window or something inside it, and goes away with it.
    TfrEmDBRWGrid* frNomi;
    TEmQueryCollection* xqcNomi;
    TfrDazDBRWGridES* frTag;
    TEmClientDataSet* cdsNote;
    QLineEdit* edNota;
    QDialog* dlgAltro;
    TEmClientDataSet* cdsAltro;
};

}  // namespace

// Absence type 20 "A1"; tags 1 "MAL" (no type) and 2 "FER" (type 13).
class DocumentWindows : public ::testing::Test {
protected:
    void SetUp() override {
        LoadQuerySource();
        m_db = std::make_unique<SchemaDatabase>();
        Db().Insert("TTATF_TIPIASSENZA", {{"ITATFID", 20}, {"STATFCOD", QStringLiteral("A1")},
                                          {"STATFDESC", QStringLiteral("Malattia")}});
        AddAbsenceTags(Db());
    }
    SchemaDatabase& Db() { return *m_db; }
    // Reads the table and not a data set, so an edit that is still pending does not show here. A
    // tag without a type gives a null value.
    QVariant StoredType() { return Db().Scalar(QStringLiteral("SELECT ITATFID FROM TTAG_TAGASSENZE WHERE ITAGID = 1")); }
    QString StoredDescription() {
        return Db().Scalar(QStringLiteral("SELECT STAGDESC FROM TTAG_TAGASSENZE WHERE ITAGID = 1")).toString();
    }
    int Questions() const {
        int n = 0;
        // Adds 1 for each message of kind Dialog. An error box has kind Box and is left out: a
        // refused write records two messages but only one question.
        for (const TEmUserMessage& m : m_port.Messages())
            n += m.kind == TEmUserMessage::Dialog;
        return n;
    }
    std::string Record() const { return m_port.Texts().join(QStringLiteral(" | ")).toStdString(); }

    // The order of these members counts. The scope is built from the port, so it must come after
    // it, and being destroyed in reverse order it is gone before the port is.
    std::unique_ptr<SchemaDatabase> m_db;
    TEmScriptedUserPort m_port;
    TEmUserPortScope m_scope{m_port};
};

TEST_F(DocumentWindows, EveryDataSourceOfTheWindowAndItsFramesIsListedOnceAndAnyEditingOneModifiesIt) {
    DocumentWindow w;
    w.RefreshDataSources();
    const QList<TEmWindowDataSource>& sources = w.DataSources();
    // An ASSERT, because the lines below index the list up to 2.
    ASSERT_EQ(sources.size(), 3);
    EXPECT_EQ(sources[0].dataSet, w.xqcNomi);  // the frame's, not its grid's
    EXPECT_EQ(sources[0].frame, w.frNomi);
    EXPECT_EQ(sources[1].dataSet, &w.Tags());
    EXPECT_EQ(sources[2].dataSet, w.cdsNote);
    EXPECT_EQ(sources[2].frame, nullptr);
    EXPECT_FALSE(w.IsModified());

    struct Case {
        const char* name;
        TEmClientDataSet* dataSet;
        bool insert;
        bool modified;
    };
    // Insert has a case of its own because it is a different state from Edit and must count as
    // unsaved data too. The last row is the counter-example: an edit that leaves the window
    // unmodified.
    const Case cases[] = {
        {"framework frame, edit", w.xqcNomi, false, true},
        {"grid frame two frames down, edit", &w.Tags(), false, true},
        {"bound control, edit", w.cdsNote, false, true},
        {"bound control, insert", w.cdsNote, true, true},
        {"a dialog of the window", w.cdsAltro, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.insert)
            c.dataSet->Insert();
        else
            c.dataSet->Edit();
        EXPECT_EQ(w.IsModified(), c.modified);
        // Puts the data set back at rest. An edit left open would keep the window modified in the
        // next case, whatever that case does.
        c.dataSet->Cancel();
        EXPECT_FALSE(w.IsModified());
    }
    // No data set is being edited at this point, so only the mark itself can give the true result.
    w.SetModified(true);  // marked by hand
    EXPECT_TRUE(w.IsModified());
}

TEST_F(DocumentWindows, SaveChangesPostsEveryEditingSourceAndTheFramesWriteTheirRows) {
    DocumentWindow w;
    ASSERT_TRUE(w.xqcNomi->Locate(QStringLiteral("ITAGID"), 1));
    w.xqcNomi->Edit();
    w.xqcNomi->FieldByName(QStringLiteral("STAGDESC"))->SetAsString(QStringLiteral("Malattia lunga"));
    // This edits the same table row as xqcNomi, through a second collection. Each one writes only
    // its own column, STAGDESC or ITATFID, so both changes must be in the table afterwards.
    w.AssignType(20);
    w.cdsNote->Edit();
    w.cdsNote->FieldByName(QStringLiteral("NOTA"))->SetAsString(QStringLiteral("dopo"));

    w.SaveChanges();
    EXPECT_FALSE(w.IsModified());
    // Saving is silent. The question belongs to closing a window, not to SaveChanges.
    EXPECT_TRUE(m_port.Messages().isEmpty()) << Record();
    // The framework frame writes through its own post: a bare post would leave the change pending.
    EXPECT_EQ(w.xqcNomi->ChangeCount(), 0);
    EXPECT_EQ(StoredDescription(), QStringLiteral("Malattia lunga"));
    EXPECT_EQ(StoredType().toInt(), 20);
    EXPECT_EQ(w.cdsNote->FieldByName(QStringLiteral("NOTA"))->AsString(), QStringLiteral("dopo"));
}

TEST_F(DocumentWindows, CancelChangesDropsEveryEdit) {
    DocumentWindow w;
    ASSERT_TRUE(w.xqcNomi->Locate(QStringLiteral("ITAGID"), 1));
    w.xqcNomi->Edit();
    w.xqcNomi->FieldByName(QStringLiteral("STAGDESC"))->SetAsString(QStringLiteral("Malattia lunga"));
    w.AssignType(20);
    // A new row instead of an edit: cancelling has to remove it altogether, hence the count of 1
    // below.
    w.cdsNote->Insert();

    w.CancelChanges();
    EXPECT_FALSE(w.IsModified());
    EXPECT_EQ(w.cdsNote->RecordCount(), 1);
    EXPECT_EQ(w.Tags().FieldByName(QStringLiteral("ITATFID"))->IsNull(), true);
    EXPECT_EQ(StoredDescription(), QStringLiteral("Malattia"));
    EXPECT_TRUE(StoredType().isNull());
}

TEST_F(DocumentWindows, ClosingTheMainWindowAsksAboutARowBeingEditedInADocument) {
    struct Case {
        const char* name;
        bool edit;
        int answer;
        bool closes;
        bool written;
    };
    const Case cases[] = {
        {"nothing changed: no question", false, mrNone, true, false},
        {"Sì saves", true, mrYes, true, true},
        {"No drops the change", true, mrNo, true, false},
        {"Annulla keeps both windows and the row", true, mrCancel, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The port is shared by all the cases, so messages and queued answers of the previous one
        // are dropped; otherwise the count of questions would add up.
        m_port.Clear();
        m_port.ClearScript();
        m_port.SetStrict(true);  // an unexpected question fails the case
        // The "Sì" case stores type 20. Without this reset the "No" case after it would find 20 in
        // the table and look as if it had written.
        Db().Exec(QStringLiteral("UPDATE TTAG_TAGASSENZE SET ITATFID = NULL WHERE ITAGID = 1"));
        TfmEmMDIMain main;
        main.show();
        auto* w = new DocumentWindow;
        main.AddDocument(w);
        if (c.edit) {
            w->AssignType(20);
            // The answer has to be waiting before close() is called, because the question comes up
            // and is answered inside that call.
            m_port.QueueAnswer(c.answer);
        }

        EXPECT_EQ(main.close(), c.closes);
        EXPECT_EQ(Questions(), c.edit ? 1 : 0) << Record();
        // Without an edit the list of messages is empty, and first() must not be called on it.
        if (c.edit) {
            EXPECT_EQ(m_port.Messages().first().text, kQuestion);
        }
        EXPECT_EQ(main.DocumentCount(), c.closes ? 0 : 1);
        EXPECT_EQ(StoredType().isNull(), !c.written);
        // The document is looked at only when it stayed open; after a successful close the pointer
        // w must not be used any more.
        if (!c.closes) {
            EXPECT_EQ(w->Tags().State(), TEmDataSetState::Edit);
            EXPECT_EQ(w->Tags().FieldByName(QStringLiteral("ITATFID"))->AsInteger(), 20);
        }
    }
}

TEST_F(DocumentWindows, ARefusedWriteKeepsTheDocumentAndTheMainWindowOpenWithTheRow) {
    TfmEmMDIMain main;
    main.show();
    auto* w = new DocumentWindow;
    main.AddDocument(w);
    w->AssignType(999);  // no such absence type
    m_port.QueueAnswer(mrYes);

    EXPECT_FALSE(main.close());
    // The first message is the question, the second the error box for the write that failed after
    // "Sì". The size is asserted because the next lines read index 1.
    ASSERT_EQ(m_port.Messages().size(), 2) << Record();
    EXPECT_EQ(m_port.Messages()[1].kind, TEmUserMessage::Box);
    EXPECT_EQ(m_port.Messages()[1].flags, mbIconError);
    EXPECT_EQ(main.DocumentCount(), 1);
    EXPECT_EQ(w->Tags().State(), TEmDataSetState::Edit);
    EXPECT_EQ(w->Tags().FieldByName(QStringLiteral("ITATFID"))->AsInteger(), 999);
    EXPECT_TRUE(StoredType().isNull());

    // Closing the document alone asks again; this time the change is dropped.
    m_port.QueueAnswer(mrNo);
    // Called on the document itself, so only the document goes and the main window stays. The row
    // is still in edit, which is why a second answer is needed.
    EXPECT_TRUE(w->EndModal(0));
    EXPECT_EQ(main.DocumentCount(), 0);
    EXPECT_TRUE(StoredType().isNull());
}

TEST_F(DocumentWindows, ChiudiOnTheTagWindowAsksAboutTheRowBeingEdited) {
    for (const int answer : {mrYes, mrNo}) {
        SCOPED_TRACE(answer == mrYes ? "Sì" : "No");
        m_port.Clear();
        m_port.ClearScript();
        Db().Exec(QStringLiteral("UPDATE TTAG_TAGASSENZE SET ITATFID = NULL WHERE ITAGID = 1"));
        // A value that neither way out of the handler stores: if the handler never runs or gives
        // up early, the check for 1 below fails.
        int result = -1;
        // Only registers the handler. It runs later, inside ShowTags, which does not return until
        // the dialog ends; the captured result is still alive then.
        m_port.AcceptDialog(QStringLiteral("TfmVorTag"), [&](QDialog& dialog) {
            auto* window = dialog.findChild<TfmVorTag*>();
            if (!window)
                return 0;
            // EXPECT and not ASSERT, since the lambda returns an int and the bare return inside
            // ASSERT would not compile.
            EXPECT_TRUE(window->ShownModal());
            EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Tipologie assenze"));
            TEmQueryCollection& ds = *window->frPesTag()->xqcMain();
            if (!ds.Locate(QStringLiteral("STAGCOD"), QStringLiteral("MAL")))
                return 0;
            ds.Edit();
            ds.FieldByName(QStringLiteral("ITATFID"))->SetAsInteger(20);
            // The question is asked and answered during this click, so the dialog's result can be
            // read on the next line. It is 1 for both answers; only the table tells them apart.
            window->btChiudi()->click();
            result = dialog.result();
            return result;
        });
        m_port.QueueAnswer(answer);

        EXPECT_TRUE(TfmPesTag::ShowTags<TfmVorTag>());
        EXPECT_EQ(result, 1);
        ASSERT_EQ(Questions(), 1) << Record();
        EXPECT_EQ(m_port.Texts().first(), QStringLiteral("Salvare le modifiche apportate a \"Tipologie assenze\"?"));
        if (answer == mrYes)
            EXPECT_EQ(StoredType().toInt(), 20);
        else
            EXPECT_TRUE(StoredType().isNull());
    }
}
