#pragma once
// The redemptions of one TFR1 declaration: the list page (period, position and resolution numbers,
// instalments) and the detail page where the operator enters one redemption with the story of its
// instalments. Every posted or deleted row is written at once with the statements of
// "QRY_TRIS_RISCATTI"; a new row takes its key from the key generator and the declaration's ITFRID.
//
// The four month boxes are lists of the Italian month names, not field bindings: each shows the
// text of its month column whenever the row or its data change, and choosing a month edits the
// row and keeps the text in the column at once (and again before every post), so that the row in
// memory, the box and the database always hold the same month.
//
// Checks before a row is posted (EEmWarning, the row stays in edit and nothing is written):
//  * "Periodo dal" and "al" are required, not after 29/05/2000, and "al" not before "dal";
//  * the two reasons for unpaid further instalments exclude each other (checking one unchecks the
//    other as it is checked);
//  * the two reasons (interruption, nothing withheld) are at most 150 characters.
#include "EmFrames.h"
#include "EmQueryCollection.h"

#include <QDate>
#include <QStringList>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QToolButton;
class TEmSearchDialog;

class TfrVorTfrRiscatti : public TfrEmDBRWGrid {
    Q_OBJECT
public:
    explicit TfrVorTfrRiscatti(QWidget* parent = nullptr);
    ~TfrVorTfrRiscatti() override;

    TEmQueryCollection* xqcMain() const { return m_xqcMain; }
    QLabel* lbName() const { return m_lbName; }
    QWidget* tsDettaglio() const { return m_tsDettaglio; }

    // The declaration whose redemptions are shown; new rows belong to it.
    qint64 DeclarationKey() const { return m_declarationKey; }
    void SetDeclarationKey(qint64 key) { m_declarationKey = key; }

    // Reopens the list on the rows whose key parameter (ITFRID) has the value.
    void OpenRedemptionList(const QString& keyName, qint64 keyValue);

    // The month columns, in the order of MonthBox(): first and last instalment withheld, payment
    // resumed in, continued up to.
    static const QStringList& MonthColumns();
    // "" followed by "GENNAIO" ... "DICEMBRE".
    static const QStringList& MonthNames();
    QComboBox* MonthBox(int index) const { return m_monthBoxes.at(index); }
    QComboBox* MonthBox(const QString& column) const;
    // The edit of a year lookup (IRIS1RATAANNO, IRISULTRATAANNO, IRISRIPRANNO, IRISPROSANNO) and
    // its search button.
    QLineEdit* YearEdit(const QString& column) const;
    QToolButton* YearButton(const QString& column) const;
    // The search form of the year lookups (school-year values).
    TEmSearchDialog* YearSearch() const { return m_yearSearch; }
    // Any bound editor of the detail page by its column (nullptr when none).
    QWidget* Editor(const QString& column) const;

    // The latest day a redeemed period may start or end on.
    static QDate LastRedeemableDay() { return QDate(2000, 5, 29); }
    // The message refusing the row's values, empty when they may be posted.
    static QString CheckRow(const TEmClientDataSet& row);
    // The message refusing one period date (`dal` true for "Periodo Dal"), empty when it is valid.
    static QString CheckPeriodDate(const QDate& date, bool dal);

    bool Editing() const;

protected:
    void ShowMonths();
    // Writes the boxes' texts into their columns (only those that differ).
    void StoreMonths();

private:
    void BuildDetailPage();
    void MonthChosen(int index);
    void ChooseYear(const QString& column);
    void FieldChanged(int field);
    TEmUpdateRecordAction BeforeUpdateRecord(TEmUpdateKind kind, TEmUpdateRow& row);

    TEmQueryCollection* m_xqcMain;
    QLabel* m_lbName;
    QWidget* m_tsDettaglio;
    QList<QComboBox*> m_monthBoxes;
    QHash<QString, QLineEdit*> m_yearEdits;
    QHash<QString, QToolButton*> m_yearButtons;
    QHash<QString, QWidget*> m_editors;
    TEmSearchDialog* m_yearSearch;
    qint64 m_declarationKey = 0;
    bool m_showingMonths = false;
    bool m_excluding = false;
};
