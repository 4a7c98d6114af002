/*
 * Creates a database with an invented school: staff, contracts, pay tables, absences and paid
 * periods. CreateDemoDatabase picks the engine from the configured connection and hands over to
 * CreateSQLite or CreatePostgres. Both reach FillDemoSchool, which writes the parts through one
 * TEmRowWriter, raises the key counters and sets the current years and school. The content comes
 * from constant tables and a fixed hash; for places, banks, branches and persons the position in
 * the array is the database key, so their order matters. BuildDemoSchool fills an existing schema
 * and refuses one that already holds persons or schools.
 */
#include "VorDemoSchool.h"

#include "Amount.h"
#include "ControlCodiceFiscale.h"
#include "DazCParametri.h"
#include "DazSchema.h"
#include "EmExceptions.h"
#include "EmParamManager.h"
#include "EmRowWriter.h"
#include "EmSQLConnection.h"
#include "EmSQLQuery.h"
#include "EmTransaction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QVariant>
#include <QVector>
#include <algorithm>
#include <filesystem>
#include <iterator>
#include <utility>
#include <vector>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace VorDemo {

// =============================================================================================
// Codes
// =============================================================================================

namespace {

// Values of the odd places (1st, 3rd, ...) for A-Z (digits count as A-J); even places count A=0.
constexpr int kOddValues[26] = {1, 0, 5, 7, 9, 13, 15, 17, 19, 21, 2, 4, 18,
                                20, 11, 3, 6, 8, 12, 14, 16, 10, 22, 25, 24, 23};

// Value of one character of a code: a digit counts as its number, a letter from A = 0. At an odd
// place that value is an index into kOddValues, so "1" and "B" both count 1 at an even place and 0
// at an odd one. Any other character, lower-case letters included, throws, which keeps the index
// inside the 26 entries.
int PlaceValue(QChar c, bool oddPlace) {
    int v = 0;
    if (c >= u'0' && c <= u'9')
        v = c.unicode() - '0';
    else if (c >= u'A' && c <= u'Z')
        v = c.unicode() - 'A';
    else
        throw EEmError(QStringLiteral("Carattere non ammesso nel codice: %1").arg(c));
    return oddPlace ? kOddValues[v] : v;
}

// The weighted letter of the fiscal code control and of the national CIN.
QChar OddEvenLetter(const QString& text) {
    int sum = 0;
    // The rule counts places from 1 and i counts from 0, so an even i is an odd place.
    for (int i = 0; i < text.size(); ++i)
        sum += PlaceValue(text[i], i % 2 == 0);
    // The remainder 0 to 25 becomes A to Z; a sum of 143 leaves 13 and gives N.
    return QChar(u'A' + sum % 26);
}

// Capital letters only: accents dropped, apostrophes and blanks removed.
QString Letters(const QString& text) {
    QString out;
    // Normal form D splits an accented letter into the plain letter and a combining mark, and the
    // range test then drops the mark. The same test turns "D'AMICO" into DAMICO and "DE LUCA" into
    // DELUCA. A letter that has no such decomposition is dropped whole.
    for (QChar c : text.normalized(QString::NormalizationForm_D).toUpper())
        if (c >= u'A' && c <= u'Z')
            out += c;
    return out;
}

// Knows capital vowels without accents, which is why the callers work on the output of Letters.
bool IsVowel(QChar c) { return QStringLiteral("AEIOU").contains(c); }

// Keeps whatever is not a vowel, in the original order. It relies on Letters having run first, as
// a blank or an apostrophe would pass for a consonant.
QString Consonants(const QString& s) {
    QString out;
    for (QChar c : s)
        if (!IsVowel(c))
            out += c;
    return out;
}

// The counterpart of Consonants, also in the original order. FiscalCode appends its result when
// the consonants are too few.
QString Vowels(const QString& s) {
    QString out;
    for (QChar c : s)
        if (IsVowel(c))
            out += c;
    return out;
}

}  // namespace

// Expects the first fifteen characters in capitals; the weights depend on the place, so a missing
// character would shift all those after it.
QChar FiscalCodeControl(const QString& first15) { return OddEvenLetter(first15); }

// Builds the sixteen characters: three for the surname, three for the name, two for the year, one
// for the month, two for the day, four for the place and the control letter. The birth date must
// be valid, since its month is used as an index, and placeCode must have its four characters for
// the control letter to fall on the right place.
QString FiscalCode(const QString& surname, const QString& name, const QDate& birth, bool female,
                   const QString& placeCode) {
    const QString s = Letters(surname);
    const QString n = Letters(name);
    // Consonants first, then vowels, then X as filler: ROSSI gives RSS and a surname as short as
    // FO gives FOX. The three X make the text long enough even for an empty surname.
    const QString surnamePart = (Consonants(s) + Vowels(s) + QStringLiteral("XXX")).left(3);
    const QString nc = Consonants(n);
    // With four or more consonants the second one is skipped: GIUSEPPE has G, S, P, P and gives
    // GPP. With fewer, the name follows the surname's rule: MARIA has M and R, then its vowels,
    // and gives MRA.
    const QString namePart = nc.size() >= 4 ? QString(nc[0]) + nc[2] + nc[3]
                                            : (nc + Vowels(n) + QStringLiteral("XXX")).left(3);
    // One letter for each month from January to December, not a run of the alphabet: March is C,
    // June is H.
    static const QString months = QStringLiteral("ABCDEHLMPRST");
    // The year keeps its last two digits. The day is raised by 40 for a woman, so the 12th is
    // written 52, and both numbers are padded to two digits to keep the later characters in place.
    const QString code = surnamePart + namePart + QStringLiteral("%1").arg(birth.year() % 100, 2, 10, QChar(u'0')) +
                         months[birth.month() - 1] +
                         QStringLiteral("%1").arg(birth.day() + (female ? 40 : 0), 2, 10, QChar(u'0')) +
                         placeCode.toUpper();
    // The control letter is computed over the assembled text, so it must come last.
    return code + FiscalCodeControl(code);
}

// Check digit over ten digits, where each second digit is doubled and reduced by 9 when it exceeds
// 9. The argument must hold at least ten characters, all digits, as neither is tested here. For
// 9301245061 the plain digits add up to 22 and the doubled ones to 18, so the sum is 40 and the
// check digit 0.
QChar NumericCodeCheckDigit(const QString& first10) {
    int sum = 0;
    for (int i = 0; i < 10; ++i) {
        int d = first10[i].unicode() - '0';
        if (i % 2 == 1) {
            d *= 2;
            // Taking 9 away equals adding the two digits of the doubled value: 7 doubled is 14,
            // and both 14 - 9 and 1 + 4 give 5.
            if (d > 9)
                d -= 9;
        }
        sum += d;
    }
    // The outer modulo is needed for a sum that ends in 0: 10 - 0 would be 10, which is not a
    // digit, and becomes 0.
    return QChar(u'0' + (10 - sum % 10) % 10);
}

// Uses the same weighted sum as the fiscal code, over bank, branch and account in this order. The
// parts must have their full width, because a shorter account would change the place of its
// digits; WritePerson pads it to twelve.
QChar NationalCin(const QString& abi, const QString& cab, const QString& account) {
    return OddEvenLetter(abi + cab + account);
}

QString IbanCheckDigits(const QString& country, const QString& bban) {
    // ISO 13616: the account followed by the country and "00", letters as 10..35, modulo 97.
    const QString rearranged = bban + country + QStringLiteral("00");
    // The rearranged number is far too long for an integer type, so it is reduced piece by piece
    // and the remainder stays below 97 after every character.
    int remainder = 0;
    for (QChar c : rearranged) {
        const int v = c.isDigit() ? c.unicode() - '0' : c.unicode() - 'A' + 10;
        // A letter stands for two decimal digits and therefore shifts the remainder by 100, a
        // digit by 10. With remainder 5, the letter T (29) gives 529, which leaves 44.
        remainder = (v >= 10 ? remainder * 100 + v : remainder * 10 + v) % 97;
    }
    // The remainder lies between 0 and 96, so the result lies between 2 and 98 and may need the
    // leading zero.
    return QStringLiteral("%1").arg(98 - remainder, 2, 10, QChar(u'0'));
}

QString ItalianIban(const QString& abi, const QString& cab, const QString& account) {
    // The national part is the CIN letter, five digits of bank, five of branch and twelve of
    // account. With the country and the two check digits in front the IBAN has 27 characters, and
    // WritePerson cuts its pieces from these fixed positions.
    const QString bban = QString(NationalCin(abi, cab, account)) + abi + cab + account;
    return QStringLiteral("IT") + IbanCheckDigits(QStringLiteral("IT"), bban) + bban;
}

// =============================================================================================
// The content
// =============================================================================================

