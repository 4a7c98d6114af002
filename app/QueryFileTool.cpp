// Build tool: turns the editable source of the named query file (XML data packet) into the
// installed binary file and its certificate. The store only overwrites a binary file that already
// exists, so the tool stages the source beside an empty binary file and converts it there.
#include "PesCQueryText.h"

#include "EmExceptions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

namespace {

void CopyReplacing(const QString& from, const QString& to) {
    QFile::remove(to);
    if (!QFile::copy(from, to))
        throw EEmError(QStringLiteral("Impossibile copiare '%1' in '%2'").arg(from, to));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        err << "Uso: velmora-querytool <sorgente.xml> <cartella di destinazione>\n";
        return 2;
    }
    try {
        const QFileInfo source(args[1]);
        const QDir target(args[2]);
        if (!target.exists() && !QDir().mkpath(target.path()))
            throw EEmError(QStringLiteral("Impossibile creare la cartella '%1'").arg(target.path()));
        QTemporaryDir stage;
        if (!stage.isValid())
            throw EEmError(QStringLiteral("Impossibile creare una cartella temporanea"));
        const QString base = source.completeBaseName();
        const QString xml = stage.filePath(base + QStringLiteral(".xml"));
        const QString cds = stage.filePath(base + QStringLiteral(".cds"));
        const QString unxc = stage.filePath(base + QStringLiteral(".unxc"));
        CopyReplacing(source.filePath(), xml);
        QFile empty(cds);
        if (!empty.open(QIODevice::WriteOnly))
            throw EEmError(QStringLiteral("Impossibile creare il file '%1'").arg(cds));
        empty.close();
        TPesQueryText store;
        store.ConvertSource(xml);
        CopyReplacing(cds, target.filePath(base + QStringLiteral(".cds")));
        CopyReplacing(unxc, target.filePath(base + QStringLiteral(".unxc")));
    } catch (const EEmError& e) {
        err << e.Message() << "\n";
        return 1;
    }
    return 0;
}
