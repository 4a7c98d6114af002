#pragma once
// Modal dialogs of the framework: the base dialog, the OK/Annulla dialog and the page wizard.
//
// Showing. Execute() shows the dialog through the user port (EmShowModal), so the desktop shows it
// with exec() and tests answer it from their script; it returns the dialog's result: 1 when it was
// confirmed ("OK", "Applica"), 0 when it was cancelled or closed.
//
// Ownership. AutoDestroy (true by default, as the classic forms) means: a dialog created with `new`
// is deleted (deleteLater) once Execute() returns, so `(new TfmX)->Execute()` leaks nothing; the
// caller reads only the returned result. SetAutoDestroy(false) keeps the dialog after Execute() so
// that the caller can read its fields; the caller then owns it (a stack object or a unique_ptr).
// A dialog that is not on the heap (on the stack, a member) is never deleted by Execute().
//
// Closing. Every close passes through CanClose(result): a derived dialog refuses it by returning
// false (the dialog stays open). TfmEmOkCancDlg runs CheckData() on OK: an exception it throws is
// shown through the user port (a warning unchanged) and keeps the dialog open.
#include <QDialog>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QStringList>

class QDialogButtonBox;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class TfmEmWizard;

class TfmEmDialog : public QDialog {
    Q_OBJECT
public:
    explicit TfmEmDialog(QWidget* parent = nullptr);
    ~TfmEmDialog() override;

    // Shows the dialog modally through the user port and returns its result.
    int Execute();
    int ShowModal() { return Execute(); }

    bool AutoDestroy() const { return m_autoDestroy; }
    void SetAutoDestroy(bool autoDestroy) { m_autoDestroy = autoDestroy; }
    bool OnHeap() const { return m_onHeap; }

    void done(int result) override;

    // Class-level allocation marks heap dialogs (see Ownership).
    static void* operator new(std::size_t size);
    static void operator delete(void* p) noexcept;
    static void* operator new(std::size_t, void* where) noexcept { return where; }
    static void operator delete(void*, void*) noexcept {}

protected:
    virtual bool CanClose(int result);

private:
    bool m_autoDestroy = true;
    bool m_onHeap = false;
};

// A dialog with a client area and the buttons "OK" (result 1) and "Annulla" (result 0). Derived
// dialogs put their controls in ClientArea() (or its layout) and check them in CheckData().
class TfmEmOkCancDlg : public TfmEmDialog {
    Q_OBJECT
public:
    explicit TfmEmOkCancDlg(QWidget* parent = nullptr);

    QWidget* ClientArea() const { return m_client; }
    QVBoxLayout* ClientLayout() const { return m_clientLayout; }
    QPushButton* OkButton() const { return m_ok; }
    QPushButton* CancelButton() const { return m_cancel; }

protected:
    // Throws (EEmWarning for what the operator must correct) to keep the dialog open on OK.
    virtual void CheckData() {}
    bool CanClose(int result) override;

private:
    QWidget* m_client;
    QVBoxLayout* m_clientLayout;
    QPushButton* m_ok;
    QPushButton* m_cancel;
};

// Named page paths of a wizard: each path lists page names in the order the wizard walks them. With
// no path (or none active) the wizard walks every page in the order they were added.
class TEmWizardPaths {
public:
    explicit TEmWizardPaths(TfmEmWizard* wizard) : m_wizard(wizard) {}

    // Adds (or replaces) a path; EEmAssertion when it names a page the wizard does not have.
    void Add(const QString& pathName, const QStringList& pageNames);
    // Makes the path the one walked from now on (EEmAssertion for an unknown path). The current
    // page stays when it is on the path, otherwise the wizard goes to the path's first page.
    void SetActivePath(const QString& pathName);
    QString ActivePath() const { return m_active; }
    QStringList Names() const { return m_order; }
    QStringList Pages(const QString& pathName) const;  // empty for an unknown path
    // The pages of the active path (every page when none is active).
    QStringList ActivePages() const;
    // Enables "< Indietro", "Avanti >" and "Applica" for the current page.
    void CheckButtons();

private:
    TfmEmWizard* m_wizard;
    QHash<QString, QStringList> m_paths;
    QStringList m_order;
    QString m_active;
};

// A page wizard with the buttons "< Indietro", "Avanti >", "Applica" and "Annulla". "Applica"
// (enabled on the last page of the active path, when CanApply allows) runs DoApply and ends with
// result 1; "Annulla" ends with 0.
class TfmEmWizard : public TfmEmDialog {
    Q_OBJECT
public:
    explicit TfmEmWizard(QWidget* parent = nullptr);
    ~TfmEmWizard() override;

    // Adds a page with its name (also set as its objectName); the first page added is shown first.
    int AddPage(QWidget* page, const QString& name);
    QWidget* Page(const QString& name) const;  // nullptr when absent
    QStringList PageNames() const;
    QString CurrentPageName() const;
    TEmWizardPaths& Paths() { return m_paths; }

    // Walking the active path; each returns false when it did not move (first/last page, refused).
    bool Next();
    bool Back();
    // Shows a page of the active path (EEmAssertion for a page not on it).
    void GoToPage(const QString& name);
    // Applies and closes with result 1 when the current page is the last and CanApply allows.
    bool Apply();

    QPushButton* BackButton() const { return m_back; }
    QPushButton* NextButton() const { return m_next; }
    QPushButton* ApplyButton() const { return m_apply; }
    QPushButton* CancelButton() const { return m_cancel; }

protected:
    // Leaving `from` for `to` (forward or back): throw EEmWarning (shown) or return false to stay.
    virtual bool PageChanging(const QString& from, const QString& to, bool forward);
    virtual void PageShown(const QString& name) {}
    // Whether "Avanti >" / "Applica" may be used on this page (consulted by CheckButtons).
    virtual bool PageComplete(const QString& name) const { return true; }
    virtual bool CanApply() const { return true; }
    // The work of "Applica"; throw to keep the wizard open (the error is shown).
    virtual void DoApply() {}

private:
    friend class TEmWizardPaths;
    void UpdateButtons();
    void Show(const QString& name);
    bool Move(int delta);

    QStackedWidget* m_stack;
    QHash<QString, QWidget*> m_pages;
    QStringList m_pageOrder;
    TEmWizardPaths m_paths;
    QPushButton* m_back;
    QPushButton* m_next;
    QPushButton* m_apply;
    QPushButton* m_cancel;
};
