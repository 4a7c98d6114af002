/*
 * Hosts the declaration grid in a child window and loads it the first time the window is shown.
 * The form number given to the constructor selects the rows, and the data set is closed once a
 * close is accepted.
 */
#include "VorFTfr.h"

#include "VorRTfrGrid.h"

#include <QCloseEvent>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

TfmVorTfr::TfmVorTfr(int form, QWidget* parent) : TfmEmChildDBDA(parent), m_form(form) {
    SetOpenMaximized(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    m_grid = new TfrVorTfrGrid(this);
    layout->addWidget(m_grid);
    resize(1000, 600);
}

TfmVorTfr::~TfmVorTfr() = default;

void TfmVorTfr::FormShow() {
    // The list must be open before the years are filled, since their upper limit is read from its
    // first row.
    m_grid->OpenForForm(m_form);
    m_grid->FillYears();
}

void TfmVorTfr::showEvent(QShowEvent* event) {
    TfmEmChildDBDA::showEvent(event);
    if (m_shown)
        return;
    // Later show events must not reload the list. The flag is set before loading, so a failed load
    // is not repeated either.
    m_shown = true;
    TfrEmBase::RunGuarded([this] { FormShow(); });
}

void TfmVorTfr::closeEvent(QCloseEvent* event) {
    TfmEmChildDBDA::closeEvent(event);
    // The base class may refuse the close; the data then stays open.
    if (event->isAccepted())
        m_grid->xqcMain()->Close();
}

TfmVorTfr1::TfmVorTfr1(QWidget* parent) : TfmVorTfr(1, parent) {
    setObjectName(QStringLiteral("fmVorTfr1"));
    setWindowTitle(QStringLiteral("Modello TFR/1"));
}

TfmVorTfr2::TfmVorTfr2(QWidget* parent) : TfmVorTfr(2, parent) {
    setObjectName(QStringLiteral("fmVorTfr2"));
    setWindowTitle(QStringLiteral("Modello TFR/2"));
}

void TfmVorTfr2::FormShow() {
    TfmVorTfr::FormShow();
    // The buttons follow each other in a layout: hiding "Riscatti" moves the print buttons left.
    frVorTfrGrid()->btnRiscatti()->hide();
}
