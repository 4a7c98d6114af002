#pragma once
// "Altre qualifiche nel periodo": the further qualifications of one period row, read from the
// database ("QRY_TTFR_QUAL_SEL" on the main connection) and closed with "Chiudi". A dialog of the
// declaration windows, beside the import's row displays, which this layer does not see.
#include "EmDialogs.h"

class QTableView;
class TEmClientDataSet;
class TEmDataSetModel;
class TEmQueryCollection;

class TfmVorMostraQual : public TfmEmOkCancDlg {
    Q_OBJECT
public:
    static constexpr const char* kCaption = "Altre qualifiche nel periodo";
    explicit TfmVorMostraQual(QWidget* parent = nullptr);
    ~TfmVorMostraQual() override;

    TEmQueryCollection* xqcMain() const { return m_xqcMain; }
    QTableView* grMostra() const { return m_grid; }
    TEmDataSetModel* dsMostra() const { return m_model; }

    // Opens the further qualifications of the current row of `rows` (its ITFRPID).
    void SetRows(TEmClientDataSet& rows);

    // Weekly minutes as whole hours, halves to even, as the period rows keep them.
    static QString HoursText(const QVariant& minutes);
    // Whether the current period row has further qualifications (ALTRE_QUALIFICHE above 0).
    static bool HasFurther(const TEmClientDataSet& periodRow);
    // Shows the further qualifications of the current period row.
    static void ShowFor(TEmClientDataSet& periodRow);

protected:
    bool CanClose(int result) override;

private:
    TEmQueryCollection* m_xqcMain;
    QTableView* m_grid;
    TEmDataSetModel* m_model;
};
