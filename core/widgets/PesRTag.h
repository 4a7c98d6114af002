#pragma once
// The grid of the absence tags: code, description and the assigned absence type (with an ellipsis
// button that asks the window for a type). Tags are neither created nor deleted here: inserting
// and deleting are refused silently, and only modifications are ever written.
#include "DazRDBES.h"

#include <QStyledItemDelegate>
#include <functional>

class TfrPesTag : public TfrDazDBRWGridES {
    Q_OBJECT
public:
    static constexpr const char* kUnit = "pesRTag";
    static constexpr int kKeyColumn = 2;  // "Cod. Ass."

    explicit TfrPesTag(QWidget* parent = nullptr);

    // The grid's columns: "Id." (STAGCOD), "Assenza" (STAGDESC) and "Cod. Ass." on the key field.
    void BindKeyColumn(const QString& keyField);
    // The text "Cod. Ass." shows for an assigned type key; empty = the key itself. Set by the window.
    std::function<QString(const QVariant& key)> KeyText;
    // Text colour of a grid row (0-based model row) in the columns other than "Cod. Ass.";
    // an invalid colour keeps the normal one. Set by the window.
    std::function<QColor(int modelRow)> RowColor;

Q_SIGNALS:
    // The ellipsis button of "Cod. Ass." was clicked on the current row.
    void KeyEllipsisClicked();

protected:
    void xqcMainBeforeDelete() override;
};

// Draws the row colour of the frame and gives "Cod. Ass." its ellipsis button.
class TPesTagDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TPesTagDelegate(TfrPesTag* frame);
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    TfrPesTag* m_frame;
};