namespace {

// Qualifications (IQARID) and their pay profile in the contract tables.
enum Qual { QNone = 0, QInf = 1, QPri, QA022, QA028, QAB25, QSost, QCS, QAA, QDsga };
// The values index the rows of kSalary and kIis, so their order must match the order of the rows
// there.
enum Profile { PPrim, PIgr, PCS, PAA, PDsga };
// Legal positions (ITNOID = code).
enum Tno { TRuolo = 1, TProva = 2, TAnnuale = 3, TTermine = 4, TBreve = 5 };
// Absence kinds (ITACOID).
enum Kind { KMal100 = 1, KMal90, KMal50, KCpar30, KCpar0, KAspFam, KSciopero, KPermNr, KAspStudio };
// Payment methods (IMPGID).
enum Pay { PayCheque = 1, PayBank = 3, PayPost = 5 };
// State of an employment record (ISTABID).
enum State { SInService = 1, SCeased = 2, SDeceased = 3, SHeir = 9 };

// One qualification. Its id is both the database key and the value stored in ServiceDef::qual,
// category is the key of a staff category written by WriteClassifications, and profile picks the
// salary row shared by several qualifications.
struct QualDef {
    int id;
    const char* desc;
    const char* sdesc;
    const char* ldesc;
    const char* miur;
    int hours;
    int category;
    Profile profile;
};

// Six teacher qualifications share two pay profiles: infanzia and primaria use PPrim, the four of
// the lower secondary school use PIgr. The other three have a profile each.
const QualDef kQuals[] = {
    {QInf, "Docente infanzia", "Doc. infanzia", "Docente di scuola dell'infanzia", "AAAA", 25, 1, PPrim},
    {QPri, "Docente primaria", "Doc. primaria", "Docente di scuola primaria", "EEEE", 24, 1, PPrim},
    {QA022, "Docente sec. I gr. A022", "Doc. A022", "Docente sec. I grado - Italiano, storia, geografia", "A022",
     18, 1, PIgr},
    {QA028, "Docente sec. I gr. A028", "Doc. A028", "Docente sc. sec. I grado - Matematica e scienze", "A028", 18,
     1, PIgr},
    {QAB25, "Docente sec. I gr. AB25", "Doc. AB25", "Docente sc. sec. I grado - Lingua inglese", "AB25", 18, 1,
     PIgr},
    {QSost, "Docente sostegno sec. I gr.", "Doc. sostegno", "Docente di sostegno sc. sec. I grado", "ADMM", 18, 1,
     PIgr},
    {QCS, "Collaboratore scolastico", "Coll. scol.", "Collaboratore scolastico", "CS", 36, 2, PCS},
    {QAA, "Assistente amministrativo", "Ass. amm.", "Assistente amministrativo", "AA", 36, 3, PAA},
    {QDsga, "DSGA", "DSGA", "Direttore dei servizi generali e amministrativi", "DSGA", 36, 4, PDsga},
};

// A range test on the enum, so teacher qualifications must stay together between QInf and QSost.
// QNone is 0 and falls outside, so a missing qualification does not count as a teacher.
bool IsTeacher(int qual) { return qual >= QInf && qual <= QSost; }

// --- Contract pay tables (cents). Six seniority classes: 0-8, 9-14, 15-20, 21-27, 28-34, 35+. --
// Sets of base salaries by profile (PPrim .. PDsga). data/demo/README.md says which figures are
// read from the facts of the school contracts and which are estimates.
enum SalarySet { S1998, S2006, S2016a, S2016b, S2019, S2022 };
// Indexed by salary set, profile and seniority class, in cents: kSalary[S2022][PPrim][0] is
// 2236492, that is 22,364.92. The first row set is derived from the second, for example 1932400 x
// 0.88 = 1700512. A new set needs its enum value at the same position.
constexpr qint64 kSalary[6][5][6] = {
    {// 1998-2005: 88 per cent of the 2006-09 tables (estimate)
     {1700512, 1887952, 2051474, 2211260, 2369774, 2489608},
     {1845624, 2063072, 2228501, 2439141, 2616105, 2756600},
     {1311200, 1428373, 1513739, 1599626, 1662998, 1709232},
     {1469600, 1618717, 1731461, 1842869, 1923547, 1985511},
     {1943040, 2166703, 2366103, 2579496, 2801992, 3018836}},
    {// 2006-09
     {1932400, 2145400, 2331220, 2512796, 2692925, 2829100},
     {2097300, 2344400, 2532388, 2771751, 2972847, 3132500},
     {1490000, 1623151, 1720158, 1817757, 1889771, 1942309},
     {1670000, 1839451, 1967569, 2094169, 2185849, 2256263},
     {2208000, 2462162, 2688753, 2931245, 3184082, 3430495}},
    {// 2016-18 from 1.1.2018
     {1999627, 2217544, 2408682, 2595456, 2780740, 2920814},
     {2169191, 2423847, 2617696, 2864519, 3071884, 3236513},
     {1541994, 1680679, 1782192, 1881009, 1956131, 2009509},
     {1727113, 1896205, 2024052, 2150384, 2241870, 2312134},
     {2282764, 2545532, 2779795, 3030497, 3291896, 3546652}},
    {// 2016-18 from 1.4.2018 (2010 vacancy allowance merged in)
     {2014200, 2233705, 2426236, 2614371, 2801006, 2942100},
     {2185000, 2441512, 2636773, 2885395, 3094271, 3260100},
     {1553200, 1692893, 1795144, 1894679, 1970347, 2024113},
     {1739700, 1910024, 2038803, 2166056, 2258208, 2328985},
     {2299400, 2564083, 2800054, 3052583, 3315887, 3572500}},
    {// 2019-21
     {2109904, 2333167, 2528995, 2720351, 2910182, 3053692},
     {2267852, 2534095, 2736763, 2994817, 3211617, 3383737},
     {1642776, 1784137, 1887126, 1990743, 2067197, 2122975},
     {1831216, 2010500, 2146053, 2280000, 2377000, 2451500},
     {2398609, 2674712, 2920864, 3184289, 3458953, 3726638}},
    {// 2022-24
     {2236492, 2473147, 2680723, 2885363, 3084782, 3238696},
     {2400804, 2683761, 2899152, 3173406, 3403816, 3586741},
     {1741332, 1891177, 2000346, 2110179, 2191217, 2250343},
     {1941076, 2131096, 2274801, 2416782, 2519662, 2598605},
     {2542513, 2835128, 3096100, 3375329, 3666469, 3950222}},
};
// First and last year of the six classes, both included and without gaps: 8 is followed by 9, 14
// by 15. The 99 closes the last class, which has no real upper end. StepDef::cls has to be one of
// the lower bounds.
constexpr int kClassFrom[6] = {0, 9, 15, 21, 28, 35};
constexpr int kClassTo[6] = {8, 14, 20, 27, 34, 99};
// IIS conglobata, yearly, frozen since 1991 (estimate).
constexpr qint64 kIis[5] = {654696, 671220, 590436, 616920, 663156};
// RPD monthly by band 0-14, 15-27, 28+; -1 = no RPD yet.
enum RpdSet { RNone, R2006, R2009, R2016, R2025 };
// Cents, indexed by RpdSet and then by band. WriteContractTables tests the first band alone for
// -1, so a set must have either all three amounts or none.
constexpr qint64 kRpd[5][3] = {
    {-1, -1, -1}, {15300, 18800, 23600}, {16400, 20200, 25750}, {17450, 21590, 27300}, {20510, 25210, 32030}};
// These three bands are coarser than the six salary classes, so the component gets bands of its
// own. Their limits are included at both ends, as in kClassFrom and kClassTo.
constexpr int kRpdFrom[3] = {0, 15, 28};
constexpr int kRpdTo[3] = {14, 27, 99};
// CIA monthly for collaboratori and assistenti; -1 = none.
enum CiaSet { CNone, C2006, C2016, C2019 };
// Column 0 is for the profile PCS and column 1 for PAA. As with kRpd, the test for -1 looks at the
// first column for the whole set.
constexpr qint64 kCia[4][2] = {{-1, -1}, {6000, 6650}, {6690, 7370}, {7940, 8750}};

struct TableDef {
    int id;
    const char* desc;
    const char* from;
    const char* to;
};
// The periods follow one another without a gap or an overlap, each table starting the day after
// the previous one ends. The last has no end, which DtV writes as a null date.
const TableDef kTables[] = {
    {1, "CCNL comparto scuola 1998-2005 (importi stimati)", "1997-01-01", "2008-12-31"},
    {2, "CCNL comparto scuola 2006-2009", "2009-01-01", "2017-12-31"},
    {3, "CCNL istruzione e ricerca 2016-2018", "2018-01-01", "2021-12-31"},
    {4, "CCNL istruzione e ricerca 2019-2021", "2022-01-01", "2023-12-31"},
    {5, "CCNL istruzione e ricerca 2022-2024", "2024-01-01", nullptr},
};

// Percentages in ten-thousandths of a per cent unit (7500 = 0.75 %).
struct VersionDef {
    // The id is the database key of the version, and table is the TableDef it belongs to. The
    // period must lie inside that table's period.
    int id;
    int table;
    const char* desc;
    const char* from;
    const char* to;
    SalarySet salary;
    RpdSet rpd;
    CiaSet cia;
    // Zero means that the version has no such allowance; otherwise the percentage becomes a band
    // of its own with a row for each qualification.
    int ivc;     // 10049
    int ivc118;  // 10071
};
// A new version starts whenever one of the ingredients changes, even if the salary stays the same:
// versions 3, 4 and 5 share S2006 and differ only in the allowance. The periods cover the time
// from 1997 without gaps, so a date from then on falls into exactly one version. Keep that when
// adding a line: close the open version on the day before the new one starts.
const VersionDef kVersions[] = {
    {1, 1, "Importi 1997-2005", "1997-01-01", "2005-12-31", S1998, RNone, CNone, 0, 0},
    {2, 1, "Importi 2006 (RPD e CIA)", "2006-01-01", "2008-12-31", S1998, R2006, C2006, 0, 0},
    {3, 2, "Importi 2009", "2009-01-01", "2010-03-31", S2006, R2009, C2006, 0, 0},
    {4, 2, "IVC dal 1/4/2010", "2010-04-01", "2010-06-30", S2006, R2009, C2006, 4500, 0},
    {5, 2, "IVC dal 1/7/2010", "2010-07-01", "2017-12-31", S2006, R2009, C2006, 7500, 0},
    {6, 3, "Importi 1/1/2018", "2018-01-01", "2018-03-31", S2016a, R2016, C2016, 7500, 0},
    {7, 3, "Importi 1/4/2018 (IVC conglobata)", "2018-04-01", "2019-03-31", S2016b, R2016, C2016, 0, 0},
    {8, 3, "IVC dal 1/4/2019", "2019-04-01", "2019-06-30", S2016b, R2016, C2016, 4200, 0},
    {9, 3, "IVC dal 1/7/2019", "2019-07-01", "2021-12-31", S2016b, R2016, C2016, 7000, 0},
    {10, 4, "Importi 2022", "2022-01-01", "2022-03-31", S2019, R2016, C2019, 0, 0},
    {11, 4, "IVC dal 1/4/2022", "2022-04-01", "2022-06-30", S2019, R2016, C2019, 3000, 0},
    {12, 4, "IVC 118 dal 1/7/2022", "2022-07-01", "2023-12-31", S2019, R2016, C2019, 0, 5000},
    {13, 5, "Importi 2024", "2024-01-01", "2024-12-31", S2022, R2016, C2019, 0, 0},
    {14, 5, "RPD dal 1/1/2025", "2025-01-01", "2025-03-31", S2022, R2025, C2019, 0, 0},
    {15, 5, "IVC dal 1/4/2025", "2025-04-01", "2025-06-30", S2022, R2025, C2019, 6000, 0},
    {16, 5, "IVC dal 1/7/2025", "2025-07-01", nullptr, S2022, R2025, C2019, 10000, 0},
};

// --- Places ------------------------------------------------------------------------------------
struct ProvinceDef {
    const char* sigla;
    const char* name;
};
// The position in this list plus one is the key IPROID. Towns name their province by its letters
// and not by the number, so ProvinceId resolves them after a change of order.
const ProvinceDef kProvinces[] = {
    {"CE", "Caserta"},  {"NA", "Napoli"},  {"SA", "Salerno"},   {"BN", "Benevento"}, {"AV", "Avellino"},
    {"RM", "Roma"},     {"MI", "Milano"},  {"TO", "Torino"},    {"PA", "Palermo"},   {"BA", "Bari"},
    {"FI", "Firenze"},  {"BO", "Bologna"}, {"CT", "Catania"},   {"GE", "Genova"},    {"VE", "Venezia"},
    {"VR", "Verona"},   {"LE", "Lecce"},   {"FG", "Foggia"},    {"PZ", "Potenza"},   {"CS", "Cosenza"},
    {"RC", "Reggio Calabria"}, {"PE", "Pescara"}, {"CA", "Cagliari"}, {"EE", "Estero"},
};

// A town with the code used in the fiscal codes. The code also links persons, branches and the
// school to the town, through TownId.
struct TownDef {
    const char* code;  // cadastral code
    const char* name;
    const char* province;
    const char* cap;
};
// The position plus one becomes ICOMID. The province of each entry must be present in kProvinces,
// otherwise ProvinceId throws and the creation stops.
const TownDef kTowns[] = {
    {"B963", "Caserta", "CE", "81100"},
    {"A512", "Aversa", "CE", "81031"},
    {"E932", "Marcianise", "CE", "81025"},
    {"E791", "Maddaloni", "CE", "81024"},
    {"I234", "Santa Maria Capua Vetere", "CE", "81055"},
    {"F839", "Napoli", "NA", "80100"},
    {"H703", "Salerno", "SA", "84100"},
    {"A783", "Benevento", "BN", "82100"},
    {"A509", "Avellino", "AV", "83100"},
    {"H501", "Roma", "RM", "00100"},
    {"F205", "Milano", "MI", "20100"},
    {"L219", "Torino", "TO", "10100"},
    {"G273", "Palermo", "PA", "90100"},
    {"A662", "Bari", "BA", "70100"},
    {"D612", "Firenze", "FI", "50100"},
    {"A944", "Bologna", "BO", "40100"},
    {"C351", "Catania", "CT", "95100"},
    {"D969", "Genova", "GE", "16100"},
    {"L736", "Venezia", "VE", "30100"},
    {"L781", "Verona", "VR", "37100"},
    {"E506", "Lecce", "LE", "73100"},
    {"D643", "Foggia", "FG", "71100"},
    {"G942", "Potenza", "PZ", "85100"},
    {"D086", "Cosenza", "CS", "87100"},
    {"H224", "Reggio di Calabria", "RC", "89100"},
    {"G482", "Pescara", "PE", "65100"},
    {"B354", "Cagliari", "CA", "09100"},
};

// A state where somebody may be born. Its code takes the place of the town code in the fiscal code
// of a person born abroad.
struct StateDef {
    const char* name;
    const char* iso;
    const char* code;
};
// Italy has no code here, so StateId passes over it: a birth in Italy is given by the code of the
// town.
const StateDef kStates[] = {
    {"Italia", "IT", nullptr}, {"Romania", "RO", "Z129"}, {"Albania", "AL", "Z100"},
    {"Germania", "DE", "Z112"}, {"Svizzera", "CH", "Z133"},
};

struct BankDef {
    const char* abi;
    const char* name;
};
// Branches refer to a bank by its position counted from 1, which is also the key IBANID, so a new
// bank belongs at the end.
const BankDef kBanks[] = {
    {"03069", "Intesa Sanpaolo"},
    {"02008", "UniCredit"},
    {"05034", "Banco BPM"},
    {"01030", "Banca Monte dei Paschi di Siena"},
    {"01005", "Banca Nazionale del Lavoro"},
    {"07601", "Poste Italiane - BancoPosta"},
};

// A branch where pay is credited. The CAB together with the ABI of its bank enters the CIN and the
// IBAN, so it must keep its five digits.
struct BranchDef {
    int bank;  // 1-based in kBanks
    const char* cab;
    const char* name;
    const char* street;
    const char* town;
};
// PersonDef::branch is the position in this list counted from 1, and it is written as ISPRID.
// Numbers 6 and 7 are the post offices, used by the persons paid on a postal account.
const BranchDef kBranches[] = {
    {1, "14900", "Filiale di Caserta", "Corso Trieste 120", "B963"},
    {2, "14902", "Agenzia Caserta Centro", "Via Mazzini 8", "B963"},
    {3, "74790", "Filiale di Aversa", "Via Roma 45", "A512"},
    {4, "14910", "Filiale di Caserta", "Piazza Vanvitelli 22", "B963"},
    {5, "03400", "Agenzia di Napoli", "Via Toledo 256", "F839"},
    {6, "14900", "Ufficio postale Caserta Centro", "Via Ferdinando Galiani 1", "B963"},
    {6, "74800", "Ufficio postale Aversa", "Piazza Municipio 3", "A512"},
};

// --- The staff -------------------------------------------------------------------------------
struct ServiceDef {
    // Dates are ISO text and both days belong to the service. When hours is below fullHours the
    // service is part time: 12 of 18 hours sets the part-time flag of the paid periods.
    const char* from;
    const char* to;  // nullptr: in service
    int qual;        // QNone: the qualification is missing
    int tno;
    int hours;
    int fullHours;
};
// Both days are included, so a strike of one day has the same date twice. The kind must be one of
// those written by WriteAbsenceKinds.
struct AbsenceDef {
    const char* from;
    const char* to;
    int kind;
};
// From this date the person has reached a seniority class, given by its first year (0, 9, 15, 21,
// 28 or 35), with a number of biennial increments beside it.
struct StepDef {
    const char* from;
    int cls;
    int biennial;
};
// One person of the cast. The entries of Cast() use designated initializers, which C++ requires in
// the order of the declaration, so moving a field here breaks the entries that set it. The fields
// with defaults describe the common case: paid by bank at branch 1, with a fiscal code and without
// fee payments.
struct PersonDef {
    const char* surname;
    const char* name;
    char sex;
    const char* birth;
    const char* birthPlace;  // cadastral code of the town or of the state
    const char* town;        // residence
    int pay = PayBank;
    // Ignored for a person paid by cheque, whose payment columns stay null.
    int branch = 1;          // 1-based in kBranches
    bool hasFiscalCode = true;
    // Applies to the years in which no service goes on past 31 December; earlier years are written
    // as in service. SHeir also asks for a record in the last year without a service.
    int endState = SCeased;  // state of the record of the year the last service ends in
    bool fees = false;       // paid with fee payments (short supply contracts)
    // The services and absences are then left out of the staff register, but they still shape the
    // employment records and the paid periods.
    bool payrollOnly = false;  // known only to the payroll: fee payments, no service in the staff register
    // An ISO date compared with the end of each paid period, that day included. Null leaves the
    // periods of the person unmarked.
    const char* exportedUntil = nullptr;  // paid periods ending by this day already went into a TFR
    // Null means no membership row at all; fundRelStart is looked at only when this is set.
    const char* fundJoined = nullptr;
    const char* fundRelStart = nullptr;
    std::vector<ServiceDef> services = {};
    std::vector<AbsenceDef> absences = {};
    std::vector<StepDef> steps = {};
};

// The heirs of GALLO Antonio follow the staff (persons 41-43); after them the supply staff known
// only to the payroll (44-49).
const std::vector<PersonDef>& Cast() {
    // Built once, on the first call. The position counted from 1 is the key IANAID and also feeds
    // the hash behind addresses, telephones and accounts, so a person inserted in the middle would
    // change those of the following ones. WriteStaff refers to persons 16 and 7 by number.
    static const std::vector<PersonDef> cast = {
        // 1
        {.surname = "ROSSI", .name = "MARIA", .sex = 'F', .birth = "1975-03-12", .birthPlace = "F839", .town = "B963",
         .fundJoined = "2008-05-20", .fundRelStart = "2001-09-01",
         .services = {{"2001-09-01", nullptr, QPri, TRuolo, 24, 24}},
         .absences = {{"2025-01-13", "2025-01-24", KCpar30}},
         .steps = {{"2001-09-01", 0, 0}, {"2010-09-01", 9, 0}, {"2016-09-01", 15, 0}, {"2022-09-01", 21, 0}}},
        // 2
        {.surname = "ESPOSITO", .name = "GIUSEPPE", .sex = 'M', .birth = "1963-11-02", .birthPlace = "B963",
         .town = "B963", .branch = 2,
         .services = {{"2000-09-15", "2001-06-30", QA022, TTermine, 18, 18},
                      {"2001-09-01", "2002-08-31", QA022, TAnnuale, 18, 18},
                      {"2002-09-01", "2003-08-31", QA022, TProva, 18, 18},
                      {"2003-09-01", "2025-08-31", QA022, TRuolo, 18, 18}},
         .steps = {{"2002-09-01", 0, 0}, {"2011-09-01", 9, 0}, {"2017-09-01", 15, 0}, {"2023-09-01", 21, 0}}},
        // 3
        {.surname = "RUSSO", .name = "ANNA", .sex = 'F', .birth = "1980-07-25", .birthPlace = "H703", .town = "A512",
         .pay = PayPost, .branch = 6,
         .services = {{"2022-09-01", "2023-08-31", QPri, TAnnuale, 24, 24},
                      {"2023-09-01", "2024-08-31", QPri, TAnnuale, 24, 24},
                      {"2024-09-01", "2025-08-31", QPri, TAnnuale, 24, 24}}},
        // 4
        {.surname = "BIANCHI", .name = "LUCA", .sex = 'M', .birth = "1990-01-08", .birthPlace = "H501", .town = "B963",
         .fees = true,
         .services = {{"2024-10-07", "2024-10-18", QAB25, TBreve, 18, 18},
                      {"2024-11-04", "2024-11-22", QAB25, TBreve, 18, 18},
                      {"2024-12-02", "2024-12-21", QAB25, TBreve, 18, 18},
                      {"2025-01-08", "2025-01-31", QAB25, TBreve, 18, 18},
                      {"2025-02-03", "2025-02-28", QAB25, TBreve, 18, 18},
                      {"2025-03-10", "2025-04-11", QAB25, TBreve, 18, 18},
                      {"2025-05-05", "2025-06-10", QAB25, TBreve, 18, 18}},
         .absences = {{"2025-02-17", "2025-02-19", KMal100}}},
        // 5
        {.surname = "ROMANO", .name = "FRANCESCA", .sex = 'F', .birth = "1985-05-30", .birthPlace = "F205",
         .town = "E932", .branch = 3,
         .services = {{"2024-09-16", "2025-03-10", QA028, TTermine, 18, 18}}},
        // 6
        {.surname = "COLOMBO", .name = "MARCO", .sex = 'M', .birth = "1978-09-14", .birthPlace = "L219", .town = "B963",
         .branch = 4, .services = {{"2025-01-07", "2025-02-16", QCS, TBreve, 36, 36}}},
        // 7
        {.surname = "RICCI", .name = "GIULIA", .sex = 'F', .birth = "1988-12-03", .birthPlace = "A944", .town = "E791",
         .services = {{"2024-09-16", "2025-01-31", QPri, TBreve, 24, 24},
                      {"2025-02-02", "2025-06-30", QPri, TBreve, 24, 24}}},
        // 8
        {.surname = "MARINO", .name = "SALVATORE", .sex = 'M', .birth = "1972-04-19", .birthPlace = "G273",
         .town = "B963", .endState = SInService,
         .services = {{"2006-09-01", "2019-08-31", QAA, TRuolo, 36, 36}, {"2019-09-01", nullptr, QAA, TRuolo, 18, 36}},
         .steps = {{"2006-09-01", 0, 0}, {"2015-09-01", 9, 0}, {"2021-09-01", 15, 0}}},
        // 9
        {.surname = "GRECO", .name = "CHIARA", .sex = 'F', .birth = "1991-06-21", .birthPlace = "A662", .town = "I234",
         .pay = PayPost, .branch = 7, .services = {{"2024-09-16", "2025-06-30", QAB25, TTermine, 12, 18}}},
        // 10
        {.surname = "BRUNO", .name = "ROBERTO", .sex = 'M', .birth = "1982-02-11", .birthPlace = "D612", .town = "B963",
         .branch = 5,
         .services = {{"2024-09-16", "2025-06-30", QA022, TTermine, 12, 18},
                      {"2024-09-16", "2025-06-30", QA028, TTermine, 6, 18}}},
        // 11
        {.surname = "GALLO", .name = "ANTONIO", .sex = 'M', .birth = "1966-08-09", .birthPlace = "C351", .town = "B963",
         .endState = SDeceased, .services = {{"2002-09-01", "2025-04-16", QCS, TRuolo, 36, 36}},
         .absences = {{"2024-11-04", "2024-11-29", KMal50}},
         .steps = {{"2002-09-01", 0, 0}, {"2011-09-01", 9, 0}, {"2017-09-01", 15, 0}, {"2023-09-01", 21, 0}}},
        // 12
        {.surname = "CONTI", .name = "PAOLO", .sex = 'M', .birth = "1987-10-30", .birthPlace = "H501", .town = "B963",
         .pay = PayCheque, .hasFiscalCode = false, .fees = true,
         .services = {{"2025-02-10", "2025-03-21", QPri, TBreve, 24, 24}}},
        // 13
        {.surname = "DE LUCA", .name = "ELENA", .sex = 'F', .birth = "1983-01-15", .birthPlace = "F839", .town = "F839",
         .branch = 5,
         .services = {{"2023-09-18", "2024-06-30", QA022, TTermine, 18, 18},
                      {"2024-09-16", "2025-06-30", QNone, TTermine, 18, 18}}},
        // 14
        {.surname = "MANCINI", .name = "STEFANO", .sex = 'M', .birth = "1979-03-07", .birthPlace = "H501",
         .town = "B963", .fundJoined = "2019-06-15", .fundRelStart = "2018-09-01",
         .services = {{"2021-09-01", "2022-08-31", QAA, TAnnuale, 36, 36},
                      {"2022-09-01", "2023-08-31", QAA, TAnnuale, 36, 36},
                      {"2023-09-01", "2024-08-31", QAA, TAnnuale, 36, 36},
                      {"2024-09-01", "2025-08-31", QAA, TAnnuale, 36, 36}}},
        // 15
        {.surname = "COSTA", .name = "VALENTINA", .sex = 'F', .birth = "1976-11-22", .birthPlace = "D969",
         .town = "B963", .endState = SInService, .services = {{"2005-09-01", nullptr, QPri, TRuolo, 24, 24}},
         .absences = {{"2024-12-16", "2024-12-18", KPermNr},
                      {"2025-03-10", "2025-03-14", KAspFam},
                      {"2025-05-06", "2025-05-06", KSciopero}},
         .steps = {{"2005-09-01", 0, 0}, {"2014-09-01", 9, 0}, {"2020-09-01", 15, 0}}},
        // 16
        {.surname = "GIORDANO", .name = "MATTEO", .sex = 'M', .birth = "1984-05-04", .birthPlace = "H224",
         .town = "A512", .branch = 3,
         .services = {{"2019-09-01", "2020-08-31", QA028, TAnnuale, 18, 18},
                      {"2020-09-01", "2021-08-31", QA028, TAnnuale, 18, 18},
                      {"2021-09-01", "2022-08-31", QA028, TAnnuale, 18, 18},
                      {"2022-09-01", "2023-08-31", QA028, TAnnuale, 18, 18},
                      {"2023-09-01", "2024-08-31", QA028, TAnnuale, 18, 18},
                      {"2024-09-01", "2025-08-31", QA028, TAnnuale, 18, 18}},
         .steps = {{"2019-09-01", 0, 0}, {"2021-09-01", 0, 1}, {"2023-09-01", 0, 2}, {"2025-05-01", 0, 3}}},
        // 17
        {.surname = "RIZZO", .name = "FEDERICA", .sex = 'F', .birth = "1989-08-17", .birthPlace = "E506",
         .town = "B963", .services = {{"2024-09-12", "2025-06-30", QInf, TTermine, 25, 25}}},
        // 18
        {.surname = "LOMBARDI", .name = "GIOVANNI", .sex = 'M', .birth = "1970-12-01", .birthPlace = "A783",
         .town = "B963", .branch = 2, .endState = SInService,
         .services = {{"2008-09-01", nullptr, QDsga, TRuolo, 36, 36}},
         .steps = {{"2008-09-01", 0, 0}, {"2017-09-01", 9, 0}, {"2023-09-01", 15, 0}}},
        // 19
        {.surname = "MORETTI", .name = "ALESSANDRA", .sex = 'F', .birth = "1973-09-09", .birthPlace = "L781",
         .town = "B963", .endState = SInService, .services = {{"1998-09-01", nullptr, QPri, TRuolo, 24, 24}},
         .steps = {{"1998-09-01", 0, 0}, {"2007-09-01", 9, 0}, {"2013-09-01", 15, 0}, {"2019-09-01", 21, 0}}},
        // 20
        {.surname = "BARBIERI", .name = "DANIELE", .sex = 'M', .birth = "1960-06-06", .birthPlace = "L736",
         .town = "B963", .branch = 4, .fundJoined = "2012-02-01", .fundRelStart = "1997-09-01",
         .services = {{"1997-09-01", "2025-08-31", QA022, TRuolo, 18, 18}},
         .steps = {{"1997-09-01", 0, 0}, {"2006-09-01", 9, 0}, {"2012-09-01", 15, 0}, {"2018-09-01", 21, 0}}},
        // 21
        {.surname = "FONTANA", .name = "SILVIA", .sex = 'F', .birth = "1977-04-28", .birthPlace = "B963",
         .town = "B963", .endState = SInService, .services = {{"2010-09-01", nullptr, QAA, TRuolo, 36, 36}},
         .steps = {{"2010-09-01", 0, 0}, {"2019-09-01", 9, 0}}},
        // 22
        {.surname = "SANTORO", .name = "LUIGI", .sex = 'M', .birth = "1981-02-14", .birthPlace = "A512", .town = "A512",
         .pay = PayPost, .branch = 7, .endState = SInService,
         .services = {{"2007-09-01", nullptr, QCS, TRuolo, 36, 36}},
         .steps = {{"2007-09-01", 0, 0}, {"2016-09-01", 9, 0}, {"2022-09-01", 15, 0}}},
        // 23
        {.surname = "MARIANI", .name = "LUCIA", .sex = 'F', .birth = "1990-10-10", .birthPlace = "E932",
         .town = "E932", .services = {{"2024-09-01", "2025-06-30", QCS, TTermine, 36, 36}}},
        // 24
        {.surname = "RINALDI", .name = "ANDREA", .sex = 'M', .birth = "1986-07-07", .birthPlace = "E791",
         .town = "E791", .services = {{"2024-09-01", "2025-08-31", QSost, TAnnuale, 18, 18}}},
        // 25
        {.surname = "CARUSO", .name = "MARTINA", .sex = 'F', .birth = "1993-03-03", .birthPlace = "I234",
         .town = "I234", .pay = PayPost, .branch = 6,
         .services = {{"2023-09-12", "2024-06-30", QInf, TTermine, 25, 25},
                      {"2024-09-12", "2025-06-30", QInf, TTermine, 25, 25}}},
        // 26
        {.surname = "FERRARI", .name = "SIMONE", .sex = 'M', .birth = "1992-11-11", .birthPlace = "A509",
         .town = "B963", .fees = true,
         .services = {{"2024-11-04", "2024-12-20", QAB25, TBreve, 18, 18},
                      {"2025-01-07", "2025-02-14", QAB25, TBreve, 18, 18}}},
        // 27
        {.surname = "GATTI", .name = "ELISA", .sex = 'F', .birth = "1984-09-29", .birthPlace = "G942", .town = "B963",
         .endState = SInService, .services = {{"2015-09-01", nullptr, QPri, TRuolo, 24, 24}},
         .absences = {{"2024-10-14", "2024-10-18", KMal100}, {"2025-02-03", "2025-02-07", KMal90},
                      {"2025-04-22", "2025-04-30", KCpar0}},
         .steps = {{"2015-09-01", 0, 0}, {"2024-09-01", 9, 0}}},
        // 28
        {.surname = "PELLEGRINI", .name = "FABIO", .sex = 'M', .birth = "1974-01-20", .birthPlace = "D086",
         .town = "B963", .services = {{"2003-09-01", "2024-12-31", QCS, TRuolo, 36, 36}},
         .steps = {{"2003-09-01", 0, 0}, {"2012-09-01", 9, 0}, {"2018-09-01", 15, 0}, {"2024-09-01", 21, 0}}},
        // 29
        {.surname = "PALUMBO", .name = "TERESA", .sex = 'F', .birth = "1968-05-13", .birthPlace = "D643",
         .town = "B963", .endState = SInService, .fundJoined = "2005-11-15", .fundRelStart = "2001-09-03",
         .services = {{"2001-09-03", nullptr, QAA, TRuolo, 36, 36}},
         .steps = {{"2001-09-01", 0, 0}, {"2010-09-01", 9, 0}, {"2016-09-01", 15, 0}, {"2022-09-01", 21, 0}}},
        // 30
        {.surname = "SANNA", .name = "GIORGIO", .sex = 'M', .birth = "1980-08-08", .birthPlace = "G482", .town = "B963",
         .endState = SInService, .services = {{"2008-09-01", nullptr, QA028, TRuolo, 18, 18}},
         .steps = {{"2008-09-01", 0, 0}, {"2017-09-01", 9, 0}, {"2023-09-01", 15, 0}}},
        // 31
        {.surname = "FARINA", .name = "IRENE", .sex = 'F', .birth = "1994-02-02", .birthPlace = "B963", .town = "B963",
         .fees = true,
         .services = {{"2025-01-13", "2025-01-24", QPri, TBreve, 24, 24},
                      {"2025-01-27", "2025-02-07", QPri, TBreve, 24, 24},
                      {"2025-02-10", "2025-03-07", QPri, TBreve, 24, 24}}},
        // 32
        {.surname = "POPESCU", .name = "ELENA", .sex = 'F', .birth = "1979-12-12", .birthPlace = "Z129",
         .town = "B963", .pay = PayPost, .branch = 6,
         .services = {{"2024-09-01", "2025-06-30", QCS, TTermine, 36, 36}}},
        // 33
        {.surname = "VITALE", .name = "CRISTINA", .sex = 'F', .birth = "1982-06-18", .birthPlace = "F839",
         .town = "B963", .endState = SInService, .services = {{"2012-09-01", nullptr, QPri, TRuolo, 24, 24}},
         .steps = {{"2012-09-01", 0, 0}, {"2021-09-01", 9, 0}}},
        // 34
        {.surname = "SERRA", .name = "MICHELE", .sex = 'M', .birth = "1971-03-25", .birthPlace = "B354", .town = "B963",
         .branch = 4, .endState = SInService, .services = {{"2002-09-01", nullptr, QAA, TRuolo, 36, 36}},
         .steps = {{"2002-09-01", 0, 0}, {"2011-09-01", 9, 0}, {"2017-09-01", 15, 0}, {"2023-09-01", 21, 0}}},
        // 35
        {.surname = "CAPUTO", .name = "ROSARIA", .sex = 'F', .birth = "1969-10-04", .birthPlace = "B963",
         .town = "B963", .endState = SInService, .services = {{"2004-09-01", nullptr, QInf, TRuolo, 25, 25}},
         .steps = {{"2004-09-01", 0, 0}, {"2013-09-01", 9, 0}, {"2019-09-01", 15, 0}}},
        // 36
        {.surname = "D'AMICO", .name = "PIETRO", .sex = 'M', .birth = "1985-12-30", .birthPlace = "H703",
         .town = "B963", .branch = 2, .endState = SInService,
         .services = {{"2016-09-01", nullptr, QAB25, TRuolo, 18, 18}}, .steps = {{"2016-09-01", 0, 0}}},
        // 37
        {.surname = "LEONE", .name = "GIORGIA", .sex = 'F', .birth = "1990-04-04", .birthPlace = "F839", .town = "F839",
         .branch = 5, .services = {{"2024-10-01", "2025-06-30", QA022, TTermine, 18, 18}}},
        // 38
        {.surname = "MARTINI", .name = "DAVIDE", .sex = 'M', .birth = "1988-08-28", .birthPlace = "A944",
         .town = "B963", .fees = true,
         .services = {{"2024-11-11", "2024-12-20", QCS, TBreve, 36, 36}, {"2025-01-07", "2025-03-31", QCS, TBreve, 36, 36}},
         .absences = {{"2025-03-14", "2025-03-14", KSciopero}}},
        // 39
        {.surname = "DE SANTIS", .name = "LAURA", .sex = 'F', .birth = "1976-07-02", .birthPlace = "H501",
         .town = "B963", .services = {{"2024-09-01", "2025-08-31", QAA, TAnnuale, 36, 36}}},
        // 40
        {.surname = "NEGRI", .name = "CARLO", .sex = 'M', .birth = "1962-05-15", .birthPlace = "F205", .town = "B963",
         .branch = 4, .services = {{"2001-01-08", "2025-08-31", QCS, TRuolo, 36, 36}},
         .steps = {{"2001-01-01", 0, 0}, {"2010-01-01", 9, 0}, {"2016-01-01", 15, 0}, {"2022-01-01", 21, 0}}},
        // 41-43: heirs of GALLO Antonio
        {.surname = "FERRARA", .name = "ROSA", .sex = 'F', .birth = "1969-02-27", .birthPlace = "B963", .town = "B963",
         .endState = SHeir},
        {.surname = "GALLO", .name = "DAVIDE", .sex = 'M', .birth = "1995-10-05", .birthPlace = "B963", .town = "B963",
         .pay = PayPost, .branch = 6, .endState = SHeir},
        {.surname = "GALLO", .name = "SARA", .sex = 'F', .birth = "1999-03-18", .birthPlace = "B963", .town = "B963",
         .branch = 2, .endState = SHeir},
        // 44-49: supply staff known only to the payroll (fee payments, no service in the staff register)
        // 44: touching contracts back to 1.9.2023: the fee import walks back through two New Years
        {.surname = "AMATO", .name = "RITA", .sex = 'F', .birth = "1986-04-12", .birthPlace = "B963", .town = "B963",
         .fees = true, .payrollOnly = true,
         .services = {{"2023-09-01", "2024-08-31", QCS, TAnnuale, 36, 36}, {"2024-09-01", "2025-06-30", QCS, TTermine, 36, 36}}},
        // 45: from 12.9.2024 into 2025; sick leave at 50 % over the whole of April
        {.surname = "PAGANO", .name = "GIULIO", .sex = 'M', .birth = "1983-10-21", .birthPlace = "F839", .town = "A512",
         .branch = 3, .fees = true, .payrollOnly = true,
         .services = {{"2024-09-12", "2025-06-30", QA028, TTermine, 18, 18}},
         .absences = {{"2025-04-01", "2025-04-30", KMal50}}},
        // 46: an unpaid permit over the whole of May (a tag without type: code 11)
        {.surname = "CIRILLO", .name = "MARTA", .sex = 'F', .birth = "1991-07-03", .birthPlace = "A512", .town = "A512",
         .pay = PayPost, .branch = 7, .fees = true, .payrollOnly = true,
         .services = {{"2025-01-07", "2025-06-30", QPri, TBreve, 24, 24}},
         .absences = {{"2025-05-01", "2025-05-31", KPermNr}}},
        // 47: the last paid period ends on the 20th
        {.surname = "VALENTE", .name = "SERGIO", .sex = 'M', .birth = "1980-02-25", .birthPlace = "A783", .town = "B963",
         .branch = 4, .fees = true, .payrollOnly = true,
         .services = {{"2025-01-13", "2025-06-20", QAA, TBreve, 36, 36}}},
        // 48: a contract of 2024 already carried into a TFR by the payroll, then a new one in 2025
        {.surname = "LONGO", .name = "TIZIANA", .sex = 'F', .birth = "1987-11-30", .birthPlace = "H703", .town = "B963",
         .fees = true, .payrollOnly = true, .exportedUntil = "2024-12-31",
         .services = {{"2024-10-01", "2024-12-20", QCS, TBreve, 36, 36}, {"2025-01-07", "2025-06-30", QCS, TBreve, 36, 36}}},
        // 49: five days of unpaid family leave inside the June payment: they cannot be attached
        {.surname = "SORRENTINO", .name = "NICOLA", .sex = 'M', .birth = "1984-06-15", .birthPlace = "E932",
         .town = "E932", .branch = 5, .fees = true, .payrollOnly = true,
         .services = {{"2025-03-03", "2025-06-30", QAB25, TBreve, 18, 18}},
         .absences = {{"2025-06-09", "2025-06-13", KAspFam}}},
    };
    return cast;
}

// The street is the hash modulo the length of this list, so adding or removing an entry changes
// the address of many persons.
const char* const kStreets[] = {
    "Via Roma",           "Corso Trieste",          "Via Giuseppe Garibaldi", "Viale Carlo III",
    "Via Giacomo Matteotti", "Via Vittorio Emanuele II", "Via San Carlo",       "Piazza Dante",
    "Via Alessandro Manzoni", "Via Antonio Gramsci",  "Via Cesare Battisti",    "Via Unità d'Italia",
};
const char* const kMobilePrefixes[] = {"320", "328", "333", "338", "340", "347", "349", "366", "380", "389"};
const char* const kMonthShort[] = {"GEN", "FEB", "MAR", "APR", "MAG", "GIU", "LUG", "AGO", "SET", "OTT", "NOV", "DIC"};
const char* const kMonthLong[] = {"Gennaio", "Febbraio", "Marzo",     "Aprile",  "Maggio",   "Giugno",
                                  "Luglio",  "Agosto",   "Settembre", "Ottobre", "Novembre", "Dicembre"};

// The fixed-seed generator of the few numbers that only have to look real (telephones, house
// numbers, accounts): a 32-bit integer hash of the person and the purpose.
quint32 Mix(quint32 a, quint32 b) {
    // Unsigned arithmetic wraps around by definition, so the result is the same on every platform.
    // The second argument separates the uses: 1 street, 2 house number, 3 mobile prefix, 4 mobile
    // number, 5 landline, 6 account. A new use needs a new number, or it would repeat the values
    // of an existing one.
    quint32 x = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u);
    x ^= x >> 16;
    x *= 0x85EBCA6Bu;
    x ^= x >> 13;
    x *= 0xC2B2AE35u;
    x ^= x >> 16;
    return x;
}

