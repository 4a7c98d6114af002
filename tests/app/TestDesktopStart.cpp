// The desktop program's start and end: the CCNL chooser of the main window's first activation, and
// the real program on a demo school under a virtual X display, ended by the close request a window
// manager sends when the operator closes the main window.
#include "AppFixture.h"
#include "DazFTabCCNL.h"
#include "DazMConnessione.h"
#include "DazMParams.h"
#include "EmParamsDialog.h"
#include "EmUserPort.h"
#include "PesCAnno.h"
#include "VorFMain.h"
#include "VorMAttivazioni.h"
#include "dazMCalcola.h"

#include <QComboBox>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <cstdlib>
#include <cstring>
#include <memory>

using namespace VelmoraTest;

// ---- the chooser at the first activation ------------------------------------------------------------

class DesktopStart : public ProgramStartTest {
protected:
    // The base fixture comes first, then the database is made and given two contract tables, all
    // before a case calls Start(). The inner block ends the connection before the program opens
    // the same file.
    void SetUp() override {
        ProgramStartTest::SetUp();
        CreateRootDatabase(m_root.Path(), true);
        {
            TEmSQLConnection c;
            c.OpenSQLite(m_root.Path() + QStringLiteral("/usr/daz/velmora.sqlite"));
            TEmRowWriter w(c);
            // Two tables with different start dates, so that the chooser has something to order
            // and a pick can be told from the automatic choice.
            w.Insert("TCCNT_TABELLE",
                     {{"ICCNTID", 1}, {"SCCNTDESC", QStringLiteral("CCNL 2016-2018")}, {"DCCNTINIZIO", QDate(2018, 1, 1)}});
            w.Insert("TCCNT_TABELLE",
                     {{"ICCNTID", 2}, {"SCCNTDESC", QStringLiteral("CCNL 2019-2021")}, {"DCCNTINIZIO", QDate(2022, 1, 1)}});
            c.Close();
        }
    }
    // The table choice sits in a singleton that outlives the fixture. Left at 1 or 2, it would
    // make the chooser appear in a later case of the same process that expects the automatic
    // choice.
    void TearDown() override {
        ProgramStartTest::TearDown();
        TDazCCNL::Instance().ForceTable(0);
        TDazCCNL::Instance().Reset();
    }
    // Counts the modal dialogs of that object name among the messages recorded since the last
    // Clear(); each match adds 1.
    int ChooserShows() const {
        int n = 0;
        for (const TEmUserMessage& m : m_port.Messages())
            n += m.kind == TEmUserMessage::Modal && m.objectName == QLatin1String("fmDazTabCCNL");
        return n;
    }
};

TEST_F(DesktopStart, WithTheAutomaticChoiceTheChooserDoesNotAppear) {
    // An answer is registered although no dialog is expected; whether the chooser appeared is
    // decided by the count below.
    m_port.AcceptDialog(QStringLiteral("TfmDazTabCCNL"));
    TfmVorMain& main = Start();
    ASSERT_TRUE(main.Prepared()) << m_port.Texts().join(u'\n').toStdString();
    EXPECT_EQ(ChooserShows(), 0);
    EXPECT_EQ(TDazCCNL::Instance().ForcedTable(), 0);
}

TEST_F(DesktopStart, AForcedTableIsAskedAgainAndThePickBecomesTheComputationsTable) {
    // Forced before the start, because a value other than 0 is what makes the chooser appear at
    // the first activation.
    TDazCCNL::Instance().ForceTable(2);
    TEmEnumValues shown;
    // The entries are copied before the pick, and the lambda returns 1, the value of
    // QDialog::Accepted. It writes to a local variable by reference, so that variable has to live
    // until Start() has run the dialog.
    m_port.AcceptDialog(QStringLiteral("TfmDazTabCCNL"), [&shown](QDialog& dialog) {
        auto& chooser = static_cast<TfmDazTabCCNL&>(dialog);
        shown = chooser.Tables();
        chooser.SelectTable(1);
        return 1;
    });
    TfmVorMain& main = Start();
    ASSERT_TRUE(main.Prepared()) << m_port.Texts().join(u'\n').toStdString();
    EXPECT_EQ(ChooserShows(), 1);
    // Automatic choice comes first with the value 0, then the tables with the later start date
    // ahead of the earlier one.
    EXPECT_EQ(shown, (TEmEnumValues{{0, QStringLiteral("Scelta automatica")},
                                    {2, QStringLiteral("CCNL 2019-2021")},
                                    {1, QStringLiteral("CCNL 2016-2018")}}));
    EXPECT_EQ(TDazCCNL::Instance().ForcedTable(), 1);
    // A later activation asks nothing more.
    m_port.Clear();
    main.FormActivate();
    EXPECT_EQ(ChooserShows(), 0);
}

