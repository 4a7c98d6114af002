// The declaration states: derived from LTFRCARTACEO, ITFRTID and the file's DTFRTINVIO, with their
// legend and what each allows; from plain values as the drivers deliver them and from the rows of
// the declaration list on every engine.
#include "CoreFixture.h"
#include "DateHelpers.h"
#include "EmQueryCollection.h"
#include "VorCDichiarazioni.h"

#include <gtest/gtest.h>

using namespace VelmoraTest;

namespace {

// Ties a state to everything derived from it, so a test case names the state once and ExpectState
// compares the whole set.
struct Expected {
    TVorStatoTfr state;
    const char* caption;
    TVorRgb colour;
    int image;
};

// The blanks around the captions belong to the expected text, because the comparison is exact;
// trimming them in the production code would fail these tests.
const Expected kEditable{TVorStatoTfr::Editable, "  Modificabile  ", 0x00FF00, 0};
const Expected kExported{TVorStatoTfr::Exported, "  Esportato  ", 0xFFFF00, 1};
const Expected kSent{TVorStatoTfr::Sent, "  Inviato  ", 0xFF0000, 2};
// This caption ends in three blanks where the others end in two, and its image is -1, outside the
// 0 to 2 of the other states.
const Expected kOnPaper{TVorStatoTfr::OnPaper, "  Cartaceo   ", 0xFFFFFF, -1};

// Uses EXPECT rather than ASSERT, so one wrong attribute does not hide the others. Failures are
// reported at these lines, which is why the callers set a SCOPED_TRACE first.
void ExpectState(TVorStatoTfr state, const Expected& e) {
    EXPECT_EQ(state, e.state);
    EXPECT_EQ(TVorDichiarazioni::Caption(state), QString::fromLatin1(e.caption));
    EXPECT_EQ(TVorDichiarazioni::Colour(state), e.colour);
    EXPECT_EQ(TVorDichiarazioni::StatusImage(state), e.image);
}

}  // namespace

TEST(DeclarationState, FromTheMarkTheFileAndItsSendingDate) {
    const QVariant null;
    // canCorrect follows from the state, while canDelete and readOnlyInEditor follow from the file
    // key alone. A paper declaration in no file can therefore be deleted but not corrected, and
    // one in file 7 allows neither.
    struct Case {
        const char* name;
        QVariant cartaceo, fileId, sendDate;
        Expected expected;
        bool canDelete, canCorrect, readOnlyInEditor;
    };
    // The paper mark is tested before the file, and the file before the date. With mark 0, file 7
    // and a real date the result is Sent; without the date it is Exported; with mark 1 it is
    // OnPaper in both cases. File key 0 counts as no file, and a zero date or an empty text counts
    // as no date.
    const Case cases[] = {
        {"nessun file", 0, null, null, kEditable, true, true, false},
        {"segno cartaceo NULL", null, null, null, kEditable, true, true, false},
        {"chiave del file 0 (nessuna)", 0, 0, null, kEditable, true, true, false},
        {"data di invio senza file", 0, null, QDate(2025, 3, 10), kEditable, true, true, false},
        {"in un file non inviato", 0, 7, null, kExported, false, false, true},
        {"in un file con la data zero", 0, 7, EmDate::ZeroDate(), kExported, false, false, true},
        {"in un file con data vuota come testo", 0, 7, QString(), kExported, false, false, true},
        {"in un file inviato (data)", 0, 7, QDate(2025, 3, 10), kSent, false, false, true},
        {"in un file inviato (testo di SQLite)", 0, qlonglong(7), QStringLiteral("2025-03-10"), kSent, false, false, true},
        {"cartaceo", 1, null, null, kOnPaper, true, false, false},
        {"cartaceo come testo", QStringLiteral("1"), null, null, kOnPaper, true, false, false},
        {"cartaceo e in un file: vince il cartaceo", 1, 7, null, kOnPaper, false, false, true},
        {"cartaceo e in un file inviato", 1, 7, QDate(2025, 3, 10), kOnPaper, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TVorStatoTfr state = TVorDichiarazioni::State(c.cartaceo, c.fileId, c.sendDate);
        ExpectState(state, c.expected);
        EXPECT_EQ(TVorDichiarazioni::CanDelete(c.fileId), c.canDelete);
        EXPECT_EQ(TVorDichiarazioni::CanCorrectAmounts(state), c.canCorrect);
        // Checked against the same column as CanCorrectAmounts, since the two answers must agree
        // for each state. Separating them would need a column of its own.
        EXPECT_EQ(TVorDichiarazioni::CanMarkOnPaper(state), c.canCorrect);
        EXPECT_EQ(TVorDichiarazioni::ReadOnlyInEditor(c.fileId), c.readOnlyInEditor);
    }
}

TEST(DeclarationState, TheLegendOfBothPagesAndThePeriodImages) {
    const auto declarations = TVorDichiarazioni::DeclarationsLegend();
    // The legend is positional: label i must carry the caption and colour of the i-th state here,
    // so reordering the labels breaks the test even if their texts stay right.
    const Expected order[] = {kEditable, kExported, kSent, kOnPaper};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(declarations[i].caption, QString::fromLatin1(order[i].caption));
        EXPECT_EQ(declarations[i].colour, order[i].colour);
    }
    const auto periods = TVorDichiarazioni::PeriodsLegend();
    EXPECT_EQ(periods[0].caption, QStringLiteral("  Presenza  "));
    EXPECT_EQ(periods[1].caption, QStringLiteral("  Assenza retribuita  "));
    EXPECT_EQ(periods[2].caption, QStringLiteral("  Assenza non retribuita  "));
    EXPECT_TRUE(periods[3].caption.isEmpty()) << "the white label is hidden on the periods page";
    EXPECT_EQ(TVorDichiarazioni::LegendTextColour(), TVorRgb(0x000080));

    // The second argument matters for code A: empty gives image 1, any text such as "Aspettativa"
    // gives 2. The numbers match the positions of the three captions checked above.
    EXPECT_EQ(TVorDichiarazioni::PeriodImage(QStringLiteral("P"), QString()), 0);
    EXPECT_EQ(TVorDichiarazioni::PeriodImage(QStringLiteral("A"), QString()), 1) << "paid absence";
    EXPECT_EQ(TVorDichiarazioni::PeriodImage(QStringLiteral("A"), QStringLiteral("Aspettativa")), 2) << "unpaid";
}

