// The desktop program.
#include <QApplication>
#include <QLocale>
#include <QMainWindow>
#include <QStatusBar>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSION));

    QMainWindow main;
    main.setWindowTitle(QStringLiteral("Velmora"));
    main.resize(1024, 700);
    main.statusBar()->showMessage(QStringLiteral("Versione %1").arg(QStringLiteral(VELMORA_VERSION)));
    main.show();
    return app.exec();
}
