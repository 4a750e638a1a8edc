// Keyword alerts end to end: fills against the sample sources, background
// fetches of the other lists, notifications received by a test notification
// service on a private D-Bus session bus, and the fallbacks.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "alerts/alert_watcher_qt.h"
#include "alerts/desktop_notifier_qt.h"
#include "app/feature_settings.h"
#include "app/settings_cipher.h"
#include "data/program_text.h"
#include "hotlist/fill_runner_qt.h"
#include "net/tls_trust.h"
#include "platform/desktop_qt.h"
#include "platform/shell_open.h"
#include "platform/worker_threads.h"
#include "sample_source_server.h"
#include "support/temp_folder.h"
#include "ui/skin_switch.h"
#include "windows/main_window.h"
#include "windows/settings_window.h"

namespace velmora {
namespace {

constexpr int kGenerousWaitMs = 60000;  // only so a broken build cannot hang
// Request paths on the sample source server whose replies and delays the tests set, and whose last
// request shows whether a list was fetched at all.
constexpr char kWeiboRoute[] = "/2/guest/page";
constexpr char kBaiduRoute[] = "/board";
constexpr char kToutiaoRoute[] = "/api/suggest_words/";
constexpr char kDouyinRoute[] = "/aweme/v1/creator/data/billboard/";
// Well-known bus name and object path of a freedesktop notification service; the test service owns
// both on the private bus.
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// A Weibo reply listing `titles` (UTF-8) after enough filler to count as a list.
std::string weibo_reply(const std::vector<std::string>& titles) {
    // A leading entry comes before the titles; the first test expects its second title at rank 2,
    // so this entry is not counted as a rank there.
    std::string entries = "{\"desc\":\"pinned\",\"icon\":\"\"}";
    for (const std::string& title : titles)
        entries += ",{\"desc\":\"" + title + "\",\"icon\":\"\"}";
    // The fillers W0 to W24 contain neither keyword, so they pad the list without ever raising an
    // alert.
    for (int k = 0; k < 25; ++k)
        entries += ",{\"desc\":\"W" + std::to_string(k) + "\",\"icon\":\"\"}";
    return "{\"cards\":[{\"card_group\":[" + entries + "]}]}";
}

// The Baidu page embeds its list as JSON inside an HTML comment starting with "s-data:", followed
// by ordinary markup; B0 comes first and matches no keyword.
std::string baidu_reply(const std::vector<std::string>& titles) {
    std::string entries = "{\"word\":\"B0\",\"desc\":\"\",\"hotTag\":\"\"}";
    for (const std::string& title : titles)
        entries += ",{\"word\":\"" + title + "\",\"desc\":\"d\",\"hotTag\":\"\"}";
    return "<html><body><!--s-data:{\"data\":{\"cards\":[{\"content\":[" + entries +
           "]}]}}--> <div class=\"bg-wrapper\"></div></body></html>";
}

// dbus-daemon on a session bus of the suite's own, so no desktop's
// notification service is ever reached; without service folders, so none is
// started on demand either.
constexpr char kBusConfig[] =
    "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
    " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
    "<busconfig>\n"
    "  <type>session</type>\n"
    "  <listen>unix:tmpdir=/tmp</listen>\n"
    "  <auth>EXTERNAL</auth>\n"
    "  <policy context=\"default\">\n"
    "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
    "    <allow eavesdrop=\"true\"/>\n"
    "    <allow own=\"*\"/>\n"
    "  </policy>\n"
    "</busconfig>\n";

// Runs a dbus-daemon child with kBusConfig for the whole suite and keeps the address it prints, so
// the notifier and the test service meet on that bus only.
class PrivateBus {
  public:
    // Writes the config into the temporary folder, then waits for the first stdout line, which
    // --print-address fills with the bus address; false on a 10 s timeout at any step or an empty
    // line.
    bool start() {
        const std::filesystem::path config = folder_.path() / "session.conf";
        std::ofstream(config) << kBusConfig;
        daemon_.setProgram(QStringLiteral("dbus-daemon"));
        daemon_.setArguments({QStringLiteral("--config-file=") + QString::fromStdString(config),
                              QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        daemon_.start();
        if (!daemon_.waitForStarted(10000)) return false;
        // The address may arrive in pieces; only a whole line is read.
        while (!daemon_.canReadLine())
            if (!daemon_.waitForReadyRead(10000)) return false;
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        return !address_.isEmpty();
    }
    // With --nofork the daemon is this process's child, so killing it here and waiting ends the
    // bus with the suite.
    ~PrivateBus() {
        daemon_.kill();
        daemon_.waitForFinished(10000);
    }
    const QString& address() const { return address_; }

  private:
    TempFolder folder_{"velmora_bus_"};
    QProcess daemon_;
    QString address_;
};

// What a freedesktop notification service receives, and its clicks.
class TestNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

  public:
    struct Received {
        uint id;
        QString summary;
        QString body;
        QStringList actions;
    };

    // Uses a connection of its own name, separate from the notifier's, so each Notify really
    // travels over the bus.
    explicit TestNotificationServer(const QString& address)
        : bus_(QDBusConnection::connectToBus(address, QStringLiteral("notification-service"))) {}
    // Drops the name, the object and the named connection so a later test can register a fresh
    // service under the same names.
    ~TestNotificationServer() override {
        bus_.unregisterService(kService);
        bus_.unregisterObject(kPath);
        QDBusConnection::disconnectFromBus(QStringLiteral("notification-service"));
    }
    // Exports the slots first, then claims the name; && stops at the first failure, and a second
    // owner of the name fails.
    bool register_service() {
        return bus_.registerObject(kPath, this, QDBusConnection::ExportAllSlots) &&
               bus_.registerService(kService);
    }
    // The user clicks the notification: its default action, then it closes.
    void click(uint id) {
        // Sends ActionInvoked with the "default" key, then NotificationClosed with reason 2, which
        // the freedesktop spec defines as dismissed by the user; the notifier sees a click
        // followed by a close.
        QDBusMessage invoked = QDBusMessage::createSignal(kPath, kService, "ActionInvoked");
        invoked << id << QStringLiteral("default");
        bus_.send(invoked);
        QDBusMessage closed = QDBusMessage::createSignal(kPath, kService, "NotificationClosed");
        closed << id << uint(2);
        bus_.send(closed);
    }

    // Every Notify call in arrival order, read directly by the tests.
    std::vector<Received> received;

  public slots:
    // The freedesktop Notify signature; replaces_id is ignored, so each call is recorded and gets
    // a fresh id counting up from 1.
    uint Notify(const QString&, uint, const QString&, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap&, int) {
        received.push_back({next_id_, summary, body, actions});
        return next_id_++;
    }
    // Advertising "actions" and "body" tells a client that a default action and a body text are
    // supported.
    QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }
    // Records nothing and sends no NotificationClosed, so only click() lowers the notifier's open
    // count.
    void CloseNotification(uint) {}

