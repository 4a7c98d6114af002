#pragma once
// The window "Tipologie assenze" of the program: the tags with the absence type of the TFR forms
// ("QRY_TTFR_TAG"), chosen through the search of "QRY_TTFR_TATF".
#include "PesFTag.h"

#include <QHash>
#include <QSet>

class QLabel;
class TEmSearchDialog;

class TfmVorTag : public TfmPesTag {
    Q_OBJECT
public:
    explicit TfmVorTag(QWidget* parent = nullptr);

    void SetupTagWindow() override;
    TEmSearchDialog* xsdTatf() const { return m_xsdTatf; }
    QLabel* laNota() const { return m_note; }

    // The ellipsis of "Cod. Ass.": the chosen type becomes the row's ITATFID (written at post).
    void ChooseAbsenceType();
    // "CODICE - DESCRIZIONE" of an absence type (from "QRY_TTFR_TATF"); the key itself for a type
    // that is not there.
    QString AbsenceTypeText(const QVariant& key);

protected:
    void KeyEllipsisClick() override { ChooseAbsenceType(); }

private:
    TEmSearchDialog* m_xsdTatf;
    QLabel* m_note;
    bool m_searchReady = false;
    void LoadAbsenceTypes();
    QHash<qint64, QString> m_typeTexts;
    QSet<qint64> m_unknownTypes;
    bool m_typesLoaded = false;
};
