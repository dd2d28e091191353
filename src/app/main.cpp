// SPDX-License-Identifier: GPL-3.0-or-later
// The station: reads the command line, creates the windows in their start-up order and runs
// the event loop. SIGINT and SIGTERM close the main window as the operator would, so the
// settings are saved.
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QSocketNotifier>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "app/startup_probe.h"
#include "app/station_usage.h"
#include "model/known_types.h"
#include "model/runtime_folder.h"
#include "model/shell_rules.h"
#include "model/start_folder.h"
#include "model/version.h"
#include "picture/demo_picture.h"
#include "ui/station/main_window.h"
#include "ui/station/station.h"
#include "ui/station/translations.h"
#include "ui/wiring/station_setup.h"

namespace {

int g_signal_fd[2] = {-1, -1};

// Started outside an object's folder (from the desktop menu, in the home folder), the station
// works in the user's own folder, which gets the known models' types on first use. True when
// it moved there.
bool enter_user_folder() {
    if (kalvor::holds_station_files(QDir::currentPath().toStdString())) return false;
    const std::string dir = kalvor::user_folder(std::getenv("HOME"), std::getenv("XDG_DATA_HOME"));
    if (dir.empty()) return false;
    kalvor::DeviceModel known;
    kalvor::make_known_types(known);
    if (auto st = kalvor::prepare_user_folder(dir, known); !st) {
        std::fprintf(stderr, "kalvor: %s\n", st.error().c_str());
        return false;
    }
    if (!QDir::setCurrent(QString::fromStdString(dir))) {
        std::fprintf(stderr, "kalvor: не удалось перейти в папку %s\n", dir.c_str());
        return false;
    }
    return true;
}

// A wrong command line: the reason and the usage, exit code 2.
int refuse(const std::string& error) {
    std::fprintf(stderr, "kalvor: %s\n\n%s", error.c_str(), kalvor::app::station_usage().c_str());
    return 2;
}

// Qt's messages while the application object is made; the platform plugin's complaints come
// before its fatal message.
QStringList g_held_messages;

void hold_platform_messages(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type != QtFatalMsg) {
        g_held_messages.append(text);
        return;
    }
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    const QByteArray display = qgetenv("DISPLAY"), wayland = qgetenv("WAYLAND_DISPLAY");
    std::fprintf(stderr,
                 "kalvor: нет дисплея: не удалось подключиться (DISPLAY=%s, WAYLAND_DISPLAY=%s, "
                 "платформа Qt %s)\n",
                 display.constData(), wayland.constData(),
                 platform.isEmpty() ? "по умолчанию" : platform.constData());
    std::fflush(stderr);
    std::_Exit(1);
}

void on_signal(int) {
    const char c = 1;
    [[maybe_unused]] ssize_t n = ::write(g_signal_fd[1], &c, 1);
}

void close_on_signals(QWidget* main) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signal_fd) != 0) return;
    auto* n = new QSocketNotifier(g_signal_fd[0], QSocketNotifier::Read, main);
    QObject::connect(n, &QSocketNotifier::activated, main, [main] {
        char c;
        [[maybe_unused]] ssize_t r = ::read(g_signal_fd[0], &c, 1);
        main->close();
    });
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    // Help, the version and a wrong command line are answered before Qt starts, so they work
    // without a display (an administrator's shell, a package check) and a mistyped option never
    // starts the station.
    {
        const kalvor::StationArgs early =
            kalvor::parse_station_args(std::vector<std::string>(argv + 1, argv + argc));
        if (early.help) {
            std::fputs(kalvor::app::station_usage().c_str(), stdout);
            return 0;
        }
        if (!early.error.empty()) return refuse(early.error);
        if (early.version) {
            std::printf("kalvor %s\n%s\n", kalvor::kProgramVersion, kalvor::kLicenceText);
            return 0;
        }
        // Without a display Qt would abort with its own lines; say which one is missing.
        const std::string no_display =
            kalvor::missing_display(std::vector<std::string>(argv + 1, argv + argc),
                                    [](const char* n) { return std::getenv(n); });
        if (!no_display.empty()) {
            std::fprintf(stderr, "kalvor: %s\n", no_display.c_str());
            return 1;
        }
    }
    // Without XDG_RUNTIME_DIR (su, a service) Qt would make a folder in /tmp and say so.
    if (auto rt = kalvor::ensure_runtime_folder(); !rt)
        std::fprintf(stderr, "kalvor: %s\n", rt.error().c_str());
    // A display that is named but cannot be reached is found only by Qt: its messages while it
    // starts are held back, and its fatal one becomes one line and exit code 1.
    QtMessageHandler qt_default = qInstallMessageHandler(hold_platform_messages);
    QApplication app(argc, argv);
    qInstallMessageHandler(qt_default);
    for (const QString& m : std::exchange(g_held_messages, {}))
        std::fprintf(stderr, "%s\n", m.toLocal8Bit().constData());
    // No display name: Qt would append it to every window title, and the panels' titles are
    // the instruments' names alone.
    QApplication::setApplicationName(QStringLiteral("Kalvor"));
    // Qt's own dialogs and buttons in Russian, like the rest of the station.
    if (!kalvor::ui::install_russian_qt_translations())
        std::fprintf(stderr,
                     "kalvor: нет перевода Qt (qtbase_ru.qm), окна Qt будут на английском\n");

    // QApplication has taken its own options out of argv.
    const std::vector<std::string> args(argv + 1, argv + argc);
    const kalvor::StationArgs a = kalvor::parse_station_args(args);
    if (!a.error.empty()) return refuse(a.error);
    if (!a.demo_picture.empty()) {
        QString error;
        if (kalvor::picture::save_demo_picture(QString::fromStdString(a.demo_picture), &error))
            return 0;
        std::fprintf(stderr, "kalvor: %s: %s\n", a.demo_picture.c_str(),
                     error.toLocal8Bit().constData());
        return 1;
    }
    const bool user_folder = enter_user_folder();

    kalvor::ui::StationOptions o;
    o.args = a.positional;
    o.ports = a.ports;
    o.connect = a.connect;
    o.user_folder = user_folder;
    kalvor::ui::Station st(std::move(o));
    // A port override that cannot be taken is a wrong call: nothing starts.
    if (const auto& failed = st.load_failure()) {
        std::fprintf(stderr, "kalvor: %s\n", failed->error.message.c_str());
        return 2;
    }
    for (const auto& w : st.install_warnings) std::fprintf(stderr, "kalvor: %s\n", w.c_str());

    kalvor::ui::StationSetup station(st);
    kalvor::ui::MainWindow& main = station.main();
    QObject::connect(&main, &kalvor::ui::MainWindow::closed, &app, &QApplication::quit);
    close_on_signals(&main);
    StartupProbe probe(main);
    if (a.startup_mark) probe.mark_first_panel();
    if (!a.screenshot.empty())
        probe.screenshot_when_ready(QString::fromStdString(a.screenshot), a.after_ms);
    if (!a.show_window.empty()) {
        const QString name = QString::fromStdString(a.show_window);
        const int slot = a.show_window_slot;
        auto open = [&station, name, slot] {
            if (!station.show_window(name, slot))
                std::fprintf(stderr, "kalvor: нет окна %s\n", name.toLocal8Bit().constData());
        };
        if (a.screenshot.empty())
            QObject::connect(&main, &kalvor::ui::MainWindow::startupFinished, &main, open);
        else
            probe.before_screenshot(open);
    }
    main.show();
    return app.exec();
}
