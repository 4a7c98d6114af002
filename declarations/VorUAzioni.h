#pragma once
// Actions and buttons of the declaration windows.
#include <QString>

class QAction;
class QObject;
class QPushButton;
class QWidget;

namespace VorAzioni {

// An action whose window comes with a later part of the program: in place, disabled, saying so.
QAction* PendingAction(QObject* owner, const char* name, const QString& caption);
// A push button that shows the action (caption, enabling, tooltip) and triggers it.
QPushButton* ButtonFor(QAction* action, const char* name, QWidget* parent);

}  // namespace VorAzioni
