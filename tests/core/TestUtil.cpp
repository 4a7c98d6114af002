// The shared helpers: months, texts, lists, widgets, data set chores, shell requests through the
// user port, and saving a data set file with its backup.
#include "PesUUtilUi.h"
#include "CoreFixture.h"
#include "EmExceptions.h"
#include "EmSQLQuery.h"
#include "EmScriptedUserPort.h"
#include "PesCQueryText.h"
#include "PesUExceptions.h"
#include "PesUUtil.h"

#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTextStream>
#include <QWidget>
#include "EmDataSetModel.h"
#include "EmSearchDialog.h"

#include <QIcon>
#include <gtest/gtest.h>

namespace {

QDate D(int y, int m, int d) { return QDate(y, m, d); }

// A data set with an integer key, a text of 10 and a date, holding the given rows.
void MakePeople(TEmClientDataSet& ds, std::initializer_list<std::tuple<qint64, QString, QDate>> rows) {
    ds.AddFieldDef(QStringLiteral("ID"), TEmFieldType::Integer);
    ds.AddFieldDef(QStringLiteral("NOME"), TEmFieldType::String, 10);
    ds.AddFieldDef(QStringLiteral("DATA"), TEmFieldType::Date);
    ds.CreateDataSet();
    for (const auto& [id, name, date] : rows)
        ds.AppendRecord({QVariant::fromValue(id), name, date});
    // Makes the rows the starting state, so that ChangeCount begins at 0 and the tests count only
    // the changes they make themselves.
    ds.MergeChangeLog();
}

}  // namespace

// --- Exceptions ---------------------------------------------------------------------------------

TEST(PesExceptions, AreWarningsWithoutTheLastStatement) {
    const EPesCalcola error(QStringLiteral("Importo incongruente"));
    // Goes through the base class first, as a handler that caught an EEmError would, so the check
    // is on the run-time type.
    const EEmWarning* warning = dynamic_cast<const EEmWarning*>(static_cast<const EEmError*>(&error));
    ASSERT_NE(warning, nullptr);
    EXPECT_NE(dynamic_cast<const EPesWarning*>(warning), nullptr);
    EXPECT_EQ(warning->HelpContext(), 0);
    EXPECT_EQ(warning->Message(), QStringLiteral("Importo incongruente"));

    VelmoraTest::LoadQuerySource();
    TEmSQLQuery query;
    // Gives the store a last statement to report. Without it the suffix would be empty for any
    // error and the two checks on warnings would prove nothing.
    QueryStore().LoadQuery(QStringLiteral("QRY_MES"), query);  // a statement handed out
    EXPECT_EQ(QueryStore().LastOperationSuffix(error), QString());
    EXPECT_EQ(QueryStore().LastOperationSuffix(EPesWarning(QStringLiteral("Qualifica mancante"))), QString());
    // A plain error does get the suffix, which shows that the empty results above come from the
    // class of the exception.
    EXPECT_EQ(QueryStore().LastOperationSuffix(EEmError(QStringLiteral("Errore del database: x"))),
              QStringLiteral("\r\nUltima operazione DB: QRY_MES"));
}

// --- TPesDate -----------------------------------------------------------------------------------

TEST(PesDate, MonthBoundsFollowTheGregorianCalendar) {
    // The years cover the leap rules: 2024 is a leap year, 1900 is not, being divisible by 100
    // only, and 2000 is, being divisible by 400.
    struct Case {
        int year, month;
        QDate last;
    } cases[] = {
        {2024, 2, D(2024, 2, 29)}, {2023, 2, D(2023, 2, 28)}, {1900, 2, D(1900, 2, 28)},
        {2000, 2, D(2000, 2, 29)}, {2024, 4, D(2024, 4, 30)}, {2024, 12, D(2024, 12, 31)},
        {1899, 12, D(1899, 12, 31)},  // the month of the zero date
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TPesDate::LastDayOfMonth(c.year, c.month), c.last) << c.year << "/" << c.month;
        EXPECT_EQ(TPesDate::FirstDayOfMonth(c.year, c.month), D(c.year, c.month, 1));
        EXPECT_TRUE(TPesDate::IsLastDayOfMonth(c.last));
        // The day before must fail too: 28 February 2024 is not the last day, although the same
        // day in 2023 is.
        EXPECT_FALSE(TPesDate::IsLastDayOfMonth(c.last.addDays(-1)));
    }
    EXPECT_FALSE(TPesDate::IsLastDayOfMonth(D(2023, 2, 29)));  // invalid date
    // Caught by hand instead of with EXPECT_THROW because the text matters: it names the month and
    // then the year.
    try {
        TPesDate::LastDayOfMonth(2024, 13);
        FAIL() << "month 13 accepted";
    } catch (const EEmError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Mese non valido: 13/2024"));
    }
    // The lower bound: months count from 1, so 0 is refused like 13.
    EXPECT_THROW(TPesDate::FirstDayOfMonth(2024, 0), EEmError);
}