// A null text gives an invalid date, which the callers read as an open end. DtV makes a null value
// of it instead, for the columns of the database.
QDate Dt(const char* iso) { return iso ? QDate::fromString(QString::fromLatin1(iso), Qt::ISODate) : QDate(); }
QVariant DtV(const char* iso) { return iso ? QVariant(Dt(iso)) : QVariant(); }
QVariant Str(const char* s) { return s ? QVariant(QString::fromUtf8(s)) : QVariant(); }
// An Amount counts in ten-thousandths, so cents are multiplied by 100: 2236492 cents become the
// raw value 223649200, which is 22364.92. Hours and percentages go through here as well, after
// multiplication by 100.
QVariant Cents(qint64 cents) { return QVariant::fromValue(Amount::FromRaw(cents * 100)); }
// The figure is already in the unit of Amount and needs no scaling: 7500 is 0.75.
QVariant Percent(int tenThousandths) { return QVariant::fromValue(Amount::FromRaw(tenThousandths)); }
// Zero stands for a missing reference, as in QNone or a tag without type, and must reach the
// column as null rather than as a key 0.
QVariant IntOrNull(int v) { return v ? QVariant(v) : QVariant(); }

// Gives the key counted from 1, the same that WritePlaces writes. Zero means that no town has this
// code; it does not throw, so the callers must pass a code from kTowns.
int TownId(const char* code) {
    for (int i = 0; i < static_cast<int>(std::size(kTowns)); ++i)
        if (qstrcmp(kTowns[i].code, code) == 0)
            return i + 1;
    return 0;
}

