#pragma once
// One beneficiary of a deceased employee on page "Sezione E" of the declaration editor: personal
// data, relationship, payment method and IBAN, and "Imposta", which fills the beneficiary from a
// person of the register chosen in a search (cancelling the search empties the beneficiary).
//
// The controls are bound by name: the field of a control is its name without the two-letter
// prefix, followed by "_" and the last character of the frame's name ("deSTFRBENCODFIS" on
// frVorDicBen2 shows STFRBENCODFIS_2).
//
// Method and IBAN follow each other while the record is edited: choosing "Bonifico Domic." empties
// the IBAN; typing an IBAN turns "Bonifico Domic." into "Banca" and emptying it turns "Banca" back
// into "Bonifico Domic.". Other methods are never switched: a card number stays a card number.
#include <QFrame>
#include <QPointer>
#include <functional>

class QDateEdit;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TEmSearchDialog;
class TfrVorBase;

class TfrVorDicBen : public QFrame {
    Q_OBJECT
public:
    // `name` is the frame's name, "frVorDicBen1" to "frVorDicBen4".
    TfrVorDicBen(const QString& name, QWidget* parent = nullptr);
    ~TfrVorDicBen() override;

    QChar Slot() const;  // the last character of the frame's name
    // The field of a control of this frame ("deSTFRBENIBAN" -> "STFRBENIBAN_2").
    QString FieldOf(const QString& controlName) const;

    // Binds every control to the record of `frame` (its dsMain).
    void BindTo(TfrVorBase& frame);
    // Fills the beneficiary from a person of the register (the editor's lookup).
    std::function<void(qint64 personId, QChar slot)> FillFromPerson;

    // "Imposta": with a record that can be modified, the search over the register's persons; a
    // choice fills the beneficiary, cancelling empties it.
    void Imposta();
    // Empties every field of this beneficiary, from the fiscal code to the IBAN in field order.
    void Clear();
    // "Imposta" is enabled while the record can be modified.
    void UpdateButtons();

    QLineEdit* deSTFRBENCODFIS() const { return m_codFis; }
    QLineEdit* deSTFRBENCOGNOME() const { return m_cognome; }
    QLineEdit* deSTFRBENNOME() const { return m_nome; }
    QLineEdit* deSTFRBENCOMNAS() const { return m_comNas; }
    QLineEdit* deSTFRBENPROVNAS() const { return m_provNas; }
    QDateEdit* deDTFRBENDTNAS() const { return m_dtNas; }
    QLineEdit* deSTFRBENPPAREN() const { return m_paren; }
    QLineEdit* deSTFRBENIBAN() const { return m_iban; }
    QGroupBox* rgSTFRBENMODVERS() const { return m_modVers; }
    QRadioButton* MethodButton(const QString& value) const;  // nullptr for an unknown value
    QPushButton* btnImposta() const { return m_imposta; }
    TEmSearchDialog* xsdAltri() const { return m_search; }

private:
    void MethodClicked(const QString& value);
    void IbanEdited(const QString& text);
    bool Editing() const;

    QPointer<TfrVorBase> m_frame;
    QLineEdit* m_codFis;
    QLineEdit* m_cognome;
    QLineEdit* m_nome;
    QLineEdit* m_comNas;
    QLineEdit* m_provNas;
    QDateEdit* m_dtNas;
    QLineEdit* m_paren;
    QLineEdit* m_iban;
    QGroupBox* m_modVers;
    QList<QPair<QRadioButton*, QString>> m_methods;
    QPushButton* m_imposta;
    TEmSearchDialog* m_search;
};