TEST(PesDate, ADateWithATimePartIsNeverTheLastDay) {
    // Midnight is the same as a date without a time. A single millisecond later, the value already
    // fails the test.
    EXPECT_TRUE(TPesDate::IsLastDayOfMonth(QDateTime(D(2024, 2, 29), QTime(0, 0))));
    EXPECT_FALSE(TPesDate::IsLastDayOfMonth(QDateTime(D(2024, 2, 29), QTime(0, 0, 0, 1))));
    EXPECT_FALSE(TPesDate::IsLastDayOfMonth(QDateTime(D(2024, 2, 29), QTime(12, 0))));
    // A null date-time gives false and raises nothing.
    EXPECT_FALSE(TPesDate::IsLastDayOfMonth(QDateTime()));
}

// --- Texts and lists ----------------------------------------------------------------------------

TEST(PesUtilText, AddConditionStartsWithABlankAndJoinsWithAnd) {
    QString where;
    TPesUtil::AddCondition(QStringLiteral("ANNO=2024"), where);
    EXPECT_EQ(where, QStringLiteral(" ANNO=2024"));
    // The second condition brings its leading blank along after the AND, which is why two blanks
    // stand before IMESID. Text comparisons must allow for that.
    TPesUtil::AddCondition(QStringLiteral("IMESID=3"), where);
    EXPECT_EQ(where, QStringLiteral(" ANNO=2024 AND  IMESID=3"));
}

TEST(PesUtilText, JoinIdsHasALeadingBlankAndNoneForAnEmptyList) {
    EXPECT_EQ(TPesUtil::JoinIds({3, 7}), QStringLiteral(" 3,7"));
    EXPECT_EQ(TPesUtil::JoinIds({12, 15, 40}), QStringLiteral(" 12,15,40"));
    // Five thousand million does not fit in 32 bits, so ids must stay 64 bits wide all the way
    // into the text.
    EXPECT_EQ(TPesUtil::JoinIds({5000000000LL}), QStringLiteral(" 5000000000"));
    EXPECT_EQ(TPesUtil::JoinIds({}), QString());
}