// The states of the rows of the declaration list, with the types each driver delivers.
class DeclarationListState : public SchemaTest {};

TEST_P(DeclarationListState, EachRowOfTheListShowsItsState) {
    Db().Insert("TANA_ANAGRAFE", {{"IANAID", 1}, {"SANACOGNOME", QStringLiteral("BIANCHI")},
                                  {"SANANOME", QStringLiteral("ANNA")},
                                  {"SANACOGNOMENOMEIDX", QStringLiteral("BIANCHI ANNA")}});
    // File 1 has no DTFRTINVIO, so its declarations count as exported; file 2 has one, so its
    // declarations count as sent.
    Db().Insert("TTFRT_TELEMATICO", {{"ITFRTID", 1}, {"STFRTNOMEFILEEXP", QStringLiteral("IS512001")}});
    Db().Insert("TTFRT_TELEMATICO", {{"ITFRTID", 2}, {"STFRTNOMEFILEEXP", QStringLiteral("IS512002")},
                                     {"DTFRTINVIO", QDate(2025, 12, 20)}});
    struct Row {
        int id, onPaper, file;
        Expected expected;
    };
    // Row 5 is both marked as paper and in the sent file 2, which shows that the mark also wins
    // when the values come from the joined query.
    const Row rows[] = {
        {1, 0, 0, kEditable}, {2, 0, 1, kExported}, {3, 0, 2, kSent}, {4, 1, 0, kOnPaper}, {5, 1, 2, kOnPaper},
    };
    // File 0 in the table above means no file and is stored as NULL rather than as key 0.
    for (const Row& r : rows)
        Db().Insert("TTFR_DIC", {{"ITFRID", r.id},
                                 {"IANAID", 1},
                                 {"ITFR1_2", 1},
                                 {"DTFRAL", QDate(2025, 8, 31)},
                                 {"LTFRCARTACEO", r.onPaper},
                                 {"ITFRTID", r.file ? QVariant(r.file) : QVariant()}});

    // The order matters: the statement is loaded by name, its placeholder is filled with the
    // filter, and then it is opened. The filter matches the five rows because they were inserted
    // with ITFR1_2 = 1.
    TEmQueryCollection list;
    QueryStore().LoadCollection(QStringLiteral("QRY_TTFR_ANA"), list);
    TPesQueryText::FormatCommand(list, {QStringLiteral("WHERE TFR.ITFR1_2=1")});
    list.Open();
    // Rows 1 and 4 belong to no file, so a count of five also proves that the query does not drop
    // declarations without one.
    ASSERT_EQ(list.RecordCount(), 5);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.id);
        // State(list) reads the current row, so the cursor has to stand on the right declaration
        // first.
        ASSERT_TRUE(list.Locate(QStringLiteral("ITFRID"), r.id));
        ExpectState(TVorDichiarazioni::State(list), r.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, DeclarationListState, VELMORA_BACKENDS);
