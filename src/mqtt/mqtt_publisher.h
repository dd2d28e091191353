// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Publishes what the engine reports to an MQTT broker: every decoded poll, the instruments'
// states (retained), the archives received, and the program's own online/offline state (its
// last will). A network thread of the publisher talks to the broker through the library's
// non-blocking calls; the engine's thread only queues messages and never waits on the network.
//
// While the broker is away (down, refusing the login, or gone in the middle of a run) messages
// wait in a queue of at most `queue_limit` messages; when it is full the oldest message is
// dropped for each new one, the drops are counted and told once. Up to kInFlight more messages
// may sit in the library, handed over but not yet acknowledged; the library sends those again
// after a reconnection. On every (re)connection the station's state and each instrument's last
// state go first, beyond the bound. Reconnection is automatic (every 1 to 4 s).
#include <atomic>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "archive/archive_store.h"
#include "comm/engine_events.h"
#include "model/device_model.h"
#include "model/mqtt_settings.h"
#include "model/result.h"

struct mosquitto;

namespace kalvor {

// The client id a program uses: the configured one (or "kalvor-" and the computer's name),
// with "-" and `suffix` appended when a suffix is given, so that the station and kalvorctl on
// one computer do not push each other off the broker.
std::string mqtt_client_id(const MqttSettings& s, const std::string& suffix);

// What the operator is told about the broker. The kind says what happened, so that a front end
// chooses how to show it without reading the text.
enum class MqttNoticeKind : uint8_t {
    PasswordFileOpen,  // other users of the computer can read the password file
    Publishing,        // the first connection: publishing starts
    Reconnected,       // the broker is back after an outage
    Refused,           // the broker refused the login
    Down,              // the broker cannot be reached, or went away
    QueueFull,         // the queue is full: the oldest messages are dropped
};

struct MqttNotice {
    MqttNoticeKind kind;
    std::string text;
};

// Whether the station shows a notice in a message box rather than on the status line: a
// refused login, or a broker not reached since the start, is a set-up matter to be fixed; an
// outage later is news.
bool mqtt_notice_needs_box(MqttNoticeKind kind, bool connected_ever);

class MqttPublisher : public EngineListener {
  public:
    static constexpr int kInFlight = 100;
    static constexpr std::size_t kRecordBatch = 100;

    // Reads the password file and starts connecting (the connection completes later, on the
    // library's thread). Fails when the settings cannot work: no host, an unreadable password
    // file, a password without a user, a CA file the library refuses.
    static Result<std::unique_ptr<MqttPublisher>> start(const MqttSettings& s, const DeviceModel& m,
                                                        const std::string& client_id);
    // Says "offline" on the station topic when connected, waits a little for the broker to
    // acknowledge what is queued, and disconnects.
    ~MqttPublisher() override;
    MqttPublisher(const MqttPublisher&) = delete;
    MqttPublisher& operator=(const MqttPublisher&) = delete;

    // The archive store whose receptions are published; with `records`, their records too.
    void set_archive(const ArchiveStore* store, bool records);

    void on_event(const EngineEvent& e) override;

    // Called on the engine's thread after every tick: hands queued messages to the library and
    // returns what the operator should be told, each change of the broker's state once.
    std::vector<MqttNotice> service();

    // Waits until everything queued has been acknowledged, at most `timeout_s`; false when
    // messages are left (they are then counted as unsent).
    bool flush(double timeout_s);

    struct Counts {
        long queued = 0;     // waiting in our queue
        long in_flight = 0;  // handed to the library, not acknowledged
        long acked = 0;      // acknowledged by the broker (sent, for QoS 0)
        long dropped = 0;    // pushed out of a full queue
        bool connected = false;
    };
    Counts counts() const;
    // "host:port", for messages.
    const std::string& where() const { return where_; }

  private:
    struct Message {
        std::string topic, payload;
        bool retain = false;
    };
    enum class Shown { Nothing, Connected, Down, Refused };

    MqttPublisher(const MqttSettings& s, const DeviceModel& m, std::string client_id);
    void network();
    void enqueue(Message msg, bool first = false);
    void pump();
    std::string now() const { return iso_time_now(); }
    static std::string iso_time_now();
    void publish_state(int slot, const char* state);
    void on_archive(int slot);

    static void on_connect(mosquitto*, void* self, int rc);
    static void on_disconnect(mosquitto*, void* self, int rc);
    static void on_publish(mosquitto*, void* self, int mid);

    MqttSettings s_;
    const DeviceModel& m_;
    std::string client_id_, where_, station_topic_;
    mosquitto* mosq_ = nullptr;
    std::thread network_;  // runs network()
    std::atomic<bool> stopping_{false}, leaving_{false};
    std::mutex stop_mu_;
    std::condition_variable stop_cv_;
    const ArchiveStore* store_ = nullptr;
    bool records_ = false;

    std::vector<MqttNotice> start_notices_;  // told by the first service()
    std::deque<Message> queue_;              // touched on the owner's thread only
    long dropped_ = 0;
    bool overflow_told_ = false;
    Shown shown_ = Shown::Nothing;
    struct State {
        int slot = 0;
        std::string state;
        Message message;  // as it was published, time and all
    };
    // The last state published on each instrument's state topic; keyed by topic, so that an
    // object opened later does not inherit the states of the one before.
    std::map<std::string, State> states_;

    // Written by the library's thread.
    std::atomic<bool> connected_{false};
    std::atomic<int> refused_{0};  // the broker's refusal code of the last login, 0: none
    std::atomic<int> down_rc_{0};  // why the connection went, 0: it did not
    std::atomic<long> in_flight_{0};
    std::atomic<long> acked_{0};
    std::atomic<long> connects_{0};  // successful logins so far
    long connects_seen_ = 0;
};

}  // namespace kalvor
