/*
 * Builds synthetic Italian fiscal codes for benchmark people: fifteen characters from surname,
 * name, birth date, sex and a fixed birthplace, then a computed control character, with the whole
 * code checked before it is returned.
 */
#include "BenchFiscalCode.h"

#include "ControlCodiceFiscale.h"
#include "EmExceptions.h"

namespace {

bool IsVowel(QChar c) {
    return QStringLiteral("AEIOU").contains(c);
}

// Three letters of a surname (consonants, then vowels, then X) or of a name (the first, third and
// fourth consonant when it has four or more).
QString CodeLetters(const QString& text, bool isName) {
    // Expects upper-case text, since a lower-case vowel would be counted as a consonant; spaces
    // and apostrophes are skipped, so DE LUCA gives DLC.
    QString consonants, vowels;
    for (const QChar c : text) {
        if (!c.isLetter())
            continue;
        (IsVowel(c) ? vowels : consonants) += c;
    }
    // STEFANO has S, T, F, N and gives SFN; with three consonants or fewer the surname rule
    // applies, so ROSA gives RSO.
    if (isName && consonants.size() >= 4)
        return QString(consonants[0]) + consonants[2] + consonants[3];
    return (consonants + vowels + QStringLiteral("XXX")).left(3);
}

QChar ControlCharacter(const QString& first15) {
    static const int odd[36] = {1, 0, 5, 7, 9, 13, 15, 17, 19, 21,  // 0-9
                                1, 0, 5, 7, 9, 13, 15, 17, 19, 21, 2, 4, 18, 20, 11, 3, 6, 8, 12, 14, 16, 10, 22, 25, 24, 23};
    int sum = 0;
    for (int i = 0; i < 15; ++i) {
        const QChar c = first15[i];
        // The table holds digits at 0-9 and letters from 10, so B reads entry 11.
        const int index = c.isDigit() ? c.unicode() - u'0' : 10 + (c.unicode() - u'A');
        const int value = c.isDigit() ? c.unicode() - u'0' : c.unicode() - u'A';
        sum += (i % 2 == 0) ? odd[index] : value;  // positions 1, 3, ... are the odd ones
    }
    return QChar(u'A' + sum % 26);
}

}  // namespace

QString FiscalCode(const QString& surname, const QString& name, const QDate& birth, bool female) {
    static const char months[] = "ABCDEHLMPRST";
    // A woman's day is raised by 40: 1 January 1970 becomes 70A41.
    const QString first15 = CodeLetters(surname, false) + CodeLetters(name, true) +
                            QStringLiteral("%1").arg(birth.year() % 100, 2, 10, QChar(u'0')) +
                            QChar::fromLatin1(months[birth.month() - 1]) +
                            QStringLiteral("%1").arg(birth.day() + (female ? 40 : 0), 2, 10, QChar(u'0')) +
                            QStringLiteral("B963");  // Caserta
    const QString code = first15 + ControlCharacter(first15);
    if (!ControlCodiceFiscale(code))
        throw EEmError(QStringLiteral("Codice fiscale non valido: %1").arg(code));
    return code;
}
