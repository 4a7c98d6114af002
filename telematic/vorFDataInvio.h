#pragma once
// The dialog "Imposta data invio": the date and the protocol with which a telematic file was sent to
// the institute. Recording them is meant as the last step of a file (its declarations can no longer
// change), so the dialog says so in red, and OK stays disabled until both a date and a protocol
// are given.
#include "EmDialogs.h"

#include <QDate>
#include <QString>

class QDateEdit;
class QLabel;
class QLineEdit;

class TfmVorDataInvio : public TfmEmOkCancDlg {
    Q_OBJECT
public:
    static constexpr const char* kUnit = "vorFDataInvio";
    // The stored protocol column holds at most this many characters.
    static constexpr int kProtocolLength = 30;

    explicit TfmVorDataInvio(QWidget* parent = nullptr);

    // Shows the dialog on the values (a missing or zero date proposes today); true when the operator
    // confirms, with the values entered (the protocol without surrounding blanks).
    static bool AskSendingData(QDate& date, QString& protocol);

    static QString WarningText();

    QLabel* laAvviso() const { return m_laAvviso; }
    QDateEdit* deInvio() const { return m_deInvio; }
    QLineEdit* edProto() const { return m_edProto; }

    // The date entered; invalid while none is.
    QDate SendingDate() const;
    QString Protocol() const;
    // Enables OK when both values are given; runs after every change of either edit.
    void CheckButtons();

protected:
    void CheckData() override;

private:
    bool Complete() const;

    QLabel* m_laAvviso;
    QDateEdit* m_deInvio;
    QLineEdit* m_edProto;
};