  private:
    QDBusConnection bus_;
    uint next_id_ = 1;
};

// One private bus for the whole suite, but a fresh sample source server and a recording address
// opener for each test.
class AlertTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        bus_ = new PrivateBus;
        ASSERT_TRUE(bus_->start());
    }
    static void TearDownTestSuite() {
        delete bus_;
        bus_ = nullptr;
    }

    // The notifier's openings are captured instead of started; the lambda may run off the test
    // thread, hence the mutex.
    void SetUp() override {
        server_ = std::make_unique<SampleSourceServer>(VELMORA_FIXTURES);
        ASSERT_TRUE(server_->start());
        set_extra_ca_file(server_->ca_file());
        set_address_opener([this](const std::string& address) {
            std::lock_guard lock(opened_mutex_);
            opened_.push_back(address);
        });
    }
    // Workers are waited for before the server goes, so no background fetch hits a destroyed
    // server; processEvents delivers their queued results, and the empty opener restores the
    // default.
    void TearDown() override {
        ASSERT_TRUE(wait_for_workers(kGenerousWaitMs));
        QCoreApplication::processEvents();
        set_address_opener({});
        server_.reset();
    }

    // A named connection; WatchedLists and the tray test drop it by this name after use.
    QDBusConnection client_bus() {
        return QDBusConnection::connectToBus(bus_->address(), QStringLiteral("velmora-client"));
    }
    std::vector<std::string> opened() {
        std::lock_guard lock(opened_mutex_);
        return opened_;
    }

    static inline PrivateBus* bus_ = nullptr;
    std::unique_ptr<SampleSourceServer> server_;
    std::mutex opened_mutex_;
    std::vector<std::string> opened_;
};

