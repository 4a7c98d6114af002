#pragma once
// The staff list with search and filters, the top of the tools that work employee by employee.
//
//  TfrDazAcomGrid  the employment records of the current financial year at the current school
//                  ("QRY_ACOM_GRID"), read-only, keyed by IACOMID. The bar after the toolbar
//                  holds the search ("Cerca": a code, or the beginning of a name in any case) and
//                  the filters on category, legal position and qualification codes and on "S."
//                  (in service). Clicking a column title orders by that column and then by name;
//                  the name and code columns order alone and are remembered in the settings.
//  The key of the last employee scrolled to is shared by every staff list while the program
//  runs, so that a list opened again goes back to him.
//
// A tool that edits the rows of the current employee freezes the list (Freeze) while a row is
// being edited: it cannot move, search or filter, and is drawn greyed until ReleaseAll.
#include "EmFrames.h"
#include "EmQueryCollection.h"

class QCheckBox;
class QLineEdit;

class TfrDazAcomGrid : public TfrEmDBROGrid {
    Q_OBJECT
public:
    explicit TfrDazAcomGrid(QWidget* parent = nullptr);
    ~TfrDazAcomGrid() override;

    TEmQueryCollection* xqcMain() const { return m_xqcMain; }
    QWidget* paRicerca() const { return m_paRicerca; }
    QLineEdit* edCerca() const { return m_edCerca; }
    QLineEdit* edICALZERANCODE() const { return m_edCategory; }
    QLineEdit* edITNOZERANCODE() const { return m_edPosition; }
    QLineEdit* edIQARZERANCODE() const { return m_edQualification; }
    QCheckBox* chServizio() const { return m_chServizio; }

    // The column whose value identifies a row (and the last employee).
    QString KeyColumnName() const { return m_keyColumn; }
    void SetKeyColumnName(const QString& name) { m_keyColumn = name; }
    // The key of the current row; 0 when the list is closed or empty.
    qint64 CurrentKey() const;

    // Opens the list (run when the window is shown) and goes back to the last employee.
    void OpenGrid();
    // Loads the statement and sets its parameters; derived lists use their own statement.
    virtual void SetGridQuery();

    // Search, filters and ordering, as typing, ticking and clicking titles do them.
    bool Search(const QString& text);
    void ApplyFilters();
    void SortByColumn(int column);

    // Freezing (nested); ReleaseAll undoes every freeze at once.
    void Freeze();
    void ReleaseAll();
    bool Frozen() const { return m_freezes > 0; }

    // Shared by every staff list: the key of the last employee scrolled to (0 at start).
    static qint64 LastEmployee();
    static void SetLastEmployee(qint64 key);

Q_SIGNALS:
    // The list stands on another employee (or opened on one).
    void employeeChanged();

private:
    void PaintFrozen(bool frozen);

    TEmQueryCollection* m_xqcMain;
    QWidget* m_paRicerca;
    QLineEdit* m_edCerca;
    QLineEdit* m_edCategory;
    QLineEdit* m_edPosition;
    QLineEdit* m_edQualification;
    QCheckBox* m_chServizio;
    QString m_keyColumn = QStringLiteral("IACOMID");
    int m_freezes = 0;
    bool m_tracking = false;
};
