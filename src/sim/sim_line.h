// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The simulated instruments of one object on one line. Pure and clock-driven: bytes from the
// station go in with the time they arrived, answers come out when their time has come. Each
// composition row 1..N whose type is known becomes an instrument at that address, with moving
// readings, a settings block, a clock, an archive and switchable faults.
#include <array>
#include <climits>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "model/device_model.h"
#include "model/inst_clock.h"
#include "sim/sim_blocks.h"
#include "sim/sim_endpoint.h"
#include "sim/sim_rng.h"

namespace kalvor {

// The five bytes an archive erase must carry before an instrument erases its archive.
inline constexpr std::array<uint8_t, 5> kSimEraseConfirm = {0x5A, 0xA5, 0x3C, 0xC3, 0x69};

// Command codes the instruments understand.
enum : uint8_t {
    kSimSettingsRead = 0x10,
    kSimConfigWrite = 0x20,
    kSimDetect = 0x30,
    kSimArchiveRead = 0x40,
    kSimArchiveErase = 0x50,
    kSimParamRead = 0x60,
    kSimParamWrite = 0x70,
    kSimPoll = 0x80,
    kSimClockRead = 0x90,
    kSimClockSet = 0xA0,
    kSimCodeD = 0xB0,
};

// Misbehaviour of one instrument, or of the whole line. Every field can be changed while the
// line runs; an instrument suffers its own faults and the line's together.
struct SimFaults {
    bool silent = false;  // no answer to anything; requests are not carried out either
    double noise = 0;     // chance that a sent byte is garbled
    double stray = -1;    // chance of a stray byte before a sent byte; below 0: noise / 4
    int slow_ms = 0;      // milliseconds between the bytes of an answer
    int pause_ms = 0;     // a pause of this length in the middle of every answer
    int cut = -1;         // answers stop after this many bytes; below 0: whole answers
    uint8_t refuse = 0;   // result byte of writes and erase; not 0 = refused, nothing changes
    // Archive records sent once with a wrong block sum, at most one in a stream.
    std::set<int> damaged;
    bool no_archive = false;  // record requests get the no-archive marker
    // Archive records carry one value more than the type names, as when the instrument and the
    // station disagree on the number of sensors: every record fails the station's check.
    bool type_mismatch = false;
    // A slow instrument: it starts answering this long after a request (on top of the line's
    // reply delay), and ignores a request that comes sooner than `min_gap_ms` after the last
    // byte of its own last answer.
    int turnaround_ms = 0;
    int min_gap_ms = 0;
};

// The faults in force for an instrument: its own together with the line's.
SimFaults merge_faults(const SimFaults& line, const SimFaults& own);

struct SimOptions {
    static constexpr int64_t kNow = INT64_MIN;

    uint64_t seed = 1;
    // The instruments' clocks show `start_stamp` at `start_ms` and run with the times given
    // to feed and take_output. kNow: the time of construction on sim_now_ms().
    InstStamp start_stamp{24, 0};
    int64_t start_ms = kNow;
    // When set, the clocks start at this clock's date and time instead of `start_stamp`, to
    // the second.
    const Clock* clock = nullptr;
    int archive_records = 200;    // records per instrument at start (at most kSimMaxRecords)
    int archive_period_min = 10;  // minutes between records
    bool end_marker = true;       // 0x02 0xFD after the last record of a stream
    int reply_ms = 0;             // delay before the first byte of an answer
    int baud = 0;                 // pace answers as a line at this speed (10 bits a byte); 0 off
    // Every this many seconds each reading leaves its thresholds for a few seconds (staggered
    // per instrument and sensor), so that the colours of an alarm are seen; 0 off.
    int excursion_s = 0;
    std::array<uint8_t, 5> erase_confirm = kSimEraseConfirm;
};

// Records are numbered on the wire by two bytes. Record 0xFD02 begins with the bytes of the end
// marker; the station tells them apart by the record number it expects.
constexpr int kSimMaxRecords = 65535;
constexpr std::size_t kSimHistory = 10000;  // poll answers kept per instrument

// What one poll answer carried.
struct SimReading {
    int64_t t_ms = 0;
    uint8_t status = 0;
    std::vector<float> values;  // one per sensor
    bool damaged = false;       // changed on the way out (noise, stray bytes, cut off)
};

// One request frame that reached an instrument of the line (good CRC, address in the object).
struct SimRequest {
    int64_t t_ms = 0;
    int address = 0;
    uint8_t command = 0;
    std::vector<uint8_t> frame;
    bool answered = false;
};

// One instrument: its type, its stored state and what it has sent.
struct SimInstrument {
    int address = 0;
    std::string name;       // shown in the auto-detection answer
    std::string type_name;  // the composition row's type text
    Ttip type;
    int nsens = 0, P = 0, D = 0;
    uint8_t status = 0;             // bit 0: alarm
    std::vector<uint8_t> settings;  // D bytes; the parameter block is its last P bytes
    InstStamp clock_base;           // the clock showed this at clock_base_ms
    int64_t clock_base_ms = 0;
    std::vector<SimRecord> archive;  // record 1 is archive[0]
    SimFaults faults;
    std::deque<SimReading> polls;      // poll answers sent, oldest first
    std::optional<int16_t> last_code;  // the last code D sent
    std::set<int> damaged_sent;        // damaged records already sent once
    int erases = 0;
    std::optional<double> answered_until;  // when the last byte of its last answer goes out