// The shown list (Weibo) in a fill runner, the watcher looking at every fill.
class WatchedLists : public AlertTest {
  protected:
    // Keywords are two terms in program text joined by a full-width comma; keyword_watch must be
    // on for the watcher to look at any fill.
    void SetUp() override {
        AlertTest::SetUp();
        state_.keyword_watch = true;
        state_.keywords = VELMORA_GBK("暴雨") + VELMORA_GBK("，") + "storm";
        runner_ = std::make_unique<FillRunner>(list_, state_, server_->endpoints());
        notifier_ = std::make_unique<DesktopNotifier>(server_->endpoints(), client_bus());
        watcher_ = std::make_unique<AlertWatcher>(state_, server_->endpoints(), *notifier_);
        // Every fill of the runner is handed to the watcher as the shown list's fill; the watcher
        // is the context object, so the connection ends with it.
        QObject::connect(runner_.get(), &FillRunner::fill_arrived, watcher_.get(),
                         [this](int source, const SourceFill& fill) {
                             watcher_->take_shown_fill(source_of_number(source), fill);
                         });
        shown_ = std::make_unique<QSignalSpy>(notifier_.get(), &DesktopNotifier::shown);
    }
    // Members go in reverse order of use: the spy and the watcher still refer to the notifier, so
    // both go first, then the client connection is dropped by name.
    void TearDown() override {
        shown_.reset();
        watcher_.reset();
        notifier_.reset();
        runner_.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("velmora-client"));
        AlertTest::TearDown();
    }

    // One refresh of the shown list; returns once all four lists were looked
    // at and every notification they raised was shown.
    void refresh() {
        // The spy exists before start_fill, so no source_checked emitted during the fill is
        // missed.
        QSignalSpy checked(watcher_.get(), &AlertWatcher::source_checked);
        runner_->start_fill(HotSource::weibo);
        // Four checks are the shown Weibo list plus the three lists fetched in the background.
        ASSERT_TRUE(QTest::qWaitFor([&] { return checked.count() == 4; }, kGenerousWaitMs));
        for (const QList<QVariant>& check : checked) {
            const int alerts = check.at(1).toInt();
            // Each check shows at most kMaxAlertsPerFill alerts plus one summary when more
            // matched; alerts 0 adds 0, alerts kMaxAlertsPerFill + 1 adds kMaxAlertsPerFill + 1.
            expected_shown_ += std::min(alerts, kMaxAlertsPerFill) + (alerts > kMaxAlertsPerFill);
        }
        // expected_shown_ and shown_ both count from the fixture's start, so the wait is on the
        // running total, not on this refresh alone.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return shown_->count() == expected_shown_; }, kGenerousWaitMs));
    }

    AppState state_;
    MemoryHotListView list_{state_};
    std::unique_ptr<FillRunner> runner_;
    std::unique_ptr<DesktopNotifier> notifier_;
    std::unique_ptr<AlertWatcher> watcher_;
    std::unique_ptr<QSignalSpy> shown_;
    int expected_shown_ = 0;
};