TEST(PesString, SubTextCountsFromOneAndZeroLengthMeansToTheEnd) {
    // A start below 1 counts as 1 without shortening the length: 0 with length 2 gives "AB", not
    // "A". A length past the end is cut, so 5 with 10 gives "EF". A start past the end or a
    // negative length gives an empty text.
    struct Case {
        int start, length;
        const char* expected;
    } cases[] = {
        {1, 3, "ABC"}, {2, 3, "BCD"}, {2, 0, "BCDEF"}, {6, 1, "F"}, {5, 10, "EF"},
        {7, 1, ""},    {7, 0, ""},    {0, 2, "AB"},    {-3, 0, "ABCDEF"}, {2, -1, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TPesString::SubText(QStringLiteral("ABCDEF"), c.start, c.length), QString::fromLatin1(c.expected))
            << c.start << "," << c.length;
}

TEST(PesString, LinesToParamEndsEveryLineWithCrLfAsSingleBytes) {
    TEmParam param(QStringLiteral("BTFRTFILEEXP"));
    TPesString::LinesToParam(param, {QStringLiteral("1ABC"), QStringLiteral("9città")});
    ASSERT_EQ(param.DataType(), TEmFieldType::Blob);
    // The accented letter takes one byte, E0, as in Latin-1; in UTF-8 it would take two. The last
    // line ends with CR LF as well.
    EXPECT_EQ(param.AsBytes(), QByteArray("1ABC\r\n9citt\xE0\r\n"));

    TPesString::LinesToParam(param, {});
    // An empty list must overwrite the earlier content with an empty value, which is not the same
    // as null.
    EXPECT_FALSE(param.IsNull());
    EXPECT_TRUE(param.AsBytes().isEmpty());
    // One empty line is still a line and gives its CR LF, whereas a list without lines gives no
    // bytes.
    EXPECT_EQ(TPesString::LinesToBytes({QString()}), QByteArray("\r\n"));
}

// --- Owners, widgets, edit state ----------------------------------------------------------------

TEST(PesUtil, CloseDataSetsSparesTagOne) {
    // The data sets are children of this object. That is how CloseDataSets reaches them, and it
    // also deletes them at the end of the test.
    QObject owner;
    auto* closed = new TEmClientDataSet(&owner);
    auto* kept = new TEmClientDataSet(&owner);
    auto* other = new TEmClientDataSet(&owner);
    for (TEmClientDataSet* ds : {closed, kept, other})
        MakePeople(*ds, {{1, QStringLiteral("A"), D(2024, 1, 1)}});
    kept->SetTag(1);
    // Tag 2 shows that the exemption is for the value 1, not for any tag other than zero.
    other->SetTag(2);

    TPesUtil::CloseDataSets(&owner);
    EXPECT_FALSE(closed->Active());
    EXPECT_TRUE(kept->Active());
    EXPECT_FALSE(other->Active());
    // A null owner is accepted and nothing happens.
    TPesUtil::CloseDataSets(nullptr);
}

TEST(PesUtil, PlaceRightOfUsesTheReferenceWhenItIsNotHidden) {
    QWidget form;  // never shown, as a form whose operations run without showing it
    // A child of a form never shown is not visible, yet it is not hidden either, since nobody hid
    // it. A test on visibility would therefore wrongly ignore this toolbar.
    QWidget toolbar(&form);
    QWidget button(&form);
    toolbar.setGeometry(10, 5, 50, 20);
    button.setGeometry(300, 7, 30, 20);

    TPesUiUtil::PlaceRightOf(button, toolbar);
    // The new left edge is the toolbar's left plus its width, 10 + 50 = 60. The button keeps its
    // own top of 7.
    EXPECT_EQ(button.pos(), QPoint(60, 7));

    // An explicit hide sets the hidden state, and the button then moves to the left edge at 0.
    toolbar.hide();
    TPesUiUtil::PlaceRightOf(button, toolbar);
    EXPECT_EQ(button.pos(), QPoint(0, 7));
}

// The result tells the caller whether this call began the edit, so it is true only for the change
// from Browse to Edit.
TEST(PesUtil, EditIfBrowsingOnlyStartsAnEditFromBrowse) {
    TEmClientDataSet ds;
    MakePeople(ds, {{1, QStringLiteral("A"), D(2024, 1, 1)}});

    EXPECT_TRUE(TPesUtil::EditIfBrowsing(&ds));
    EXPECT_EQ(ds.State(), TEmDataSetState::Edit);
    EXPECT_FALSE(TPesUtil::EditIfBrowsing(&ds));  // already editing
    ds.Cancel();

    EXPECT_TRUE(TPesUtil::EditIfBrowsing(ds.FieldByName(QStringLiteral("NOME"))));
    EXPECT_EQ(ds.State(), TEmDataSetState::Edit);
    ds.Cancel();

    // A new record is already writable, so the call returns false and must leave the Insert state
    // alone.
    ds.Append();
    EXPECT_FALSE(TPesUtil::EditIfBrowsing(ds.FieldByName(QStringLiteral("NOME"))));
    EXPECT_EQ(ds.State(), TEmDataSetState::Insert);
    ds.Cancel();

    QObject notADataSet;
    EXPECT_FALSE(TPesUtil::EditIfBrowsing(&notADataSet));
    EXPECT_TRUE(TPesUtil::EditIfBrowsing(static_cast<QObject*>(&ds)));  // a data set as a component
    ds.Cancel();
    // The cast picks the overload for fields; a bare nullptr would be ambiguous between the
    // pointer types.
    EXPECT_FALSE(TPesUtil::EditIfBrowsing(static_cast<TEmField*>(nullptr)));
    // A closed data set is not browsing, so the call returns false instead of failing.
    ds.Close();
    EXPECT_FALSE(TPesUtil::EditIfBrowsing(&ds));
}

// --- Shell requests -----------------------------------------------------------------------------

namespace {

// Notes the cursor shown while the port opens a document.
class CursorProbePort : public TEmScriptedUserPort {
public:
    // The cursor is noted before the base class is called, because a scripted failure leaves that
    // call with an exception. With no override cursor, -1 is noted.
    void OpenDocument(const QString& path) override {
        const QCursor* cursor = QGuiApplication::overrideCursor();
        cursorDuringOpen = cursor ? int(cursor->shape()) : -1;
        TEmScriptedUserPort::OpenDocument(path);
    }
    // Starts at -2, which no call can leave behind, so a document that was never opened differs
    // from one opened without a wait cursor.
    int cursorDuringOpen = -2;
};

}  // namespace

TEST(PesShell, RequestsGoThroughThePortWithArgumentsUnchanged) {
    CursorProbePort port;
    const TEmUserPortScope scope(port);

    // The blanks, the quote and the semicolon would be split or interpreted if the arguments
    // passed through a command line. They must arrive as two whole texts.
    TPesShell::RunCommand(QStringLiteral("/opt/strumenti/agg"), {QStringLiteral("scuola con spazi.sqlite"),
                                                                 QStringLiteral("a\"b; rm -rf x")});
    TPesShell::OpenInExplorer(QStringLiteral("/home/segreteria/usr/Velmora"));

    ASSERT_EQ(port.ShellRequests().size(), 2);
    EXPECT_EQ(port.ShellRequests()[0].kind, TEmShellRequest::StartProgram);
    EXPECT_EQ(port.ShellRequests()[0].target, QStringLiteral("/opt/strumenti/agg"));
    EXPECT_EQ(port.ShellRequests()[0].arguments,
              (QStringList{QStringLiteral("scuola con spazi.sqlite"), QStringLiteral("a\"b; rm -rf x")}));
    EXPECT_EQ(port.ShellRequests()[1].kind, TEmShellRequest::OpenDocument);
    EXPECT_EQ(port.ShellRequests()[1].target, QStringLiteral("/home/segreteria/usr/Velmora"));
    EXPECT_EQ(port.cursorDuringOpen, int(Qt::WaitCursor));
    // Qt keeps override cursors on a stack; a null pointer means that each one set has been taken
    // off again.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(port.Messages().isEmpty());  // requests are not messages
}

TEST(PesShell, AFailureReachesTheCallerAndTheCursorComesBack) {
    CursorProbePort port;
    const TEmUserPortScope scope(port);
    // From here on the port answers shell requests with this error, both for the folder and for
    // the program below.
    port.SetShellFailure(QStringLiteral("Impossibile aprire \"X\" con il programma predefinito"));

    try {
        TPesShell::OpenInExplorer(QStringLiteral("X"));
        FAIL() << "no error";
    } catch (const EEmError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Impossibile aprire \"X\" con il programma predefinito"));
    }
    EXPECT_EQ(port.cursorDuringOpen, int(Qt::WaitCursor));
    // The wait cursor must go even when the opening throws, or the application would keep showing
    // it after the error.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_THROW(TPesShell::RunCommand(QStringLiteral("x")), EEmError);
}

