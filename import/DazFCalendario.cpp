/*
 * Shows a modal month calendar and writes the chosen day into the current date field of a grid.
 * PickDate checks that the grid, its data set and the field can take a date, then creates the
 * dialog, sets its start date, places it and runs it. The dialog itself never touches the data
 * set: it only keeps a selection, which PickDate reads after acceptance. A time guard, restarted
 * on showing and on page changes, decides whether an activated day counts as a choice.
 */
#include "DazFCalendario.h"

#include "EmClientDataSet.h"
#include "EmDataSetModel.h"
#include "EmUserPort.h"
#include "PesUUtil.h"

#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

TfmDazCalendario::TfmDazCalendario(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("fmDazCalendario"));
    setWindowTitle(QStringLiteral("Calendario"));
    // No icons on the title bar: no system menu, no help, no minimise or maximise.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    // The timer must run before Clock is first called, and Clock must be set before the
    // RestartGuard at the end of the constructor, which reads it.
    m_timer.start();
    Clock = [this] { return m_timer.elapsed(); };

    auto* layout = new QVBoxLayout(this);
    m_calendar = new QCalendarWidget(this);
    m_calendar->setObjectName(QStringLiteral("mcCalendario"));
    m_calendar->setGridVisible(true);
    layout->addWidget(m_calendar);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setObjectName(QStringLiteral("btnOK"));
    m_ok->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("Annulla"), this);
    m_cancel->setObjectName(QStringLiteral("btnAnnulla"));
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);

    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_calendar, &QCalendarWidget::activated, this, &TfmDazCalendario::DayActivated);
    connect(m_calendar, &QCalendarWidget::currentPageChanged, this, [this](int, int) { RestartGuard(); });
    RestartGuard();
}

QDate TfmDazCalendario::SelectedDate() const { return m_calendar->selectedDate(); }

void TfmDazCalendario::SetDate(const QDate& date) {
    // Turning to another month emits currentPageChanged, so setting the date can also restart the
    // guard.
    m_calendar->setSelectedDate(date);
    m_calendar->setCurrentPage(date.year(), date.month());
}

void TfmDazCalendario::RestartGuard() { m_guardStart = Clock ? Clock() : 0; }

void TfmDazCalendario::DayActivated(const QDate& date) {
    // The limit itself is still refused: with the guard started at 1200, an activation at 1700 is
    // ignored and one at 1701 accepted. Without a Clock there is no guard.
    if (Clock && Clock() - m_guardStart <= kDoubleClickGuardMs)
        return;
    // Selected before accepting, because the caller reads the result through SelectedDate.
    m_calendar->setSelectedDate(date);
    accept();
}

void TfmDazCalendario::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    RestartGuard();
}

QPoint TfmDazCalendario::PlaceFor(const QAbstractItemView& grid) const {
    const QWidget* client = grid.viewport() ? grid.viewport() : &grid;
    QPoint place = client->mapToGlobal(QPoint(0, 0)) + QPoint(-2, 20);
    const QScreen* screen = client->screen() ? client->screen() : QGuiApplication::primaryScreen();
    // The size hint is used because the dialog is placed before it is shown. For a client corner
    // at y 700, a height of 250 and a screen bottom of 900, the place starts at 720; 720 + 250
    // passes 900, so it becomes 450 and the picker ends at 700, level with the corner.
    const int height = sizeHint().height();
    if (screen && place.y() + height > screen->availableGeometry().bottom())
        place.setY(place.y() - height - 20);
    return place;
}

bool PickDate(QAbstractItemView* grid, const QDate& defaultDate) {
    if (!grid)
        return false;
    // The cast gives null for a model of another class, such as a proxy, and the pick is then
    // refused.
    auto* model = qobject_cast<TEmDataSetModel*>(grid->model());
    if (!model || !model->DataSet() || !grid->currentIndex().isValid())
        return false;
    TEmClientDataSet* ds = model->DataSet();
    TEmField* field = model->FieldOfColumn(grid->currentIndex().column());
    if (!ds->Active() || ds->ReadOnly() || !field || field->DataType() != TEmFieldType::Date || field->ReadOnly())
        return false;

    TfmDazCalendario picker(grid->window());
    const QDate start = !field->IsNull() ? field->AsDate() : defaultDate.isValid() ? defaultDate : QDate::currentDate();
    picker.SetDate(start);
    picker.move(picker.PlaceFor(*grid));
    if (EmShowModal(picker) != QDialog::Accepted)
        return false;
    const QDate chosen = picker.SelectedDate();
    // The edit state must come before the write. Nothing here posts the row, so the new date stays
    // pending in the data set.
    TPesUtil::EditIfBrowsing(ds);
    field->SetAsDate(chosen);
    return true;
}
