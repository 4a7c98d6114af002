#pragma once
// The date picker of the grids' date columns: a month calendar with OK and "Annulla".
//
// PickDate edits the grid's current date field. The picker opens just below the top-left corner
// of the grid's client area (above it when it would leave the screen) on the field's date, or on
// the default date when the field is empty. OK, or a deliberate double click on a day, writes the
// chosen date into the field (putting the row in edit state); "Annulla" leaves it alone.
#include <QDate>
#include <QDialog>
#include <QElapsedTimer>
#include <functional>

class QAbstractItemView;
class QCalendarWidget;
class QPushButton;
class TEmField;

class TfmDazCalendario : public QDialog {
    Q_OBJECT
public:
    // A double click closer than this to the picker's appearance or to a change of month is the
    // tail of the click that opened the picker or turned the page, not a choice.
    static constexpr qint64 kDoubleClickGuardMs = 500;

    explicit TfmDazCalendario(QWidget* parent = nullptr);

    QCalendarWidget* Calendar() const { return m_calendar; }
    QPushButton* btnOK() const { return m_ok; }
    QPushButton* btnAnnulla() const { return m_cancel; }
    QDate SelectedDate() const;
    void SetDate(const QDate& date);

    // The top-left point of the picker for a grid: 20 pixels below the top-left corner of its
    // client area and 2 to the left; moved up by its own height plus 20 when it would pass the
    // bottom of the available screen area.
    QPoint PlaceFor(const QAbstractItemView& grid) const;

    // Milliseconds since some fixed start; tests replace it.
    std::function<qint64()> Clock;
    // Restarts the double-click guard (the picker appeared).
    void RestartGuard();
    // The handler of a double click (or Enter) on a day: accepts unless the guard is running.
    void DayActivated(const QDate& date);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCalendarWidget* m_calendar;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    QElapsedTimer m_timer;
    qint64 m_guardStart = 0;
};

// Opens the picker on the grid's current date field (the column's field, which must be a date);
// false when there is no such field, the data set cannot be edited or the operator cancelled.
// `defaultDate` is where the calendar starts when the field is empty (invalid: today).
bool PickDate(QAbstractItemView* grid, const QDate& defaultDate);
