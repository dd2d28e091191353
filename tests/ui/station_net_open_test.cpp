// SPDX-License-Identifier: GPL-3.0-or-later
// The station opening a network port without holding up its windows. The server here is a
// local listener whose one-place accept queue is already full, so the kernel drops the
// station's connection requests until the test takes the queued connections: the station stays
// "connecting" for as long as the test wants, and then either gives up or gets through.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <cstring>
#include <vector>

#include "comm/instrument_cmds.h"
#include "ui_fixture.h"

using namespace uitest;

class StationNetOpenTest : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void windows_keep_running_while_a_server_does_not_answer();
    void connect_given_while_connecting_polls_once_the_server_answers();
    void a_station_closed_while_connecting_leaves_no_connection();
};

namespace {

// A local TCP server that takes nobody until accept_client() is called.
class StalledServer {
  public:
    StalledServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = loopback(0);
        socklen_t len = sizeof a;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 0) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            qFatal("listener: %s", std::strerror(errno));
        port_ = ntohs(a.sin_port);
        stall();
    }
    ~StalledServer() {
        drop_fillers();
        ::close(fd_);
    }

    // Fills the accept queue with connections of its own: with a backlog of 0 the queue holds
    // one connection; the second request is dropped, and so is every one after it.
    void stall() {
        for (int i = 0; i < 2; ++i) {
            int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            sockaddr_in to = loopback(port_);
            ::connect(c, reinterpret_cast<sockaddr*>(&to), sizeof to);
            fillers_.push_back(c);
        }
        pollfd p{fillers_[0], POLLOUT, 0};
        if (::poll(&p, 1, 5000) != 1) qFatal("the listener's queue did not fill");
    }

    int port() const { return port_; }
    std::string url() const { return "tcp://127.0.0.1:" + std::to_string(port_); }

    // Empties the queue of its own connections and returns the first client's connection
    // (-1 when none came within `wait_ms`).
    int accept_client(int wait_ms) {
        std::vector<int> own;
        for (int c : fillers_) own.push_back(local_port(c));
        drop_fillers();
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, wait_ms) != 1) return -1;
            sockaddr_in peer{};
            socklen_t len = sizeof peer;
            int c = ::accept4(fd_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
            if (c < 0) return -1;
            if (std::find(own.begin(), own.end(), ntohs(peer.sin_port)) == own.end()) return c;
            ::close(c);
        }
    }

  private:
    static sockaddr_in loopback(int port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        return a;
    }
    static int local_port(int fd) {
        sockaddr_in a{};
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        return ntohs(a.sin_port);
    }
    void drop_fillers() {
        for (int c : fillers_) ::close(c);
        fillers_.clear();
    }

    int fd_ = -1;
    int port_ = 0;
    std::vector<int> fillers_;
};

QString connecting_text(const StalledServer& s) {
    return QStringLiteral("Соединение с сервером 127.0.0.1:%1…").arg(s.port());
}

}  // namespace

void StationNetOpenTest::windows_keep_running_while_a_server_does_not_answer() {
    StalledServer server;
    Folder f;
    write_demo_folder(f, server.url());
    Running r;
    QVERIFY(r.start());
    QVERIFY(r.controller().connecting());
    QVERIFY(!r.controller().port_open());
    QCOMPARE(r.main().findChild<QLabel*>("StatusText")->text(), connecting_text(server));

    // Events keep being processed while the connection is pending.
    int ticks_while_connecting = 0;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (r.controller().connecting()) ++ticks_while_connecting;
    });
    timer.start();
    const QString no_answer = QStringLiteral("Сервер 127.0.0.1:%1 не отвечает").arg(server.port());
    QTRY_VERIFY_WITH_TIMEOUT(r.prompts.messages.contains(no_answer), 30000);
    QVERIFY2(ticks_while_connecting >= 3, qPrintable(QString::number(ticks_while_connecting)));
    QCOMPARE(r.prompts.messages.count(no_answer), 1);
    QVERIFY(!r.controller().connecting());
    QVERIFY(!r.controller().port_open());
    QVERIFY(r.controller().status() != connecting_text(server));

    // "Соединение" tries again, just as patiently.
    r.action("N9")->trigger();
    QVERIFY(r.controller().connecting());
    QCOMPARE(r.controller().status(), connecting_text(server));
    QVERIFY(!r.engine().connected());
}