TEST(PesShell, TheDefaultPortStartsRealProgramsAndReportsWhyOneDidNot) {
    QString log;
    QTextStream stream(&log);
    // The real port, not a scripted one: it starts actual processes. Its output goes into a text
    // held by the test instead of the console.
    TEmConsoleUserPort port(&stream);
    const TEmUserPortScope scope(port);

    // Needs the Unix command "true" in the search path; it ignores its arguments and ends at once.
    EXPECT_NO_THROW(TPesShell::RunCommand(QStringLiteral("true"), {QStringLiteral("un argomento")}));
    try {
        TPesShell::RunCommand(QStringLiteral("/nonexistent/velmora-strumento"), {QStringLiteral("a")});
        FAIL() << "a missing program started";
    } catch (const EEmError& e) {
        const QString prefix = QStringLiteral("Impossibile avviare il programma \"/nonexistent/velmora-strumento\": ");
        EXPECT_TRUE(e.Message().startsWith(prefix)) << e.Message().toStdString();
        // Only the presence of a reason is checked after the prefix, since its wording comes from
        // the system.
        EXPECT_GT(e.Message().size(), prefix.size()) << "no reason given";
    }
    try {
        TPesShell::OpenInExplorer(QStringLiteral("/nonexistent/cartella"));
        FAIL() << "a missing folder opened";
    } catch (const EEmError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Impossibile aprire \"/nonexistent/cartella\": file o cartella inesistente"));
    }
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// --- Records between data sets ------------------------------------------------------------------