TEST_F(WatchedLists, ATopicMatchingAKeywordRaisesExactlyOneNotification) {
    TestNotificationServer service(bus_->address());
    ASSERT_TRUE(service.register_service());
    watcher_->set_enabled(true);
    server_->set_reply(kWeiboRoute, weibo_reply({"calm day"}));
    server_->set_reply(kBaiduRoute, baidu_reply({"old storm warning"}));
    // "old storm warning" already matches, yet the first look raises nothing.
    refresh();  // the first look: what matches already is settled quietly
    EXPECT_TRUE(service.received.empty());

    server_->set_reply(kWeiboRoute, weibo_reply({"calm day", "南方暴雨 红色预警"}));
    // Three refreshes with the same matching title still give one notification: a topic alerts
    // once while it stays listed.
    for (int i = 0; i < 3; ++i) refresh();
    ASSERT_EQ(service.received.size(), 1u);
    const TestNotificationServer::Received weibo = service.received[0];
    EXPECT_EQ(weibo.summary, QStringLiteral("南方暴雨 红色预警"));
    // The body gives the source's display name and the rank.
    EXPECT_EQ(weibo.body, QStringLiteral("新浪微博 · 第2名"));
    EXPECT_EQ(weibo.actions.value(0), QStringLiteral("default"));
    EXPECT_EQ(shown_->at(0).at(0).toInt(),
              static_cast<int>(DesktopNotifier::Channel::notification_service));

    // A list fetched in the background alerts as well, once.
    server_->set_reply(kBaiduRoute, baidu_reply({"old storm warning", "storm reaches coast"}));
    // Baidu is never the shown list, so its new topic comes through the background fetch of these
    // refreshes.
    refresh();
    refresh();
    ASSERT_EQ(service.received.size(), 2u);
    EXPECT_EQ(service.received[1].summary, QStringLiteral("storm reaches coast"));
    EXPECT_EQ(service.received[1].body, QStringLiteral("百度热点 · 第2名"));

    // Leaving the list (a successful fill without it) and coming back alerts
    // again; a failed fetch in between does not count as leaving.
    server_->set_reply(kWeiboRoute, "not json");
    refresh();
    server_->set_reply(kWeiboRoute, weibo_reply({"calm day", "南方暴雨 红色预警"}));
    refresh();
    EXPECT_EQ(service.received.size(), 2u);
    // A successful fill without the title counts as leaving, so its return at the next refresh
    // alerts a third time.
    server_->set_reply(kWeiboRoute, weibo_reply({"calm day"}));
    refresh();
    server_->set_reply(kWeiboRoute, weibo_reply({"calm day", "南方暴雨 红色预警"}));
    refresh();
    EXPECT_EQ(service.received.size(), 3u);

    // Clicking opens the entry as a click on its row would.
    EXPECT_EQ(notifier_->notifications_open(), 3);
    // Clicks the first Weibo alert, whose address is built from the host and the title just as for
    // its row.
    service.click(weibo.id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened().empty(); }, kGenerousWaitMs));
    EXPECT_EQ(opened(),
              std::vector<std::string>{"http://" + server_->host() + "/weibo/南方暴雨 红色预警"});
    // The NotificationClosed sent by click() lowers the open count from 3 to 2.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return notifier_->notifications_open() == 2; }, kGenerousWaitMs));
}

TEST_F(WatchedLists, ManyNewMatchesAtOnceAreSummedUp) {
    TestNotificationServer service(bus_->address());
    ASSERT_TRUE(service.register_service());
    watcher_->set_enabled(true);
    // The first refresh serves the fixture replies and settles whatever matches there before the
    // 40 storms appear.
    refresh();
    std::vector<std::string> storms;
    for (int k = 0; k < 40; ++k) storms.push_back("storm " + std::to_string(k));
    server_->set_reply(kWeiboRoute, weibo_reply(storms));
    refresh();
    // kMaxAlertsPerFill single alerts plus one summary for the other 40 - kMaxAlertsPerFill.
    ASSERT_EQ(service.received.size(), static_cast<size_t>(kMaxAlertsPerFill) + 1);
    EXPECT_EQ(service.received.back().summary,
              QStringLiteral("另有%1条热点匹配关键词").arg(40 - kMaxAlertsPerFill));
    // The summary carries no action, so there is nothing to open by clicking it.
    EXPECT_TRUE(service.received.back().actions.isEmpty());
}

TEST_F(WatchedLists, ABackgroundFillOlderThanTheShownOneIsDropped) {
    TestNotificationServer service(bus_->address());
    ASSERT_TRUE(service.register_service());
    watcher_->set_enabled(true);
    refresh();
    // Baidu's background fetch is slow...
    server_->set_reply(kBaiduRoute, baidu_reply({"storm rising"}));
    // Delays the Baidu reply by 1500 ms, so the shown fill below can overtake it.
    server_->set_reply_delay(kBaiduRoute, 1500);
    QSignalSpy checked(watcher_.get(), &AlertWatcher::source_checked);
    runner_->start_fill(HotSource::weibo);
    // Waits only for the first check, the shown Weibo fill; Baidu is still on its way.
    ASSERT_TRUE(checked.wait(kGenerousWaitMs));
    // ...and the shown list brings a newer Baidu fill before it lands.
    SourceFill newer;
    for (const char* title : {"B0", "calm"}) newer.rows.push_back(HotRow{1, title, {}, {}, false});
    // A Baidu fill handed to the watcher directly, newer than the delayed fetch and without the
    // storm title.
    watcher_->take_shown_fill(HotSource::baidu, newer);
    ASSERT_TRUE(wait_for_workers(kGenerousWaitMs));
    // Lets the stale fill's queued result arrive; it must be dropped, so nothing is received.
    QTest::qWait(100);
    EXPECT_TRUE(service.received.empty());
    // The topic alerts when a current fill shows it.
    server_->set_reply_delay(kBaiduRoute, 0);
    // The direct fill bypassed refresh(), so the running total is reset to what was actually
    // shown.
    expected_shown_ = shown_->count();
    refresh();
    ASSERT_EQ(service.received.size(), 1u);
    EXPECT_EQ(service.received[0].summary, QStringLiteral("storm rising"));
}

