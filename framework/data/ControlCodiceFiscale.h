#pragma once
// Italian fiscal code check.
#include <QString>

// True when `text`, without surrounding blanks, is a well-formed fiscal code:
//  - a personal code of 16 characters, pattern AAAAAA99A99A999A: surname and name letters, year,
//    month letter (A B C D E H L M P R S T), day (01-31, women 41-71), place letter and three digits,
//    control letter from the odd/even position tables. The digits may be replaced by the homonym
//    letters L M N P Q R S T U V (0..9), in any of their seven places; the control letter is
//    computed on the code as written;
//  - a numeric code of 11 digits (bodies, VAT numbers) with its check digit.
// Only capital letters are accepted: codes are written in capitals in every record that carries
// them, and a lower-case code would reach the institute's file as it is.
bool ControlCodiceFiscale(const QString& text);