// Zero has a meaning here: the code belongs to no state, so WritePerson takes the birth place to
// be a town. The null code of Italy must be skipped before the comparison.
int StateId(const char* code) {
    for (int i = 0; i < static_cast<int>(std::size(kStates)); ++i)
        if (kStates[i].code && qstrcmp(kStates[i].code, code) == 0)
            return i + 1;
    return 0;
}

// Unlike the two functions above, this throws for an unknown province, as a town cannot be written
// without a valid reference to one.
int ProvinceId(const char* sigla) {
    for (int i = 0; i < static_cast<int>(std::size(kProvinces)); ++i)
        if (qstrcmp(kProvinces[i].sigla, sigla) == 0)
            return i + 1;
    throw EEmError(QStringLiteral("Provincia %1 sconosciuta").arg(QString::fromLatin1(sigla)));
}

// "9-14"; the class is the number in front of the hyphen.
QString ClassText(int from, int to) { return QStringLiteral("%1-%2").arg(from).arg(to); }

// --- Writing the parts -----------------------------------------------------------------------

void WriteCalendar(TEmRowWriter& w) {
    for (int m = 1; m <= 12; ++m)
        w.Insert("TMES_MESI", {{"IMESID", m}, {"SMESSDESC", Str(kMonthShort[m - 1])}, {"SMESLDESC", Str(kMonthLong[m - 1])}});
    // The key is the year minus 1969, so 2025 has key 56. Other functions compute the same key
    // instead of looking it up, so the offset must agree everywhere.
    for (int y = kFirstYear; y <= kLastYear; ++y)
        w.Insert("TANF_ANNIFINANZ", {{"IANFID", y - 1969},
                                     {"IANFVALORE", y},
                                     {"SANFDESC", QString::number(y)},
                                     {"DANFZERANINIZIO", QDate(y, 1, 1)},
                                     {"DANFZERANFINE", QDate(y, 12, 31)}});
    // Starts one year earlier than the financial years, because January to August of the first
    // year belong to the school year begun the September before. The year 2024/2025 has key 2024 -
    // 1998 = 26.
    for (int y = kFirstYear - 1; y <= kLastYear; ++y)
        w.Insert("TANS_ANNISCOLAST", {{"IANSID", y - 1998},
                                      {"IANSVALORE", y},
                                      {"SANSDESC", QStringLiteral("%1/%2").arg(y).arg(y + 1)},
                                      {"DANSZERANINIZIO", QDate(y, 9, 1)},
                                      {"DANSZERANFINE", QDate(y + 1, 8, 31)}});
}

