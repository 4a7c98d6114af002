#pragma once
// The window "Integrazione dati": the staff list on top and, below, the services, absences and
// seniority steps of the selected employee, completed by hand in the program's own tables.
//
//  * The active page follows the employee: moving in the staff list, or showing a page, reopens
//    the page's rows for him (RefreshActivePage).
//  * While a service or absence row is being edited the staff list is frozen (LockStaffList), so
//    that the rows on screen always belong to the employee selected.
//  * A page is left only when its rows are not being edited.
#include "EmFChildDBDA.h"

class QSplitter;
class QTabWidget;
class TfrDazDBES;
class TfrVorAnaGrid;
class TfrVorAnzianita;
class TfrVorAssenze;
class TfrVorServizi;

class TfmVorIntegra : public TfmEmChildDBDA {
    Q_OBJECT
public:
    static constexpr const char* kCaption = "Integrazione dati";
    static constexpr const char* kSaveFirst = "Salvare i dati prima di cambiare pagina";

    explicit TfmVorIntegra(QWidget* parent = nullptr);
    ~TfmVorIntegra() override;

    TfrVorAnaGrid* frVorAnaGrid() const { return m_staff; }
    QTabWidget* pcDati() const { return m_pages; }
    QWidget* tsServizi() const { return m_tsServizi; }
    QWidget* tsAssenze() const { return m_tsAssenze; }
    QWidget* tsAnzianita() const { return m_tsAnzianita; }
    TfrVorServizi* frVorServizi() const { return m_servizi; }
    TfrVorAssenze* frVorAssenze() const { return m_assenze; }
    TfrVorAnzianita* frVorAnzianita() const { return m_anzianita; }

    // What showing the window does: the staff list opens and the active page follows it.
    void FormShow();
    // Reopens the active page for the employee of the staff list; nothing while it is closed.
    void RefreshActivePage();
    // Freezes the staff list while the services or absences frame edits a row, releases it after.
    void LockStaffList();
    // Changes the page as the operator's click does: refused with a message while the current
    // page's rows are being edited. True when the page is now `index`.
    bool SelectPage(int index);
    // The frame of a page (0 "Servizi", 1 "Assenze", 2 "Anzianità").
    TfrDazDBES* PageFrame(int index) const;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void PageChanged(int index);
    void CloseAllData();

    TfrVorAnaGrid* m_staff;
    QSplitter* m_splitter;
    QTabWidget* m_pages;
    QWidget* m_tsServizi;
    QWidget* m_tsAssenze;
    QWidget* m_tsAnzianita;
    TfrVorServizi* m_servizi;
    TfrVorAssenze* m_assenze;
    TfrVorAnzianita* m_anzianita;
    int m_page = 0;
    bool m_reverting = false;
    bool m_shown = false;
};