TEST(PesDataSet, CopyRecordToCopiesSameNamedFieldsWithoutPosting) {
    TEmClientDataSet source;
    MakePeople(source, {{7, QStringLiteral("Rossi"), D(2024, 3, 15)}});
    // The target differs on purpose: another field order, a wider NOME, an ALTRO the source lacks,
    // and no DATA. Fields must be matched by name, and those without a partner skipped.
    TEmClientDataSet target;
    target.AddFieldDef(QStringLiteral("NOME"), TEmFieldType::String, 20);
    target.AddFieldDef(QStringLiteral("ID"), TEmFieldType::Integer);
    target.AddFieldDef(QStringLiteral("ALTRO"), TEmFieldType::String, 5);
    target.CreateDataSet();
    target.FieldByName(QStringLiteral("ID"))->SetReadOnly(true);  // the copy writes it anyway

    TPesDataSet::CopyRecordTo(source, target);
    // The record is left open for the caller, who may fill in more fields before posting or cancel
    // it.
    EXPECT_EQ(target.State(), TEmDataSetState::Insert);
    EXPECT_EQ(target.FieldByName(QStringLiteral("ID"))->AsInteger(), 7);
    EXPECT_EQ(target.FieldByName(QStringLiteral("NOME"))->AsString(), QStringLiteral("Rossi"));
    EXPECT_TRUE(target.FieldByName(QStringLiteral("ALTRO"))->IsNull());
    // The copy wrote 7 into a protected field, so the protection must have been lifted for a
    // moment; here it must be back.
    EXPECT_TRUE(target.FieldByName(QStringLiteral("ID"))->ReadOnly());
    target.Post();
    EXPECT_EQ(target.RecordCount(), 1);
}

TEST(PesDataSet, AppendRecordCreatesAClosedTargetAndRestoresReadOnly) {
    TEmClientDataSet source;
    MakePeople(source, {{1, QStringLiteral("Rossi"), D(2024, 1, 1)}, {2, QStringLiteral("Bianchi"), D(2024, 2, 1)}});
    // Has no field definitions and is not open: the first AppendRecord must take the structure
    // from the source, and the second must add to it without creating it anew.
    TEmClientDataSet target;
    target.SetReadOnly(true);

    source.First();
    TPesDataSet::AppendRecord(source, target);
    source.Next();
    TPesDataSet::AppendRecord(source, target);

    ASSERT_TRUE(target.Active());
    EXPECT_EQ(target.FieldNames(), source.FieldNames());
    EXPECT_EQ(target.RecordCount(), 2);
    // The copied rows count as the starting state, not as pending changes.
    EXPECT_EQ(target.ChangeCount(), 0);
    EXPECT_TRUE(target.ReadOnly());
    QStringList names;
    for (target.First(); !target.Eof(); target.Next())
        names << target.FieldByName(QStringLiteral("NOME"))->AsString();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Rossi"), QStringLiteral("Bianchi")}));  // in copy order
    // The loop stopped at the end with the last record still current, so this is the date of
    // Bianchi.
    EXPECT_EQ(target.FieldByName(QStringLiteral("DATA"))->AsDate(), D(2024, 2, 1));
}

