// Text filters: typed literals, NULL logic, precedence, partial match, errors, robustness, speed.
#include "Amount.h"
#include "EmExceptions.h"
#include "EmFilter.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QStringList>

#include <functional>

#include <gtest/gtest.h>

namespace {

// Sets only the name and the type; the other members of the definition keep their defaults.
TEmFieldDef Def(const char* name, TEmFieldType type) {
    TEmFieldDef d;
    d.name = QString::fromUtf8(name);
    d.type = type;
    return d;
}

// One field of each type, plus a second amount, a second date and a name with a blank.
const TEmFieldDefs& Fields() {
    // The order is a contract: a row holds its values by field position, so ANNO is at index 1,
    // DDATA at 4 and FIMPORTO at 6. Inserting a field anywhere but at the end means shifting every
    // row in Rows() and the indexes written by hand in the tests.
    static const TEmFieldDefs defs = {
        Def("ID", TEmFieldType::Integer),        Def("ANNO", TEmFieldType::Integer),
        Def("SNOME", TEmFieldType::String),      Def("SNOTE", TEmFieldType::Memo),
        Def("DDATA", TEmFieldType::Date),        Def("TSTAMP", TEmFieldType::DateTime),
        Def("FIMPORTO", TEmFieldType::Amount),   Def("FALTRO", TEmFieldType::Amount),
        Def("NPERC", TEmFieldType::Float),       Def("LFLAG", TEmFieldType::Boolean),
        Def("BDATI", TEmFieldType::Blob),        Def("DFINE", TEmFieldType::Date),
        Def("COD FISCALE", TEmFieldType::String),
    };
    return defs;
}

const QVariant N;  // NULL

QVariant I(qint64 v) { return QVariant::fromValue(v); }
// S("") gives an empty text that is not null, which keeps it distinct from N. Row 6 relies on this
// to match SNOME = '' while row 5 does not.
QVariant S(const char* v) { return QString::fromUtf8(v); }
QVariant D(int y, int m, int d) { return QDate(y, m, d); }
QVariant T(int y, int m, int d, int h, int mi, int s = 0) { return QDateTime(QDate(y, m, d), QTime(h, mi, s)); }
// Takes text, not a double, so that values such as -50.0001 reach the amount without binary
// rounding.
QVariant A(const char* v) { return QVariant::fromValue(Amount::Parse(QString::fromLatin1(v))); }
QVariant F(double v) { return v; }
QVariant B(bool v) { return v; }

// Rows in field order; ID is the row's number.
const QVector<QVector<QVariant>>& Rows() {
    // The expected id lists throughout the tests depend on these values, so a changed cell can
    // alter many of them. Row 3 holds -50 beside -50.0001 to test limits finer than an amount can
    // store, row 5 has a NULL year and name, and row 6 has empty texts where others have NULL.
    static const QVector<QVector<QVariant>> rows = {
        {I(1), I(2024), S("Rossi"), S("ROSSI"), D(2024, 1, 15), T(2024, 1, 15, 8, 30), A("1234.56"),
         A("1234.56"), F(0.5), B(true), QByteArray("x"), D(2024, 1, 15), S("RSS")},
        {I(2), I(2024), S("ROSSINI"), S("Rossi"), D(2024, 3, 1), T(2024, 3, 1, 0, 0), A("0.0001"), A("0"),
         F(1.5), B(false), N, D(2024, 2, 29), S("RSN")},
        {I(3), I(2023), S("Bianchi"), N, D(2023, 12, 31), T(2023, 12, 31, 23, 59, 59), A("-50"),
         A("-50.0001"), F(2.0), N, N, N, N},
        {I(4), I(3), S("O'Neil"), S("nota"), N, N, N, A("3"), N, B(true), N, N, N},
        {I(5), N, N, S("x"), D(2024, 6, 30), N, A("0"), N, F(-1), B(false), N, N, N},
        {I(6), I(4), S(""), S(""), N, N, N, N, N, N, N, N, N},
    };
    return rows;
}

// Compiles the filter once and applies it to all the rows, then joins the ids of the matches in
// row order. No match gives an empty string, which is what the cases with "" expect. A filter that
// does not compile throws out of here to the caller.
QString MatchingIds(const QString& filter, bool caseInsensitive = false) {
    const auto expr = TEmFilterExpr::Compile(filter, Fields(), caseInsensitive);
    QStringList ids;
    for (const auto& row : Rows())
        if (expr->Matches(row))
            ids << QString::number(row[0].toLongLong());
    return ids.join(u',');
}

struct FilterCase {
    const char* filter;
    const char* ids;  // matching rows, in order
};

void ExpectCases(const std::vector<FilterCase>& cases, bool caseInsensitive) {
    for (const auto& c : cases) {
        // Adds the filter's text to any failure inside this pass of the loop, since the comparison
        // itself shows only the two id lists.
        SCOPED_TRACE(c.filter);
        // Catching inside the loop keeps one filter that does not compile from hiding the results
        // of those after it.
        try {
            EXPECT_EQ(MatchingIds(QString::fromUtf8(c.filter), caseInsensitive).toStdString(), c.ids);
        } catch (const EEmError& e) {
            ADD_FAILURE() << e.Message().toStdString();
        }
    }
}

TEST(FilterMatch, LiteralsTakeTheFieldType) {
    // The star is a wildcard only with = and <>. In SNOME >= 'Ross*' it is an ordinary character,
    // and "Rossi" passes because 'i' sorts after '*'. A lone '*' accepts the empty text of row 6
    // but not the NULL of row 5. Dates with slashes or dashes put the day first: '1-3-2024' is 1
    // March, so row 1, dated 15 January, comes before it.
    ExpectCases({
        // integers, exact against fractional numbers and numeric texts
        {"ANNO=2024", "1,2"},
        {"anno = 2024 and id = 2", "2"},
        {"ANNO = '2024'", "1,2"},
        {"ANNO = 3.0", "4"},
        {"ANNO = 3.5", ""},
        {"ANNO < 3.5", "4"},
        {"ANNO <= 3.5", "4"},
        {"ANNO > 3.5", "1,2,3,6"},
        {"ANNO >= 3.5", "1,2,3,6"},
        {"ANNO <> 3.5", "1,2,3,4,6"},
        {"ANNO > -3.5", "1,2,3,4,6"},
        {"ANNO < 4", "4"},
        {"ID = TRUE", "1"},
        {"2023 < ANNO", "1,2"},
        {"2024 = ANNO", "1,2"},
        // amounts, exact to any decimal
        {"FIMPORTO = 1234.56", "1"},
        {"FIMPORTO = 1234.5600000", "1"},
        {"FIMPORTO = '1234,56'", "1"},
        {"FIMPORTO = 0.0001", "2"},
        {"FIMPORTO = 0.00005", ""},
        {"FIMPORTO > 0.00005", "1,2"},
        {"FIMPORTO < 0.00005", "3,5"},
        {"FALTRO < -50.00005", "3"},
        {"FIMPORTO < -50.00005", ""},
        {"FIMPORTO > -50.00005", "1,2,3,5"},
        {"FALTRO >= -50", "1,2,4"},
        {"FIMPORTO < -49.99999", "3"},
        // floats
        {"NPERC = 1.5", "2"},
        {"NPERC > '0,75'", "2,3"},
        {"NPERC < 0", "5"},
        // texts and partial match
        {"SNOME = 'Rossi'", "1"},
        {"SNOME = 'rossi'", ""},
        {"SNOME = 'O''Neil'", "4"},
        {"SNOME = 'ROSS*'", "2"},
        {"SNOME = 'Ross*'", "1"},
        {"SNOME <> 'Ross*'", "2,3,4,6"},
        {"SNOME = '*'", "1,2,3,4,6"},
        {"SNOME >= 'Ross*'", "1"},
        {"SNOME = ''", "6"},
        {"SNOME > 'R'", "1,2"},
        {"'Ross*' = SNOME", "1"},
        {"SNOTE = 'nota'", "4"},
        {"[COD FISCALE] = 'RSS'", "1"},
        {"\"cod fiscale\" = 'RSN'", "2"},
        {"[snome] = 'Bianchi'", "3"},
        // dates in both forms, date-times
        {"DDATA = '15/01/2024'", "1"},
        {"DDATA = '2024-01-15'", "1"},
        {"DDATA >= '01/01/2024'", "1,2,5"},
        {"DDATA < '1-3-2024'", "1,3"},
        {"TSTAMP >= '15/01/2024 08:30'", "1,2"},
        {"TSTAMP > '15/01/2024 08:30'", "2"},
        {"TSTAMP = '2024-03-01'", "2"},
        {"TSTAMP = '2023-12-31 23:59:59'", "3"},
        {"TSTAMP < '2024-01-01'", "3"},
        // booleans
        {"LFLAG = TRUE", "1,4"},
        {"LFLAG = 'S'", "1,4"},
        {"LFLAG = 'n'", "2,5"},
        {"LFLAG = 1", "1,4"},
        {"LFLAG <> true", "2,5"},
        {"LFLAG < TRUE", "2,5"},
        // constants
        {"1 = 1", "1,2,3,4,5,6"},
        {"1 = 2", ""},
        {"1.50 = 1.5", "1,2,3,4,5,6"},
        {"-0 = 0.000", "1,2,3,4,5,6"},
        {"10 > 9.99 AND ID = 3", "3"},
        {"'a' < 'b' AND ID = 3", "3"},
        {"TRUE <> FALSE AND ID = 1", "1"},
        {"NULL IS NULL AND 'x' IS NOT NULL AND ID = 2", "2"},
        // no condition
        {"", "1,2,3,4,5,6"},
        {"   ", "1,2,3,4,5,6"},
    }, false);
}

// Values of different types are compared by what they represent: the year 3 in row 4 equals the
// amount 3. For DDATA < TSTAMP, row 1 compares midnight with 08:30 and matches, while row 2 has
// midnight on both sides and does not. LFLAG = LFLAG leaves out rows 3 and 6, because NULL is not
// equal even to itself.
TEST(FilterMatch, TwoFieldsCompareByTheirTypes) {
    ExpectCases({
        {"ANNO = FALTRO", "4"},       // integer against amount, exactly
        {"FIMPORTO = FALTRO", "1"},
        {"FALTRO < FIMPORTO", "2,3"},
        {"NPERC > FIMPORTO", "2,3"},  // float against amount
        {"ID > NPERC", "1,2,3,5"},    // integer against float
        {"DFINE < DDATA", "2"},
        {"DDATA = TSTAMP", "2"},       // a date is its midnight
        {"DDATA < TSTAMP", "1,3"},
        {"TSTAMP > DDATA", "1,3"},
        {"SNOTE = SNOME", "6"},
        {"SNOME > SNOTE", "1"},
        {"LFLAG = LFLAG", "1,2,4,5"},
    }, false);
}

// Folding applies to order as well as equality. With SNOME > 'r', both "Rossi" and "ROSSINI"
// match; by plain code points neither would, since 'R' sorts before 'r'. It also covers two fields
// and two constants, and leaves number comparisons alone.
TEST(FilterMatch, CaseInsensitiveFoldsEveryTextComparison) {
    ExpectCases({
        {"SNOME = 'rossi'", "1"},
        {"SNOME = 'ross*'", "1,2"},
        {"SNOME <> 'ROSS*'", "3,4,6"},
        {"SNOME > 'r'", "1,2"},
        {"SNOTE = SNOME", "1,6"},
        {"'ABC' = 'abc' AND ID = 1", "1"},
        {"ANNO = 2024", "1,2"},
    }, true);
}

// A comparison with NULL is unknown, and NOT leaves unknown as it is, so only a true result
// selects a row. In NOT (ANNO > 0 AND FIMPORTO >= 0), row 3 gives true AND false, which is false
// and negates to true. Row 4 gives true AND unknown, which stays unknown under NOT, so neither the
// filter nor its negation finds it.
TEST(FilterMatch, NullOnlyMatchesIsNull) {
    ExpectCases({
        {"SNOTE IS NULL", "3"},
        {"snote is not null", "1,2,4,5,6"},
        {"BDATI IS NOT NULL", "1"},
        {"ANNO <> 2024", "3,4,6"},
        {"NOT ANNO = 2024", "3,4,6"},
        {"NOT (ANNO = 2024 OR LFLAG = FALSE)", "4"},  // rows 3, 6: false OR unknown stays unknown
        {"ANNO = 2024 OR ANNO IS NULL", "1,2,5"},
        {"NOT ANNO = 2024 OR ID = 5", "3,4,5,6"},     // unknown OR true is true
        {"ANNO > 0 AND FIMPORTO >= 0", "1,2"},         // true AND unknown is not a match
        {"NOT (ANNO > 0 AND FIMPORTO >= 0)", "3"},     // rows 4 and 6: NOT unknown is unknown
        {"SNOME = '*'", "1,2,3,4,6"},
        {"LFLAG = FALSE OR LFLAG = TRUE", "1,2,4,5"},
    }, false);
}

// The first case tells the groupings apart. Read as ID = 1 OR (ID = 2 AND ANNO = 2023) it finds
// row 1; read from left to right it would find nothing, since rows 1 and 2 are both from 2024. NOT
// covers just the comparison after it, so NOT ID = 1 AND ID < 3 gives row 2 alone.
TEST(FilterMatch, NotBindsTighterThanAndAndAndTighterThanOr) {
    ExpectCases({
        {"ID = 1 OR ID = 2 AND ANNO = 2023", "1"},
        {"(ID = 1 OR ID = 2) AND ANNO = 2024", "1,2"},
        {"ANNO = 2023 AND ID = 3 OR ID = 6", "3,6"},
        {"NOT ID = 1 AND ID < 3", "2"},
        {"NOT (ID = 1 AND ID < 3)", "2,3,4,5,6"},
        {"NOT NOT ID = 1", "1"},
        {"not id = 1 or id = 1", "1,2,3,4,5,6"},
        {"((ID=1))", "1"},
        {"(DDATA >= '01/01/2024' OR DDATA IS NULL) AND NOT SNOME <> 'O''Neil'", "4"},
    }, false);
}

TEST(FilterMatch, RowValuesOfOtherRepresentationsAndShortRows) {
    const auto expr = TEmFilterExpr::Compile(QStringLiteral("ANNO = 2024 AND DDATA = '15/01/2024' AND FIMPORTO = 12.5"),
                                             Fields(), false);
    // Every value starts as an invalid variant, that is NULL. Only the three fields used by the
    // filter are then filled, by their positions in Fields().
    QVector<QVariant> row(Fields().size());
    row[1] = 2024;  // int instead of qint64
    // Stored text is brought to the field's type before comparing, so this ISO text equals the
    // literal written as 15/01/2024.
    row[4] = QStringLiteral("2024-01-15");
    row[6] = QStringLiteral("12.50");
    EXPECT_TRUE(expr->Matches(row));
    row[1] = QStringLiteral("abc");  // does not fit the field: counts as NULL in comparisons
    EXPECT_FALSE(expr->Matches(row));
    // The year is still "abc" here. If it counted as a value different from 1 this would match; as
    // NULL, the comparison is unknown.
    EXPECT_FALSE(TEmFilterExpr::Compile(QStringLiteral("ANNO <> 1"), Fields(), false)->Matches(row));

    // Values missing at the end of a row are NULL.
    const QVector<QVariant> shortRow = {I(7)};
    // The row has one value for thirteen fields, so the evaluation must check the row's size
    // before reading the field's position.
    EXPECT_TRUE(TEmFilterExpr::Compile(QStringLiteral("ID = 7 AND [COD FISCALE] IS NULL"), Fields(), false)
                    ->Matches(shortRow));
    EXPECT_FALSE(TEmFilterExpr::Compile(QStringLiteral("ANNO <> 1"), Fields(), false)->Matches(shortRow));
    // A filter without conditions reads no field, so it accepts even a row with no values.
    EXPECT_TRUE(TEmFilterExpr::Compile(QString(), Fields(), false)->Matches({}));
}

// The text comes back as it was written, with no spaces added around the operators. IMESID is not
// in Fields(), so the filter is compiled against a list of its own.
TEST(FilterMatch, KeepsItsText) {
    const QString text = QStringLiteral("ANNO=2024 AND IMESID=3");
    TEmFieldDefs defs = {Def("ANNO", TEmFieldType::Integer), Def("IMESID", TEmFieldType::Integer)};
    EXPECT_EQ(TEmFilterExpr::Compile(text, defs, false)->Text(), text);
}

// The reason is only the part in parentheses; the loop below puts the fixed prefix and the
// filter's text around it.
struct ErrorCase {
    const char* filter;
    const char* reason;
};

// Positions count from 1, and an error at the end of the text points one past the last character:
// "ANNO" gives 5 and "ANNO = " gives 8. A message names the field as it was defined, so ddata is
// reported as DDATA, but quotes the literal as typed. The same stray token is reported by context:
// inside an open parenthesis ')' is expected, outside it AND or OR.
TEST(FilterErrors, ExactReasons) {
    const ErrorCase cases[] = {
        {"XYZ = 1", "campo sconosciuto 'XYZ'"},
        {"(ANNO = 2024 OR ID=1", "atteso ')' alla posizione 21"},
        {"(ANNO = 2024 ID=1)", "atteso ')' alla posizione 14"},
        {"DDATA = '31/02/2024'", "valore '31/02/2024' non valido per il campo 'DDATA'"},
        {"ddata = '2024-02-30'", "valore '2024-02-30' non valido per il campo 'DDATA'"},
        {"DDATA = 20240115", "valore '20240115' non valido per il campo 'DDATA'"},
        {"TSTAMP = '2024-13-01 10:00'", "valore '2024-13-01 10:00' non valido per il campo 'TSTAMP'"},
        {"SNOME = 'abc", "testo non terminato"},
        {"SNOME = 'it''s", "testo non terminato"},
        {"ANNO = ", "atteso un campo o un valore alla posizione 8"},
        {"ANNO = 1 AND", "atteso un campo o un valore alla posizione 13"},
        {"()", "atteso un campo o un valore alla posizione 2"},
        {"AND = 1", "atteso un campo o un valore alla posizione 1"},
        {"ANNO 2024", "atteso un operatore di confronto alla posizione 6"},
        {"ANNO", "atteso un operatore di confronto alla posizione 5"},
        {"ANNO = 2024 ID = 1", "atteso AND o OR alla posizione 13"},
        {"ANNO = 2024)", "parentesi ')' senza '(' alla posizione 12"},
        {"ANNO IS 5", "atteso NULL alla posizione 9"},
        {"ANNO IS NOT", "atteso NULL alla posizione 12"},
        {"ANNO = NULL", "per il confronto con NULL usare IS NULL o IS NOT NULL"},
        {"ANNO = 'abc'", "valore 'abc' non valido per il campo 'ANNO'"},
        {"ANNO = 99999999999999999999", "valore '99999999999999999999' non valido per il campo 'ANNO'"},
        {"FIMPORTO = TRUE", "valore 'TRUE' non valido per il campo 'FIMPORTO'"},
        {"FIMPORTO = '12.5.1'", "valore '12.5.1' non valido per il campo 'FIMPORTO'"},
        {"NPERC = 'x'", "valore 'x' non valido per il campo 'NPERC'"},
        {"LFLAG = 'forse'", "valore 'forse' non valido per il campo 'LFLAG'"},
        {"LFLAG = 2", "valore '2' non valido per il campo 'LFLAG'"},
        {"SNOME = true", "valore 'true' non valido per il campo 'SNOME'"},
        {"BDATI = 'x'", "il campo 'BDATI' di tipo binario non si può confrontare"},
        {"ANNO = DDATA", "i campi 'ANNO' (intero) e 'DDATA' (data) non sono confrontabili"},
        {"SNOME = FIMPORTO", "i campi 'SNOME' (testo) e 'FIMPORTO' (importo) non sono confrontabili"},
        {"'a' = 1", "i valori 'a' e '1' non sono confrontabili"},
        {"ANNO # 1", "carattere non valido '#' alla posizione 6"},
        {"ANNO = -x", "carattere non valido '-' alla posizione 8"},
        {"ANNO = 2024abc", "numero non valido '2024abc' alla posizione 8"},
        {"ANNO = 12.", "numero non valido '12.' alla posizione 8"},
        {"ANNO = 1.2.3", "numero non valido '1.2.3' alla posizione 8"},
        {"[COD FISCALE = 'x'", "atteso ']' alla posizione 19"},
        {"\"COD FISCALE = 'x'", "atteso '\"' alla posizione 19"},
        {"[] = 1", "nome di campo vuoto alla posizione 1"},
        {"[ZZ] = 1", "campo sconosciuto 'ZZ'"},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.filter);
        SCOPED_TRACE(c.filter);
        try {
            TEmFilterExpr::Compile(text, Fields(), false);
            // Reached only if the wrong filter was accepted; without this line such a case would
            // pass unnoticed.
            ADD_FAILURE() << "compiled";
        } catch (const EEmError& e) {
            // The whole message is compared, not just the reason. Passing both texts in one arg()
            // call replaces them together, so a percent sign followed by a digit in the filter
            // would not be taken for a placeholder.
            EXPECT_EQ(e.Message().toStdString(),
                      QStringLiteral("Filtro non valido: %1 (%2)").arg(text, QString::fromUtf8(c.reason)).toStdString());
        }
    }
}

