#pragma once
// Text filters of the data set, compiled once against the field definitions and evaluated per row.
//
// Grammar (keywords AND OR NOT IS NULL TRUE FALSE and field names case-insensitive):
//   expr    := orExpr
//   orExpr  := andExpr { OR andExpr }
//   andExpr := notExpr { AND notExpr }
//   notExpr := NOT notExpr | primary
//   primary := '(' expr ')' | operand IS [NOT] NULL | operand op operand
//   op      := = | <> | < | > | <= | >=
//   operand := field | 'quoted text' ('' is a quote) | number (123, -4, 12.50, .5) | TRUE | FALSE | NULL
//   field   := letters, digits and '_', not starting with a digit; or [any name] / "any name" for
//              names with blanks or named like a keyword
// So NOT binds tighter than AND, and AND tighter than OR. Parentheses and NOTs nest at most 200 deep.
//
// A literal compared with a field takes the field's type, once, at compile time:
//   integer   numbers and numeric texts, exactly: 3.5 is not truncated (ANNO < 3.5 is ANNO <= 3,
//             ANNO = 3.5 matches no row); TRUE/FALSE are 1/0
//   amount    numbers and numeric texts ('.' or ','), exact to any decimal, never through a double
//             (a fifth decimal compares like 3.5 against an integer)
//   float     numbers and numeric texts
//   date      texts "dd/mm/yyyy" (also '-' or '.' between the parts) or "yyyy-mm-dd"
//   datetime  the date texts (midnight), "yyyy-mm-dd hh:mm:ss[.zzz]" ('T' or a blank before the time),
//             "dd/mm/yyyy hh:mm[:ss]"
//   boolean   TRUE/FALSE, 1/0 and the texts 'S'/'N', 'T'/'F', 'Y', 'TRUE'/'FALSE', '1'/'0' in any case
//   string, memo  texts; a number stands for the text it is written with (SCAP = 00100)
//   blob      no comparison, only IS [NOT] NULL
// A literal that does not fit is refused ("valore '31/02/2024' non valido per il campo 'DDATA'").
// Partial match: a text literal ending with '*' compared with '=' to a string or memo field matches
// the values that start with the text before the '*' (SNOME = 'ROSS*'); with '<>' the values that
// do not. With any other operator, and between two literals, '*' is an ordinary character.
// Two fields compare when they are of one family: texts (string, memo), numbers (integer, amount,
// float; integer against amount is exact), dates (date, datetime: a date is its midnight),
// booleans. Other pairs are refused at compile time. Two literals give a constant (1 = 1).
// caseInsensitive folds case in every text comparison, partial matches included.
//
// NULL follows SQL's three-valued logic: a comparison with a NULL value is unknown, NOT of unknown
// is unknown, and a row matches only when the whole filter is true. So neither X = 1 nor NOT X = 1
// nor X <> 1 matches a NULL X; only IS [NOT] NULL tests for NULL, and "X = NULL" is refused. A row
// value that does not fit its field's type counts as NULL in comparisons; values missing at the end
// of the row are NULL.
// An empty or blank text compiles to a filter that matches every row.
// Errors: EEmError "Filtro non valido: <text> (<reason>)" with an Italian reason; positions count
// characters from 1, the end of the text being its length + 1 ("atteso ')' alla posizione 12").
#include "EmFieldDefs.h"
#include <memory>

struct TEmFilterNode;

class TEmFilterExpr {
public:
    // Throws EEmError "Filtro non valido: <text> (<reason>)" for a text that does not parse, names an
    // unknown field, or holds a literal that does not fit the field it is compared with.
    static std::shared_ptr<const TEmFilterExpr> Compile(const QString& text, const TEmFieldDefs& fields,
                                                        bool caseInsensitive);
    ~TEmFilterExpr();

    // `values` in the order of the field definitions given to Compile.
    bool Matches(const QVector<QVariant>& values) const;
    const QString& Text() const { return m_text; }

private:
    TEmFilterExpr() = default;
    QString m_text;
    std::unique_ptr<TEmFilterNode> m_root;
    friend struct TEmFilterCompiler;
};