void WritePlaces(TEmRowWriter& w) {
    // States and provinces come before the towns, so the province a town refers to has already
    // been written. The keys are the positions that StateId, ProvinceId and TownId return.
    for (int i = 0; i < static_cast<int>(std::size(kStates)); ++i)
        w.Insert("TSTA_STATI", {{"ISTAID", i + 1},
                                {"SSTADESC", Str(kStates[i].name)},
                                {"SSTASIGLA", Str(kStates[i].iso)},
                                {"SSTACODCATA", Str(kStates[i].code)}});
    for (int i = 0; i < static_cast<int>(std::size(kProvinces)); ++i)
        w.Insert("TPRO_PROVINCE",
                 {{"IPROID", i + 1}, {"SPROSIGLA", Str(kProvinces[i].sigla)}, {"SPRODESC", Str(kProvinces[i].name)}});
    for (int i = 0; i < static_cast<int>(std::size(kTowns)); ++i)
        w.Insert("TCOM_COMUNI", {{"ICOMID", i + 1},
                                 {"SCOMDESC", Str(kTowns[i].name)},
                                 {"IPROID", ProvinceId(kTowns[i].province)},
                                 {"SSRPCCODCATA", Str(kTowns[i].code)}});
}

void WriteSchool(TEmRowWriter& w) {
    // Ten digits, to which the eleventh is added by NumericCodeCheckDigit. Changing the prefix
    // therefore keeps the fiscal code of the school consistent.
    const QString fiscalPrefix = QStringLiteral("9301245061");
    w.Insert("TDWG_ISTITUTI", {{"IDWGID", kSchoolId},
                               {"SDWGDESC", QStringLiteral("Istituto Comprensivo \"Terra di Lavoro\"")},
                               {"SDWGCODMECC", QStringLiteral("CEIC89700R")},
                               {"SDWGCODFISCALE", fiscalPrefix + NumericCodeCheckDigit(fiscalPrefix)},
                               {"SDWGINDIRIZZO", QStringLiteral("Via Giuseppe Mazzini 41")},
                               {"SDWGCAP", QStringLiteral("81100")},
                               {"ICOMID", TownId("B963")},
                               {"SDWGTELEFONO", QStringLiteral("0823 351240")},
                               {"SDWGFAX", QStringLiteral("0823 351241")},
                               {"SDWGEMAIL", QStringLiteral("ceic89700r@scuola.example.org")},
                               {"SDWGPEC", QStringLiteral("ceic89700r@pec.example.org")},
                               {"SDWGDIRIGENTE", QStringLiteral("Carla Iannone")}});
    // The chart of accounts is converted: the flag, the two accounts of the 2019 chart and the
    // accounts of every year from 2019.
    w.Insert("TPACO_PARAMISTITUTO", {{"IPACOID", 1},
                                     {"IDWGID", kSchoolId},
                                     {"LPACOAFAM", 1},
                                     {"SPACOREFTFR", QStringLiteral("Giovanni Lombardi")},
                                     {"SPACOISCRINPDAP", QStringLiteral("6100375")},
                                     {"SPACOFUNZTFR", QStringLiteral("Carla Iannone")}});
    w.Insert("TTIM_CONTI", {{"ITIMID", 200001}, {"STIMCODICE", QStringLiteral("A01")},
                            {"STIMDESC", QStringLiteral("Funzionamento generale e decoro della scuola")}});
    w.Insert("TTIM_CONTI", {{"ITIMID", 500001}, {"STIMCODICE", QStringLiteral("E01")},
                            {"STIMDESC", QStringLiteral("Avanzo di amministrazione")}});
    // Runs on over the years, since the key must be unique in the whole table: 2019 takes 1 and 2,
    // 2020 takes 3 and 4.
    int naf = 0;
    for (int y = 2019; y <= kLastYear; ++y) {
        // The code and description repeat those of the account 500001 written above; the row ties
        // that account to one financial year.
        w.Insert("TNAF_PIANOCONTI", {{"INAFID", ++naf}, {"IANFID", y - 1969}, {"ITIMID", 500001},
                                     {"SNAFCODICE", QStringLiteral("E01")},
                                     {"SNAFDESC", QStringLiteral("Avanzo di amministrazione")}});
        w.Insert("TNAF_PIANOCONTI", {{"INAFID", ++naf}, {"IANFID", y - 1969}, {"ITIMID", 200001},
                                     {"SNAFCODICE", QStringLiteral("A01")},
                                     {"SNAFDESC", QStringLiteral("Funzionamento generale e decoro della scuola")}});
    }
}

void WriteClassifications(TEmRowWriter& w) {
    // The order gives the keys 1 to 4 that QualDef::category refers to.
    const char* const categories[] = {"Docenti", "Collaboratori scolastici", "Assistenti amministrativi e tecnici",
                                      "Direttori dei servizi generali e amministrativi"};
    for (int i = 0; i < 4; ++i)
        w.Insert("TDCT_CATPERSONALE", {{"IDCTID", i + 1}, {"SDCTDESC", Str(categories[i])}});
    // Coarser than the four categories above: key 1 for teachers and 2 for the other staff.
    // WritePerson chooses between these two for each employment record.
    w.Insert("TCAL_CATEGORIE", {{"ICALID", 1}, {"ICALZERANCODE", 1}, {"SCALDESC", QStringLiteral("Docenti")}});
    w.Insert("TCAL_CATEGORIE", {{"ICALID", 2}, {"ICALZERANCODE", 2}, {"SCALDESC", QStringLiteral("Personale ATA")}});
    struct TnoDef {
        int id;
        const char* desc;
        const char* ldesc;
    };
    // The first five use the values of the enum Tno as both key and code. Position 8 is held by no
    // service of the cast and only fills the list.
    const TnoDef positions[] = {
        {TRuolo, "Tempo indeterminato", "Contratto a tempo indeterminato"},
        {TProva, "T.I. in prova", "Contratto a tempo indeterminato, anno di prova"},
        {TAnnuale, "Supplenza annuale", "Supplenza annuale fino al 31 agosto"},
        {TTermine, "Supplenza al 30 giugno", "Supplenza fino al termine delle attività didattiche"},
        {TBreve, "Supplenza breve", "Supplenza breve e saltuaria"},
        {8, "Comando", "Personale comandato da altra amministrazione"},
    };
    for (const TnoDef& t : positions)
        w.Insert("TTNO_POSGIURIDICHE",
                 {{"ITNOID", t.id}, {"ITNOZERANCODE", t.id}, {"STNODESC", Str(t.desc)}, {"STNOLDESC", Str(t.ldesc)}});
    // The id is written both as key and as code, and the services refer to it. QNone has no row,
    // hence the null reference for a service without qualification.
    for (const QualDef& q : kQuals)
        w.Insert("TQAR_QUALIFICHE", {{"IQARID", q.id},
                                     {"IQARZERANCODE", q.id},
                                     {"SQARDESC", Str(q.desc)},
                                     {"SQARSDESC", Str(q.sdesc)},
                                     {"SQARLDESC", Str(q.ldesc)},
                                     {"SQARMIUR", Str(q.miur)},
                                     {"IQARORESERVIZIO", q.hours},
                                     {"IDCTID", q.category}});
    // The position plus one is the key and must agree with the enum Pay: 1 is the cheque, 3 the
    // bank account, 5 the postal account. The methods 2 and 4 are not used by the cast.
    const char* const methods[] = {"Assegno circolare", "Bonifico domiciliato", "Accredito su conto corrente bancario",
                                   "Carta prepagata", "Accredito su conto corrente postale"};
    for (int i = 0; i < 5; ++i)
        w.Insert("TMPG_MODPAG", {{"IMPGID", i + 1}, {"SMPGDESC", Str(methods[i])}});
    // Banks are written before the branches that refer to them, both with their position counted
    // from 1 as key.
    for (int i = 0; i < static_cast<int>(std::size(kBanks)); ++i)
        w.Insert("TBAN_BANCHE", {{"IBANID", i + 1}, {"SBANABI", Str(kBanks[i].abi)}, {"SBANDESC", Str(kBanks[i].name)}});
    for (int i = 0; i < static_cast<int>(std::size(kBranches)); ++i)
        w.Insert("TSPR_SPORTELLI", {{"ISPRID", i + 1},
                                    {"IBANID", kBranches[i].bank},
                                    {"SSPRCAB", Str(kBranches[i].cab)},
                                    {"SSPRDESC", Str(kBranches[i].name)},
                                    {"SSPRINDIRIZZO", Str(kBranches[i].street)},
                                    {"ICOMID", TownId(kBranches[i].town)}});
    // The addresses of the staff are written with key 2, the residence.
    w.Insert("TLOC_LOCALIZZAZIONI", {{"ILOCID", 1}, {"SLOCDESC", QStringLiteral("Domicilio")}});
    w.Insert("TLOC_LOCALIZZAZIONI", {{"ILOCID", 2}, {"SLOCDESC", QStringLiteral("Residenza")}});
    // The memberships written by WritePerson refer to this fund by the key 1.
    w.Insert("TFPC_FONDI", {{"IFPCID", 1}, {"SFPCDESC", QStringLiteral("Fondo Scuola Espero")}});
}

