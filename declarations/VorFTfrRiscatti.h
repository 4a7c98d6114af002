#pragma once
// The dialog "Gestione riscatti": the redemptions of the current declaration of a list, in the frame
// frVorTfrRiscatti1. One dialog serves the whole run: it is made on first use and kept after
// closing. It is left with its "Annulla" button only (OK is hidden and disabled), and not while a
// row is being edited or inserted.
#include "EmDialogs.h"

class TEmClientDataSet;
class TfrVorTfrRiscatti;

class TfmVorTfrRiscatti : public TfmEmOkCancDlg {
    Q_OBJECT
public:
    explicit TfmVorTfrRiscatti(QWidget* parent = nullptr);
    ~TfmVorTfrRiscatti() override;

    TfrVorTfrRiscatti* frVorTfrRiscatti1() const { return m_frame; }

    // Shows the redemptions of the current row of the declaration list (ITFRID, SANACOGNOMENOME)
    // modally; returns the dialog's result. The dialog is the one of the run.
    static int EditRedemptions(TEmClientDataSet& declarations);
    // The dialog of the run, made on first use.
    static TfmVorTfrRiscatti& Instance();
    // Frees the dialog of the run (the next use makes a new one).
    static void FreeInstance();

    // Remembers the declaration, shows its employee and opens its redemptions on the list page.
    void ShowDeclaration(qint64 declarationId, const QString& employee);

    static QString CloseWhileEditingMessage() {
        return QStringLiteral("Confermare o annullare l'inserimento/modifica dei dati per procedere.");
    }

protected:
    bool CanClose(int result) override;

private:
    TfrVorTfrRiscatti* m_frame;
};
