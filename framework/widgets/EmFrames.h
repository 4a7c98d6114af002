#pragma once
// Frames: reusable panels placed on windows.
//
//  TfrEmBase      the panel paMain with the control bar orFrame holding the toolbar xoaCustom, the
//                 action list alFrame (every action added is a toolbar button and a shortcut of the
//                 frame) and the image list ilImages. The toolbar keeps the width of its visible
//                 buttons; other widgets on orFrame shrink before it.
//  TfrEmVuoto     adds a caption above and an information panel below the client area.
//  TfrEmDBRW      adds the page control pcMain and a data source (a data set) with the standard
//                 navigation and editing actions, enabled by the data set's state.
//  TfrEmDBRWGrid  adds the page "Elenco" with the grid grFrame over the data set (editable).
//  TfrEmDBROGrid  the same grid, read-only: no editing actions.
//
// Actions run from buttons and shortcuts report their errors through the user port (an EEmAbort
// stays silent); a disabled action invoked through its shortcut does nothing.
#include "EmClientDataSet.h"
#include "EmDataSetModel.h"

#include <QFrame>
#include <QHash>
#include <QIcon>
#include <QKeySequence>
#include <QList>
#include <QPointer>
#include <QString>
#include <functional>

class QAction;
class QLabel;
class QTabWidget;
class QTableView;
class QToolBar;
class QVBoxLayout;

class TfrEmBase : public QFrame {
    Q_OBJECT
public:
    explicit TfrEmBase(QWidget* parent = nullptr);

    QWidget* paMain() const { return m_paMain; }
    QWidget* orFrame() const { return m_orFrame; }
    QToolBar* xoaCustom() const { return m_toolBar; }
    // Where derived frames put their content, below the control bar.
    QVBoxLayout* ClientLayout() const { return m_clientLayout; }

    // --- Action list ------------------------------------------------------------------------
    // Adds an action to alFrame and, at the end, to the toolbar; its shortcut works inside the frame.
    QAction* AddAction(const QString& name, const QString& caption, const QString& hint = QString(),
                       int imageIndex = -1, const QKeySequence& shortCut = QKeySequence());
    QAction* AddSeparator();  // a separator of the toolbar, part of the action list
    const QList<QAction*>& alFrame() const { return m_actions; }
    QAction* FindAction(const QString& name) const;  // nullptr when absent
    // Runs the handler of an action as its button would: errors go to the user port.
    static void RunGuarded(const std::function<void()>& handler);

    // --- Images -----------------------------------------------------------------------------
    QList<QIcon>& ilImages() { return m_images; }
    int AddImage(const QIcon& icon);
    QIcon Image(int index) const;

protected:
    // Puts the toolbar in the order of the action list again (hidden actions stay out of sight).
    void RebuildToolBar();

private:
    QWidget* m_paMain;
    QWidget* m_orFrame;
    QToolBar* m_toolBar;
    QVBoxLayout* m_clientLayout;
    QList<QAction*> m_actions;
    QList<QIcon> m_images;
};

class TfrEmVuoto : public TfrEmBase {
    Q_OBJECT
public:
    explicit TfrEmVuoto(QWidget* parent = nullptr);

    // The action list changed (actions added, removed, shown or hidden): the toolbar follows it.
    virtual void RefreshActionListList();
    // The caption above the client area: FrameCaption(), hidden when empty.
    QString FrameCaption() const { return m_caption; }
    void SetFrameCaption(const QString& caption);
    virtual void RefreshFrameCaption();
    // The information panel below the client area; hidden when the text is empty.
    void SetInfoPanelCaption(const QString& text);
    QString InfoPanelCaption() const;
    QLabel* CaptionLabel() const { return m_captionLabel; }
    QLabel* InfoPanel() const { return m_infoPanel; }
    // Where content goes, between the caption and the information panel.
    QVBoxLayout* BodyLayout() const { return m_bodyLayout; }

private:
    QString m_caption;
    QLabel* m_captionLabel;
    QLabel* m_infoPanel;
    QVBoxLayout* m_bodyLayout;
};

class TfrEmDBRW : public TfrEmVuoto {
    Q_OBJECT
public:
    explicit TfrEmDBRW(QWidget* parent = nullptr);
    ~TfrEmDBRW() override;

