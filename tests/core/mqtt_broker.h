// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A real MQTT broker for tests: Debian's mosquitto in the foreground on a free local port,
// logins checked against a password file, and a subscriber made with the client library.
#include <arpa/inet.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mqtt_test {

constexpr const char* kBrokerPath = "/usr/sbin/mosquitto";
constexpr const char* kPasswdPath = "/usr/bin/mosquitto_passwd";
constexpr const char* kUser = "station";
constexpr const char* kPassword = "Пароль 7#x";

// Why broker tests cannot run here, or "" when they can.
inline std::string broker_missing() {
    for (const char* p : {kBrokerPath, kPasswdPath})
        if (::access(p, X_OK) != 0)
            return std::string(p) +
                   " не найден: установите mosquitto (scripts/setup); тест с брокером пропущен";
    return {};
}

inline int free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

inline bool accepts(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// Steps `poll` until `done`, at most `limit_ms`; the limit only bounds a failing test.
inline bool wait_until(const std::function<bool()>& done, int limit_ms = 10000,
                       const std::function<void()>& poll = {}) {
    for (int waited = 0; waited < limit_ms; waited += 10) {
        if (poll) poll();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (poll) poll();
    return done();
}

// Makes a CA ("NAME-ca.crt") in `dir` with openssl; with `server`, also a certificate for
// 127.0.0.1 signed by it ("server.crt", "server.key"). False when openssl is missing or fails.
inline bool make_certificates(const std::string& dir, const std::string& name, bool server) {
    const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2";
    std::string cmd = "cd " + dir + " && openssl req -x509" + key + " -subj /CN=" + name +
                      "-ca -keyout " + name + "-ca.key -out " + name + "-ca.crt";
    if (server)
        cmd += " && openssl req" + key + " -subj /CN=127.0.0.1 -keyout server.key -out server.csr" +
               " && printf 'subjectAltName=IP:127.0.0.1\\n' > san.ext && openssl x509 -req" +
               " -in server.csr -CA " + name + "-ca.crt -CAkey " + name +
               "-ca.key -CAcreateserial -days 2 -extfile san.ext -out server.crt";
    return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0;
}

class Broker {
  public:
    // `persistent`: sessions and queued messages survive a restart (kept in the test folder).
    // `tls`: the listener speaks TLS with a certificate of the CA "plant-ca.crt" in dir().
    explicit Broker(bool persistent = false, bool tls = false) : port_(free_port()) {
        char tmpl[] = "/tmp/kalvor-mqtt-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        if (tls) tls_ready_ = make_certificates(dir_, "plant", true);
        const std::string cmd = std::string(kPasswdPath) + " -b -c " + dir_ + "/passwd " + kUser +
                                " '" + kPassword + "' >/dev/null 2>&1";
        std::system(cmd.c_str());
        std::ofstream conf(dir_ + "/broker.conf");
        conf << "listener " << port_ << " 127.0.0.1\n";
        if (tls)
            conf << "cafile " << dir_ << "/plant-ca.crt\ncertfile " << dir_
                 << "/server.crt\nkeyfile " << dir_ << "/server.key\n";
        conf << "allow_anonymous false\n"
             << "password_file " << dir_ << "/passwd\n";
        if (persistent)
            conf << "persistence true\npersistence_location " << dir_ << "/\n";
        else
            conf << "persistence false\n";
        // As root the broker would switch to its own user, who cannot read the test folder.
        if (::getuid() == 0) conf << "user root\n";
    }
    ~Broker() {
        stop();
        std::filesystem::remove_all(dir_);
    }

    bool start() {
        pid_ = ::fork();
        if (pid_ == 0) {
            const std::string log = dir_ + "/broker.log";
            std::FILE* f = std::fopen(log.c_str(), "a");
            if (f) {
                ::dup2(::fileno(f), 1);
                ::dup2(::fileno(f), 2);
            }
            const std::string conf = dir_ + "/broker.conf";
            ::execl(kBrokerPath, kBrokerPath, "-c", conf.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        return wait_until([&] { return accepts(port_); });
    }
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    int port() const { return port_; }
    bool tls_ready() const { return tls_ready_; }
    const std::string& dir() const { return dir_; }

    // A client's password file holding `password`, readable by its owner only.
    std::string password_file(const std::string& password) const {
        const std::string path = dir_ + "/client-password";
        std::ofstream(path) << password << "\n";
        ::chmod(path.c_str(), 0600);
        return path;
    }
    // The [mqtt] section of kalvor.ini for this broker.
    std::string ini_section(const std::string& password_file, const std::string& extra = "") const {
        return "[mqtt]\nhost=127.0.0.1\nport=" + std::to_string(port_) + "\nuser=" + kUser +
               "\npassword_file=" + password_file + "\n" + extra;
    }

  private:
    int port_;
    std::string dir_;
    pid_t pid_ = -1;
    bool tls_ready_ = false;
};

struct Received {
    std::string topic, payload;
    bool retained = false;
};

// Subscribes to `topic` with QoS 1 and keeps what arrives; subscribes again after every
// reconnection. With `session` it keeps a persistent session under a fixed client id.
class Subscriber {
  public:
    Subscriber(int port, const std::string& topic, const std::string& session = "")
        : topic_(topic) {
        mosquitto_lib_init();
        m_ = mosquitto_new(session.empty() ? nullptr : session.c_str(), session.empty(), this);
        mosquitto_username_pw_set(m_, kUser, kPassword);
        mosquitto_reconnect_delay_set(m_, 1, 1, false);
        mosquitto_connect_callback_set(m_, [](mosquitto* m, void* self, int rc) {
            if (rc == 0)
                mosquitto_subscribe(m, nullptr, static_cast<Subscriber*>(self)->topic_.c_str(), 1);
        });
        mosquitto_subscribe_callback_set(m_, [](mosquitto*, void* self, int, int, const int*) {
            auto* s = static_cast<Subscriber*>(self);
            std::lock_guard<std::mutex> l(s->mu_);
            ++s->subscriptions_;
        });
        mosquitto_message_callback_set(
            m_, [](mosquitto*, void* self, const mosquitto_message* msg) {
                auto* s = static_cast<Subscriber*>(self);
                std::lock_guard<std::mutex> l(s->mu_);
                s->got_.push_back({msg->topic,
                                   std::string(static_cast<const char*>(msg->payload),
                                               static_cast<std::size_t>(msg->payloadlen)),
                                   msg->retain});
            });
        mosquitto_connect_async(m_, "127.0.0.1", port, 30);
        mosquitto_loop_start(m_);
    }
    ~Subscriber() {
        mosquitto_disconnect(m_);
        mosquitto_loop_stop(m_, false);
        mosquitto_destroy(m_);
    }
    // Subscribed `n` times in all (once per connection).
    bool subscribed(int n = 1) {
        return wait_until([&] {
            std::lock_guard<std::mutex> l(mu_);
            return subscriptions_ >= n;
        });
    }
    std::vector<Received> got() {
        std::lock_guard<std::mutex> l(mu_);
        return got_;
    }
    // What arrived on topics ending in `leaf`.
    std::vector<Received> on(const std::string& leaf) {
        std::vector<Received> out;
        for (auto& r : got())
            if (r.topic.size() >= leaf.size() &&
                r.topic.compare(r.topic.size() - leaf.size(), leaf.size(), leaf) == 0)
                out.push_back(r);
        return out;
    }

  private:
    std::string topic_;
    mosquitto* m_ = nullptr;
    std::mutex mu_;
    int subscriptions_ = 0;
    std::vector<Received> got_;
};

}  // namespace mqtt_test
