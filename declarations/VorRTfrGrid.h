#pragma once
// The list of stored declarations of one form (or of one telematic file) with their period rows:
// page "Modelli" (the declarations, with their state image), page "Periodi" (the period rows of the
// current declaration), the toolbar panel of the declaration commands with the filter by year of
// the end of service, and the status legend with the employee's name.
//
// Deleting is allowed only for a declaration in no telematic file; the delete statements of
// "QRY_TTFR_ANA" remove its periods, qualifications and redemptions with it. Double clicking the
// white legend label marks an editable declaration as sent on paper after a question.
#include "EmFrames.h"
#include "EmQueryCollection.h"

#include <QStringList>

class QComboBox;
class QLabel;
class QPushButton;
class TfrVorStatoTFR;
class TfrVorTfrPer;

class TfrVorTfrGrid : public TfrEmDBRWGrid {
    Q_OBJECT
public:
    explicit TfrVorTfrGrid(QWidget* parent = nullptr);
    ~TfrVorTfrGrid() override;

    TEmQueryCollection* xqcMain() const { return m_xqcMain; }
    QWidget* tsPeriodi() const { return m_tsPeriodi; }
    TfrVorTfrPer* frVorTfrPer() const { return m_periods; }
    QWidget* paDich() const { return m_paDich; }
    QPushButton* btnDich() const { return m_btnDich; }
    QPushButton* btnRiscatti() const { return m_btnRiscatti; }          // Button3
    QPushButton* btnStampaModello() const { return m_btnStampaModello; }  // Button1
    QPushButton* btnStampaPeriodi() const { return m_btnStampaPeriodi; }  // Button2
    QLabel* laFiltra() const { return m_laFiltra; }
    QComboBox* cbAnniSelect() const { return m_cbAnniSelect; }
    QWidget* paLegenda() const { return m_paLegenda; }
    TfrVorStatoTFR* frVorStatoTFR() const { return m_legend; }
    QLabel* laDipendente() const { return m_laDipendente; }

    QAction* acDich = nullptr;           // "Modello"
    QAction* acRiscatti = nullptr;       // "Riscatti"
    QAction* acStampaModello = nullptr;  // "Stampa modello"
    QAction* acStampaPeriodi = nullptr;  // "Stampa periodi"
    QAction* acModifyValue = nullptr;    // "Modifica Importi" (Ctrl+Shift+F8 on the period grid)

    // The declarations of one form: "WHERE TFR.ITFR1_2=<form>"; the "TFR 1-2" column hidden.
    void OpenForForm(int form);
    // The declarations of one telematic file: "WHERE TFR.ITFRTID=:ITFRTID"; the column shown.
    void OpenForFile(const QString& keyName, qint64 keyValue, bool force);

    // The year filter: "Tutti" followed by at most 20 school-year values up to the year of the end
    // of service of the first declaration, latest first. Removes the filter.
    void FillYears();
    // "Tutti" removes the filter; a year shows the declarations whose DTFRAL falls in it.
    void SelectYear(const QString& entry);
    // Marks the current declaration as sent on paper after the question, when it is in no file and
    // not on paper yet; refreshes the list when one row was changed.
    void MarkOnPaper();
    // "Stampa periodi": the periods report of the current declaration with its period rows.
    void PrintPeriods();
    // "Stampa modello": the current declaration printed on its form and opened; the file of the
    // last print (empty before any).
    void PrintModel();
    const QString& LastPrint() const { return m_lastPrint; }

    // The declaration commands follow the list: "Stampa periodi" needs a declaration.
    void UpdateActions() override;
    // "Modello": the current declaration in the editor "Gestione modello".
    void OpenDeclaration();
    // The manual correction of the period amounts of the current, editable declaration: the
    // corrections, the recomputed form totals and the activity-log row are written together or not
    // at all. True when the operator confirmed and everything was written.
    bool ModifyValue();
    // The text of the activity-log row of a correction of the declaration in the current row.
    static QString CorrectionLogText(const TEmClientDataSet& header);

    bool CanInsert() const override { return false; }
    bool CanEdit() const override { return false; }
    bool CanDelete() const override;

    static QString AllYears() { return QStringLiteral("Tutti"); }

private:
    void CurrentDeclarationChanged();
    void PageChanged(int index);
    QVariant CellStyle(const class TEmDataSetModel& model, const QModelIndex& index, int role) const;
    void ApplySortOrders();
    void RecalculateAfterCorrection();
    void WriteCorrectionLog();

    TEmQueryCollection* m_xqcMain;
    QWidget* m_tsPeriodi;
    TfrVorTfrPer* m_periods;
    QWidget* m_paDich;
    QPushButton* m_btnDich;
    QPushButton* m_btnRiscatti;
    QPushButton* m_btnStampaModello;
    QPushButton* m_btnStampaPeriodi;
    QLabel* m_laFiltra;
    QComboBox* m_cbAnniSelect;
    QWidget* m_paLegenda;
    TfrVorStatoTFR* m_legend;
    QLabel* m_laDipendente;
    int m_filterYear = 0;  // 0 = every year
    QString m_lastPrint;
};