    QTabWidget* pcMain() const { return m_pages; }
    QWidget* AddPage(const QString& name, const QString& caption);  // a page of pcMain

    // The data source.
    TEmClientDataSet* DataSet() const { return m_dataSet; }
    virtual void SetDataSet(TEmClientDataSet* dataSet);

    // Standard actions: acFirst, acPrior, acNext, acLast | acInsert, acDelete, acEdit, acPost,
    // acCancel | acRefresh.
    QAction* acFirst = nullptr;
    QAction* acPrior = nullptr;
    QAction* acNext = nullptr;
    QAction* acLast = nullptr;
    QAction* acInsert = nullptr;
    QAction* acDelete = nullptr;
    QAction* acEdit = nullptr;
    QAction* acPost = nullptr;
    QAction* acCancel = nullptr;
    QAction* acRefresh = nullptr;

    // Read-only frames hide the editing actions and never change the data set.
    bool ReadOnly() const { return m_readOnly; }
    virtual void SetReadOnly(bool readOnly);

    // Enables the actions for the data set's state; runs after every change of the data set.
    virtual void UpdateActions();
    // Refines the enabling of the editing actions (derived frames: "only while not exported").
    virtual bool CanInsert() const { return true; }
    virtual bool CanEdit() const { return true; }
    virtual bool CanDelete() const { return true; }

    // The operations behind the actions (errors reach the caller).
    virtual void DoInsert();
    // Asks "Eliminare l'elemento selezionato?" (Yes and No, No the default); deletes on Yes.
    virtual void DoDelete();
    virtual void DoEdit();
    virtual void DoPost();
    virtual void DoCancel();
    // Reads the data again, staying on the same position: a query collection reopens, a plain
    // data set has nothing to read.
    virtual void DoRefresh();

    // With AutoApply (off by default) a query collection writes every posted or deleted row at
    // once (ApplyUpdates). A change the database refuses is undone in the data set (a deleted row
    // comes back) and its message is raised as EEmError; a reconcile handler of the collection
    // keeps the last word on the action.
    bool AutoApply() const { return m_autoApply; }
    void SetAutoApply(bool autoApply) { m_autoApply = autoApply; }
    void ApplyChanges();

private:
    void ConnectDataSet();
    QAction* AddDataAction(const QString& name, const QString& caption, const QString& hint, const QKeySequence& key,
                           std::function<void()> handler);

    QTabWidget* m_pages;
    QPointer<TEmClientDataSet> m_dataSet;
    QList<QMetaObject::Connection> m_connections;
    bool m_readOnly = false;
    bool m_autoApply = false;
};

class TfrEmDBRWGrid : public TfrEmDBRW {
    Q_OBJECT
public:
    explicit TfrEmDBRWGrid(QWidget* parent = nullptr);
    ~TfrEmDBRWGrid() override;

    QWidget* tsGrid() const { return m_gridPage; }
    QTableView* grFrame() const { return m_grid; }
    TEmDataSetModel* Model() const { return m_model; }

    void SetDataSet(TEmClientDataSet* dataSet) override;
    void SetReadOnly(bool readOnly) override;
    // Columns of the grid (empty = the visible fields); widths in characters.
    void SetColumns(const QVector<TEmGridColumn>& columns);
    // Clicking a column title sorts by it (again: the other direction).
    bool SortOnTitles() const;
    void SetSortOnTitles(bool sort);
    // The order offered on a column title: clicking the title of `column` orders the data set by
    // the index fields given (';'-separated), which need not be shown in the grid; the other
    // columns sort by their own field.
    void SetTitleSortOrder(int column, const QString& indexFieldNames);
    void ClearTitleSortOrders();
    TEmGridTitleSort* TitleSort() const { return m_titleSort; }

private:
    void ApplyColumnWidths();

    QWidget* m_gridPage;
    QTableView* m_grid;
    TEmDataSetModel* m_model;
    TEmGridTitleSort* m_titleSort;
};

class TfrEmDBROGrid : public TfrEmDBRWGrid {
    Q_OBJECT
public:
    explicit TfrEmDBROGrid(QWidget* parent = nullptr);
};