// Writes the pay tables in layers: the components, the contract tables, their versions, the
// seniority bands of each table and finally the amounts. An amount joins a version, a
// qualification, a component and a band.
void WriteContractTables(TEmRowWriter& w) {
    const struct {
        int id;
        const char* desc;
    } components[] = {
        {10001, "Stipendio tabellare"},
        {10002, "Indennità integrativa speciale"},
        {10016, "Compenso individuale accessorio"},
        {10018, "Retribuzione professionale docenti"},
        {10049, "Indennità di vacanza contrattuale"},
        {10071, "Indennità di vacanza contrattuale 118"},
    };
    // The component numbers are repeated as plain numbers where bands and amounts are written
    // below, so a change has to be made in both places.
    for (const auto& c : components)
        w.Insert("TCOMR_COMPONENTI", {{"ICOMRID", c.id}, {"SCOMRDESC", Str(c.desc)}});
    for (const TableDef& t : kTables)
        w.Insert("TCCNT_TABELLE",
                 {{"ICCNTID", t.id}, {"SCCNTDESC", Str(t.desc)}, {"DCCNTINIZIO", DtV(t.from)}, {"DCCNTFINE", DtV(t.to)}});
    for (const VersionDef& v : kVersions)
        w.Insert("TCCNV_VERSIONI", {{"ICCNVID", v.id},
                                    {"ICCNTID", v.table},
                                    {"SCCNVDESC", Str(v.desc)},
                                    {"DCCNVINIZIO", DtV(v.from)},
                                    {"DCCNVFINE", DtV(v.to)}});

    // The two counters are shared by all contract tables and must not restart inside the loop,
    // because the keys have to be unique over the whole database table.
    int ccna = 0;
    int ccnl = 0;
    // Writes one seniority band and returns its key, which the amounts need. The band is not tied
    // to a qualification; the percentage is null except for the vacancy allowances.
    auto band = [&](int table, int component, int from, int to, const QVariant& percent) {
        w.Insert("TCCNA_ANZIANITA", {{"ICCNAID", ++ccna},
                                     {"ICCNTID", table},
                                     {"ICOMRID", component},
                                     {"IQARID", QVariant()},
                                     {"ICCNAANZIANITADA", from},
                                     {"ICCNAANZIANITAA", to},
                                     {"SCCNADESC", ClassText(from, to)},
                                     {"FCCNAPERC", percent}});
        return ccna;
    };
    for (const TableDef& t : kTables) {
        // Bands of the table: six classes for base salary, IIS and CIA, three for RPD, and one band
        // over every class for each vacancy-allowance percentage of its versions.
        int salaryBand[6], iisBand[6], ciaBand[6], rpdBand[3];
        for (int b = 0; b < 6; ++b)
            salaryBand[b] = band(t.id, 10001, kClassFrom[b], kClassTo[b], QVariant());
        for (int b = 0; b < 6; ++b)
            iisBand[b] = band(t.id, 10002, kClassFrom[b], kClassTo[b], QVariant());
        for (int b = 0; b < 6; ++b)
            ciaBand[b] = band(t.id, 10016, kClassFrom[b], kClassTo[b], QVariant());
        for (int b = 0; b < 3; ++b)
            rpdBand[b] = band(t.id, 10018, kRpdFrom[b], kRpdTo[b], QVariant());
        // From percentage to band key within the current table. Table 3 has the percentages 7500,
        // 4200 and 7000 and so gets three bands over all classes.
        QHash<int, int> ivcBand, ivc118Band;
        for (const VersionDef& v : kVersions) {
            if (v.table != t.id)
                continue;
            // Zero means no allowance. The second condition keeps one band when two versions of a
            // table have the same percentage.
            if (v.ivc && !ivcBand.contains(v.ivc))
                ivcBand.insert(v.ivc, band(t.id, 10049, 0, 99, Percent(v.ivc)));
            if (v.ivc118 && !ivc118Band.contains(v.ivc118))
                ivc118Band.insert(v.ivc118, band(t.id, 10071, 0, 99, Percent(v.ivc118)));
        }
        // A second pass over the versions, after all bands of the table exist, so that each amount
        // can name its band.
        for (const VersionDef& v : kVersions) {
            if (v.table != t.id)
                continue;
            // The number of rows depends on the qualification. In version 16 a teacher gets 6
            // salaries, 6 IIS, 3 RPD and 1 allowance, 16 in all; an assistente gets 6 + 6 + 6 + 1
            // = 19 and the DSGA 6 + 6 + 1 = 13.
            for (const QualDef& q : kQuals) {
                // Captures the table, version and qualification of the current turn by reference,
                // so it is valid only inside this loop.
                auto amount = [&](int component, int bandId, const QVariant& value) {
                    w.Insert("TCCNL_IMPORTI", {{"ICCNLID", ++ccnl},
                                               {"ICCNTID", t.id},
                                               {"ICCNVID", v.id},
                                               {"IQARID", q.id},
                                               {"ICOMRID", component},
                                               {"ICCNAID", bandId},
                                               {"FCCNLIMPORTO", value}});
                };
                for (int b = 0; b < 6; ++b)
                    amount(10001, salaryBand[b], Cents(kSalary[v.salary][q.profile][b]));
                // The IIS depends on the profile alone, yet it is written for the six bands and
                // for each version, so a lookup by class finds it in the same way as the salary.
                for (int b = 0; b < 6; ++b)
                    amount(10002, iisBand[b], Cents(kIis[q.profile]));
                // Two conditions: the component is for teachers, and the version must have a set
                // for it. Versions with RNone write no row at all rather than a negative amount.
                if (IsTeacher(q.id) && kRpd[v.rpd][0] >= 0)
                    for (int b = 0; b < 3; ++b)
                        amount(10018, rpdBand[b], Cents(kRpd[v.rpd][b]));
                // The profile picks the column of kCia, 0 for PCS and 1 for PAA. The DSGA has
                // neither this component nor the one of the teachers.
                if ((q.profile == PCS || q.profile == PAA) && kCia[v.cia][0] >= 0)
                    for (int b = 0; b < 6; ++b)
                        amount(10016, ciaBand[b], Cents(kCia[v.cia][q.profile == PCS ? 0 : 1]));
                // The amount stays null because the band carries the percentage; the row just
                // states that the allowance applies to this version and qualification.
                if (v.ivc)
                    amount(10049, ivcBand.value(v.ivc), QVariant());
                if (v.ivc118)
                    amount(10071, ivc118Band.value(v.ivc118), QVariant());
            }
        }
    }
}

void WriteAbsenceKinds(TEmRowWriter& w) {
    // The keys have a gap at 4, so they are written out and not derived from the position.
    const struct {
        int id;
        const char* code;
        const char* desc;
    } types[] = {
        {1, "01", "Aspettativa per motivi di famiglia o personali"},
        {2, "02", "Aspettativa per motivi di studio o dottorato di ricerca"},
        {3, "03", "Congedo parentale non retribuito"},
        {5, "05", "Sciopero"},
        {6, "06", "Assenza ingiustificata"},
        {7, "07", "Sospensione dal servizio"},
    };
    for (const auto& t : types)
        w.Insert("TTATF_TIPIASSENZA", {{"ITATFID", t.id}, {"STATFCOD", Str(t.code)}, {"STATFDESC", Str(t.desc)}});
    // A tag groups the absence kinds below and may point to one of the types above. Type 0 becomes
    // null: sickness and the unpaid permit have no type.
    const struct {
        int id;
        const char* code;
        const char* desc;
        const char* assdis;
        int locked;
        int type;
    } tags[] = {
        {1, "MAL", "Malattia", "MAL", 1, 0},
        {2, "ASP", "Aspettativa per motivi di famiglia", "ASPF", 1, 1},
        {3, "CPAR", "Congedo parentale", "CP", 1, 3},
        {4, "SCI", "Sciopero", "SCI", 1, 5},
        {5, "PNR", "Permesso non retribuito", "PNR", 0, 0},
        {6, "STU", "Aspettativa per motivi di studio", "ASPS", 1, 2},
    };
    for (const auto& t : tags)
        w.Insert("TTAG_TAGASSENZE", {{"ITAGID", t.id},
                                     {"STAGCOD", Str(t.code)},
                                     {"STAGDESC", Str(t.desc)},
                                     {"STAGCODASSDIS", Str(t.assdis)},
                                     {"ILOCKED", t.locked},
                                     {"ITATFID", IntOrNull(t.type)}});
    // Calculation type: 1 ordinary, 2 strike hours, 6 unpaid leave.
    const struct {
        // Several kinds can share a tag: the three kinds of sickness differ in the percentage paid
        // and all refer to tag 1. The id is the value of the enum Kind that the absences of the
        // cast use.
        int id;
        const char* code;
        const char* desc;
        int percent;
        int calc;
        int tag;
    } kinds[] = {
        {KMal100, "MAL100", "Malattia retribuita per intero", 100, 1, 1},
        {KMal90, "MAL90", "Malattia retribuita al 90%", 90, 1, 1},
        {KMal50, "MAL50", "Malattia retribuita al 50%", 50, 1, 1},
        {KCpar30, "CPAR30", "Congedo parentale retribuito al 30%", 30, 1, 3},
        {KCpar0, "CPAR0", "Congedo parentale non retribuito", 0, 6, 3},
        {KAspFam, "ASPFAM", "Aspettativa per motivi di famiglia", 0, 6, 2},
        {KSciopero, "SCIOP", "Sciopero", 0, 2, 4},
        {KPermNr, "PERMNR", "Permesso non retribuito", 0, 6, 5},
        {KAspStudio, "ASPSTU", "Aspettativa per motivi di studio", 0, 6, 6},
    };
    // The percentage goes through the cents conversion: 90 x 100 = 9000 cents, stored as 90.00.
    for (const auto& k : kinds)
        w.Insert("TACO_CAUSALIASSENZA", {{"ITACOID", k.id},
                                         {"STACOCOD", Str(k.code)},
                                         {"STACODESC", Str(k.desc)},
                                         {"FTACOPERCSTIPENDIO", Cents(k.percent * 100)},
                                         {"ITACOTIPOCALCOLO", k.calc},
                                         {"ITAGID", k.tag}});
}

void WriteFeeTypes(TEmRowWriter& w) {
    // The sections come first because the fee types refer to them. Fee type 1 is the one that the
    // registrations and paid periods of WritePerson use.
    w.Insert("TCOS_SEZIONI", {{"ICOSID", 10001}, {"SCOSDESC", QStringLiteral("Retribuzione fondamentale")}});
    w.Insert("TCOS_SEZIONI", {{"ICOSID", 10002}, {"SCOSDESC", QStringLiteral("Compensi accessori")}});
    w.Insert("TCOT_COMPENSI", {{"ICOTID", 1}, {"SCOTSDESC", QStringLiteral("SUPPL. BREVI")},
                               {"SCOTLDESC", QStringLiteral("Supplenze brevi e saltuarie")}, {"ICOSID", 10001},
                               {"ICOTFONDAMENTALE", 1}});
    w.Insert("TCOT_COMPENSI", {{"ICOTID", 2}, {"SCOTSDESC", QStringLiteral("COLLAB. PLURIME")},
                               {"SCOTLDESC", QStringLiteral("Collaborazioni plurime")}, {"ICOSID", 10002},
                               {"ICOTFONDAMENTALE", 2}});
    w.Insert("TCOT_COMPENSI", {{"ICOTID", 3}, {"SCOTSDESC", QStringLiteral("FIS")},
                               {"SCOTLDESC", QStringLiteral("Fondo dell'istituzione scolastica")}, {"ICOSID", 10002},
                               {"ICOTFONDAMENTALE", 3}});
}

// Keys of the rows written for the staff.
struct TStaffKeys {
    // Last key given out for each table. A key is raised before use, so numbering starts at 1; one
    // object serves all persons, which keeps the keys unique across them.
    int address = 0, phone = 0, mail = 0, record = 0, service = 0, absence = 0, fund = 0, step = 0;
    int registration = 0, paid = 0, paidAbsence = 0;
    QHash<int, int> registrations;  // year * 100 + month -> IREGSID
};

// An invalid date means that the service is still open. Callers must test isValid before they
// compare it.
QDate LastOf(const ServiceDef& s) { return s.to ? Dt(s.to) : QDate(); }

