/*
 * Gives the fuzz targets their process-wide setup, scratch files and property checks. The
 * application object and the folder are made once, on first use, and shared by all later inputs.
 * Trouble with the environment aborts the process, while a broken property is thrown.
 */
#include "FuzzSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace VelmoraFuzz {

void Init() {
    static const bool done = [] {
        if (!QCoreApplication::instance()) {
            // Static because QCoreApplication keeps referring to argc and argv for as long as it
            // lives.
            static int argc = 1;
            static char name[] = "velmora-fuzz";
            static char* argv[] = {name, nullptr};
            // Never destroyed: libFuzzer leaves through exit(), after which Qt must not tear down.
            new QCoreApplication(argc, argv);
        }
        QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
        return true;
    }();
    (void)done;
}

QString TempFolder() {
    // Held by a static owner, so the folder is removed at normal exit.
    static const std::unique_ptr<QTemporaryDir> folder = [] {
        auto dir = std::make_unique<QTemporaryDir>();
        if (!dir->isValid()) {
            std::fprintf(stderr, "velmora-fuzz: no temporary folder\n");
            std::abort();
        }
        return dir;
    }();
    return folder->path();
}

QString WriteTempFile(const QString& name, const QByteArray& bytes) {
    const QString path = TempFolder() + u'/' + name;
    QFile file(path);
    // A short write counts as a failure too.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "velmora-fuzz: cannot write %s\n", qPrintable(path));
        std::abort();
    }
    return path;
}

void Expect(bool condition, const char* what, const QString& detail) {
    if (!condition)
        throw PropertyBroken(detail.isEmpty() ? std::string(what) : std::string(what) + " (" + detail.toStdString() + ")");
}

}  // namespace VelmoraFuzz
