#pragma once
// "Gestione modello": the declaration editor in an OK/Annulla dialog with "Stampa". Created once
// at start-up and kept; each EditDeclaration loads one declaration into it and shows it modally.
// OK posts the record (its checks run: a refusal is shown and the dialog stays open, nothing
// stored) and stores it; Annulla drops the changes, which were never stored.
#include "EmDialogs.h"

class QPushButton;
class TEmClientDataSet;
class TfrVorTfrDic;

class TfmVorTfrDic : public TfmEmOkCancDlg {
    Q_OBJECT
public:
    explicit TfmVorTfrDic(QWidget* parent = nullptr);
    ~TfmVorTfrDic() override;

    // The dialog kept since start-up (nullptr before it is created).
    static TfmVorTfrDic* Instance();
    // Opens the declaration the header (the list positioned on it) stands on, in the kept dialog
    // (created now when start-up did not); returns the dialog's result.
    static int EditDeclaration(TEmClientDataSet& header);

    TfrVorTfrDic* frVorTfrDic() const { return m_frame; }
    QPushButton* StampaButton() const { return m_stampa; }

protected:
    void showEvent(QShowEvent* event) override;
    void CheckData() override;
    bool CanClose(int result) override;

private:
    TfrVorTfrDic* m_frame;
    QPushButton* m_stampa;
};
