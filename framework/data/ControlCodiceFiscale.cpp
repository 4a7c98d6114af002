/*
 * Checks an Italian fiscal code by its form and its check character. The trimmed length chooses
 * the test: 16 characters go to CheckPersonal, 11 to CheckNumeric, and other lengths, the empty
 * text included, fail.
 */
#include "ControlCodiceFiscale.h"

namespace {

bool IsUpper(QChar c) { return c >= u'A' && c <= u'Z'; }
bool IsDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// The value of a digit place, accepting the homonym letters; -1 otherwise.
int DigitPlace(QChar c) {
    if (IsDigit(c))
        return c.unicode() - '0';
    static const QString homonym = QStringLiteral("LMNPQRSTUV");
    // The position in the list is the digit's value: L gives 0, P gives 3, V gives 9.
    return static_cast<int>(homonym.indexOf(c));
}

bool CheckPersonal(const QString& t) {
    static const QString months = QStringLiteral("ABCDEHLMPRST");
    for (int i : {0, 1, 2, 3, 4, 5, 8, 11, 15})
        if (!IsUpper(t[i]))
            return false;
    for (int i : {6, 7, 9, 10, 12, 13, 14})
        if (DigitPlace(t[i]) < 0)
            return false;
    if (!months.contains(t[8]))
        return false;
    const int day = DigitPlace(t[9]) * 10 + DigitPlace(t[10]);
    if (!((day >= 1 && day <= 31) || (day >= 41 && day <= 71)))
        return false;

    // Values of the odd places (1st, 3rd, ...) for 0-9 and for A-Z; even places count 0-9 and A=0..Z=25.
    static constexpr int oddDigits[10] = {1, 0, 5, 7, 9, 13, 15, 17, 19, 21};
    static constexpr int oddLetters[26] = {1,  0,  5,  7,  9,  13, 15, 17, 19, 21, 2,  4,  18,
                                           20, 11, 3,  6,  8,  12, 14, 16, 10, 22, 25, 24, 23};
    int sum = 0;
    for (int i = 0; i < 15; ++i) {
        const QChar c = t[i];
        // The place tests above leave only 0-9 and A-Z in these 15 places, so `v` stays inside
        // both tables.
        const int v = IsDigit(c) ? c.unicode() - '0' : c.unicode() - 'A';
        const bool odd = i % 2 == 0;  // 0-based index 0 is the first place
        sum += odd ? (IsDigit(c) ? oddDigits[v] : oddLetters[v]) : v;
    }
    // The remainder picks the letter: a sum of 53 leaves 1, so the code must end in B.
    return t[15].unicode() == 'A' + sum % 26;
}

bool CheckNumeric(const QString& t) {
    int sum = 0;
    for (int i = 0; i < 11; ++i) {
        if (!IsDigit(t[i]))
            return false;
        int d = t[i].unicode() - '0';
        if (i == 10)
            break;
        if (i % 2 == 1) {
            // Every second digit is doubled and the two digits of the result added: 7 gives 14,
            // then 5.
            d *= 2;
            if (d > 9)
                d -= 9;
        }
        sum += d;
    }
    // The outer modulo turns 10 into 0: a sum of 43 asks for 7, a sum of 40 for 0.
    return t[10].unicode() - '0' == (10 - sum % 10) % 10;
}

}  // namespace

bool ControlCodiceFiscale(const QString& text) {
    const QString t = text.trimmed();
    if (t.size() == 16)
        return CheckPersonal(t);
    if (t.size() == 11)
        return CheckNumeric(t);
    return false;
}
