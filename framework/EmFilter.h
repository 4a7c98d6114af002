#pragma once
// Text filters of the data set, compiled once against the field definitions and evaluated per row.
//
// Grammar (keywords and field names case-insensitive):
//   expr    := orExpr
//   orExpr  := andExpr { OR andExpr }
//   andExpr := notExpr { AND notExpr }
//   notExpr := NOT notExpr | primary
//   primary := '(' expr ')' | operand IS [NOT] NULL | operand op operand
//   op      := = | <> | < | > | <= | >=
//   operand := field name | 'quoted text' ('' is a quote) | number (123, -4, 12.50) | TRUE | FALSE
// A literal compared with a field takes the field's type: texts become dates ("dd/mm/yyyy" or
// "yyyy-mm-dd") for date fields, numbers become exact amounts for amount fields. A comparison with
// a NULL value is false (as in SQL); only IS NULL matches it. Two fields compare by their types.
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

    bool Matches(const QVector<QVariant>& values) const;
    const QString& Text() const { return m_text; }

private:
    TEmFilterExpr() = default;
    QString m_text;
    std::unique_ptr<TEmFilterNode> m_root;
    friend struct TEmFilterCompiler;
};