// Writes everything about one person: the register entry, address, telephones, mail, a record for
// each year of employment, services, absences, fund, seniority steps and, for those paid with
// fees, the paid periods. The records must precede the paid periods, which refer to them through
// recordOfYear. Birth place and residence must be codes known to the tables above.
void WritePerson(TEmRowWriter& w, TStaffKeys& k, int personId, const PersonDef& p) {
    const bool female = p.sex == 'F';
    const QDate birth = Dt(p.birth);
    const QString surname = QString::fromUtf8(p.surname);
    const QString name = QString::fromUtf8(p.name);
    QVariant fiscalCode;
    // Without the flag the column stays null. Otherwise the code is computed from the data and
    // then checked with the program's own control, so a mistake in the cast stops the creation
    // with the name of the person.
    if (p.hasFiscalCode) {
        const QString code = FiscalCode(surname, name, birth, female, QString::fromLatin1(p.birthPlace));
        if (!ControlCodiceFiscale(code))
            throw EEmError(QStringLiteral("Codice fiscale non valido per %1 %2: %3").arg(surname, name, code));
        fiscalCode = code;
    }
    // Decides between two columns: a known state fills IANASTANAS, otherwise the town fills
    // IANACOMNAS, and the other one is null.
    const int stateId = StateId(p.birthPlace);
    const QString fullName = surname + u' ' + name;
    // The name without apostrophes, while the blanks stay: "D'AMICO PIETRO" is stored as "DAMICO
    // PIETRO".
    QString sortKey = fullName;
    sortKey.remove(u'\'');
    w.Insert("TANA_ANAGRAFE", {{"IANAID", personId},
                               {"SANACODFISCALE", fiscalCode},
                               {"SANACOGNOME", surname},
                               {"SANANOME", name},
                               {"SANACOGNOMENOME", fullName},
                               {"SANACOGNOMENOMEIDX", sortKey},
                               {"SANASESSO", QString(QChar::fromLatin1(p.sex))},
                               {"DANANASCITA", birth},
                               {"IANACOMNAS", stateId ? QVariant() : QVariant(TownId(p.birthPlace))},
                               {"IANASTANAS", stateId ? QVariant(stateId) : QVariant()},
                               {"SANACAGCODE", QString::number(1000 + personId)}});

    // The key is also used to find the postal code in kTowns, hence the minus one. The residence
    // must therefore be a code of that table, since 0 would point before the first entry.
    const int town = TownId(p.town);
    // The street and the house number come from the hash of the person, the latter between 1 and
    // 120, so that a new run gives the same address.
    const QString street = QStringLiteral("%1 %2")
                               .arg(QString::fromUtf8(kStreets[Mix(personId, 1) % std::size(kStreets)]))
                               .arg(1 + Mix(personId, 2) % 120);
    w.Insert("TABT_ABITAZIONI", {{"IABTID", ++k.address}, {"IANAID", personId}, {"ILOCID", 2},
                                 {"SABTINDIRIZZO", street}, {"SCAPVALUE", Str(kTowns[town - 1].cap)}, {"ICOMID", town}});
    // The number is padded to seven digits, so a small hash value still has the length of a real
    // number.
    const QString mobile = QStringLiteral("%1 %2")
                               .arg(QString::fromLatin1(kMobilePrefixes[Mix(personId, 3) % std::size(kMobilePrefixes)]))
                               .arg(Mix(personId, 4) % 10000000, 7, 10, QChar(u'0'));
    w.Insert("TTEL_TELEFONI",
             {{"ITELID", ++k.phone}, {"IANAID", personId}, {"STELTELEFONO", mobile}, {"STELDESC", QStringLiteral("Cellulare")}});
    // One person in three also has a landline, with a number between 300000 and 899999 after the
    // area code.
    if (personId % 3 == 0)
        w.Insert("TTEL_TELEFONI", {{"ITELID", ++k.phone}, {"IANAID", personId},
                                   {"STELTELEFONO", QStringLiteral("0823 %1").arg(300000 + Mix(personId, 5) % 600000)},
                                   {"STELDESC", QStringLiteral("Abitazione")}});
    const char* const domains[] = {"example.com", "example.org", "example.net"};
    // The name comes before the surname, without apostrophes and blanks: PIETRO D'AMICO gives
    // pietro.damico. The domains are the ones reserved for examples, so no real mailbox can be
    // hit.
    QString mailName = (name + u'.' + surname).toLower();
    mailName.remove(u'\'');
    mailName.replace(u' ', QString());
    w.Insert("TEML_EMAIL", {{"IEMLID", ++k.mail}, {"IANAID", personId},
                            {"SEMLEMAIL", mailName + u'@' + QString::fromLatin1(domains[personId % 3])}});

    // Payment coordinates, the same in every record of the person.
    QVariant branch, account, cin, cinInt, country;
    // For a cheque the five values keep their null state and are written as such into each record.
    if (p.pay == PayBank || p.pay == PayPost) {
        const BranchDef& b = kBranches[p.branch - 1];
        const QString abi = QString::fromLatin1(kBanks[b.bank - 1].abi);
        const QString cab = QString::fromLatin1(b.cab);
        // At most eight digits of hash, padded to the twelve that the CIN and the IBAN count on.
        const QString number = QStringLiteral("%1").arg(Mix(personId, 6) % 100000000u, 12, 10, QChar(u'0'));
        const QString iban = ItalianIban(abi, cab, number);
        branch = p.branch;
        account = number;
        // Cut by position from the finished IBAN: the country takes 0 and 1, the check digits 2
        // and 3, the CIN letter 4.
        cin = iban.mid(4, 1);
        cinInt = iban.mid(2, 2);
        country = QStringLiteral("IT");
    }

    // One employment record per financial year with service at the school (heirs: the current
    // year only, for their payment data).
    std::vector<ServiceDef> services = p.services;
    // Sorted by start because the loop below takes the last service that touches a year as the
    // latest one, and because the numbering of the appointment acts follows this order.
    std::sort(services.begin(), services.end(),
              [](const ServiceDef& a, const ServiceDef& b) { return Dt(a.from) < Dt(b.from); });
    // From year to the key of its record; the paid periods look up the record of their own year
    // here.
    QHash<int, int> recordOfYear;
    // Staff list category from the qualifications held (a service without one says nothing).
    bool teacher = false;
    // Looks at the whole career and not at a single year. Person 13 has a service without
    // qualification after one as a teacher and therefore stays among the teachers in both.
    for (const ServiceDef& s : services)
        teacher = teacher || IsTeacher(s.qual);
    for (int y = kFirstYear; y <= kLastYear; ++y) {
        const QDate first(y, 1, 1), last(y, 12, 31);
        QDate start, end;
        bool open = false;
        const ServiceDef* latest = nullptr;
        for (const ServiceDef& s : services) {
            const QDate from = Dt(s.from), to = LastOf(s);
            // Passes over the services that do not touch the year: begun after 31 December or
            // ended before 1 January. An open service has an invalid end and touches each year
            // from its start on.
            if (from > last || (to.isValid() && to < first))
                continue;
            // The earliest start among the services of the year, which may lie in an earlier year:
            // a service begun on 1 September 2001 gives that date to the records of all its years.
            if (!start.isValid() || from < start)
                start = from;
            // One open service is enough to leave the end of the record null, even when another
            // service of the same year has ended, as for person 8 in 2019.
            if (!to.isValid())
                open = true;
            else if (!end.isValid() || to > end)
                end = to;
            // Each match replaces the one before it, so after the loop this is the match with the
            // latest start. Its qualification and legal position go into the record.
            latest = &s;
        }
        // An heir has no services, so without this exception there would be no record to carry the
        // payment data.
        const bool heirRecord = p.endState == SHeir && y == kLastYear;
        if (!latest && !heirRecord)
            continue;
        int state = SHeir;
        // A service that is open or goes on after 31 December makes the record one in service;
        // otherwise the state depends on how the employment ended. Person 11 died on 16 April
        // 2025: the record of that year has state 3, the earlier ones 1.
        if (latest)
            state = open || end > last ? SInService : (p.endState == SDeceased ? SDeceased : SCeased);
        // An heir's record has no dates, qualification or position, just the state and the payment
        // data. For the others the end is null while a service is open.
        w.Insert("TACOM_RAPPORTI", {{"IACOMID", ++k.record},
                                    {"IANAID", personId},
                                    {"IANFID", y - 1969},
                                    {"IDWGID", kSchoolId},
                                    {"DACOMINIRAPP", latest ? QVariant(start) : QVariant()},
                                    {"DACOMFINERAPP", latest && !open ? QVariant(end) : QVariant()},
                                    {"IQARID", latest ? IntOrNull(latest->qual) : QVariant()},
                                    {"ITNOID", latest ? QVariant(latest->tno) : QVariant()},
                                    {"ICALID", latest ? QVariant(teacher ? 1 : 2) : QVariant()},
                                    {"ISTABID", state},
                                    {"IMPGID", p.pay},
                                    {"ISPRID", branch},
                                    {"SACOMNUMCC", account},
                                    {"SACOMCIN", cin},
                                    {"SACOMCININT", cinInt},
                                    {"SACOMSTATO", country}});
        recordOfYear.insert(y, k.record);
    }

    // Numbers the person's acts from 1. The protocol number is 1000 + person x 10 + act, so the
    // third service of person 2, begun in 2002, has 1023/2002.
    int act = 0;
    // A person known only to the payroll gets an empty list here and so no row in the staff
    // register; the paid periods below still use the real services.
    for (const ServiceDef& s : p.payrollOnly ? std::vector<ServiceDef>() : services) {
        ++act;
        const QDate from = Dt(s.from);
        // The appointment act is dated a few days before the service starts.
        w.Insert("TSER_SERVIZI", {{"ISERID", ++k.service},
                                  {"IANAID", personId},
                                  {"IDWGID", kSchoolId},
                                  {"IQARID", IntOrNull(s.qual)},
                                  {"ITNOID", s.tno},
                                  {"DSERINIZIO", from},
                                  {"DSERFINE", DtV(s.to)},
                                  {"DSERINIZIORETR", from},
                                  {"DSERFINERETR", DtV(s.to)},
                                  {"FSERORECOMPLESS", Cents(s.hours * 100)},
                                  {"FSERORECATTEDRA", Cents(s.fullHours * 100)},
                                  {"SSERPROTNOM", QStringLiteral("%1/%2").arg(1000 + personId * 10 + act).arg(from.year())},
                                  {"DSERDATANOM", from.addDays(-3)}});
    }
    // The same rule as for the services: the absences of payroll-only persons appear with the paid
    // periods and not in the register.
    for (const AbsenceDef& a : p.payrollOnly ? std::vector<AbsenceDef>() : p.absences)
        w.Insert("TASS_ASSENZE", {{"IASSID", ++k.absence}, {"IANAID", personId}, {"ITACOID", a.kind},
                                  {"DASSINIZIO", Dt(a.from)}, {"DASSFINE", Dt(a.to)}});
    // The three dates left null say that the membership was neither ended nor suspended.
    if (p.fundJoined)
        w.Insert("TAFP_ADESIONI", {{"IAFPID", ++k.fund}, {"IANAID", personId}, {"IFPCID", 1},
                                   {"DAFPADESIONE", Dt(p.fundJoined)}, {"DAFPINIZIORAPP", DtV(p.fundRelStart)},
                                   {"DAFPCESSAZIONE", QVariant()}, {"DAFPSOSPENSIONE", QVariant()},
                                   {"DAFPRIATTIVAZIONE", QVariant()}});
    for (const StepDef& s : p.steps) {
        // Finds the class that starts at the given year, to write its text: 15 stops at index 2
        // and gives "15-20". The limit of 5 keeps the index inside the arrays, so a year that
        // starts no class would get the text of the last one.
        int b = 0;
        while (b < 5 && kClassFrom[b] != s.cls)
            ++b;
        w.Insert("TTFRZ_ANZIANITA", {{"ITFRZID", ++k.step}, {"IANAID", personId}, {"DTFRZDA", Dt(s.from)},
                                     {"ITFRZANZIANITA", s.cls}, {"STFRZANZIANITA", ClassText(kClassFrom[b], kClassTo[b])},
                                     {"ITFRZAUMBIENNALI", s.biennial}});
    }

    // Fee payments: one paid period per month piece of every service, in the registration of its
    // month, with the absences that fall inside it.
    if (!p.fees)
        return;
    for (const ServiceDef& s : services) {
        if (!s.to)
            continue;  // short contracts always have their end
        // Cuts the service at the ends of the months. From 10 March to 11 April 2025 it gives two
        // pieces, 10 to 31 March and 1 to 11 April.
        for (QDate d = Dt(s.from); d <= LastOf(s);) {
            const QDate monthEnd(d.year(), d.month(), d.daysInMonth());
            const QDate pieceEnd = std::min(monthEnd, LastOf(s));
            // Year and month in one number, 202503 for March 2025, so the same month of two years
            // stays apart.
            const int regKey = d.year() * 100 + d.month();
            // A missing key gives 0, which cannot be a registration, as the keys start at 1.
            int reg = k.registrations.value(regKey);
            if (!reg) {
                // The first person paid in a month creates its registration and later ones join
                // it. The keys therefore follow the order of writing and not the calendar.
                reg = ++k.registration;
                k.registrations.insert(regKey, reg);
                w.Insert("TREGS_REGISTRAZIONI",
                         {{"IREGSID", reg},
                          {"IANFID", d.year() - 1969},
                          {"IDWGID", kSchoolId},
                          {"IMESID", d.month()},
                          {"ICOTID", 1},
                          {"DREGSDATA", QDate(d.year(), d.month(), 23)},
                          {"SREGSDESC", QStringLiteral("Supplenze brevi - %1 %2")
                                            .arg(QString::fromUtf8(kMonthLong[d.month() - 1]).toLower())
                                            .arg(d.year())}});
            }
            // A whole month counts 30 days whatever its length, February included. A part of a
            // month counts its real days, both ends included: 10 to 31 March is 22.
            const bool wholeMonth = d.day() == 1 && pieceEnd == monthEnd;
            const int days = wholeMonth ? 30 : std::min<int>(30, static_cast<int>(d.daysTo(pieceEnd)) + 1);
            // The hours of service are stored in minutes, so 18 hours become 1080, while the
            // expected hours beside them stay in hours. The record is the one of the year of the
            // piece, which exists because that loop covers the same services; the years of the
            // cast must stay within kFirstYear and kLastYear.
            w.Insert("TVAPE_PERIODIPAGATI", {{"IVAPEID", ++k.paid},
                                             {"IACOMID", recordOfYear.value(d.year())},
                                             {"IREGSID", reg},
                                             {"ICOTID", 1},
                                             {"IMESID", d.month()},
                                             {"IQARID", IntOrNull(s.qual)},
                                             {"DVAPEINIZIO", d},
                                             {"DVAPEFINE", pieceEnd},
                                             {"IVAPEORESERVIZIO", s.hours * 60},
                                             {"IVAPEOREPREVISTE", s.fullHours},
                                             {"LVAPEPARTTIME", s.hours < s.fullHours ? 1 : 0},
                                             {"IVAPEGIORNI", days},
                                             {"LVAPEEXPTFR", p.exportedUntil && pieceEnd <= Dt(p.exportedUntil) ? 1 : 0}});
            for (const AbsenceDef& a : p.absences) {
                // Clips the absence to the piece. An absence across two pieces gets a row in each,
                // and one outside the piece ends up with from after to and is left out.
                const QDate from = std::max(Dt(a.from), d), to = std::min(Dt(a.to), pieceEnd);
                if (from > to)
                    continue;
                // The payroll counts an absence over the whole paid period in the period's days (30 for a month).
                const bool whole = from == d && to == pieceEnd;
                // An absence over the whole of May counts 30 days and not 31, like the period
                // itself, so the two cancel out. One from 9 to 13 June inside a whole month counts
                // its 5 days.
                w.Insert("TVARD_ASSENZEPAGATE", {{"IVARDID", ++k.paidAbsence}, {"IVAPEID", k.paid},
                                                 {"ITACOID", a.kind}, {"DVARDINIZIO", from}, {"DVARDFINE", to},
                                                 {"IVARDGIORNIORE", whole ? days : static_cast<int>(from.daysTo(to)) + 1}});
            }
            // Moves to the first day of the next month, or past the end of the service, which ends
            // the loop.
            d = pieceEnd.addDays(1);
        }
    }
}

void WriteStaff(TEmRowWriter& w) {
    // Shared by all calls below, because keys and monthly registrations run on from one person to
    // the next.
    TStaffKeys keys;
    const std::vector<PersonDef>& cast = Cast();
    // The key is the position in the cast counted from 1. The two rows after the loop refer to
    // persons by this number, so they have to come after it and must follow any change of order.
    for (int i = 0; i < static_cast<int>(cast.size()); ++i)
        WritePerson(w, keys, i + 1, cast[i]);
    // Entered by hand with the data integration tool: an earlier service of GIORDANO at another
    // school and an unpaid absence of RICCI the staff register lacks.
    w.Insert("TTFRS_SERVIZI", {{"ITFRSID", 1}, {"IANAID", 16}, {"IQARID", QA028}, {"ITNOID", TTermine},
                               {"DTFRSINIZIO", QDate(2018, 9, 17)}, {"DTFRSFINE", QDate(2019, 6, 30)},
                               {"FTFRSORECOMPLESS", Cents(1800)}, {"FTFRSORECATTEDRA", Cents(1800)}});
    w.Insert("TTFRA_ASSENZE", {{"ITFRAID", 1}, {"IANAID", 7}, {"DTFRAINIZIO", QDate(2025, 4, 7)},
                               {"DTFRAFINE", QDate(2025, 4, 9)}, {"ITFRAPERC", 0}, {"ITATFID", 1}});
}

