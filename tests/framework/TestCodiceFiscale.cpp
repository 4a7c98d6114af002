// Fiscal-code check. The valid personal codes below had their control letters worked out from the
// odd/even position tables independently of the code under test.
#include "ControlCodiceFiscale.h"

#include <gtest/gtest.h>

namespace {

// One code, the verdict expected for it and the reason printed when the two disagree.
struct CfCase {
    const char* code;
    bool valid;
    const char* why;
};

// The control letter is the weighted sum of the first 15 characters modulo 26, counting A as 0.
// RSSMRA85T10A562 sums to 122, and 122 mod 26 = 18 gives S. With N for the final 2 the sum is 137,
// which gives H, so S no longer fits. The rows for month F, days 32, 00 and 72 and letters W and K
// carry the letter matching their sum, so that just the named rule can refuse them. For numeric
// codes the last digit completes a sum to a multiple of ten: 0123456789 gives 43, hence 7.
const CfCase kCases[] = {
    {"RSSMRA85T10A562S", true, "man born 10/12/1985"},
    {"BNCLRA70A41F205E", true, "woman: day + 40"},
    {"BNCLRA70A71F205H", true, "woman born on the 31st"},
    {"RSSMRA85T31A562T", true, "day 31"},
    {"VRDGPP13R10B293P", true, "another month letter"},
    {"MRTMTT91D08F205J", true, "day with a leading zero"},
    {"RSSMRA85T10A56NH", true, "homonym: last digit replaced"},
    {"RSSMRAURTMLARNVW", true, "homonym: all seven digits replaced"},
    {"RSSMRA8RT10A562E", true, "homonym letter in the year"},
    {"RSSMRA85T1MA562J", true, "homonym letter in the day"},
    {"RSSMRA85TQ1A562G", true, "homonym tens of a woman's day (51)"},
    {"  RSSMRA85T10A562S  ", true, "surrounding blanks"},
    {"RSSMRA85T10A562T", false, "wrong control letter"},
    {"RSSMRA85T10A56NS", false, "homonym letter with the control of the plain code"},
    {"rssmra85t10a562s", false, "lower case"},
    {"RSSMRA85T10A562", false, "15 characters"},
    {"RSSMRA85T10A562SX", false, "17 characters"},
    {"RSSMRA85 10A562S", false, "inner blank"},
    {"RSSMRA85F10A562R", false, "F is no month letter"},
    {"RSSMRA85T32A562Y", false, "day 32"},
    {"RSSMRA85T00A562R", false, "day 00"},
    {"RSSMRA85T72A562C", false, "day 72"},
    {"RSSMRA85T10A56WJ", false, "W is no homonym letter"},
    {"RSSMRA85T10A56KP", false, "K is no homonym letter"},
    {"RSS1RA85T10A562H", false, "digit among the name letters"},
    {"01234567897", true, "numeric code"},
    {"12345678903", true, "numeric code"},
    {"80185250588", true, "body's fiscal code"},
    {"00488410010", true, "VAT number"},
    {"80185250588     ", true, "numeric code padded to the field width"},
    {"12345678901", false, "numeric: wrong check digit"},
    {"21345678903", false, "numeric: swapped digits"},
    {"1234567890A", false, "numeric: letter as check digit"},
    {"1234567890", false, "10 digits"},
    {"123456789031", false, "12 digits"},
    {"", false, "empty"},
    {"                ", false, "blanks only"},
};

TEST(CodiceFiscale, TableOfCodes) {
    // EXPECT lets the loop go on after a failure, so one run reports each wrong row.
    for (const CfCase& c : kCases)
        EXPECT_EQ(ControlCodiceFiscale(QString::fromLatin1(c.code)), c.valid) << c.code << " (" << c.why << ")";
}

// Exactly one control letter fits a body: a table mistake for any letter or digit shows here.
TEST(CodiceFiscale, OneControlLetterPerBody) {
    // Two men, a woman (day 41) and a body whose seven digits are all replaced by letters.
    for (const char* body : {"RSSMRA85T10A562", "BNCLRA70A41F205", "XYZKWJ99P30Z999", "RSSMRAURTMLARNV"}) {
        // Collects the accepted letters instead of counting them, so that a failure shows which
        // ones passed.
        QString fits;
        for (char c = 'A'; c <= 'Z'; ++c)
            if (ControlCodiceFiscale(QString::fromLatin1(body) + QLatin1Char(c)))
                fits += QLatin1Char(c);
        EXPECT_EQ(fits.size(), 1) << body << " accepts " << fits.toStdString();
    }
}

// Each check digit of a numeric code: one in ten fits.
TEST(CodiceFiscale, OneCheckDigitPerNumericBody) {
    // 9999999999 sums to 90 and wants 0; 0000000001 sums to 2, its last digit being doubled, and
    // wants 8.
    for (const char* body : {"0123456789", "8018525058", "9999999999", "0000000001"}) {
        int fits = 0;
        for (char c = '0'; c <= '9'; ++c)
            fits += ControlCodiceFiscale(QString::fromLatin1(body) + QLatin1Char(c)) ? 1 : 0;
        EXPECT_EQ(fits, 1) << body;
    }
}

}  // namespace
