/*
 * Creates actions that start disabled, and push buttons that mirror an action and trigger it when
 * clicked.
 */
#include "VorUAzioni.h"

#include <QAction>
#include <QPushButton>

namespace VorAzioni {

QAction* DisabledAction(QObject* owner, const char* name, const QString& caption, const QString& toolTip) {
    auto* action = new QAction(caption, owner);
    action->setObjectName(QLatin1String(name));
    action->setToolTip(toolTip);
    action->setEnabled(false);
    return action;
}

QPushButton* ButtonFor(QAction* action, const char* name, QWidget* parent) {
    auto* button = new QPushButton(action->text(), parent);
    button->setObjectName(QLatin1String(name));
    button->setToolTip(action->toolTip());
    button->setEnabled(action->isEnabled());
    // Later changes carry over enabling and tooltip, while the caption stays as copied above. With
    // the button as context object, Qt drops this connection when the button is destroyed.
    QObject::connect(action, &QAction::changed, button, [button, action] {
        button->setEnabled(action->isEnabled());
        button->setToolTip(action->toolTip());
    });
    QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
    return button;
}

}  // namespace VorAzioni
