// The structure file of the detail record: it loads as an empty data set and defines every field
// the computation, the editor, the telematic file and the print name, with the right type.
#include "CoreFixture.h"
#include "EmClientDataSet.h"
#include "EmDataPacket.h"
#include "EmExceptions.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QSet>

namespace {

using VelmoraTest::SourcePath;

// Relative to the source tree, resolved by SourcePath. All four tests load this one path, so they
// check the same file.
QString StructureSource() {
    return SourcePath(QStringLiteral("data/etc/daz/Velmora/TfrDic.xml"));
}

// A group of fields: a name pattern with "%1" replaced by each slot, the type, and the text size
// (0 = any positive size for plain texts).
struct FieldGroup {
    // Latin-1 text that Name() expands. Without "%1" the pattern is already the whole field name.
    const char* pattern;
    QStringList slots;
    TEmFieldType type;
    // A positive size must match exactly. For types other than String, 0 means that the size isn't
    // checked.
    int size;
};

// Both ends are included: Range(1, 3, "B") gives B1, B2, B3. If from is greater than to, the list
// is empty and a group using it would expect no fields.
QStringList Range(int from, int to, const QString& prefix = QString()) {
    QStringList out;
    for (int i = from; i <= to; ++i)
        out << prefix + QString::number(i);
    return out;
}

// One empty slot, not an empty list: the slot loop must run once for a field without a number,
// otherwise its name would never reach the expected set.
const QStringList kOne = {QString()};
// Marks are one-character texts, not booleans. The test on first letters requires the same size
// for names starting with L.
constexpr int kMark = 1;

// Written out by hand and not derived from the XML, so a change to the structure fails until this
// table is changed too. The order of the groups doesn't matter, since the comparison goes by name.
QVector<FieldGroup> ExpectedFields() {
    const auto S = TEmFieldType::String;
    const auto D = TEmFieldType::Date;
    const auto I = TEmFieldType::Integer;
    const auto F = TEmFieldType::Amount;
    // Slot 13 exists for the amount columns alone; hours, days and absence codes stop at 12.
    const QStringList months = Range(1, 12), monthsTotal = Range(1, 13);
    // The prefix keeps the last year apart from the first: FTFRSTIPENDIO_1 belongs to the first
    // year, FTFRSTIPENDIO_B1 to the last.
    const QStringList lastMonths = Range(1, 12, QStringLiteral("B"));
    const QStringList lastTotal = Range(1, 13, QStringLiteral("B"));
    // The four heirs must agree with the loop limit in BeneficiaryFieldsAreConsecutive.
    const QStringList years = Range(1, 25), intervals = Range(1, 9), heirs = Range(1, 4);
    QVector<FieldGroup> g = {
        // Personal data.
        {"STFRCODFIS", kOne, S, 16}, {"STFRCOGNOME", kOne, S, 0}, {"STFRNOME", kOne, S, 0},
        {"DTFRDTNAS", kOne, D, 0}, {"STFRCOMNAS", kOne, S, 0}, {"STFRPROVNAS", kOne, S, 2},
        {"STFRCODQUAL", kOne, S, 0}, {"STFRQUALLIV", kOne, S, 0}, {"ITFRORESERVIZIO", kOne, I, 0},
        {"STFRCOMUNE", kOne, S, 0}, {"STFRPROV", kOne, S, 2}, {"STFRINDIR", kOne, S, 0},
        {"STFRCAP", kOne, S, 5}, {"STFRCOP", kOne, S, 0}, {"STFRSTEL", kOne, S, 0},
        {"STFRFAX", kOne, S, 0}, {"STFRMAIL", kOne, S, 0}, {"DTFRPROTO", kOne, D, 0},
        {"STFRPROTO", kOne, S, 0}, {"DTFRDTMODELLO", kOne, TEmFieldType::DateTime, 0},
        {"STFRNOTE", kOne, TEmFieldType::Memo, 0}, {"ITFR1_2", kOne, I, 0},
        // Section A.
        {"LTFRTERMCONTR", kOne, S, kMark}, {"LTFRDIMISS", kOne, S, kMark},
        {"LTFRINVALID", kOne, S, kMark}, {"LTFRMOBILITA", kOne, S, kMark},
        {"LTFRLICENZ", kOne, S, kMark}, {"LTFRDECESSO", kOne, S, kMark},
        {"DTFRDTINIZIO", kOne, D, 0}, {"DTFRDTPROVVINI", kOne, D, 0}, {"STFRNUMINI", kOne, S, 0},
        {"DTFRDTFINE", kOne, D, 0}, {"DTFRDTPROVVFINE", kOne, D, 0}, {"STFRNUMFINE", kOne, S, 0},
        {"DTFRISCRTFR", kOne, D, 0}, {"LTFRDETERM", kOne, S, kMark},
        {"LTFRINDETERM", kOne, S, kMark}, {"LTFRINTERO", kOne, S, kMark},
        {"LTFRPARTTIME", kOne, S, kMark}, {"DTFRUTILEDAL", kOne, D, 0}, {"DTFRUTILEAL", kOne, D, 0},
        {"ITFRTOTMESI", kOne, I, 0}, {"ITFROTOTANNI", kOne, I, 0},
        {"DTFRASSDAL%1", intervals, D, 0}, {"DTFRASSAL%1", intervals, D, 0},
        {"STFRCODASS_A_%1", intervals, S, 2},
        // Years of sections B-1 (first year) and B-3 (last year).
        {"STFRANNO", kOne, S, 4}, {"STFRANNO_B", kOne, S, 4},
        // Section B-2 (middle years).
        {"STFRANNO_%1", years, S, 4}, {"FTFRSTIPA_%1", years, F, 0}, {"FTFRIISA_%1", years, F, 0},
        {"FTFRALINDENNA_%1", years, F, 0}, {"FTFR13MAA_%1", years, F, 0},
        {"FTFRTOTA_%1", years, F, 0}, {"ITFROREA_%1", years, I, 0},
        {"ITFRORESUA_%1", years, I, 0}, {"ITFRGGSERVA_%1", years, I, 0},
        {"ITFRGGASSA_%1", years, I, 0}, {"STFRCODASSA_%1", years, S, 2},
        // Section E.
        {"LTFRDECSERV", kOne, S, kMark}, {"LTFRDECDOPOSERV", kOne, S, kMark},
        {"DTFRDECESSO", kOne, D, 0}, {"STFRBENCODFIS_%1", heirs, S, 16},
        {"STFRBENCOGNOME_%1", heirs, S, 0}, {"STFRBENNOME_%1", heirs, S, 0},
        {"DTFRBENDTNAS_%1", heirs, D, 0}, {"STFRBENCOMNAS_%1", heirs, S, 0},
        {"STFRBENPROVNAS_%1", heirs, S, 2}, {"STFRBENPPAREN_%1", heirs, S, 0},
        {"STFRBENMODVERS_%1", heirs, S, 1}, {"STFRBENIBAN_%1", heirs, S, 34},
        // Section F.
        {"STFRMODVERS", kOne, S, 1}, {"STFRIBAN", kOne, S, 34}, {"STFRCOMUNEIC", kOne, S, 0},
        {"STFRPROVIC", kOne, S, 2}, {"STFRINDIRIC", kOne, S, 0}, {"STFRCAPIC", kOne, S, 5},
        {"STFRSTELIC", kOne, S, 0}, {"STFRFAXIC", kOne, S, 0}, {"STFRMAILIC", kOne, S, 0},
        // Sections G and H.
        {"LTFRNOSOTTENTE", kOne, S, kMark}, {"LTFRSOTTENTE", kOne, S, kMark},
        {"LTFRINPDAPAUT", kOne, S, kMark}, {"FTFREUROVERS", kOne, F, 0},
        {"LTFRDELEGA", kOne, S, kMark}, {"LTFRNOFONDOPENS", kOne, S, kMark},
        {"LTFRFONDOPENS", kOne, S, kMark}, {"STFRNOMEFONDOPENS", kOne, S, 0},
        {"DTFRFONDO", kOne, D, 0}, {"DTFRFONDOSER", kOne, D, 0},
        // The delegate.
        {"STFRDELCODFIS", kOne, S, 16}, {"STFRDELCOGNOME", kOne, S, 0}, {"STFRDELNOME", kOne, S, 0},
        {"DTFRDELDTNAS", kOne, D, 0}, {"STFRDELCOMNAS", kOne, S, 0},
        {"STFRDELPROVNAS", kOne, S, 2}, {"STFRDELCOMUNE", kOne, S, 0}, {"STFRDELPROV", kOne, S, 2},
        {"STFRDELINDIR", kOne, S, 0}, {"STFRDELCAP", kOne, S, 5}, {"STFRDELCOP", kOne, S, 0},
        {"STFRDELSTEL", kOne, S, 0}, {"STFRDELMAIL", kOne, S, 0},
        // Version and the payment data of version 1 and 2 records.
        {"VERSIONE", kOne, I, 0}, {"LTFRBANCA", kOne, S, kMark}, {"LTFRPOSTA", kOne, S, kMark},
    };
    // The slot here is a word and may stand inside the name: STFR%1ABI becomes STFRBANCAABI and
    // STFRPOSTAABI.
    for (const char* account : {"BANCA", "POSTA"}) {
        const QStringList a = {QString::fromLatin1(account)};
        g += {{"STFRSTATO%1", a, S, 2}, {"STFRECIN%1", a, S, 2}, {"STFRCIN%1", a, S, 1},
              {"STFR%1ABI", a, S, 5},   {"STFR%1CAB", a, S, 5},  {"STFRN%1", a, S, 0}};
    }
    // The monthly columns of the first and of the last year.
    for (const auto& [total, plain] : {std::pair{monthsTotal, months}, std::pair{lastTotal, lastMonths}}) {
        // Five amount columns with 13 slots and five other columns with 12 make 65 + 60 = 125
        // fields for each of the two years.
        g += {{"FTFRSTIPENDIO_%1", total, F, 0}, {"FTFRIIS_%1", total, F, 0},
              {"FTFRALINDENN_%1", total, F, 0},  {"FTFR13MA_%1", total, F, 0},
              {"FTFRTOTALE_%1", total, F, 0},    {"ITFRORE_%1", plain, I, 0},
              {"ITFRORESU_%1", plain, I, 0},     {"ITFRGGSERV_%1", plain, I, 0},
              {"ITFRGGASS_%1", plain, I, 0},     {"STFRCODASS_%1", plain, S, 2}};
    }
    return g;
}

// "STFRBENIBAN_%1" with slot "2" gives STFRBENIBAN_2. The check for "%1" is there because
// QString::arg warns when it finds no marker. A digit must not directly follow "%1" in a pattern,
// as Qt would read "%13" as marker 13.
QString Name(const FieldGroup& group, const QString& slot) {
    const QString pattern = QString::fromLatin1(group.pattern);
    return pattern.contains(QLatin1String("%1")) ? pattern.arg(slot) : pattern;
}

TEST(TfrDicStructure, LoadsAsAnEmptyDataSetThatTakesOneRecord) {
    // The file carries the structure alone; a row left in it would show up in each data set loaded
    // from it.
    EXPECT_TRUE(LoadPacketFile(StructureSource()).rows.isEmpty());
    TEmClientDataSet record;
    record.LoadFromFile(StructureSource());
    // Fatal on purpose: the steps below need an open data set.
    ASSERT_TRUE(record.Active());
    EXPECT_EQ(record.RecordCount(), 0);

    // The widest values of the fixed sizes fit; a longer IBAN does not.
    record.Append();
    record.FieldByName(QStringLiteral("STFRIBAN"))->SetAsString(QString(34, QLatin1Char('9')));
    record.FieldByName(QStringLiteral("STFRCODFIS"))->SetAsString(QStringLiteral("RSSNNA70A41B963X"));
    // Slot B13 is the last amount column of the last year. Four decimals show that the field
    // doesn't round to cents.
    record.FieldByName(QStringLiteral("FTFRTOTALE_B13"))->SetAsAmount(Amount::Parse(u"1234.5678"));
    // A memo has no fixed size, so a text far longer than the plain fields must come back whole.
    record.FieldByName(QStringLiteral("STFRNOTE"))->SetAsString(QString(5000, QLatin1Char('n')));
    record.FieldByName(QStringLiteral("DTFRDTMODELLO"))->SetAsDateTime(QDateTime(QDate(2026, 12, 18), QTime(9, 30)));
    record.FieldByName(QStringLiteral("VERSIONE"))->SetAsInteger(3);
    // The limit applies when the value is set, not at Post. The record is still being edited here,
    // and the rejected value must not keep the Post below from succeeding.
    EXPECT_THROW(record.FieldByName(QStringLiteral("STFRIBAN"))->SetAsString(QString(35, QLatin1Char('9'))),
                 EEmError);
    record.Post();
    EXPECT_EQ(record.RecordCount(), 1);
    // Read back after Post, so the values come from the stored record. Comparing with the text of
    // the same parsed amount keeps the test independent of how amounts are formatted.
    EXPECT_EQ(record.FieldByName(QStringLiteral("FTFRTOTALE_B13"))->AsAmount().ToString(),
              Amount::Parse(u"1234.5678").ToString());
    EXPECT_EQ(record.FieldByName(QStringLiteral("STFRNOTE"))->AsString().size(), 5000);
    EXPECT_EQ(record.FieldByName(QStringLiteral("DTFRDTMODELLO"))->AsDateTime().time(), QTime(9, 30));
}

// Compares in both directions: each expected field must be in the file with its type and size, and
// each field of the file must be expected.
TEST(TfrDicStructure, DefinesEveryFieldWithItsType) {
    const TEmFieldDefs defs = LoadPacketFile(StructureSource()).fields;
    // A name defined twice leaves one entry here, so the lookup alone can't notice duplicates; the
    // count at the end does.
    QHash<QString, TEmFieldDef> byName;
    for (const TEmFieldDef& def : defs)
        byName.insert(def.name, def);

    QSet<QString> expected;
    for (const FieldGroup& group : ExpectedFields()) {
        for (const QString& slot : group.slots) {
            const QString name = Name(group, slot);
            expected.insert(name);
            SCOPED_TRACE(name.toStdString());
            // Stops the test at the first missing field. Going on would compare against a default
            // definition, since value() returns one for an unknown key.
            ASSERT_TRUE(byName.contains(name));
            const TEmFieldDef& def = byName.value(name);
            // Compared by name so that a failure shows readable types.
            EXPECT_EQ(FieldTypeName(def.type), FieldTypeName(group.type));
            if (group.size > 0) {
                EXPECT_EQ(def.size, group.size);
            } else if (group.type == TEmFieldType::String) {
                EXPECT_GT(def.size, 0);  // every plain text has a size
            }
        }
    }
    // Nothing beyond the record's fields.
    for (const TEmFieldDef& def : defs)
        EXPECT_TRUE(expected.contains(def.name)) << def.name.toStdString();
    // With both directions checked, a difference can only come from a name that the file defines
    // twice: the set holds it once, the list twice.
    EXPECT_EQ(defs.size(), expected.size());
}

// Checks the naming rule on whatever the file contains, without the table above, so a new field is
// covered as soon as it is added.
TEST(TfrDicStructure, TypeFollowsTheFirstLetterOfTheNameAndEveryFieldHasALabel) {
    for (const TEmFieldDef& def : LoadPacketFile(StructureSource()).fields) {
        SCOPED_TRACE(def.name.toStdString());
        EXPECT_FALSE(def.displayLabel.isEmpty());  // messages about a field name it in Italian
        // The one name outside the prefix rule; its V would end in the default branch.
        if (def.name == QLatin1String("VERSIONE")) {
            EXPECT_EQ(def.type, TEmFieldType::Integer);
            continue;
        }
        switch (def.name.at(0).toLatin1()) {
        case 'S':
            EXPECT_TRUE(def.type == TEmFieldType::String || def.type == TEmFieldType::Memo);
            break;
        case 'D':
            // The exception passes here whatever its type is; DefinesEveryFieldWithItsType pins it
            // to DateTime.
            EXPECT_TRUE(def.type == TEmFieldType::Date || def.name == QLatin1String("DTFRDTMODELLO"));
            break;
        case 'I':
            EXPECT_EQ(def.type, TEmFieldType::Integer);
            break;
        case 'F':
            EXPECT_EQ(def.type, TEmFieldType::Amount);
            break;
        case 'L':
            EXPECT_EQ(def.type, TEmFieldType::String);
            EXPECT_EQ(def.size, 1);
            break;
        default:
            // Not fatal, so the remaining fields are still checked.
            ADD_FAILURE() << "unexpected first letter";
        }
    }
}

// The editor empties a beneficiary by field position: its nine fields must follow each other.
TEST(TfrDicStructure, BeneficiaryFieldsAreConsecutive) {
    const TEmFieldDefs defs = LoadPacketFile(StructureSource()).fields;
    // The order is part of the rule, not just the adjacency. The first name is the anchor from
    // which the positions of the others are counted.
    const QStringList order = {"STFRBENCODFIS_", "STFRBENCOGNOME_", "STFRBENNOME_",
                               "DTFRBENDTNAS_",  "STFRBENCOMNAS_",  "STFRBENPROVNAS_",
                               "STFRBENPPAREN_", "STFRBENMODVERS_", "STFRBENIBAN_"};
    for (int n = 1; n <= 4; ++n) {
        int first = -1;
        // The index in defs is the field's position in the structure. The four blocks may lie
        // anywhere, as each is searched for on its own.
        for (int i = 0; i < defs.size(); ++i)
            if (defs[i].name == order.first() + QString::number(n))
                first = i;
        // Without this stop, a missing anchor would leave -1 and the loop below would read before
        // the start of the list.
        ASSERT_GE(first, 0) << n;
        // The whole block must fit: an anchor at index 100 needs at least 109 definitions,
        // otherwise the loop would read past the end.
        ASSERT_LE(first + order.size(), defs.size());
        // For n = 2 the anchor is STFRBENCODFIS_2, and k = 8 expects STFRBENIBAN_2 eight places
        // after it.
        for (int k = 0; k < order.size(); ++k)
            EXPECT_EQ(defs[first + k].name, order[k] + QString::number(n));
    }
}

}  // namespace
