#pragma once
// The windows "Modello TFR/1" and "Modello TFR/2": the stored declarations of one form with their
// period rows (TfrVorTfrGrid), opened filling the main window.
#include "EmFChildDBDA.h"

class TfrVorTfrGrid;

class TfmVorTfr : public TfmEmChildDBDA {
    Q_OBJECT
public:
    TfmVorTfr(int form, QWidget* parent = nullptr);
    ~TfmVorTfr() override;

    int Form() const { return m_form; }
    TfrVorTfrGrid* frVorTfrGrid() const { return m_grid; }

    // Opens the list of the form, fills the year filter (FormShow).
    virtual void FormShow();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    int m_form;
    TfrVorTfrGrid* m_grid;
    bool m_shown = false;
};

class TfmVorTfr1 : public TfmVorTfr {
    Q_OBJECT
public:
    explicit TfmVorTfr1(QWidget* parent = nullptr);
};

// The TFR2 form has no redemptions: no "Riscatti" button.
class TfmVorTfr2 : public TfmVorTfr {
    Q_OBJECT
public:
    explicit TfmVorTfr2(QWidget* parent = nullptr);
    void FormShow() override;
};
