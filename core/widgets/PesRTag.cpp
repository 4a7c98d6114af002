#include "PesRTag.h"

#include "EmExceptions.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTableView>
#include <QToolButton>

TfrPesTag::TfrPesTag(QWidget* parent) : TfrDazDBRWGridES(parent) {
    setObjectName(QStringLiteral("frPesTag"));
    TEmQueryCollection& ds = *xqcMain();
    ds.BeforeInsert = [](TEmClientDataSet&) { throw EEmAbort(); };
    ds.BeforeUpdateRecord = [](TEmUpdateKind kind, TEmUpdateRow&) {
        if (kind != TEmUpdateKind::Modify)
            throw EEmAssertion(QStringLiteral("Assertion failure"), QString::fromLatin1(kUnit));
        return TEmUpdateRecordAction::Default;
    };
    grDati()->setItemDelegate(new TPesTagDelegate(this));
    BindKeyColumn(QStringLiteral("ITATFID"));
}

void TfrPesTag::BindKeyColumn(const QString& keyField) {
    // Widths in characters; "Cod. Ass." (the last column) takes the rest of the window's width, so
    // that the column the operator edits shows without scrolling.
    TEmGridColumn key(keyField, QStringLiteral("Cod. Ass."), 16);
    key.displayText = [this](const QVariant& value) {
        if (!value.isValid())
            return QString();
        return KeyText ? KeyText(value) : value.toString();
    };
    SetColumns({TEmGridColumn(QStringLiteral("STAGCOD"), QStringLiteral("Id."), 5, {}, true),
                TEmGridColumn(QStringLiteral("STAGDESC"), QStringLiteral("Assenza"), 34, {}, true), key});
}

void TfrPesTag::xqcMainBeforeDelete() { throw EEmAbort(); }

// ---- TPesTagDelegate ----------------------------------------------------------------------------

TPesTagDelegate::TPesTagDelegate(TfrPesTag* frame) : QStyledItemDelegate(frame), m_frame(frame) {}

void TPesTagDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    if (index.column() == TfrPesTag::kKeyColumn || !m_frame->RowColor)
        return;
    const QColor color = m_frame->RowColor(index.row());
    if (color.isValid())
        option->palette.setColor(QPalette::Text, color);
}

QWidget* TPesTagDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) const {
    if (index.column() != TfrPesTag::kKeyColumn)
        return QStyledItemDelegate::createEditor(parent, option, index);
    // The type is chosen, never typed: the value and the ellipsis button.
    auto* editor = new QWidget(parent);
    editor->setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(editor);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* value = new QLabel(editor);
    value->setObjectName(QStringLiteral("laValue"));
    layout->addWidget(value, 1);
    auto* button = new QToolButton(editor);
    button->setObjectName(QStringLiteral("btEllipsis"));
    button->setText(QStringLiteral("..."));
    layout->addWidget(button);
    connect(button, &QToolButton::clicked, m_frame, &TfrPesTag::KeyEllipsisClicked);
    return editor;
}

void TPesTagDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    if (index.column() != TfrPesTag::kKeyColumn)
        return QStyledItemDelegate::setEditorData(editor, index);
    if (auto* value = editor->findChild<QLabel*>(QStringLiteral("laValue")))
        value->setText(index.data(Qt::DisplayRole).toString());
}

void TPesTagDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
    if (index.column() != TfrPesTag::kKeyColumn)
        QStyledItemDelegate::setModelData(editor, model, index);
    // "Cod. Ass." is written by the choice itself.
}
