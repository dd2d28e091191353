// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/sim_line.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "comm/frame.h"

namespace kalvor {

namespace {

constexpr std::size_t kMaxRequest = 600;    // longest request: D + 9 with D at most 495
constexpr std::size_t kMaxInput = 4096;     // bytes of a half-received request kept at most
constexpr std::size_t kMaxRequests = 4096;  // request log entries kept
constexpr int64_t kReceiverReset = 1000;    // a gap this long drops a half-received request

bool known_command(uint8_t c) {
    switch (c) {
        case kSimSettingsRead:
        case kSimConfigWrite:
        case kSimDetect:
        case kSimArchiveRead:
        case kSimArchiveErase:
        case kSimParamRead:
        case kSimParamWrite:
        case kSimPoll:
        case kSimClockRead:
        case kSimClockSet:
        case kSimCodeD:
            return true;
        default:
            return false;
    }
}

// A block followed by its block sum, as writes carry it.
bool block_ok(const uint8_t* block, std::size_t n) {
    return block_sum(block, n) == get_u16(block + n);
}

int64_t floor_div(int64_t a, int64_t b) {
    int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

SimFaults merge_faults(const SimFaults& line, const SimFaults& own) {
    SimFaults f;
    f.silent = line.silent || own.silent;
    f.noise = std::max(line.noise, own.noise);
    f.stray = std::max(line.stray, own.stray);
    f.slow_ms = std::max(line.slow_ms, own.slow_ms);
    f.pause_ms = std::max(line.pause_ms, own.pause_ms);
    if (line.cut < 0 || own.cut < 0)
        f.cut = std::max(line.cut, own.cut);
    else
        f.cut = std::min(line.cut, own.cut);
    f.refuse = own.refuse ? own.refuse : line.refuse;
    f.damaged = line.damaged;
    f.damaged.insert(own.damaged.begin(), own.damaged.end());
    f.no_archive = line.no_archive || own.no_archive;
    f.type_mismatch = line.type_mismatch || own.type_mismatch;
    f.turnaround_ms = std::max(line.turnaround_ms, own.turnaround_ms);
    f.min_gap_ms = std::max(line.min_gap_ms, own.min_gap_ms);
    return f;
}

std::vector<uint8_t> SimInstrument::params() const {
    const std::size_t p = static_cast<std::size_t>(P);
    if (settings.size() < p) return {};
    return std::vector<uint8_t>(settings.end() - static_cast<std::ptrdiff_t>(p), settings.end());
}

SimLine::SimLine(const DeviceModel& m, SimOptions o)
    : opt_(o), noise_rng_(o.seed ^ 0x6E6F697365ull) {
    if (opt_.start_ms == SimOptions::kNow) opt_.start_ms = sim_now_ms();
    if (opt_.clock) {
        const CivilTime t = opt_.clock->now();
        opt_.start_stamp = pc_stamp(t);
        opt_.start_ms -= int64_t{t.second} * 1000;
    }
    const int n = std::min<int>(m.obj.kvo, kSlots);
    for (int s = 1; s <= n; ++s) {
        const int t = numtip(m, s);
        const std::string& type_name = m.comp[s].type();
        if (t == kNoType || m.types[t].nsens < 1 || m.types[t].nsens > kSensors) {
            warnings_.push_back("Прибор " + std::to_string(s) + ": тип «" + type_name +
                                "» не найден или без датчиков; адрес не отвечает");
            continue;
        }
        SimInstrument in;
        const Tslot& sl = m.slots[s];
        in.address = s;
        in.name = sl.name.str();
        in.type_name = type_name;
        in.type = m.types[t];
        in.nsens = in.type.nsens;
        in.P = sim_param_size(in.type);
        in.D = sim_settings_size(in.type);
        in.settings = sim_settings_block(in.type, sl, s);
        in.clock_base = opt_.start_stamp;
        in.clock_base_ms = opt_.start_ms;
        in.rng = SimRng(sim_hash(opt_.seed, static_cast<uint64_t>(s)));
        for (int k = 1; k <= in.nsens; ++k) {
            const float lo = sl.por_min[k], hi = sl.por_max[k];
            const std::size_t i = static_cast<std::size_t>(k - 1);
            if (hi > lo) {
                in.centre[i] = (lo + hi) / 2;
                in.amplitude[i] = (hi - lo) * 0.4f;
            } else {
                in.centre[i] = sl.por2[k];
                in.amplitude[i] = 1;
            }
            in.jitter[i] = in.amplitude[i] * 0.02f;
            // About 2000 codes per amplitude, the centre at 2000 + 1000 codes per sensor index:
            // readings many amplitudes away still have codes of their own.
            in.code_slope[i] = std::round(2000 / in.amplitude[i]);
            in.code_offset[i] = 2000.0f + 1000.0f * static_cast<float>(i) -
                                std::round(in.code_slope[i] * in.centre[i]);
            in.period_s[i] = 240.0 + 60.0 * k + 7.0 * s;
            in.phase[i] = 0.9 * s + 0.5 * k;
        }
        make_archive(in);
        inst_[static_cast<std::size_t>(s)] = std::move(in);
    }
}

void SimLine::make_archive(SimInstrument& in) {
    const int n = std::clamp(opt_.archive_records, 0, kSimMaxRecords);
    const int period = std::max(opt_.archive_period_min, 1);
    in.archive.clear();
    in.archive.reserve(static_cast<std::size_t>(n));
    for (int i = 1; i <= n; ++i) {
        const int64_t back = static_cast<int64_t>(n - i + 1) * period;
        SimRecord r;
        r.stamp = stamp_add(opt_.start_stamp, -back);
        r.values = wave_of(in, opt_.start_ms - back * 60000);
        for (std::size_t k = 0; k < r.values.size(); ++k) {
            SimRng h(sim_hash(opt_.seed, static_cast<uint64_t>(in.address) * 100000 + i, k));
            r.values[k] += in.jitter[k] * static_cast<float>(2 * h.uniform() - 1);
        }
        in.archive.push_back(std::move(r));
    }
}

void SimLine::grow_archive(int address, int n) {
    SimInstrument& in = at(address);
    const int period = std::max(opt_.archive_period_min, 1);
    InstStamp t = in.archive.empty() ? opt_.start_stamp : in.archive.back().stamp;
    for (int i = 0; i < n && static_cast<int>(in.archive.size()) < kSimMaxRecords; ++i) {
        t = stamp_add(t, period);
        SimRecord r;
        r.stamp = t;
        r.values = wave_of(in, opt_.start_ms + static_cast<int64_t>(in.archive.size()) * 60000);
        in.archive.push_back(std::move(r));
    }
}

void SimLine::refill_archive(int address, int n) {
    SimInstrument& in = at(address);
    const InstStamp last = in.archive.empty() ? opt_.start_stamp : in.archive.back().stamp;
    in.archive.clear();
    SimRecord mark;
    mark.stamp = last;
    in.archive.push_back(mark);
    grow_archive(address, n);
    in.archive.erase(in.archive.begin());
}

bool SimLine::has(int address) const {
    return find(address) != nullptr;
}

SimInstrument* SimLine::find(int address) {
    if (address < 1 || address > kSlots) return nullptr;
    auto& o = inst_[static_cast<std::size_t>(address)];
    return o ? &*o : nullptr;
}

const SimInstrument* SimLine::find(int address) const {
    return const_cast<SimLine*>(this)->find(address);
}

SimInstrument& SimLine::at(int address) {
    SimInstrument* in = find(address);
    if (!in) std::abort();  // a test or caller named an address the object does not have
    return *in;
}

std::vector<int> SimLine::addresses() const {
    std::vector<int> a;
    for (int s = 1; s <= kSlots; ++s)
        if (has(s)) a.push_back(s);
    return a;
}

SimFaults SimLine::effective_faults(int address) const {
    const SimInstrument* in = find(address);
    return in ? merge_faults(line_faults_, in->faults) : line_faults_;
}

std::vector<float> SimLine::wave(int address, int64_t now_ms) const {
    const SimInstrument* in = find(address);
    return in ? wave_of(*in, now_ms) : std::vector<float>{};
}

namespace {
constexpr double kExcursionS = 5.0;  // how long a reading stays past its thresholds
}  // namespace

std::vector<float> SimLine::wave_of(const SimInstrument& in, int64_t now_ms) const {
    const double t = static_cast<double>(now_ms - opt_.start_ms) / 1000.0;
    std::vector<float> v(static_cast<std::size_t>(in.nsens));
    for (std::size_t k = 0; k < v.size(); ++k) {
        const double w = std::sin(2 * std::numbers::pi * t / in.period_s[k] + in.phase[k]);
        v[k] = in.centre[k] + in.amplitude[k] * static_cast<float>(w);
        if (opt_.excursion_s > 0) {
            // 1.5 amplitudes outward on top of the wave reach past the thresholds, which lie
            // 1.25 amplitudes from the centre.
            const double span = opt_.excursion_s;
            const double at = std::fmod(t + 7.0 * in.address + 11.0 * static_cast<double>(k), span);
            if ((at < 0 ? at + span : at) < kExcursionS)
                v[k] += (w < 0 ? -1.5f : 1.5f) * in.amplitude[k];
        }
    }
    return v;
}

InstStamp SimLine::clock(int address, int64_t now_ms) const {
    const SimInstrument* in = find(address);
    if (!in) return {};
    return stamp_add(in->clock_base, floor_div(now_ms - in->clock_base_ms, 60000));
}

void SimLine::feed(const uint8_t* data, std::size_t n, int64_t now_ms) {
    if (n == 0) return;
    if (!in_.empty() && now_ms - last_rx_ms_ > kReceiverReset) in_.clear();
    last_rx_ms_ = now_ms;
    // A byte from the station while records are still streaming stops the stream: after a
    // damaged record the station echoes its first byte and asks again from there.
    stop_stream(now_ms);
    in_.insert(in_.end(), data, data + n);
    parse(now_ms);
    if (in_.size() > kMaxInput)
        in_.erase(in_.begin(), in_.end() - static_cast<std::ptrdiff_t>(kMaxInput));
}

// Finds request frames in the received bytes. A frame starts with 0xA1..0xAF, names a known
// command, has a plausible length and a CRC-8 that checks; anything else is skipped byte by
// byte. A frame not yet complete keeps the bytes from its start, but a complete good frame
// behind it still wins, so a stray header byte cannot swallow the next request.
void SimLine::parse(int64_t now_ms) {
    std::size_t i = 0;
    std::size_t keep = in_.size();
    while (i < in_.size()) {
        const uint8_t h = in_[i];
        if (h < 0xA1 || h > 0xAF) {
            ++i;
            continue;
        }
        const std::size_t avail = in_.size() - i;
        if (avail < 4) {
            keep = std::min(keep, i);
            ++i;
            continue;
        }
        const uint16_t len = get_u16(&in_[i + 1]);
        const uint8_t cmd = in_[i + 3];
        if (!known_command(cmd) || len < 2 || len > kMaxRequest) {
            ++i;
            continue;
        }
        // The archive request carries a length field of 3 for its two-byte payload.
        const std::size_t total = cmd == kSimArchiveRead ? 7 : std::size_t{len} + 3;
        if (avail < total) {
            keep = std::min(keep, i);
            ++i;
            continue;
        }
        if (crc8(&in_[i], total) != 0) {
            ++i;
            continue;
        }
        const std::vector<uint8_t> frame(in_.begin() + static_cast<std::ptrdiff_t>(i),
                                         in_.begin() + static_cast<std::ptrdiff_t>(i + total));
        in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(i + total));
        handle(frame.data(), frame.size(), now_ms);
        i = 0;
        keep = in_.size();
    }
    in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(keep));
}

void SimLine::stop_stream(int64_t now_ms) {
    // The driver is told to drop what it took of the stream and has not sent yet.
    if (std::erase_if(out_, [](const OutByte& o) { return o.stream; }) > 0 || stream_.active ||
        stream_handed_out_)
        stream_stopped_ = true;
    stream_handed_out_ = false;
    stream_.active = false;
    // The line is free once what is still queued has gone, not when the dropped stream would
    // have ended: the next answer follows at the line's speed.
    line_free_ = out_.empty() ? std::min(line_free_, static_cast<double>(now_ms)) : out_.back().at;
}

void SimLine::handle(const uint8_t* frame, std::size_t len, int64_t now_ms) {
    // Requests read together (the simulator held up while the station asked again) come one
    // after the other on the line: each stops the stream an earlier one started.
    stop_stream(now_ms);
    const int address = frame[0] - 0xA0;
    SimInstrument* in = find(address);
    if (!in) return;  // no instrument answers to this address
    SimRequest r{now_ms, address, frame[3], std::vector<uint8_t>(frame, frame + len), false};
    const SimFaults f = effective_faults(address);
    const bool too_soon = f.min_gap_ms > 0 && in->answered_until &&
                          static_cast<double>(now_ms) - *in->answered_until < f.min_gap_ms;
    if (!f.silent && !too_soon) {
        bool stream = false;
        std::vector<uint8_t> bytes =
            answer(*in, frame[3], get_u16(frame + 1), frame + 4, len - 5, now_ms, stream);
        // An archive stream is queued by the stream itself, record after record.
        if (!bytes.empty() || stream) {
            const bool damaged = !bytes.empty() && send(*in, std::move(bytes), now_ms, stream);
            if (frame[3] == kSimPoll && !in->polls.empty()) {
                in->polls.back().damaged = damaged;
                if (on_poll_sent) on_poll_sent(address, in->polls.back());
            }
            r.answered = true;
            if (!out_.empty()) in->answered_until = out_.back().at;
        }
    }
    requests_.push_back(std::move(r));
    if (requests_.size() > kMaxRequests) requests_.pop_front();
}

uint8_t SimLine::write_result(const SimInstrument& in) const {
    return effective_faults(in.address).refuse;
}

std::vector<uint8_t> SimLine::answer(SimInstrument& in, uint8_t cmd, std::size_t len,
                                     const uint8_t* payload, std::size_t plen, int64_t now_ms,
                                     bool& stream) {
    // `len` is the request's length field: plen + 2 for every request but the archive read.
    const std::size_t D = static_cast<std::size_t>(in.D), P = static_cast<std::size_t>(in.P);
    switch (cmd) {
        case kSimSettingsRead:
            if (plen != 2 || get_u16(payload) != D) return {};
            return build_answer(cmd, in.settings);
        case kSimConfigWrite: {
            if (len != D + 6 || get_u16(payload) != D || !block_ok(payload + 2, D)) return {};
            const uint8_t res = write_result(in);
            if (res == 0) in.settings.assign(payload + 2, payload + 2 + D);
            return build_answer(cmd, {res});
        }
        case kSimDetect:
            if (plen != 0) return {};
            return build_answer(cmd, sim_detect_data(in.address, in.name, in.type_name));
        case kSimArchiveRead: {
            // The station sends a length field of 3 for this two-byte payload; so do we expect.
            if (len != 3) return {};
            const uint16_t n = get_u16(payload);
            if (n == 0) {
                std::vector<uint8_t> d;
                put_u16(d, static_cast<uint16_t>(in.archive.size()));
                return build_answer(cmd, d);
            }
            stream = true;
            return archive_answer(in, n, effective_faults(in.address), now_ms);
        }
        case kSimArchiveErase: {
            if (plen != opt_.erase_confirm.size()) return {};
            if (!std::equal(opt_.erase_confirm.begin(), opt_.erase_confirm.end(), payload))
                return build_answer(cmd, {1});
            const uint8_t res = write_result(in);
            if (res == 0) {
                in.archive.clear();
                in.damaged_sent.clear();
                ++in.erases;
            }
            return build_answer(cmd, {res});
        }
        case kSimParamRead:
            if (plen != 2 || get_u16(payload) != P) return {};
            return build_answer(cmd, in.params());
        case kSimParamWrite: {
            if (len != P + 6 || get_u16(payload) != P + 2 || !block_ok(payload + 2, P)) return {};
            const uint8_t res = write_result(in);
            if (res == 0) std::copy(payload + 2, payload + 2 + P, in.settings.end() - P);
            return build_answer(cmd, {res});
        }
        case kSimPoll:
            if (plen != 1 || payload[0] != static_cast<uint8_t>(4 * in.nsens + 1)) return {};
            return poll_answer(in, now_ms);
        case kSimClockRead: {
            if (plen != 0) return {};
            const InstStamp s = clock(in.address, now_ms);
            std::vector<uint8_t> d{s.year};
            put_u24(d, s.minutes);
            return build_answer(cmd, d);
        }
        case kSimClockSet: {
            if (plen != 6 || !block_ok(payload, 4)) return {};
            const uint8_t res = write_result(in);
            if (res == 0) {
                in.clock_base = InstStamp{payload[0], get_u24(payload + 1)};
                in.clock_base_ms = now_ms;
            }
            return build_answer(cmd, {res});
        }
        case kSimCodeD: {
            if (plen != 1 || payload[0] > 7) return {};
            const int ch = payload[0];
            int16_t code = 0;
            if (ch < in.nsens) {
                // The raw code stands for the reading the last poll answer sent, so that the
                // station's reading and code of one moment lie on the sensor's line.
                const std::size_t k = static_cast<std::size_t>(ch);
                const SimReading* last = in.last_poll();
                const float v = last ? last->values[k] : wave_of(in, now_ms)[k];
                code = static_cast<int16_t>(std::clamp(
                    std::lround(in.code_offset[k] + in.code_slope[k] * v), -32768L, 32767L));
            }
            in.last_code = code;
            std::vector<uint8_t> d;
            put_i16(d, code);
            return build_answer(cmd, d);
        }
        default:
            return {};
    }
}

std::vector<uint8_t> SimLine::poll_answer(SimInstrument& in, int64_t now_ms) {
    SimReading r;
    r.t_ms = now_ms;
    r.status = in.status;
    r.values = wave_of(in, now_ms);
    for (std::size_t k = 0; k < r.values.size(); ++k)
        r.values[k] += in.jitter[k] * static_cast<float>(2 * in.rng.uniform() - 1);
    std::vector<uint8_t> d{r.status};
    for (float v : r.values) put_f32(d, v);
    in.polls.push_back(std::move(r));
    if (in.polls.size() > kSimHistory) in.polls.pop_front();
    return build_answer(kSimPoll, d);
}

std::vector<uint8_t> SimLine::archive_answer(SimInstrument& in, uint16_t number, const SimFaults& f,
                                             int64_t now_ms) {
    if (f.no_archive || in.archive.empty()) return {0x00, 0xFF};
    const std::size_t record_size =
        sim_record_bytes(1, in.archive[0]).size() + (f.type_mismatch ? 4 : 0);
    const std::size_t records = number <= in.archive.size() ? in.archive.size() - number + 1 : 0;
    stream_ = ArchiveStream{};
    stream_.active = true;
    stream_.address = in.address;
    stream_.next = number;
    stream_.size = records * record_size + (opt_.end_marker ? 2 : 0);
    stream_.start = static_cast<double>(now_ms + opt_.reply_ms + f.turnaround_ms);
    stream_more();
    return {};
}

void SimLine::stream_more() {
    // About a hundred records ahead of the line: enough for any reader, little to throw away
    // when the station stops the stream.
    constexpr std::size_t kAhead = 2048;
    while (stream_.active && out_.size() < kAhead) {
        SimInstrument* in = find(stream_.address);
        if (!in) {
            stream_.active = false;
            return;
        }
        const SimFaults f = effective_faults(in->address);
        std::vector<uint8_t> bytes;
        // The station stops at the first damaged record and asks again from there, so one
        // stream carries at most one damaged record; the next one listed is damaged in a later
        // stream.
        for (int k = 0; k < 16 && stream_.next <= in->archive.size(); ++k, ++stream_.next) {
            const std::size_t i = stream_.next;
            std::vector<uint8_t> rec;
            if (f.type_mismatch) {
                SimRecord wider = in->archive[i - 1];
                wider.values.push_back(0.0f);
                rec = sim_record_bytes(static_cast<uint16_t>(i), wider);
            } else {
                rec = sim_record_bytes(static_cast<uint16_t>(i), in->archive[i - 1]);
            }
            const int ni = static_cast<int>(i);
            if (!stream_.damaged_one && f.damaged.count(ni) && !in->damaged_sent.count(ni)) {
                rec[6] ^= 0x01;  // first value byte: the block sum no longer matches
                in->damaged_sent.insert(ni);
                stream_.damaged_one = true;
            }
            bytes.insert(bytes.end(), rec.begin(), rec.end());
        }
        if (stream_.next > in->archive.size()) {
            if (opt_.end_marker) {
                bytes.push_back(0x02);
                bytes.push_back(0xFD);
            }
            stream_.active = false;
        }
        if (f.cut >= 0) {
            // The answer stops after `cut` bytes, the stream's first byte counted first.
            const auto cut = static_cast<std::size_t>(f.cut);
            const std::size_t room = cut > stream_.queued ? cut - stream_.queued : 0;
            if (bytes.size() >= room) {
                bytes.resize(room);
                stream_.active = false;
            }
        }
        bool changed = false;
        bytes = with_noise(std::move(bytes), f, changed);
        queue(bytes, stream_.start, stream_.queued, stream_.size, f, true);
        stream_.queued += bytes.size();
    }
}

std::vector<uint8_t> SimLine::with_noise(std::vector<uint8_t> bytes, const SimFaults& f,
                                         bool& changed) {
    const double stray = f.stray >= 0 ? f.stray : f.noise / 4;
    if (f.noise <= 0 && stray <= 0) return bytes;
    std::vector<uint8_t> g;
    g.reserve(bytes.size() + 8);
    for (uint8_t b : bytes) {
        if (noise_rng_.chance(stray)) {
            g.push_back(noise_rng_.byte());
            changed = true;
        }
        if (noise_rng_.chance(f.noise)) {
            uint8_t x;
            do x = noise_rng_.byte();
            while (x == 0);
            b ^= x;
            changed = true;
        }
        g.push_back(b);
    }
    return g;
}

bool SimLine::send(const SimInstrument& in, std::vector<uint8_t> bytes, int64_t now_ms,
                   bool stream) {
    const SimFaults f = effective_faults(in.address);
    bool changed = false;
    if (f.cut >= 0 && bytes.size() > static_cast<std::size_t>(f.cut)) {
        bytes.resize(static_cast<std::size_t>(f.cut));
        changed = true;
    }
    bytes = with_noise(std::move(bytes), f, changed);
    queue(bytes, static_cast<double>(now_ms + opt_.reply_ms + f.turnaround_ms), 0, bytes.size(), f,
          stream);
    return changed;
}

void SimLine::queue(const std::vector<uint8_t>& bytes, double start, std::size_t index,
                    std::size_t answer_size, const SimFaults& f, bool stream) {
    const double byte_time = opt_.baud > 0 ? 10000.0 / opt_.baud : 0;
    const std::size_t half = answer_size / 2;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::size_t n = index + i;
        double at = start + static_cast<double>(n) * f.slow_ms;
        if (f.pause_ms > 0 && half > 0 && n >= half) at += f.pause_ms;
        if (byte_time > 0) {
            at = std::max(at, line_free_) + byte_time;
            line_free_ = at;
        }
        if (!out_.empty() && at < out_.back().at) at = out_.back().at;
        out_.push_back(OutByte{at, bytes[i], stream});
    }
}

std::vector<uint8_t> SimLine::take_output(int64_t now_ms) {
    // At most this much of a stream at a time: the rest is made while the line takes it.
    constexpr std::size_t kMostAtOnce = 65536;
    std::vector<uint8_t> out;
    const double now = static_cast<double>(now_ms);
    for (;;) {
        stream_more();
        while (!out_.empty() && out_.front().at <= now) {
            stream_handed_out_ = out_.front().stream;
            out.push_back(out_.front().b);
            out_.pop_front();
        }
        if (!stream_.active || !out_.empty() || out.size() >= kMostAtOnce) return out;
    }
}

}  // namespace kalvor
