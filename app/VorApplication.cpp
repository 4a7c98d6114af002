#include "VorApplication.h"

#include <QGuiApplication>

QIcon VorProgramIcon() {
    // The resource lives in a static library: initialising it here links it into the programs.
    Q_INIT_RESOURCE(velmora_icons);
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/velmora/velmora-%1.png").arg(size), QSize(size, size));
    return icon;
}

void VorSetProgramIcon() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::setWindowIcon(VorProgramIcon());
}
