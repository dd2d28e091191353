// SPDX-License-Identifier: GPL-3.0-or-later
#include "mqtt/mqtt_publisher.h"

#include <mosquitto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "comm/line_pace.h"
#include "model/file_io.h"
#include "mqtt/mqtt_payloads.h"
#include "mqtt/mqtt_topics.h"

namespace kalvor {

namespace {
// Calls mosquitto_lib_init at most once per process: a function-local static is initialised on the
// first call only, and C++11 makes that thread-safe. Its result is not checked.
void init_library() {
    static const int once = [] { return mosquitto_lib_init(); }();
    (void)once;
}

// Maps the CONNACK return code of MQTT 3.1.1 (the protocol version that start sets) to operator
// text. Codes 1 to 5 are the refusals that version defines; any other code is shown by its number.
std::string refusal_text(int rc) {
    switch (rc) {
        case 1:
            return "брокер не поддерживает версию протокола";
        case 2:
            return "брокер отверг имя клиента (client_id)";
        case 3:
            return "брокер временно не принимает клиентов";
        case 4:
            return "неверное имя пользователя или пароль";
        case 5:
            return "нет прав на вход (неверное имя пользователя или пароль)";
        default:
            return "отказ с кодом " + std::to_string(rc);
    }
}
// Why the connection is not there, from a library code or (above 100000) an errno.
std::string down_text(int code) {
    // network() and on_disconnect store 100000 plus errno when the library reports MOSQ_ERR_ERRNO.
    // Subtracting the offset gives the errno back, so ETIMEDOUT stored as 100000 + ETIMEDOUT is
    // shown as a timeout.
    if (code > 100000) {
        switch (code - 100000) {
            case ECONNREFUSED:
                return "соединение отвергнуто: на этом порту брокер не слушает";
            case ENETUNREACH:
                return "сеть недоступна";
            case EHOSTUNREACH:
                return "узел недоступен";
            case ETIMEDOUT:
                return "время ожидания соединения истекло";
            default:
                return std::strerror(code - 100000);
        }
    }
    // Library codes: the common causes of an outage get their own text, and any other code falls
    // back to mosquitto_strerror.
    switch (code) {
        case MOSQ_ERR_CONN_LOST:
            return "связь с брокером потеряна";
        case MOSQ_ERR_KEEPALIVE:
            return "брокер перестал отвечать";
        case MOSQ_ERR_EAI:
            return "имя узла брокера не найдено";
        case MOSQ_ERR_TLS:
            return "ошибка TLS: сертификат брокера не подтверждён сертификатом из ca_file, или "
                   "на этом порту нет TLS";
        default:
            return mosquitto_strerror(code);
    }
}
}  // namespace

// With no configured id, the id is "kalvor-" plus the host name, or "kalvor-host" when gethostname
// fails or returns an empty name. With the id "plant" and the suffix "ctl", the result is
// "plant-ctl".
std::string mqtt_client_id(const MqttSettings& s, const std::string& suffix) {
    std::string id = s.client_id;
    if (id.empty()) {
        char host[256] = {};
        // Passing one byte less than the zeroed buffer keeps a terminating zero even when the name
        // is truncated.
        if (::gethostname(host, sizeof host - 1) != 0 || !host[0]) std::snprintf(host, 8, "host");
        id = std::string("kalvor-") + host;
    }
    return suffix.empty() ? id : id + "-" + suffix;
}

// Refused always goes in a box. Down goes in a box only before the first successful connection.
// Every other kind, including a later Down, goes on the status line.
bool mqtt_notice_needs_box(MqttNoticeKind kind, bool connected_ever) {
    return kind == MqttNoticeKind::Refused || (kind == MqttNoticeKind::Down && !connected_ever);
}

MqttPublisher::MqttPublisher(const MqttSettings& s, const DeviceModel& m, std::string client_id)
    : s_(s), m_(m), client_id_(std::move(client_id)) {
    // Both strings are fixed for the publisher's life. start also uses station_topic_ as the topic
    // of the last will.
    where_ = s_.host + ":" + std::to_string(s_.port);
    station_topic_ = station_topic(s_.topic_prefix, client_id_);
}

Result<std::unique_ptr<MqttPublisher>> MqttPublisher::start(const MqttSettings& s,
                                                            const DeviceModel& m,
                                                            const std::string& client_id) {
    // Every setting check and the password read come before any library object exists, so a bad
    // configuration returns without a client or a thread.
    if (!s.enabled()) return Error{"MQTT: в [mqtt] не задан host"};
    std::string password;
    bool open_to_others = false;
    if (!s.password_file.empty()) {
        if (s.user.empty()) return Error{"MQTT: в [mqtt] задан password_file, но не задан user"};
        auto bytes = read_file(s.password_file, 4096);
        if (!bytes) return Error{"MQTT: файл пароля не прочитан: " + bytes.error()};
        password.assign(bytes->begin(), bytes->end());
        // Only the first line of the file is the password. For example, "secret\n" gives "secret",
        // and an empty file gives an empty password.
        password = password.substr(0, password.find_first_of("\r\n"));
        // Any group or other permission bit sets the warning. A failing stat is not an error; it
        // only skips the warning.
        struct stat st {};
        if (::stat(s.password_file.c_str(), &st) == 0 && (st.st_mode & 077) != 0)
            open_to_others = true;
    }
    // The library opens the CA file itself, with a read that would wait for ever on a FIFO.
    if (!s.ca_file.empty())
        if (Status ca = check_regular_file(s.ca_file); !ca)
            return Error{"MQTT: TLS не настроен (ca_file " + s.ca_file + "): " + ca.error()};
    init_library();
    // The constructor is private, so std::make_unique cannot reach it.
    std::unique_ptr<MqttPublisher> p(new MqttPublisher(s, m, client_id));
    if (open_to_others)
        p->start_notices_.push_back(
            {MqttNoticeKind::PasswordFileOpen,
             "MQTT: файл пароля " + s.password_file +
                 " доступен другим пользователям компьютера; закройте его: chmod 600 " +
                 s.password_file});
    // p.get() is the userdata that the static callbacks cast back to MqttPublisher, so the object
    // must stay at this heap address for the client's life.
    p->mosq_ = mosquitto_new(p->client_id_.c_str(), true, p.get());
    if (!p->mosq_) return Error{"MQTT: клиент не создан (нет памяти или неверный client_id)"};
    mosquitto_int_option(p->mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    // Caps the library's unacknowledged messages at kInFlight, the same limit that pump() keeps
    // through in_flight_.
    mosquitto_max_inflight_messages_set(p->mosq_, kInFlight);
    mosquitto_connect_callback_set(p->mosq_, &MqttPublisher::on_connect);
    mosquitto_disconnect_callback_set(p->mosq_, &MqttPublisher::on_disconnect);
    mosquitto_publish_callback_set(p->mosq_, &MqttPublisher::on_publish);
    if (!s.user.empty()) {
        // With a user but no password file, a null password is passed, so the login carries a user
        // name only.
        const int rc = mosquitto_username_pw_set(
            p->mosq_, s.user.c_str(), s.password_file.empty() ? nullptr : password.c_str());
        // Zeroes the local copy of the password once it has been handed to the library.
        std::fill(password.begin(), password.end(), '\0');
        // Returning here destroys p. Its destructor finds no joinable thread and only destroys
        // mosq_.
        if (rc != MOSQ_ERR_SUCCESS)
            return Error{std::string("MQTT: имя пользователя не принято: ") +
                         mosquitto_strerror(rc)};
    }
    if (!s.ca_file.empty()) {
        const int rc =
            mosquitto_tls_set(p->mosq_, s.ca_file.c_str(), nullptr, nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS)
            return Error{"MQTT: TLS не настроен (ca_file " + s.ca_file +
                         "): " + mosquitto_strerror(rc)};
    }
    // The will has no object name and no time, because it is fixed before any connection. The
    // broker publishes it, retained, at the configured QoS, when the program goes without a clean
    // disconnect.
    const std::string will = station_payload(nullptr, "offline", "");
    mosquitto_will_set(p->mosq_, p->station_topic_.c_str(), static_cast<int>(will.size()),
                       will.data(), s.qos, true);
    mosquitto_threaded_set(p->mosq_, true);  // published to from the engine's thread
    // The thread is started last, after every option is set, because network() begins connecting
    // at once. raw stays valid because the destructor joins the thread before destroying the
    // client.
    p->network_ = std::thread([raw = p.get()] { raw->network(); });
    return p;
}

// The network thread. Connections are made without blocking on the socket (only a host name is
// looked up), so that closing never waits for a host that does not answer; after a failure or
// a lost connection it waits 1, 2, then 4 seconds between attempts, until the broker is back.
// A failure of the first attempt, or one the library counts as fatal (TLS), is retried too.
void MqttPublisher::network() {
    // The delay doubles after each failure, 1000, 2000, 4000, 4000 ms and so on. It drops back to
    // 1000 only while a connection is up.
    int delay_ms = 1000;
    bool first = true;
    while (!stopping_) {
        int rc = first ? mosquitto_connect_async(mosq_, s_.host.c_str(), s_.port, s_.keepalive)
                       : mosquitto_reconnect_async(mosq_);
        if (rc == MOSQ_ERR_SUCCESS) {
            first = false;
            // The 250 ms timeout makes the loop check stopping_ about four times a second. A
            // non-success return ends the connection.
            while (!stopping_ && (rc = mosquitto_loop(mosq_, 250, 1)) == MOSQ_ERR_SUCCESS) {
                if (connected_) delay_ms = 1000;
            }
            // leaving_ is set by the destructor after its clean disconnect, so the end of that
            // connection is not retried.
            if (stopping_ || leaving_) break;
        }
        connected_ = false;
        // Only the first reason of an outage is kept. on_connect clears it after a login, so the
        // next outage records its own reason.
        if (rc != MOSQ_ERR_SUCCESS && down_rc_ == 0)
            down_rc_ = rc == MOSQ_ERR_ERRNO ? 100000 + errno : rc;
        // The destructor sets stopping_ under stop_mu_ and then notifies, so this wait ends at
        // once instead of sleeping out the delay, and the wakeup cannot fall between the predicate
        // check and the wait.
        std::unique_lock<std::mutex> l(stop_mu_);
        stop_cv_.wait_for(l, std::chrono::milliseconds(delay_ms), [&] { return stopping_.load(); });
        delay_ms = std::min(delay_ms * 2, 4000);
    }
}

MqttPublisher::~MqttPublisher() {
    if (!mosq_) return;
    if (network_.joinable()) {
        if (connected_) {
            // The offline state goes behind anything still queued, and flush gives all of it at
            // most 2 s.
            enqueue({station_topic_, station_payload(&m_, "offline", now()), true});
            flush(2.0);
            // A clean goodbye: the broker then keeps the last will to itself.
            leaving_ = true;
            mosquitto_disconnect(mosq_);
            // Waits up to 100 × 10 ms = 1 s for on_disconnect, on the network thread, to clear
            // connected_.
            for (int i = 0; i < 100 && connected_; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        {
            std::lock_guard<std::mutex> l(stop_mu_);
            stopping_ = true;
        }
        stop_cv_.notify_all();
        network_.join();
    }
    // The client is destroyed only after the join, when the network thread no longer uses it.
    mosquitto_destroy(mosq_);
}

// The store is not owned; it must outlive the publisher or be replaced first. A null store turns
// archive publishing off.
void MqttPublisher::set_archive(const ArchiveStore* store, bool records) {
    store_ = store;
    records_ = records;
}

std::string MqttPublisher::iso_time_now() {
    return iso_local(std::time(nullptr));
}

void MqttPublisher::enqueue(Message msg, bool first) {
    // The oldest message goes before the new one is added. With a limit of 3 and three waiting, a
    // fourth pushes out the front one and dropped_ becomes 1.
    if (queue_.size() >= static_cast<std::size_t>(s_.queue_limit)) {
        queue_.pop_front();
        ++dropped_;
    }
    if (first)
        queue_.push_front(std::move(msg));
    else
        queue_.push_back(std::move(msg));
    // Sends at once when connected, without waiting for the next service().
    pump();
}

void MqttPublisher::pump() {
    // A new connection is taken up by service() first, so that the station's and the
    // instruments' states go out before anything else.
    if (connects_seen_ != connects_) return;
    // Stops at kInFlight unacknowledged messages. on_publish frees room, and the next pump
    // continues.
    while (connected_ && !queue_.empty() && in_flight_ < kInFlight) {
        const Message& msg = queue_.front();
        // Counted before the call, so that on_publish on the network thread never decrements a
        // message that is not yet counted.
        ++in_flight_;
        const int rc = mosquitto_publish(mosq_, nullptr, msg.topic.c_str(),
                                         static_cast<int>(msg.payload.size()), msg.payload.data(),
                                         s_.qos, msg.retain);
        if (rc != MOSQ_ERR_SUCCESS) {
            // The connection went in between; the message waits for the next one.
            --in_flight_;
            return;
        }
        // Popped only once the library has accepted the message; a failed publish leaves it at the
        // front.
        queue_.pop_front();
    }
}

void MqttPublisher::publish_state(int slot, const char* state) {
    if (slot < 1 || slot > kSlots) return;
    const std::string topic = instrument_topic(s_.topic_prefix, m_, slot, "state");
    // The entry map creates starts with an empty state, which equals no real state, so the first
    // state of a topic always goes out.
    State& last = states_[topic];
    // Repeats are skipped, so every decoded poll after the first queues only its reading.
    if (last.state == state) return;
    last.state = state;
    last.slot = slot;
    // The whole message, time included, is kept so that service() republishes exactly this after a
    // reconnection.
    last.message = {topic, state_payload(m_, slot, state, now()), true};
    enqueue(last.message);
}

void MqttPublisher::on_archive(int slot) {
    if (!store_ || slot < 1 || slot > kSlots) return;
    const std::string file = archive_path(*store_, m_.slots[slot], store_->default_name);
    // The summary is queued ahead of its record batches, and neither is retained.
    enqueue({instrument_topic(s_.topic_prefix, m_, slot, "archive"),
             archive_payload(m_, slot, *store_, file, now()), false});
    if (!records_) return;
    const std::string topic = instrument_topic(s_.topic_prefix, m_, slot, "archive/records");
    // 250 records, for example, go as three messages of 100, 100 and 50.
    for (auto& batch : archive_record_batches(m_, slot, *store_, kRecordBatch))
        enqueue({topic, std::move(batch), false});
}

void MqttPublisher::on_event(const EngineEvent& e) {
    if (const auto* p = std::get_if<ev::PollDecoded>(&e)) {
        if (p->slot < 1 || p->slot > kSlots) return;
        // The "online" state is queued ahead of the reading, so a change of state reaches the
        // broker first.
        publish_state(p->slot, "online");
        enqueue({instrument_topic(s_.topic_prefix, m_, p->slot, "reading"),
                 reading_payload(m_, p->slot, p->status,
                                 iso_local_ms(ev::arrival_wall_ms(*p, wall_ms()))),
                 false});
    } else if (const auto* g = std::get_if<ev::PollGaveUp>(&e)) {
        // publish_state checks the slot range itself.
        publish_state(g->slot, "given_up");
    } else if (std::holds_alternative<ev::PortLost>(e)) {
        // The instruments of the object in use that have a state.
        for (int s = 1; s <= m_.obj.kvo && s <= kSlots; ++s)
            if (states_.count(instrument_topic(s_.topic_prefix, m_, s, "state")))
                publish_state(s, "port_lost");
    } else if (const auto* f = std::get_if<ev::ArchiveFinished>(&e)) {
        // on_archive checks the slot range and whether a store is set.
        on_archive(f->slot);
    }
}

std::vector<MqttNotice> MqttPublisher::service() {
    // start_notices_ is cleared because a moved-from vector has an unspecified state.
    std::vector<MqttNotice> told = std::move(start_notices_);
    start_notices_.clear();
    // connects_ is read once, so the comparison and the stored value agree even if the network
    // thread increments it meanwhile.
    const long connects = connects_;
    if (connects != connects_seen_ && connected_) {
        connects_seen_ = connects;
        if (s_.qos == 0) in_flight_ = 0;  // QoS 0 packets of a lost connection are gone
        // A restarted broker may have lost the retained states: they go again, first.
        // These few (at most one per instrument and the station's) go beyond the queue's
        // bound rather than push out readings.
        for (auto it = states_.rbegin(); it != states_.rend(); ++it)
            queue_.push_front(it->second.message);
        queue_.push_front({station_topic_, station_payload(&m_, "online", now()), true});
        // The first connection of the run gives Publishing; every later one gives Reconnected.
        if (shown_ == Shown::Nothing)
            told.push_back({MqttNoticeKind::Publishing, "MQTT: публикация на брокер " + where_});
        else
            told.push_back(
                {MqttNoticeKind::Reconnected,
                 "MQTT: связь с брокером " + where_ + " восстановлена, публикация продолжается"});
        shown_ = Shown::Connected;
        // Reset so that an overflow during a later outage is told again.
        overflow_told_ = false;
    } else if (!connected_) {
        const int refused = refused_;
        const int down = down_rc_;
        // A refusal outranks an outage. Once a refusal has been shown, a following Down is not
        // told until a connection succeeds.
        if (refused != 0 && shown_ != Shown::Refused) {
            shown_ = Shown::Refused;
            told.push_back({MqttNoticeKind::Refused,
                            "MQTT: брокер " + where_ + " не принял вход: " + refusal_text(refused) +
                                ". Опрос и файлы не затронуты; публикация начнётся, когда брокер "
                                "примет вход"});
        } else if (refused == 0 && down != 0 && shown_ != Shown::Down && shown_ != Shown::Refused) {
            shown_ = Shown::Down;
            const std::string why = down_text(down);
            told.push_back({MqttNoticeKind::Down,
                            "MQTT: брокер " + where_ + " недоступен (" + why +
                                "). Опрос и файлы не затронуты; сообщения ждут в очереди (до " +
                                std::to_string(s_.queue_limit) +
                                ") и уйдут, когда брокер вернётся"});
        }
    }
    if (dropped_ > 0 && !overflow_told_) {
        overflow_told_ = true;
        told.push_back({MqttNoticeKind::QueueFull,
                        "MQTT: очередь заполнена (" + std::to_string(s_.queue_limit) +
                            " сообщений): самые старые сообщения отбрасываются"});
    }
    pump();
    return told;
}

bool MqttPublisher::flush(double timeout_s) {
    // Converts seconds given as a double into a steady_clock duration, so 2.0 gives 2 s.
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double>(timeout_s));
    while (!queue_.empty() || in_flight_ > 0) {
        // Returns false as soon as the connection goes, without waiting out the timeout. While
        // connected it polls every 5 ms.
        if (!connected_ || std::chrono::steady_clock::now() >= end) return false;
        pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

MqttPublisher::Counts MqttPublisher::counts() const {
    Counts c;
    c.queued = static_cast<long>(queue_.size());
    // A negative count is shown as 0.
    c.in_flight = std::max(0L, in_flight_.load());
    c.acked = acked_;
    c.dropped = dropped_;
    c.connected = connected_;
    return c;
}

// Runs on the network thread and touches only atomics. connected_ is set before connects_ grows,
// so a service() that sees the new count also finds connected_ true, unless a disconnect followed.
// A nonzero rc is the broker's refusal code.
void MqttPublisher::on_connect(mosquitto*, void* self, int rc) {
    auto* p = static_cast<MqttPublisher*>(self);
    if (rc == 0) {
        p->refused_ = 0;
        p->down_rc_ = 0;
        p->connected_ = true;
        ++p->connects_;
    } else {
        p->refused_ = rc;
    }
}

void MqttPublisher::on_disconnect(mosquitto*, void* self, int rc) {
    auto* p = static_cast<MqttPublisher*>(self);
    p->connected_ = false;
    // rc 0 is the disconnect the destructor asked for and records no reason. errno is read at
    // once, before later calls can change it.
    if (rc != 0) p->down_rc_ = rc == MOSQ_ERR_ERRNO ? 100000 + errno : rc;
}

void MqttPublisher::on_publish(mosquitto*, void* self, int) {
    auto* p = static_cast<MqttPublisher*>(self);
    // The message id is not used; each call only moves one message from in flight to acknowledged.
    --p->in_flight_;
    ++p->acked_;
}

}  // namespace kalvor
