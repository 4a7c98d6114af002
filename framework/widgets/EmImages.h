#pragma once
// Stock images by name, drawn with QPainter when first asked for (no image files) and cached for the
// run. Names are case-insensitive:
//   editing      ADD, DELETE, EDIT, POST, CANCEL, REFRESH, DUPLICAZIONE, COPY, SAVE, UNDO
//   navigation   FIRST, PRIOR, NEXT, LAST
//   documents    PRINT, SEARCH, FILTER, FOLDER, DOC, FILE, PDF, TABLE, CALENDAR, OPEN, SEND
//   states       OK, WARNING, ERROR, INFO, HELP, LOCK, CHECKED, UNCHECKED
//   tools        EXIT, CLOSE, PARAM, TOOL, CALC, IMPORT, EXPORT, USER, WIZARD
//   application  FIRME, DATIANAGRAFICI, IMPORTMOD, MODELLI, AUTORI, PARAMETRI, ACCERTAMENTI,
//                TIPOASSENZA, CONSUNTIVO
// Each image is a QIcon with 16, 24, 32 and 48 pixel renderings. An unknown name is a programming
// error (EEmAssertion). A QGuiApplication must exist.
#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QStringList>

QStringList EmDefaultImageNames();               // in the order listed above
bool EmHasDefaultImage(const QString& name);
QIcon EmDefaultImage(const QString& name);       // the same cached icon at every call
QPixmap EmDefaultPixmap(const QString& name, int size);
// Appends the named images to an image list and returns the index of the first one appended.
int LoadDefaultImages(QList<QIcon>& images, const QStringList& names);