    // The readings move as a slow wave around a centre, with a little noise.
    std::array<float, kSensors> centre{}, amplitude{}, jitter{};
    std::array<double, kSensors> period_s{}, phase{};
    // The raw code D of each sensor lies on a fixed line through its reading:
    // code = code_offset + code_slope × value, rounded and held to a signed 16-bit code.
    std::array<float, kSensors> code_offset{}, code_slope{};
    SimRng rng;

    std::vector<uint8_t> params() const;
    const SimReading* last_poll() const { return polls.empty() ? nullptr : &polls.back(); }
};

class SimLine : public SimEndpoint {
  public:
    explicit SimLine(const DeviceModel& m, SimOptions o = {});

    // Rows whose type is unknown are left off the line; each such row is named here.
    const std::vector<std::string>& warnings() const { return warnings_; }

    bool has(int address) const;
    // The instrument at an address 1..15; nullptr when there is none.
    SimInstrument* find(int address);
    const SimInstrument* find(int address) const;
    // The instrument at an address that must exist.
    SimInstrument& at(int address);
    std::vector<int> addresses() const;

    // Faults of the whole line; each instrument's own are in its `faults`.
    SimFaults& line_faults() { return line_faults_; }
    SimFaults effective_faults(int address) const;

    // Readings and clock as they stand at a time, without the poll noise.
    std::vector<float> wave(int address, int64_t now_ms) const;
    InstStamp clock(int address, int64_t now_ms) const;

    // The instrument's archive goes on: `n` records are appended, one archive period apart
    // after its last one (at most kSimMaxRecords in all).
    void grow_archive(int address, int n);
    // The archive is erased and refilled with `n` records whose times follow its last one.
    void refill_archive(int address, int n);

    const std::deque<SimRequest>& requests() const { return requests_; }
    // Called with every poll answer as it is queued, after the sending faults were applied
    // (its `damaged` says whether they changed it): the log of what each request was given.
    std::function<void(int address, const SimReading&)> on_poll_sent;
    const SimOptions& options() const { return opt_; }

    void feed(const uint8_t* data, std::size_t n, int64_t now_ms) override;
    std::vector<uint8_t> take_output(int64_t now_ms) override;
    bool output_pending() const override { return !out_.empty() || stream_.active; }
    bool take_stream_stop() override { return std::exchange(stream_stopped_, false); }

  private:
    struct OutByte {
        double at;
        uint8_t b;
        bool stream;
    };

    void parse(int64_t now_ms);
    void handle(const uint8_t* frame, std::size_t len, int64_t now_ms);
    // Answers for one request; empty when the instrument stays silent.
    std::vector<uint8_t> answer(SimInstrument& in, uint8_t cmd, std::size_t len,
                                const uint8_t* payload, std::size_t plen, int64_t now_ms,
                                bool& stream);
    std::vector<uint8_t> poll_answer(SimInstrument& in, int64_t now_ms);
    // Starts the stream of records from `number` on (or answers that there is no archive);
    // the records themselves are queued a few at a time by `stream_more`.
    std::vector<uint8_t> archive_answer(SimInstrument& in, uint16_t number, const SimFaults& f,
                                        int64_t now_ms);
    // Queues the next records of the stream while little of it is waiting to go out.
    void stream_more();
    // Drops what is still queued of the archive stream: a byte from the station stops it.
    void stop_stream(int64_t now_ms);
    uint8_t write_result(const SimInstrument& in) const;
    // Applies the sending faults and queues the bytes; returns true when they were changed.
    bool send(const SimInstrument& in, std::vector<uint8_t> bytes, int64_t now_ms, bool stream);
    // The timing of the bytes of one answer: the first goes out at `start`, byte `index` (from
    // the answer's start) after the answer's slow and pause faults, all after the bytes queued.
    void queue(const std::vector<uint8_t>& bytes, double start, std::size_t index,
               std::size_t answer_size, const SimFaults& f, bool stream);
    std::vector<uint8_t> with_noise(std::vector<uint8_t> bytes, const SimFaults& f, bool& changed);
    void make_archive(SimInstrument& in);
    std::vector<float> wave_of(const SimInstrument& in, int64_t now_ms) const;

    SimOptions opt_;
    std::array<std::optional<SimInstrument>, kSlots + 1> inst_;
    std::vector<std::string> warnings_;
    SimFaults line_faults_;
    SimRng noise_rng_;
    std::vector<uint8_t> in_;
    int64_t last_rx_ms_ = 0;
    std::deque<OutByte> out_;
    // The archive stream being sent. An instrument starts its stream at once and goes on
    // record after record; the records are made as the line takes them, so a stream of 65535
    // records costs no more before its first byte than one of ten.
    struct ArchiveStream {
        bool active = false;
        int address = 0;
        std::size_t next = 0;    // the next record to queue, 1-based
        std::size_t queued = 0;  // bytes of the stream queued so far
        std::size_t size = 0;    // bytes of the whole stream, its end marker included
        double start = 0;
        bool damaged_one = false;
    };
    ArchiveStream stream_;
    bool stream_stopped_ = false;  // input stopped a stream since take_stream_stop last asked
    // The last byte handed out belonged to a stream: the driver may still hold its tail.
    bool stream_handed_out_ = false;
    double line_free_ = 0;  // when the paced line has sent its last queued byte
    std::deque<SimRequest> requests_;
};

}  // namespace kalvor