TEST(FilterErrors, DeepNestingIsRefusedAndLongChainsWork) {
    // Position 201 is the 201st opening parenthesis, so the refusal comes while descending, before
    // ID=1 is reached.
    const QString deep = QString(300, u'(') + QStringLiteral("ID=1") + QString(300, u')');
    try {
        TEmFilterExpr::Compile(deep, Fields(), false);
        ADD_FAILURE() << "compiled";
    } catch (const EEmError& e) {
        EXPECT_TRUE(e.Message().endsWith(QStringLiteral("(annidamento troppo profondo alla posizione 201)")));
    }
    // Repeated NOT nests just as parentheses do and must meet a limit too, although no parenthesis
    // is involved.
    const QString nots = QStringLiteral("NOT ").repeated(300) + QStringLiteral("ID=1");
    EXPECT_THROW(TEmFilterExpr::Compile(nots, Fields(), false), EEmError);
    // Together with the refusal at 201, this shows that 150 levels are still accepted and can be
    // evaluated.
    const QString shallow = QString(150, u'(') + QStringLiteral("ID=1") + QString(150, u')');
    EXPECT_TRUE(TEmFilterExpr::Compile(shallow, Fields(), false)->Matches(Rows()[0]));

    QStringList terms;
    // The numbers run from 10 to 20009, and row 1 has ID 1, so every term is true. No false term
    // can settle the AND early, and the chain is evaluated to its end. Its length must not count
    // as nesting.
    for (int i = 0; i < 20000; ++i)
        terms << QStringLiteral("ID <> %1").arg(i + 10);
    const auto chain = TEmFilterExpr::Compile(terms.join(QStringLiteral(" AND ")), Fields(), false);
    EXPECT_TRUE(chain->Matches(Rows()[0]));
}