// ---- the real program, closed as a window manager closes it ----------------------------------------

namespace {

// An X server of the test's own on the first free display, which the server reports on its output.
class VirtualDisplay {
public:
    // Any failure leaves the name empty, whether the server does not start, ends early or reports
    // no number. The caller has to test Name() before using the display.
    VirtualDisplay() {
        m_server.setProgram(QStringLiteral("Xvfb"));
        // With -displayfd 1 the server picks a free display itself and writes its number to
        // standard output, so parallel runs do not compete for a fixed one.
        m_server.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                               QStringLiteral("0"), QStringLiteral("1280x900x24"), QStringLiteral("-nolisten"),
                               QStringLiteral("tcp")});
        // Standard output must carry the number alone; messages of the server stay on standard
        // error, where Errors() reads them.
        m_server.setProcessChannelMode(QProcess::SeparateChannels);
        m_server.start();
        if (!m_server.waitForStarted(10000))
            return;
        QElapsedTimer timer;
        timer.start();
        // Waits in slices of 200 ms until a whole line is there, 20 seconds have gone or the
        // server has ended. Asking for a whole line avoids taking the first digit of a two-digit
        // number.
        while (!m_server.canReadLine() && timer.elapsed() < 20000 && m_server.state() == QProcess::Running)
            m_server.waitForReadyRead(200);
        bool ok = false;
        // A line "99" with its line break is trimmed and becomes the name ":99".
        const int number = m_server.readLine().trimmed().toInt(&ok);
        if (ok)
            m_name = QStringLiteral(":%1").arg(number);
    }
    ~VirtualDisplay() {
        // Asks the server to end and kills it after five seconds. The last wait lets a killed
        // server finish before QProcess is destroyed.
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            if (!m_server.waitForFinished(5000))
                m_server.kill();
            m_server.waitForFinished(2000);
        }
    }
    QString Name() const { return m_name; }
    QString Errors() { return QString::fromLocal8Bit(m_server.readAllStandardError()); }

private:
    QProcess m_server;
    QString m_name;
};

// A plain X client: finds a top-level window by its title and asks it to close, as a window
// manager does for the close button (WM_PROTOCOLS / WM_DELETE_WINDOW).
class XClient {
public:
    explicit XClient(const QString& display) {
        int screenNumber = 0;
        m_connection = xcb_connect(display.toLocal8Bit().constData(), &screenNumber);
        // xcb_connect returns an object even when it fails, so the error is asked for separately.
        // The destructor has to release the object in that case too.
        if (xcb_connection_has_error(m_connection))
            return;
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        // The display name may select a screen other than the first, and the iterator has to be
        // moved on to it one by one.
        for (int i = 0; i < screenNumber && it.rem; ++i)
            xcb_screen_next(&it);
        m_root = it.data ? it.data->root : 0;
    }
    ~XClient() {
        if (m_connection)
            xcb_disconnect(m_connection);
    }
    bool Connected() const { return m_connection && !xcb_connection_has_error(m_connection) && m_root; }

    // The mapped top-level window with that title; 0 when there is none.
    xcb_window_t FindWindow(const QString& title) {
        // Only direct children of the root are searched. That is enough here because no window
        // manager runs on this display to put windows inside frames of its own.
        xcb_window_t found = 0;
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr);
        if (!tree)
            return 0;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i)
            if (Viewable(children[i]) && Title(children[i]) == title)
                found = children[i];
        // Replies of xcb are allocated with malloc and belong to the caller, so each is released
        // with free, here and in the helpers below.
        std::free(tree);
        return found;
    }

    // The message only asks: the program receives it as an event and runs its own closing code,
    // unlike a killed process.
    void RequestClose(xcb_window_t window) {
        xcb_client_message_event_t event;
        std::memset(&event, 0, sizeof event);
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = Atom("WM_PROTOCOLS");
        event.data.data32[0] = Atom("WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        // With an empty event mask the X server delivers the event to the client that created the
        // window, which is the program under test.
        xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        // Requests of xcb wait in a buffer, and without the flush the message might not leave
        // before the test starts waiting.
        xcb_flush(m_connection);
    }

private:
    xcb_atom_t Atom(const char* name) {
        // The 0 asks the server to create the atom if it does not exist yet. A failed request
        // gives atom 0.
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : 0;
        std::free(reply);
        return atom;
    }
    bool Viewable(xcb_window_t window) {
        xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, window), nullptr);
        // Viewable means that the window and all its ancestors are mapped, so a window created but
        // not yet shown is passed over.
        const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(reply);
        return viewable;
    }
    QString Title(xcb_window_t window) {
        // The length is counted in units of four bytes, so up to 1024 bytes of title are read. A
        // window without the property gives an empty title.
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, Atom("_NET_WM_NAME"), Atom("UTF8_STRING"), 0, 256),
            nullptr);
        QString title;
        if (reply && xcb_get_property_value_length(reply) > 0)
            title = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply)),
                                      xcb_get_property_value_length(reply));
        std::free(reply);
        return title;
    }

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
};

