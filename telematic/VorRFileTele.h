#pragma once
// The register of the telematic files produced (TTFRT_TELEMATICO), one row per file: a read-only
// grid on which the operator records the sending data of a file ("Imposta dati invio"), deletes a
// file that was not sent, and saves a copy of a file from the content the register keeps.
//
// Only the sending date and protocol are ever written (QRY_TTFR_FILE's update, by the key alone).
// Deleting a file frees its declarations in the same transaction (QRY_TTFR_FILE's delete list), so
// that they can go into a new file; a file with a sending date is never deleted.
#include "DazRDBES.h"

#include <QDate>

class QPushButton;

class TfrVorFileTele : public TfrDazDBRWGridES {
    Q_OBJECT
public:
    static constexpr const char* kUnit = "VorRFileTele";

    explicit TfrVorFileTele(QWidget* parent = nullptr);
    ~TfrVorFileTele() override;

    QAction* acDataInvio = nullptr;   // "Imposta dati invio"
    QAction* acSalvaCopia = nullptr;  // "Salva copia"
    QPushButton* btnDataInvio() const { return m_btnDataInvio; }
    QPushButton* btnSalvaCopia() const { return m_btnSalvaCopia; }

    static QString DeleteQuestion();

    // Opens the register, the latest file first.
    void OpenFiles();
    // Delivered rows: only the sending date and protocol are written, the key alone finds the row.
    static void SetFileUpdateFlags(TEmClientDataSet& rows);

    // The current file: its key (0 when the register is closed or empty), name, sending date.
    qint64 CurrentFileId() const;
    QString CurrentFileName() const;
    QDate CurrentSendingDate() const;  // invalid when not sent
    bool LocateFile(qint64 fileId);

    // "Imposta dati invio" on the current file: asks the values (TfmVorDataInvio) and writes them;
    // false when the operator cancelled.
    bool SetSendingData();
    // "Salva copia": asks the folder (a folder dialog named "dlgSalvaCopia", through the user
    // port) and writes the stored content there as <name>.TXT, byte for byte; an existing file is
    // replaced only after the operator agrees. The path written; empty when nothing was written.
    QString SaveCopy();
    // Writes the stored content of the file into the folder; an existing file is replaced only when
    // `overwrite`, otherwise EPesWarning. The path written.
    static QString WriteCopy(qint64 fileId, const QString& folder, bool overwrite);

    void UpdateActions() override;

Q_SIGNALS:
    // A change of the current file was written.
    void filePosted();

protected:
    void xqcMainAfterPost() override;
    void xqcMainBeforeDelete() override;

private:
    QPushButton* m_btnDataInvio = nullptr;
    QPushButton* m_btnSalvaCopia = nullptr;
};