// Every TYGEN counter past the highest key of its table (key column I<code>ID).
void RaiseCounters(TEmSQLConnection& c) {
    // Rows are written here with explicit keys, which do not move the counters. Without this step
    // the program would later hand out keys that are already in use.
    QSqlQuery q(c.Database());
    if (!q.exec(QStringLiteral("SELECT SYGENTABELLA FROM TYGEN ORDER BY SYGENTABELLA")))
        throw EEmError(TEmSQLConnection::ErrorMessage(q.lastError()));
    QStringList tables;
    while (q.next())
        tables << q.value(0).toString().trimmed().toUpper();
    // Ends the reading before the updates of the same table begin; the names have been copied to a
    // list for that reason.
    q.finish();
    // A table name cannot be a bound parameter and is put into the statement text, so anything but
    // capital letters, digits and underscores is refused. The first group is the code from which
    // the key column is made: TANA_ANAGRAFE has the code ANA and the key IANAID.
    static const QRegularExpression identifier(QStringLiteral("^T([A-Z0-9]+)(_[A-Z0-9_]+)?$"));
    for (const QString& table : tables) {
        const QRegularExpressionMatch m = identifier.match(table);
        if (!m.hasMatch())
            throw EEmError(QStringLiteral("Nome di tabella non valido nel generatore di chiavi: %1").arg(table));
        const QString keyColumn = u'I' + m.captured(1) + QStringLiteral("ID");
        TEmSQLQuery update(&c);
        // The last condition makes this a raise and not a reset: a counter already above the
        // highest key stays as it is. COALESCE turns the missing maximum of an empty table into 0,
        // which changes nothing.
        update.SetSQL(QStringLiteral("UPDATE TYGEN SET IYGENVALORE = (SELECT COALESCE(MAX(%1), 0) FROM %2) "
                                     "WHERE SYGENTABELLA = :TABELLA AND IYGENVALORE < (SELECT COALESCE(MAX(%1), 0) FROM %2)")
                          .arg(keyColumn, table));
        update.ParamByName(QStringLiteral("TABELLA")).SetAsString(table);
        update.ExecSQL();
    }
}

// Writes the whole content but opens no transaction; the caller has to hold one, so that a failure
// half way leaves no partial school. The parts go from the tables referred to towards those that
// refer to them, with the staff last.
void FillDemoSchool(TEmSQLConnection& c) {
    TEmRowWriter w(c);
    WriteCalendar(w);
    WritePlaces(w);
    WriteSchool(w);
    WriteClassifications(w);
    WriteContractTables(w);
    WriteAbsenceKinds(w);
    WriteFeeTypes(w);
    WriteStaff(w);
    // Must follow the last insert, since it reads the highest key of each table.
    RaiseCounters(c);
    // The parameters use the same connection as the rows, and so belong to the same transaction.
    // They select the financial year, the school year and the school.
    TEmParamManager parameters;
    parameters.SetConnection(&c);
    parameters.SetParams(QStringLiteral("EMUP_AnfId"), kFinancialYearId);
    parameters.SetParams(QStringLiteral("EMUP_AnsId"), kSchoolYearId);
    parameters.SetParams(QStringLiteral("EMUP_DwgId"), kSchoolId);
}

// Persons and schools are counted together, so a single row of either kind is enough to refuse.
void RequireNoStaff(TEmSQLConnection& c) {
    QSqlQuery q(c.Database());
    if (!q.exec(QStringLiteral("SELECT (SELECT COUNT(*) FROM TANA_ANAGRAFE) + (SELECT COUNT(*) FROM TDWG_ISTITUTI)")))
        throw EEmError(TEmSQLConnection::ErrorMessage(q.lastError()));
    if (q.next() && q.value(0).toLongLong() > 0)
        throw EEmError(QStringLiteral("Il database \"%1\" contiene già dei dati: la scuola dimostrativa non viene creata")
                           .arg(c.DatabaseName()));
}

// A schema that cannot be read throws with the file name and the reason; CreatePostgres calls this
// before it changes anything.
QString ReadSchemaText() {
    QFile f(DazSchema::SchemaFileName());
    if (!f.open(QIODevice::ReadOnly))
        throw EEmError(QStringLiteral("Impossibile leggere lo schema del database '%1': %2")
                           .arg(DazSchema::SchemaFileName(), f.errorString()));
    return QString::fromUtf8(f.readAll());
}

// The tables a schema creates, in creation order.
QStringList SchemaTables(const QStringList& statements) {
    // Anchored at the start of the statement, so a table name mentioned inside another statement
    // is not picked up. Statements that create something else, such as an index, do not match and
    // are passed over.
    static const QRegularExpression create(QStringLiteral("^CREATE\\s+TABLE\\s+([A-Za-z0-9_]+)"),
                                           QRegularExpression::CaseInsensitiveOption);
    QStringList tables;
    for (const QString& s : statements) {
        const QRegularExpressionMatch m = create.match(s);
        if (m.hasMatch())
            tables << m.captured(1).toUpper();
    }
    return tables;
}

// The exclusive lock of the database file while it is replaced (see TEmSQLConnection).
class ReplaceLock {
public:
    // The destructor lets go of the lock on every way out of CreateSQLite, the exceptions
    // included.
    ~ReplaceLock() { TEmSQLConnection::UnlockFile(m_fd); }
    bool Take(const QString& file) { return TEmSQLConnection::TryLockExclusive(file, m_fd); }

private:
    // Filled by Take and handed back by the destructor; -1 means that no file has been taken.
    int m_fd = -1;
};

// Makes what was written to the file (or the entries of the folder) durable before it is relied on.
void SyncPath(const QString& path, bool folder) {
    // A folder has to be opened read-only and as a directory to be synchronized. Synchronizing it
    // makes the change of names durable, which synchronizing the file alone does not.
    const int fd = ::open(QFile::encodeName(path).constData(), (folder ? O_RDONLY | O_DIRECTORY : O_RDWR) | O_CLOEXEC);
    // A path that cannot be opened is passed over without an error: the step guards against a
    // crash of the system and is not needed for the result itself.
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// Builds the database under a temporary name and puts it in place at the end, so the existing file
// stays untouched until the new one is complete. Returns the final path in the platform's
// notation. A failure before the rename removes the temporary files and throws.
QString CreateSQLite(const QString& file, bool force) {
    const QString name = QDir::toNativeSeparators(file);
    // An early answer, before the work is done. The file can still appear later, which the rename
    // without replacement takes care of.
    if (QFileInfo::exists(file) && !force)
        throw EEmError(QStringLiteral("Il database \"%1\" esiste già: non viene sovrascritto. "
                                      "Usare --force per sostituirlo con la scuola dimostrativa")
                           .arg(name));
    // Held until the new file is in place: a program that has the database open keeps it (a file
    // renamed over would leave it writing to a deleted one), and none opens it meanwhile.
    ReplaceLock lock;
    if (!lock.Take(file))
        throw EEmError(QStringLiteral("Il database \"%1\" è aperto da un altro programma (Velmora o un comando in "
                                      "corso): chiuderlo e riprovare. Il database non viene sostituito")
                           .arg(name));
    QDir().mkpath(QFileInfo(file).absolutePath());
    // Built under a name no start opens, and renamed to the final name only when complete: a run
    // killed half way leaves no database, and the next run removes what it left.
    const QString temporary = file + QStringLiteral(".demo-nuovo");
    // SQLite keeps its journals in files beside the database, named after it. They go with it,
    // because a journal left from a killed run could be applied to the next file of the same name.
    const auto removeTemporary = [&] {
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            QFile::remove(temporary + QString::fromLatin1(suffix));
    };
    removeTemporary();
    try {
        // Declared inside the try block, so on an exception the connection is destroyed before the
        // handler deletes the files.
        TEmSQLConnection c;
        c.OpenSQLite(temporary);
        DazSchema::CreateSchema(c);
        BuildDemoSchool(c);
        // Closing brings the content of the write-ahead log into the main file. It must happen
        // before the rename, which moves the main file alone.
        c.Close();
    } catch (...) {
        removeTemporary();
        throw;
    }
    // A log that is not empty after closing still holds content missing from the main file.
    // Renaming now would lose it, so the run gives up instead.
    if (QFileInfo::exists(temporary + QStringLiteral("-wal")) && QFileInfo(temporary + QStringLiteral("-wal")).size() > 0) {
        removeTemporary();
        throw EEmError(QStringLiteral("Il database dimostrativo \"%1\" non è stato chiuso correttamente")
                           .arg(QDir::toNativeSeparators(temporary)));
    }
    // The content must be on disk before the name points to it; otherwise a power failure after
    // the rename could leave the final name on an incomplete file.
    SyncPath(temporary, false);
    // The journal of the old file belongs to the old content: it must not be replayed on the new.
    for (const char* suffix : {"-wal", "-shm", "-journal"})
        QFile::remove(file + QString::fromLatin1(suffix));
    // The system calls below take the name in the encoding of the file system and not as a
    // QString.
    const QByteArray from = QFile::encodeName(temporary);
    const QByteArray to = QFile::encodeName(file);
    // Without --force a file that appeared meanwhile (another demo, an init) is never replaced.
    int result = force ? std::rename(from.constData(), to.constData())
                       : ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
    // Entered only for errors that say the flag or the call is not supported. Another error, such
    // as an existing name, goes straight to the message below.
    if (result != 0 && !force && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without that rename: a hard link fails just as well on an existing name.
        result = ::link(from.constData(), to.constData());
        // After the link the file has two names, and removing the temporary one completes the
        // move.
        if (result == 0)
            ::unlink(from.constData());
    }
    if (result != 0) {
        // Saved first, because the deletions in removeTemporary can overwrite errno before the
        // message is made.
        const int error = errno;
        removeTemporary();
        throw EEmError(QStringLiteral("Impossibile sostituire il database \"%1\": %2")
                           .arg(name, error == EEXIST ? QStringLiteral("il file è stato creato nel frattempo")
                                                      : QString::fromLocal8Bit(std::strerror(error))));
    }
    // Makes the new name itself durable, after the content was synchronized above.
    SyncPath(QFileInfo(file).absolutePath(), true);
    for (const char* suffix : {"-wal", "-shm", "-journal"})
        QFile::remove(temporary + QString::fromLatin1(suffix));
    return name;
}

// Replaces or creates the school inside an existing PostgreSQL database. There is no file to swap
// here, so one transaction does the work of the temporary file: other sessions see the old tables
// until the commit. Returns the database name.
QString CreatePostgres(const TEmConnectionParams& params, bool force) {
    TEmSQLConnection c;
    c.Open(params);
    const QString name = c.DatabaseName();
    const DazSchema::DatabaseKind kind = DazSchema::Inspect(c);
    // Checked before the question of --force, which therefore does not allow writing into a
    // database that belongs to another program.
    if (kind == DazSchema::DatabaseKind::Other)
        throw EEmError(QStringLiteral("Il database \"%1\" non è un database di Velmora: non viene modificato").arg(name));
    if (kind == DazSchema::DatabaseKind::Velmora && !force)
        throw EEmError(QStringLiteral("Il database \"%1\" esiste già: non viene sovrascritto. "
                                      "Usare --force per sostituirlo con la scuola dimostrativa")
                           .arg(name));
    // Other sessions on the database would go on with tables dropped under them; the exclusive
    // lock also keeps new ones waiting until the new school is committed.
    if (kind == DazSchema::DatabaseKind::Velmora && !c.TryLockExclusive())
        throw EEmError(QStringLiteral("Il database \"%1\" è aperto da un altro programma (Velmora o un comando in "
                                      "corso): chiuderlo e riprovare. Il database non viene sostituito")
                           .arg(name));
    // Read and split before the transaction starts, so a schema file that cannot be read leaves
    // the old tables alone.
    const QStringList statements = DazSchema::SchemaStatements(ReadSchemaText(), true);
    // PostgreSQL includes the creation and removal of tables in the transaction, so the drops, the
    // new schema and the rows take effect together at the commit.
    TEmTransaction tr(&c);
    if (kind == DazSchema::DatabaseKind::Velmora) {
        // The tables go in the reverse order of their creation, so that no foreign key is left dangling.
        QStringList tables = SchemaTables(statements);
        // The list comes from the schema about to be created and not from the database, so a table
        // may be absent there; IF EXISTS lets the drop go on.
        std::reverse(tables.begin(), tables.end());
        for (const QString& table : tables)
            c.Execute(QStringLiteral("DROP TABLE IF EXISTS %1").arg(table));
    }
    for (const QString& statement : statements)
        c.Execute(statement);
    // Calls the inner function and not BuildDemoSchool, which would open a second transaction on
    // the same connection.
    FillDemoSchool(c);
    tr.Commit();
    return name;
}

}  // namespace

// Fills a schema that already exists on an open connection. The check for existing data comes
// before the transaction, and the commit comes last, so an exception on the way skips it.
// CreateSQLite uses this after creating the schema.
void BuildDemoSchool(TEmSQLConnection& connection) {
    connection.CheckConnected();
    RequireNoStaff(connection);
    TEmTransaction tr(&connection);
    FillDemoSchool(connection);
    tr.Commit();
}

// The target is the connection the program is configured for, so the demo takes the place of the
// normal database. For SQLite the name of the database is a file path. The returned name is meant
// for display.
QString CreateDemoDatabase(bool force) {
    const TDazParametri& settings = DazParametri();
    const TEmConnectionParams params = settings.ConnectionParams();
    if (params.driver == TEmDriverKind::PostgreSQL)
        return CreatePostgres(params, force);
    return CreateSQLite(params.database, force);
}

}  // namespace VorDemo