// Copies a folder tree (the build's installed data) below another.
void CopyTree(const QString& from, const QString& to) {
    // Lists files only, so empty folders are not copied.
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        // The rest of the path keeps its leading slash: from "/a/etc", the file "/a/etc/x/y" gives
        // "/x/y". The source must therefore be passed without a slash at its end.
        const QString target = to + file.mid(from.size());
        QDir().mkpath(QFileInfo(target).absolutePath());
        // QFile::copy does not overwrite, so an existing target is removed first.
        QFile::remove(target);
        ASSERT_TRUE(QFile::copy(file, target)) << file.toStdString();
    }
}

// Polls every 50 ms. The condition is tested before the clock, so it is tried at least once and a
// result reached during the last pause still counts.
bool WaitFor(const std::function<bool()>& condition, int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QThread::msleep(50);
    }
    return true;
}

}  // namespace

TEST(DesktopProgram, ClosingTheMainWindowEndsTheProgramWithStatusZero) {
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        GTEST_SKIP() << "Xvfb non installato";
    const QString bin = QFileInfo(QStringLiteral(VELMORA_CLI_PROGRAM)).absolutePath();
    const QString program = bin + QStringLiteral("/velmora");
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << program.toStdString();

    // A demo school on a root of its own, with the data the build installs.
    TempRoot root;
    CopyTree(QFileInfo(bin + QStringLiteral("/../etc")).absoluteFilePath(), root.Path() + QStringLiteral("/etc"));
    const CliResult demo = RunCli({QStringLiteral("demo"), QStringLiteral("--home"), root.Path()});
    ASSERT_EQ(demo.exitCode, 0) << demo.err.toStdString();
    const QString database = root.Path() + QStringLiteral("/usr/daz/velmora.sqlite");

    // Declared before the client and the program, and so destroyed after both: the server is still
    // there while they go.
    VirtualDisplay display;
    ASSERT_FALSE(display.Name().isEmpty()) << display.Errors().toStdString();
    XClient x(display.Name());
    ASSERT_TRUE(x.Connected());

    QTemporaryDir runtime;  // Qt wants a private runtime folder
    QProcess velmora;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELMORA_HOME"), root.Path());
    env.insert(QStringLiteral("DISPLAY"), display.Name());
    // Set explicitly so that a platform inherited from the test environment, such as offscreen,
    // cannot keep the window off the virtual display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.remove(QStringLiteral("XAUTHORITY"));
    velmora.setProcessEnvironment(env);
    velmora.start(program, {});
    ASSERT_TRUE(velmora.waitForStarted(10000));

    // The window is up and the start-up has opened the database (its write-ahead log exists while
    // a connection is open).
    xcb_window_t window = 0;
    // The lambda stores the window it finds, which the close request needs later.
    const bool shown = WaitFor([&] { return (window = x.FindWindow(QStringLiteral("Velmora"))) != 0; }, 20000);
    const bool connected = WaitFor([&] { return QFileInfo::exists(database + QStringLiteral("-wal")); }, 20000);
    // The program is ended before its standard error is read, so that the failure message carries
    // what it wrote up to then.
    if (!shown || !connected) {
        velmora.kill();
        velmora.waitForFinished(5000);
        FAIL() << "finestra " << shown << ", database " << connected << "\n"
               << velmora.readAllStandardError().toStdString();
    }
    QThread::msleep(300);  // let the first activation finish
    x.RequestClose(window);

    const bool ended = velmora.waitForFinished(20000);
    // A program that ignores the request is killed, and the test then fails on the wait with its
    // error output instead of hanging.
    if (!ended) {
        velmora.kill();
        velmora.waitForFinished(5000);
    }
    const QString errors = QString::fromLocal8Bit(velmora.readAllStandardError());
    ASSERT_TRUE(ended) << "il programma non si è chiuso\n" << errors.toStdString();
    EXPECT_EQ(velmora.exitStatus(), QProcess::NormalExit) << errors.toStdString();
    EXPECT_EQ(velmora.exitCode(), 0) << errors.toStdString();
    // A single warning on standard error fails the test, even when the program ends with status 0.
    EXPECT_TRUE(errors.trimmed().isEmpty()) << errors.toStdString();
    // The connection was closed: SQLite folds the log back into the file and removes it.
    EXPECT_FALSE(QFileInfo::exists(database + QStringLiteral("-wal")));
}