TEST(PesDataSet, AppendRecordKeepsReadOnlyAndTheRowsWhenTheCopyFails) {
    TEmClientDataSet source;
    MakePeople(source, {{1, QStringLiteral("Rossi"), D(2024, 1, 1)}});
    TEmClientDataSet target;
    target.AddFieldDef(QStringLiteral("ID"), TEmFieldType::Integer);
    target.AddFieldDef(QStringLiteral("NOME"), TEmFieldType::String, 3);  // "Rossi" does not fit
    target.CreateDataSet();
    target.SetReadOnly(true);

    // The five letters of "Rossi" exceed the size of 3, so the failure comes while the fields are
    // being copied, with the new record already begun.
    EXPECT_THROW(TPesDataSet::AppendRecord(source, target), EEmError);
    EXPECT_TRUE(target.ReadOnly());
    // The half-filled record must be cancelled. Left in Insert, it could be posted by the next
    // operation on the data set.
    EXPECT_EQ(target.State(), TEmDataSetState::Browse);
    EXPECT_EQ(target.RecordCount(), 0);

    // A failing post: a required field left empty.
    TEmClientDataSet strict;
    strict.AddFieldDef(QStringLiteral("ID"), TEmFieldType::Integer);
    // The last argument makes the field required. The source has no such field, so the copy itself
    // succeeds and it is the post that fails, a later step than in the first case.
    strict.AddFieldDef(QStringLiteral("OBBLIGATORIO"), TEmFieldType::String, 5, true);
    strict.CreateDataSet();
    strict.SetReadOnly(true);
    EXPECT_THROW(TPesDataSet::AppendRecord(source, strict), EEmError);
    EXPECT_TRUE(strict.ReadOnly());
    EXPECT_EQ(strict.State(), TEmDataSetState::Browse);
    EXPECT_EQ(strict.RecordCount(), 0);
}

TEST(PesDataSet, ParamsFromFieldsTakesValueAndTypeOfSameNamedFields) {
    TEmClientDataSet header;
    MakePeople(header, {{42, QStringLiteral("Rossi"), D(2024, 3, 15)}});
    header.Edit();
    header.FieldByName(QStringLiteral("NOME"))->Clear();  // the edit buffer is what counts

    TEmSQLQuery query;
    query.SetSQL(QStringLiteral("SELECT 1 WHERE :ID = 1 AND :DATA IS NOT NULL AND :NOME IS NULL AND :DINIZIO = 0"));
    query.ParamByName(QStringLiteral("DINIZIO")).SetAsInteger(5);
    // Starts with the wrong type and value, so that the checks below can tell that both were
    // replaced.
    query.ParamByName(QStringLiteral("ID")).SetAsString(QStringLiteral("vecchio"));

    TPesDataSet::ParamsFromFields(query.Params(), header);
    EXPECT_EQ(query.ParamByName(QStringLiteral("ID")).DataType(), TEmFieldType::Integer);
    EXPECT_EQ(query.ParamByName(QStringLiteral("ID")).AsInteger(), 42);
    EXPECT_EQ(query.ParamByName(QStringLiteral("DATA")).DataType(), TEmFieldType::Date);
    EXPECT_EQ(query.ParamByName(QStringLiteral("DATA")).AsDate(), D(2024, 3, 15));
    // A cleared field gives a null parameter that still carries the field's type, String.
    EXPECT_TRUE(query.ParamByName(QStringLiteral("NOME")).IsNull());
    EXPECT_EQ(query.ParamByName(QStringLiteral("NOME")).DataType(), TEmFieldType::String);
    EXPECT_EQ(query.ParamByName(QStringLiteral("DINIZIO")).AsInteger(), 5);  // no such field
}

// --- Data sets in parameters, blobs and files ---------------------------------------------------

