#include "EmFChildDBDA.h"

#include "DazRDBES.h"
#include "EmClientDataSet.h"
#include "EmDataSetModel.h"
#include "EmDialogs.h"
#include "EmFieldBindings.h"
#include "EmFrames.h"

#include <QCloseEvent>
#include <QMdiSubWindow>
#include <QVBoxLayout>

namespace {

// The dialog a window is shown modally in: every close of it asks the window first.
class TEmModalDocumentHost : public TfmEmDialog {
public:
    explicit TEmModalDocumentHost(TfmEmChildDBDA& window) : m_window(&window) {}
    // Whether the last close asked for was allowed.
    bool LastCloseAllowed() const { return m_allowed; }

protected:
    bool CanClose(int) override {
        m_allowed = !m_window || m_window->CanClose();
        return m_allowed;
    }

private:
    QPointer<TfmEmChildDBDA> m_window;
    bool m_allowed = false;
};

void AddDataSource(QList<TEmWindowDataSource>& list, TEmClientDataSet* dataSet, TfrEmDBRW* frame) {
    if (!dataSet)
        return;
    for (TEmWindowDataSource& entry : list) {
        if (entry.dataSet == dataSet) {
            if (frame && !entry.frame)
                entry.frame = frame;
            return;
        }
    }
    list.append(TEmWindowDataSource{dataSet, frame});
}

void CollectDataSources(const QObject& parent, QList<TEmWindowDataSource>& list) {
    for (QObject* child : parent.children()) {
        // A dialog of the window answers for itself when it closes.
        if (auto* widget = qobject_cast<QWidget*>(child); widget && widget->isWindow())
            continue;
        if (auto* frame = qobject_cast<TfrEmDBRW*>(child))
            AddDataSource(list, frame->DataSet(), frame);
        else if (auto* esFrame = qobject_cast<TfrDazDBES*>(child))
            AddDataSource(list, esFrame->dsMain(), nullptr);  // its own events write the row
        else if (auto* model = qobject_cast<TEmDataSetModel*>(child))
            AddDataSource(list, model->DataSet(), nullptr);
        else if (auto* binding = qobject_cast<TEmFieldBinding*>(child))
            AddDataSource(list, binding->DataSet(), nullptr);
        CollectDataSources(*child, list);
    }
}

}  // namespace

// ---- TEmWindowDataSource ------------------------------------------------------------------------

bool TEmWindowDataSource::Editing() const {
    if (!dataSet || !dataSet->Active())
        return false;
    const TEmDataSetState state = dataSet->State();
    return state == TEmDataSetState::Edit || state == TEmDataSetState::Insert;
}

void TEmWindowDataSource::Post() const {
    if (!Editing())
        return;
    if (frame && frame->DataSet() == dataSet)
        frame->DoPost();
    else
        dataSet->Post();
}

void TEmWindowDataSource::Cancel() const {
    if (!Editing())
        return;
    if (frame && frame->DataSet() == dataSet)
        frame->DoCancel();
    else
        dataSet->Cancel();
}

// ---- TfmEmChildDBDA -----------------------------------------------------------------------------

TfmEmChildDBDA::TfmEmChildDBDA(QWidget* parent) : TfmEmChildDoc(parent) {}

TfmEmChildDBDA::~TfmEmChildDBDA() = default;

void TfmEmChildDBDA::RefreshDataSources() {
    m_dataSources.clear();
    CollectDataSources(*this, m_dataSources);
}

bool TfmEmChildDBDA::IsModified() {
    RefreshDataSources();
    if (TfmEmChildDoc::IsModified())
        return true;
    for (const TEmWindowDataSource& source : std::as_const(m_dataSources))
        if (source.Editing())
            return true;
    return false;
}

// Both rebuild the list as well: frames may have changed since the question was asked.
void TfmEmChildDBDA::SaveChanges() {
    RefreshDataSources();
    for (const TEmWindowDataSource& source : std::as_const(m_dataSources))
        source.Post();
    TfmEmChildDoc::SaveChanges();
}

void TfmEmChildDBDA::CancelChanges() {
    RefreshDataSources();
    for (const TEmWindowDataSource& source : std::as_const(m_dataSources))
        source.Cancel();
    TfmEmChildDoc::CancelChanges();
}

int TfmEmChildDBDA::ShowModal() {
    const QSize size = this->size();
    TEmModalDocumentHost host(*this);
    host.setObjectName(QString::fromLatin1(metaObject()->className()));
    host.setWindowTitle(windowTitle());
    auto* layout = new QVBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);

    // Back to where it was once the show ends, whatever happens (before the host goes).
    struct Restore {
        TfmEmChildDBDA& window;
        QWidget* parent;
        ~Restore() {
            window.m_host = nullptr;
            window.setParent(parent);
        }
    } restore{*this, parentWidget()};
    setParent(&host);
    layout->addWidget(this);
    host.resize(size);
    show();
    m_host = &host;
    return host.Execute();
}

bool TfmEmChildDBDA::EndModal(int result) {
    if (auto* host = static_cast<TEmModalDocumentHost*>(m_host.data())) {
        host->done(result);
        return host->LastCloseAllowed();
    }
    if (auto* subWindow = qobject_cast<QMdiSubWindow*>(parentWidget()))
        return subWindow->close();
    return close();
}

void TfmEmChildDBDA::closeEvent(QCloseEvent* event) {
    // Closed from inside a modal show: the show ends as its dialog's closing does.
    if (m_host) {
        event->ignore();
        EndModal(0);
        return;
    }
    TfmEmChildDoc::closeEvent(event);
}