TEST_F(WatchedLists, SwitchedOffOnlyTheShownListIsFetched) {
    struct Case {
        bool alerts;
        bool keyword_watch;
    };
    // Each case turns off alerts, the keyword watch or both; in none should a background list be
    // requested.
    for (const Case c : {Case{false, true}, Case{true, false}, Case{false, false}}) {
        SCOPED_TRACE(::testing::Message() << c.alerts << c.keyword_watch);
        watcher_->set_enabled(c.alerts);
        state_.keyword_watch = c.keyword_watch;
        QSignalSpy finished(runner_.get(), &FillRunner::fill_finished);
        runner_->start_fill(HotSource::weibo);
        ASSERT_TRUE(finished.wait(kGenerousWaitMs));
        ASSERT_TRUE(wait_for_workers(kGenerousWaitMs));
        QCoreApplication::processEvents();
        // No background fetch may be left waiting once the shown fill is done.
        EXPECT_EQ(watcher_->fetches_waiting(), 0);
        EXPECT_FALSE(server_->last_request(kWeiboRoute).empty());
        for (const char* route : {kBaiduRoute, kToutiaoRoute, kDouyinRoute})
            EXPECT_EQ(server_->last_request(route), "") << route;
        // A fresh server for the next case, whose routes have seen nothing.
        TearDown();
        SetUp();
    }
}

// Both a bus with no owner of the notification name and a bus that cannot be reached must fall
// back to the tray.
TEST_F(AlertTest, WithoutANotificationServiceTheTrayBalloonShowsTheAlert) {
    KeywordAlert alert;
    alert.source = HotSource::weibo;
    alert.rank = 3;
    alert.title = VELMORA_GBK("暴雨");
    alert.row.title = alert.title;

    const QDBusConnection connected = client_bus();  // nobody owns the service's name
    const QDBusConnection no_bus = QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/velmora-bus"), QStringLiteral("no-bus"));
    // The second connection must really fail, or this case would test the first again.
    ASSERT_FALSE(no_bus.isConnected());
    for (const QDBusConnection& bus : {connected, no_bus}) {
        DesktopNotifier notifier(server_->endpoints(), bus);
        QSystemTrayIcon tray;
        tray.show();
        notifier.set_tray(&tray, [] { return true; });
        QSignalSpy shown(&notifier, &DesktopNotifier::shown);
        notifier.notify(alert);
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown.count() == 1; }, kGenerousWaitMs));
        EXPECT_EQ(shown.at(0).at(0).toInt(), static_cast<int>(DesktopNotifier::Channel::tray));
        // A click on the balloon opens the entry.
        emit tray.messageClicked();
        EXPECT_EQ(opened(), std::vector<std::string>{"http://" + server_->host() + "/weibo/暴雨"});
        opened_.clear();

        // With no tray to show it, a line on stderr.
        tray.hide();
        notifier.notify(alert);
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown.count() == 2; }, kGenerousWaitMs));
        EXPECT_EQ(shown.at(1).at(0).toInt(),
                  static_cast<int>(DesktopNotifier::Channel::standard_error));
        // The balloon was for the earlier alert, which was already opened, so this click opens
        // nothing.
        emit tray.messageClicked();  // the old balloon opens nothing twice
        EXPECT_TRUE(opened().empty());
    }
    // Both named connections are dropped so later tests start without them.
    QDBusConnection::disconnectFromBus(QStringLiteral("velmora-client"));
    QDBusConnection::disconnectFromBus(QStringLiteral("no-bus"));
}