TEST(PesCds, SaveToParamPostsMergesAndLoadFromBlobReadsItBack) {
    TEmClientDataSet detail;
    MakePeople(detail, {{1, QStringLiteral("Rossi"), D(2024, 1, 1)}});
    // The edit is left open on purpose: SaveToParam must post it first, or the saved data would
    // still say "Rossi".
    detail.Edit();
    detail.FieldByName(QStringLiteral("NOME"))->SetAsString(QStringLiteral("Verdi"));

    TEmParam param(QStringLiteral("BTFRDIC"));
    TPesCds::SaveToParam(param, detail);
    EXPECT_EQ(detail.State(), TEmDataSetState::Browse);
    // The change is merged into the data, so the change log is empty after the save.
    EXPECT_EQ(detail.ChangeCount(), 0);
    EXPECT_EQ(param.DataType(), TEmFieldType::Blob);

    // The blob as a query would deliver it.
    TEmClientDataSet row;
    row.AddFieldDef(QStringLiteral("BTFRDIC"), TEmFieldType::Blob);
    row.CreateDataSet();
    row.AppendRecord({param.AsBytes()});

    TEmClientDataSet loaded;
    // Two unrelated rows are there beforehand. The count of 1 after the load shows that the
    // content is replaced, not added to.
    MakePeople(loaded, {{9, QStringLiteral("Altro"), D(2020, 1, 1)}, {10, QStringLiteral("Altro"), D(2020, 1, 1)}});
    TPesCds::LoadFromBlob(*row.FieldByName(QStringLiteral("BTFRDIC")), loaded);
    ASSERT_EQ(loaded.RecordCount(), 1);
    EXPECT_EQ(loaded.FieldByName(QStringLiteral("NOME"))->AsString(), QStringLiteral("Verdi"));
    EXPECT_EQ(loaded.FieldByName(QStringLiteral("DATA"))->AsDate(), D(2024, 1, 1));
    EXPECT_EQ(loaded.FieldByName(QStringLiteral("NOME"))->Size(), 10);

    row.Edit();
    // The first 20 bytes alone are not a complete packet, so reading them must fail.
    row.FieldByName(QStringLiteral("BTFRDIC"))->SetAsBytes(param.AsBytes().left(20));
    row.Post();
    try {
        TPesCds::LoadFromBlob(*row.FieldByName(QStringLiteral("BTFRDIC")), loaded);
        FAIL() << "a truncated packet loaded";
    } catch (const EEmError& e) {
        // The message begins with the name of the field, which tells the user which blob could not
        // be read.
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("BTFRDIC: "))) << e.Message().toStdString();
    }
    // After a failed load the data set is closed and the rows of the earlier load are gone, so a
    // caller must not go on reading it.
    EXPECT_FALSE(loaded.Active());
}

// Gives each test a data set with one row and a temporary folder of its own, which is deleted
// together with the fixture. SetUp writes no file, so a test that needs an earlier one saves it
// first.
class PesCdsBackup : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        file = dir.filePath(QStringLiteral("Archivio.cds"));
        // The backup stands beside the file under the same name, with the extension replaced by
        // BAK.
        backup = dir.filePath(QStringLiteral("Archivio.BAK"));
        MakePeople(ds, {{1, QStringLiteral("Rossi"), D(2024, 1, 1)}});
    }
    // Reads the file through a separate data set, so the answer is what lies on disk and not what
    // the fixture holds in memory.
    QStringList Names(const QString& path) {
        TEmClientDataSet read;
        read.LoadFromFile(path);
        QStringList names;
        for (read.First(); !read.Eof(); read.Next())
            names << read.FieldByName(QStringLiteral("NOME"))->AsString();
        return names;
    }
    // Leaves ID and DATA empty and adds one posted change, which stays in the change log until a
    // save merges it.
    void AddName(const QString& name) {
        ds.Append();
        ds.FieldByName(QStringLiteral("NOME"))->SetAsString(name);
        ds.Post();
    }

    QTemporaryDir dir;
    QString file;
    QString backup;
    TEmClientDataSet ds;
};

TEST_F(PesCdsBackup, FirstAndLaterSavesLeaveNoBackup) {
    EXPECT_EQ(TPesCds::BackupFileName(file), backup);
    AddName(QStringLiteral("Bianchi"));
    TPesCds::SaveWithBackup(ds, file);  // no file yet
    EXPECT_EQ(Names(file), (QStringList{QStringLiteral("Rossi"), QStringLiteral("Bianchi")}));
    // A successful save merges the log, so the appended row no longer counts as a change.
    EXPECT_EQ(ds.ChangeCount(), 0);
    EXPECT_FALSE(QFileInfo::exists(backup));

    AddName(QStringLiteral("Verdi"));
    // This time a file exists, so a backup is made along the way and must be gone once the new
    // file is written.
    TPesCds::SaveWithBackup(ds, file);
    EXPECT_EQ(Names(file).size(), 3);
    EXPECT_FALSE(QFileInfo::exists(backup));
}

TEST_F(PesCdsBackup, AStaleBackupIsReplaced) {
    TPesCds::SaveWithBackup(ds, file);
    QFile stale(backup);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("vecchio");
    // Closed before the save, so that the content is on disk and no open handle stands in the way
    // of replacing the file.
    stale.close();

    AddName(QStringLiteral("Bianchi"));
    TPesCds::SaveWithBackup(ds, file);
    EXPECT_EQ(Names(file).size(), 2);
    EXPECT_FALSE(QFileInfo::exists(backup));
}