// Random filters: well-formed ones built from the grammar over random field/literal pairs (some of
// them of unfit types), some with a random cut or insertion, and plain token soup. Every text either
// compiles or throws EEmError quoting itself, and a filter and its negation never both match a row.
TEST(FilterErrors, NeverCrashesOnAnyInput) {
    // Some operands are meant to fail: NULL is valid only with IS, BDATI cannot be compared, and
    // the long number fits no integer field. Random pairs therefore produce both valid filters and
    // type errors.
    const QStringList operands = {
        QStringLiteral("ANNO"),   QStringLiteral("SNOME"),  QStringLiteral("SNOTE"), QStringLiteral("DDATA"),
        QStringLiteral("TSTAMP"), QStringLiteral("FIMPORTO"), QStringLiteral("FALTRO"), QStringLiteral("NPERC"),
        QStringLiteral("LFLAG"),  QStringLiteral("BDATI"),  QStringLiteral("[COD FISCALE]"), QStringLiteral("ID"),
        QStringLiteral("1"),      QStringLiteral("-2.5"),   QStringLiteral("0.00001"), QStringLiteral("'ab*'"),
        QStringLiteral("'Ross*'"), QStringLiteral("'15/01/2024'"), QStringLiteral("'2024-03-01 00:00:00'"),
        QStringLiteral("TRUE"),   QStringLiteral("'S'"),    QStringLiteral("''"),    QStringLiteral("NULL"),
        QStringLiteral("99999999999999999999"), QStringLiteral("'1234,56'"),
    };
    const QStringList ops = {QStringLiteral("="), QStringLiteral("<>"), QStringLiteral("<"),
                             QStringLiteral(">"), QStringLiteral("<="), QStringLiteral(">=")};
    const QStringList junk = {
        QStringLiteral("("), QStringLiteral(")"), QStringLiteral("'"), QStringLiteral(" AND "),
        QStringLiteral(" OR "), QStringLiteral(" NOT "), QStringLiteral(" IS "), QStringLiteral("["),
        QStringLiteral("]"), QStringLiteral("\""), QStringLiteral("#"), QStringLiteral(","),
        QStringLiteral("."), QStringLiteral("*"), QStringLiteral("ü"), QStringLiteral("-"),
    };
    // The seed is fixed so that a failing text turns up again when the same build is run again.
    QRandomGenerator rng(20240115);
    // The list must not be empty. The upper bound is exclusive, so each index drawn is valid.
    auto pick = [&](const QStringList& list) { return list[rng.bounded(static_cast<int>(list.size()))]; };
    // A lambda held in auto could not call itself by name, so the generator is stored in a
    // std::function and captured by reference.
    std::function<QString(int)> expr = [&](int depth) -> QString {
        // Beyond depth 2 only a plain comparison can be chosen, which ends the recursion and keeps
        // the texts far below the nesting limit.
        const int k = depth > 2 ? 0 : rng.bounded(6);
        switch (k) {
        case 0:
        case 1: return pick(operands) + u' ' + pick(ops) + u' ' + pick(operands);
        case 2: return pick(operands) + (rng.bounded(2) ? QStringLiteral(" IS NULL") : QStringLiteral(" IS NOT NULL"));
        case 3: return QStringLiteral("NOT ") + expr(depth + 1);
        case 4: return u'(' + expr(depth + 1) + u')';
        default: return expr(depth + 1) + (rng.bounded(2) ? QStringLiteral(" AND ") : QStringLiteral(" OR ")) +
                        expr(depth + 1);
        }
    };
    // Counts the texts for which both the filter and its negation compiled.
    int compiled = 0;
    for (int i = 0; i < 4000; ++i) {
        QString text;
        // The remainder of i by 4 selects the kind of text: 0 and 1 leave a generated filter
        // intact, 2 damages it, and 3 strings together one to eight random tokens.
        if (i % 4 == 3) {
            for (int k = 1 + rng.bounded(8); k > 0; --k)
                text += pick(rng.bounded(2) ? operands : junk);
        } else {
            text = expr(0);
            if (i % 4 == 2 && !text.isEmpty()) {
                // The position is always inside the text, so an insertion never lands after the
                // last character. A cut that reaches past the end simply stops there.
                const int at = rng.bounded(static_cast<int>(text.size()));
                if (rng.bounded(2))
                    text.remove(at, 1 + rng.bounded(3));
                else
                    text.insert(at, pick(junk));
            }
        }
        try {
            const auto filter = TEmFilterExpr::Compile(text, Fields(), i % 2 == 0);
            // Wrapping the text in parentheses makes NOT cover all of it, even when it contains
            // OR. If the text compiles but this does not, the message quotes the longer text and
            // the check in the handler fails, so a valid filter must also be valid when negated.
            const auto negation = TEmFilterExpr::Compile(QStringLiteral("NOT (%1)").arg(text), Fields(), i % 2 == 0);
            ++compiled;
            // Both may be false for a row, which is the unknown result of a comparison with NULL.
            // Only both being true is a contradiction.
            for (const auto& row : Rows())
                ASSERT_FALSE(filter->Matches(row) && negation->Matches(row)) << text.toStdString();
        } catch (const EEmError& e) {
            // The filter must appear whole and unchanged in the message, however badly formed it
            // is. Exceptions of other types are not caught here and fail the test.
            ASSERT_TRUE(e.Message().startsWith(QStringLiteral("Filtro non valido: ") + text + QStringLiteral(" (")) &&
                        e.Message().endsWith(u')'))
                << e.Message().toStdString();
        }
    }
    // Without this minimum, a compiler that refused every text would pass the test, because no row
    // would ever be evaluated.
    EXPECT_GT(compiled, 400);  // the mix must also exercise evaluation
}

}  // namespace
