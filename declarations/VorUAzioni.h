#pragma once
// Actions and buttons of the declaration windows.
#include <QString>

class QAction;
class QObject;
class QPushButton;
class QWidget;

namespace VorAzioni {

// An action that starts disabled, until its window enables it for the current row.
QAction* DisabledAction(QObject* owner, const char* name, const QString& caption, const QString& toolTip);
// A push button that shows the action (caption, enabling, tooltip) and triggers it.
QPushButton* ButtonFor(QAction* action, const char* name, QWidget* parent);

}  // namespace VorAzioni