// Adds a temporary folder_ for the settings and features files each window reads.
class AlertWindowTest : public WithTempFolder<AlertTest> {
  protected:
    // The window goes before the base TearDown, which waits for workers and stops the server.
    void TearDown() override {
        window_.reset();
        WithTempFolder<AlertTest>::TearDown();
    }
    // Writes an enciphered program-text settings line whose field after the third bar holds the
    // keyword watch, and a features file whose third value is the alerts switch.
    void open_window(bool alerts, bool keyword_watch) {
        const std::filesystem::path settings = folder_ / "newqz.ini";
        std::ofstream(settings, std::ios::binary) << SettingsCipher::encipher(
            gbk_from_utf8(std::string("1|假|0|") + (keyword_watch ? "真" : "假") +
                          "|暴雨|255|假|假|假||10|假|真"));
        ASSERT_TRUE(save_feature_settings(folder_ / "features.ini", {true, 30, alerts}));
        MainWindowOptions options;
        options.settings_file = settings;
        options.endpoints = server_->endpoints();
        options.features_file = folder_ / "features.ini";
        window_ = std::make_unique<MainWindow>(state_, taskbar_, options);
        window_->show();
    }

    AppState state_;
    TaskbarHelper taskbar_;
    std::unique_ptr<MainWindow> window_;
};

TEST_F(AlertWindowTest, StoredSwitchDecidesWhetherTheOtherListsAreFetched) {
    open_window(false, true);
    // The window starts a fill when opened; this waits until it is done.
    ASSERT_TRUE(
        QTest::qWaitFor([this] { return !window_->fills().fill_waiting(); }, kGenerousWaitMs));
    // A refresh fills the shown list only; no watcher, no notifier.
    window_->select_source(HotSource::weibo);
    ASSERT_TRUE(
        QTest::qWaitFor([this] { return !window_->fills().fill_waiting(); }, kGenerousWaitMs));
    // With alerts stored off, the window builds neither a watcher nor a notifier.
    EXPECT_EQ(window_->alert_watcher(), nullptr);
    EXPECT_EQ(window_->notifier(), nullptr);
    for (const char* route : {kBaiduRoute, kToutiaoRoute, kDouyinRoute})
        EXPECT_EQ(server_->last_request(route), "") << route;
    window_.reset();

    // Reopened against the same server with alerts on, the opening fill alone makes the watcher
    // look at all four lists.
    open_window(true, true);
    ASSERT_NE(window_->alert_watcher(), nullptr);
    QSignalSpy checked(window_->alert_watcher(), &AlertWatcher::source_checked);
    ASSERT_TRUE(QTest::qWaitFor([&] { return checked.count() == 4; }, kGenerousWaitMs));
    for (const char* route : {kBaiduRoute, kToutiaoRoute, kDouyinRoute})
        EXPECT_NE(server_->last_request(route), "") << route;
}

TEST_F(AlertWindowTest, TheSettingsSwitchTurnsAlertsOnAndStoresThem) {
    open_window(false, true);
    window_->open_settings_window();
    // The switch is found by its object name in the settings window.
    auto* toggle = window_->settings_window()->findChild<ui::SkinSwitch*>(
        QStringLiteral("滑动按钮EX_热点提醒"));
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->state(), 0);
    // It sits beside the taskbar switch, inside the general group.
    EXPECT_EQ(toggle->parentWidget()->objectName(), QStringLiteral("分组框EX1"));
    // Pins the switch's place in its group box.
    EXPECT_EQ(toggle->geometry(), QRect(229, 80, 56, 24));

    // One click turns it on, creates and enables the watcher and stores alerts at once.
    emit toggle->clicked();
    EXPECT_EQ(toggle->state(), 1);
    ASSERT_NE(window_->alert_watcher(), nullptr);
    EXPECT_TRUE(window_->alert_watcher()->enabled());
    EXPECT_TRUE(load_feature_settings(folder_ / "features.ini").alerts);
    // The history switch beside it in the file is kept.
    EXPECT_TRUE(load_feature_settings(folder_ / "features.ini").history);

    emit toggle->clicked();
    // Off again keeps the watcher but disables it.
    EXPECT_FALSE(window_->alert_watcher()->enabled());
    EXPECT_FALSE(load_feature_settings(folder_ / "features.ini").alerts);

    // A window opened again shows the stored state.
    emit toggle->clicked();
    // The settings window is closed and its events handled before the main window is destroyed.
    window_->settings_window()->close();
    QCoreApplication::processEvents();
    window_.reset();
    // Reopens with the value read back from the file, so the switch state shown comes from
    // storage.
    open_window(load_feature_settings(folder_ / "features.ini").alerts, true);
    window_->open_settings_window();
    EXPECT_EQ(window_->settings_window()
                  ->findChild<ui::SkinSwitch*>(QStringLiteral("滑动按钮EX_热点提醒"))
                  ->state(),
              1);
}

}  // namespace
}  // namespace velmora

#include "alert_watcher_gui_test.moc"