TEST_F(PesCdsBackup, ABackupThatCannotBeMadeStopsTheSaveAndKeepsTheOldFile) {
    TPesCds::SaveWithBackup(ds, file);
    // A folder that cannot be removed stands where the backup goes.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("Archivio.BAK/dentro")));
    AddName(QStringLiteral("Bianchi"));

    try {
        TPesCds::SaveWithBackup(ds, file);
        FAIL() << "saved without a backup";
    } catch (const EEmError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Impossibile creare file di backup: ") + backup);
    }
    // The save stopped before writing, so the file holds Rossi alone, without the row added since.
    EXPECT_EQ(Names(file), QStringList{QStringLiteral("Rossi")});
    EXPECT_EQ(ds.ChangeCount(), 1);  // still to be saved
}

TEST_F(PesCdsBackup, AFailedWritePutsTheOldFileBack) {
    TPesCds::SaveWithBackup(ds, file);
    // The lambda closes the file again before the save replaces it. The bytes are kept for an
    // exact comparison.
    const QByteArray before = [&] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    ds.Close();  // nothing to write: the save fails after the backup was made

    EXPECT_THROW(TPesCds::SaveWithBackup(ds, file), EEmError);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The bytes must be identical: the old file itself comes back, not a new one written from the
    // data set.
    EXPECT_EQ(f.readAll(), before);
    // Putting the old file back uses up the backup, so none remains after a failure either.
    EXPECT_FALSE(QFileInfo::exists(backup));
}

TEST(PesUtilWidgets, SearchColumnsGridColumnsAndImages) {
    TEmSearchDialog plain;
    TPesUiUtil::SetupSearchColumns(plain, false);
    ASSERT_EQ(plain.Columns().size(), 2);
    EXPECT_EQ(plain.Columns()[0].caption, QStringLiteral("Codice"));
    EXPECT_EQ(plain.Columns()[0].width, 100);
    EXPECT_TRUE(plain.Columns()[0].indexed);
    EXPECT_EQ(plain.Columns()[1].caption, QStringLiteral("Descrizione"));
    EXPECT_TRUE(plain.Columns()[1].indexed);

    TEmSearchDialog extended;
    TPesUiUtil::SetupSearchColumns(extended, true);
    ASSERT_EQ(extended.Columns().size(), 3);
    EXPECT_EQ(extended.Columns()[2].caption, QStringLiteral("Descrizione estesa"));
    EXPECT_EQ(extended.Columns()[2].width, 400);
    EXPECT_FALSE(extended.Columns()[2].indexed);
    EXPECT_TRUE(extended.Columns()[2].visible);

    const QVector<TEmGridColumn> columns = {TEmGridColumn(QStringLiteral("ID"), QStringLiteral("Codice"), 6),
                                            TEmGridColumn(QStringLiteral("NOME"), QStringLiteral("Nome"), 20),
                                            TEmGridColumn(QStringLiteral("NOME"), QStringLiteral("Altro"), 20)};
    // Two columns show NOME; the first match wins, so the result is index 1, counted from zero,
    // and not 2.
    EXPECT_EQ(TPesUiUtil::ColumnByField(columns, QStringLiteral("NOME")), 1);
    try {
        TPesUiUtil::ColumnByField(columns, QStringLiteral("nome"));  // exact comparison
        ADD_FAILURE() << "no assertion for a field no column has";
    } catch (const EEmAssertion& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Assertion failure"));
        EXPECT_EQ(e.Unit(), QStringLiteral("PesUUtil"));
    }

    QList<QIcon> images;
    TPesUiUtil::LoadImages(images, QStringLiteral("ADD;DELETE;EDIT"));
    // One image for each name between the semicolons, in the same order.
    ASSERT_EQ(images.size(), 3);
    EXPECT_FALSE(images[0].isNull());
    // A name without an image raises an assertion instead of leaving an empty icon in the list.
    EXPECT_THROW(TPesUiUtil::LoadImages(images, QStringLiteral("NESSUNA")), EEmAssertion);
}