void StationNetOpenTest::connect_given_while_connecting_polls_once_the_server_answers() {
    DeviceModel sim_model;
    make_demo_types(sim_model);
    make_demo_object(sim_model);
    SimLine line{sim_model};
    StalledServer server;
    Folder f;
    write_demo_folder(f, server.url());
    Running r;
    QVERIFY(r.start());
    r.controller().set_tick_interval(25);
    QVERIFY(r.controller().connecting());
    // "Соединение" twice while the port is still being opened: one connection, made once open.
    r.action("N9")->trigger();
    r.action("N9")->trigger();
    QVERIFY(r.controller().connecting());
    QVERIFY(!r.engine().connected());

    // The server takes the station's connection and the simulated instruments answer on it.
    const int fd = server.accept_client(10000);
    QVERIFY(fd >= 0);
    SimDriver driver{fd, line};
    driver.start();
    QTRY_VERIFY_WITH_TIMEOUT(r.controller().port_open() && r.engine().connected(), kLongWaitMs);
    QVERIFY(!r.controller().connecting());
    QVERIFY(r.action("N9")->isChecked());
    QTRY_VERIFY_WITH_TIMEOUT(r.controller().lineHealth().counters(1).answers > 0 &&
                                 r.controller().lineHealth().counters(4).answers > 0,
                             10000);
    QVERIFY(r.controller().status() != connecting_text(server));
    QVERIFY2(r.prompts.messages.isEmpty(), qPrintable(r.prompts.messages.join("; ")));
    // No second connection was asked for.
    QCOMPARE(server.accept_client(0), -1);

    // The line reopened (as an edited object does) while connected, with the server slow to
    // take the new connection: the engine keeps ticking meanwhile, a command posted before the
    // new port is there reaches the instrument, and polling goes on.
    r.controller().set_tick_interval(100);  // the station's own pace
    driver.stop();
    server.stall();
    r.controller().reopenPort();
    QVERIFY(r.controller().connecting());
    QSignalSpy settings(&r.controller(), &StationController::settingsReceived);
    r.controller().post(2, kCmdSettingsRead);
    // Several engine ticks pass while the server keeps the station waiting.
    QTest::qWait(300);
    QVERIFY(r.controller().connecting());
    const int fd2 = server.accept_client(10000);
    QVERIFY(fd2 >= 0);
    SimDriver driver2{fd2, line};
    driver2.start();
    QTRY_VERIFY_WITH_TIMEOUT(settings.contains(QVariantList{2}), kLongWaitMs);
    QVERIFY(r.controller().port_open() && r.engine().connected());
    const int before = r.controller().lineHealth().counters(3).answers;
    QTRY_VERIFY_WITH_TIMEOUT(r.controller().lineHealth().counters(3).answers > before, kLongWaitMs);
    QVERIFY2(r.prompts.messages.isEmpty(), qPrintable(r.prompts.messages.join("; ")));
    driver2.stop();
    r.controller().closePort();
    ::close(fd);
    ::close(fd2);
}

void StationNetOpenTest::a_station_closed_while_connecting_leaves_no_connection() {
    StalledServer server;
    Folder f;
    write_demo_folder(f, server.url());
    {
        Running r;
        QVERIFY(r.start());
        r.action("N9")->trigger();
        QVERIFY(r.controller().connecting());
    }
    // The closed station's worker is still connecting; once the server takes the connection,
    // the worker hangs up at once.
    const int fd = server.accept_client(10000);
    QVERIFY(fd >= 0);
    pollfd p{fd, POLLIN, 0};
    QCOMPARE(::poll(&p, 1, 10000), 1);
    char byte = 0;
    QCOMPARE(::read(fd, &byte, 1), ssize_t{0});
    ::close(fd);
}

QTEST_MAIN(StationNetOpenTest)
#include "station_net_open_test.moc"
