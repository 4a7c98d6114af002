/*
 * Places controls, builds search columns, looks up grid columns, loads stock images, sets up the
 * FAQ action and starts programs or documents. The helpers are static and keep nothing between
 * calls: what they change is the widget, form, list or action passed in, and the two shell calls
 * hand over to the user port.
 */
#include "PesUUtilUi.h"

#include "EmDataSetModel.h"
#include "EmImages.h"
#include "EmSearchDialog.h"
#include "EmUserPort.h"
#include "EmWaitCursor.h"
#include "PesCQueryText.h"
#include "PesUUtil.h"

#include <QAction>
#include <QIcon>
#include <QWidget>

void TPesUiUtil::PlaceRightOf(QWidget& moved, const QWidget& reference) {
    // "Visible" as a form designer means it: the control is not hidden, whether or not its window
    // is on the screen yet.
    const QWidget* parent = reference.parentWidget();
    // isVisibleTo(parent) is already true before the window is shown, so the placement can run
    // ahead of the first show. A visible reference at x 10 with width 80 puts the control at 90.
    const bool visible = parent ? reference.isVisibleTo(parent) : reference.isVisible();
    moved.move(visible ? reference.x() + reference.width() : 0, moved.y());
}

void TPesUiUtil::SetupSearchColumns(TEmSearchDialog& form, bool extendedDescription) {
    QVector<TEmSearchColumn> columns = {
        TEmSearchColumn(QStringLiteral("CODICE"), QStringLiteral("Codice"), 100, true, true),
        TEmSearchColumn(QStringLiteral("DESCRIZIONE"), QStringLiteral("Descrizione"), 0, true, true),
    };
    if (extendedDescription)
        columns << TEmSearchColumn(QStringLiteral("DESCRIZIONEESTESA"), QStringLiteral("Descrizione estesa"), 400,
                                   false, true);
    form.SetColumns(columns);
}

int TPesUiUtil::ColumnByField(const QVector<TEmGridColumn>& columns, const QString& fieldName) {
    for (int i = 0; i < columns.size(); ++i) {
        if (columns[i].fieldName == fieldName)
            return i;
    }
    // No index is returned after this call, so it must not come back to the caller.
    TPesUtil::AssertionFailure();
}

void TPesUiUtil::LoadImages(QList<QIcon>& images, const QString& names) {
    // Empty parts are skipped, so "a;;b;" loads just a and b.
    LoadDefaultImages(images, names.split(u';', Qt::SkipEmptyParts));
}

void TPesUiUtil::SetupFaqAction(TPesQueryText& store, QAction& action) {
    if (const std::optional<TPesQueryText::TFaqLink> faq = store.FaqLink()) {
        action.setData(faq->url);
        action.setText(faq->caption);
        action.setToolTip(faq->caption);
        action.setStatusTip(faq->caption);
    }
    // The action's data decides, not the row: without a FAQ row, a link set earlier keeps the
    // action visible, and an action without data is hidden.
    action.setVisible(!action.data().toString().isEmpty());
}

void TPesShell::RunCommand(const QString& program, const QStringList& arguments) {
    EmStartProgram(program, arguments);
}

void TPesShell::OpenInExplorer(const QString& path) {
    const TEmWaitCursor wait;
    EmOpenDocument(path);
}
