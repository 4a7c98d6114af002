#pragma once
// The shared helpers that touch windows: placing controls, search and grid columns, stock images,
// the FAQ action, and the desktop's shell (programs, documents and folders through the user port).
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

class QAction;
class QIcon;
class QWidget;
class TEmSearchDialog;
class TPesQueryText;
struct TEmGridColumn;

class TPesUiUtil {
public:
    // Moves the control's left edge to the reference's right edge when the reference is visible
    // (shown, or to be shown with its parent), otherwise to 0. The top edge stays.
    static void PlaceRightOf(QWidget& moved, const QWidget& reference);
    // Columns of a framework search form: "Codice" (width 100, indexed) and "Descrizione" (indexed),
    // with the extended description also "Descrizione estesa" (not indexed, width 400).
    static void SetupSearchColumns(TEmSearchDialog& form, bool extendedDescription);
    // The first grid column bound to the field (exact name); the assertion failure when none is.
    static int ColumnByField(const QVector<TEmGridColumn>& columns, const QString& fieldName);
    // Appends the framework's stock images of the names (separated by ';') to the list.
    static void LoadImages(QList<QIcon>& images, const QString& names);
    // Link (SQL), caption and hint (Commento) of the store's "FAQ_" row; the action is visible
    // exactly when its link is not empty. The link is kept in the action's data.
    static void SetupFaqAction(TPesQueryText& store, QAction& action);
};

class TPesShell {
public:
    // Starts the program with its arguments (never through a shell) and does not wait for it.
    // Goes through the user port; EEmError with the reason when it cannot start.
    static void RunCommand(const QString& program, const QStringList& arguments = QStringList());
    // Opens a folder (or a document) with the desktop's default program, through the user port,
    // with the wait cursor shown meanwhile and restored also on error.
    static void OpenInExplorer(const QString& path);
};
