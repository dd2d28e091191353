// SPDX-License-Identifier: GPL-3.0-or-later
#include "comm/command_engine.h"

#include <algorithm>

#include "comm/command_table.h"
#include "comm/frame.h"
#include "model/codec.h"
#include "model/file_io.h"

namespace kalvor {

Engine::Engine(DeviceModel& model, EngineListener& listener, const Clock& clock)
    : m_(model),
      listener_(listener),
      clock_(clock),
      monotonic_ms_(monotonic_ms),
      wall_ms_(static_cast<int64_t (*)()>(wall_ms)) {}

void Engine::set_port(SerialPort* port) {
    port_ = port;
    lost_reported_ = false;
}

void Engine::set_panel_shown(int slot, bool shown) {
    if (slot >= 1 && slot <= kSlots) shown_[slot] = shown;
}

void Engine::set_archive_watch(bool shown, int selected) {
    archive_shown_ = shown;
    archive_selected_ = selected;
}

void Engine::set_calibration_watch(int window, bool shown, int channel) {
    if (window < 1 || window > 2) return;
    clb_shown_[window] = shown;
    clb_channel_[window] = channel;
}

void Engine::post(int instrument, uint8_t command) {
    // The try counter is shared with the polls and is not reset here: a settings read posted
    // after a good poll goes out at counts 2 to 5, as the line has always done.
    target_ = static_cast<uint8_t>(instrument);
    pending_ = command;
    poll_first_ = command_counted_ && command_props(command).fresh_tries;
}

const Ttip& Engine::type_of(int slot) const {
    return m_.types[numtip(m_, slot)];
}

int Engine::nsens_of(int slot) const {
    int n = type_of(slot).nsens;
    return n > kSensors ? kSensors : n;
}

void Engine::set_param_write_block(const std::vector<uint8_t>& block) {
    param_write_block_.assign(block.begin(),
                              block.begin() + std::min(block.size(), kParamWriteBlock));
}

void Engine::write(const std::vector<uint8_t>& frame) {
    // On a paced line whatever waits on the port now answers no request of this one: it is
    // dropped, not left to be read as the start of this request's answer. (Counted in ticks, the
    // engine has waited a quiet second: what comes later still answers the same command, and is
    // taken for its repetition as ever.)
    if (pace_.paced()) drain_port();
    if (port_) port_->write(frame.data(), frame.size());
    rx_since_request_ = false;
    answer_whole_ = false;
    marker_may_follow_ = false;
    unsettled_ = false;
    // The silence before the answer starts once the request has left the wire.
    if (pace_.paced() && !heard_) silent_end_ms_ = request_end_ms_;
    heard_ = false;
    request_end_ms_ = now_ms_ + line_ms(frame.size(), pace_.baud);
    if (pace_.paced()) quiet_since_ms_ = std::max(quiet_since_ms_, request_end_ms_);
}

bool Engine::network_line() const {
    return (port_ && port_->network()) || !m_.obj.phone.empty();
}

void Engine::drop_late(std::size_t n) {
    const uint8_t* b = line_.bytes.data() + line_.count;
    std::size_t skip = 0;
    // The end marker of a stream whose last record was taken is no late answer.
    if (marker_may_follow_) {
        static constexpr uint8_t kMarker[2] = {0x02, 0xFD};
        while (skip < n && skip < 2 && b[skip] == kMarker[skip]) ++skip;
        marker_may_follow_ = false;
    }
    if (n == skip) return;
    unsettled_ = true;
    late_bytes_ += n - skip;
    emit(ev::LateBytes{awaited_inst_, static_cast<int>(n - skip)});
}

void Engine::drain_port() {
    if (!port_) return;
    const int32_t held = line_.count;
    for (int i = 0; i < 64; ++i) {
        line_.count = 0;
        const std::size_t n = line_.read_from(port_);
        if (n == 0) break;
        drop_late(n);
    }
    line_.count = held;
}

int64_t Engine::effective_quiet_ms() const {
    const int64_t q = pace_.quiet_ms;
    if (!network_line()) return q;
    // After a stream stopped or bytes nobody awaited, the rest of what the server already
    // forwarded must have passed before the next request.
    if (!awaited_) return unsettled_ ? std::max<int64_t>(q, net_.answer_gap_ms(pace_.baud)) : q;
    // A damaged answer that came whole (all the bytes its header announced, as many as the
    // command's answer has): nothing more of it is on the way, and the request is asked again
    // after the quiet time alone.
    if (answer_whole_ && line_.count == 0) return q;
    return std::max<int64_t>(q, line_.count > 0 || rx_since_request_
                                    ? net_.answer_gap_ms(pace_.baud)
                                    : net_.answer_wait_ms());
}

void Engine::restart_quiet() {
    line_.idle = 0;
    quiet_since_ms_ = std::max(quiet_since_ms_, now_ms_);
}

bool Engine::quiet_enough() const {
    if (!pace_.paced()) return line_.idle > 10;
    if (!pace_due(pace_, now_ms_ - quiet_since_ms_).send) return false;
    // On a network line an answer in pieces, or one still on its way, is waited for as the
    // network shows it needs.
    if (now_ms_ - quiet_since_ms_ < effective_quiet_ms()) return false;
    // The same poll again goes at the quiet time. Anything else waits the full second after a
    // request that met silence: its answer may still come late, and a poll answer does not
    // name its instrument.
    if (awaited_ == kCmdPoll && retry_ < 3 && !pending_) return true;
    int64_t silent_end = heard_ ? silent_end_ms_ : request_end_ms_;
    // On a network line a request given up with only a damaged or partial answer may still
    // have its answer on the way: the full second of silence goes by before another request.
    // A damaged answer that came whole has nothing more on the way.
    if (awaited_ && network_line() && !answer_whole_)
        silent_end = std::max(silent_end, quiet_since_ms_);
    return pace_due(pace_, now_ms_ - silent_end).move_on;
}

bool Engine::writes_allowed(uint8_t cmd) const {
    return service_ || !command_props(cmd).changes_instrument;
}

bool Engine::held_up_poll_late(bool stamped) const {
    // The silence the poll's answer may keep before the engine, running, gives the poll up: the
    // wait for its first byte, then the bytes on the wire and the network's chunks.
    const int64_t base = rx_since_request_ ? last_rx_ms_ : request_end_ms_;
    const std::size_t answer = static_cast<std::size_t>(4 * nsens_of(awaited_inst_) + 8);
    int64_t allowed = effective_quiet_ms() + line_ms(answer, pace_.baud);
    if (network_line()) allowed += 2 * static_cast<int64_t>(net_.answer_gap_ms(pace_.baud));
    // Without a stamp the bytes came at some moment up to now.
    return (stamped ? arrived_ms_ : now_ms_) > base + allowed;
}

void Engine::tick() {
    // Read what has arrived and count silence. The clocks are read after the port, the wall
    // clock first: an engine stopped between any two of these steps dates what it read older
    // than it is, never fresher.
    const int64_t prev_step = prev_step_ms_;
    const int32_t held_before = line_.count;
    std::size_t n = line_.read_from(port_);
    // The wall clock is read when bytes came (their stamps are on it); in the steps between it
    // follows the monotonic clock from its last reading, which spares a clock read per step.
    const bool read_wall = n || !wall_offset_known_;
    if (read_wall) now_wall_ms_ = wall_ms_();
    now_ms_ = monotonic_ms_();
    if (read_wall) {
        wall_offset_ms_ = now_wall_ms_ - now_ms_;
        wall_offset_known_ = true;
    } else {
        now_wall_ms_ = now_ms_ + wall_offset_ms_;
    }
    prev_step_ms_ = now_ms_;
    // A step long after the one before (a stopped or starved process): bytes read now came at
    // some moment since then.
    const bool held_up = prev_step != 0 && now_ms_ - prev_step > kHeldUpMs;
    if (n) {
        const int64_t stamp = port_ ? port_->last_arrival_wall_ms() : 0;
        arrived_ms_ = now_ms_;
        if (stamp > 0) {
            // The kernel stamped the newest byte when it came.
            arrived_ms_ = now_ms_ - std::clamp<int64_t>(now_wall_ms_ - stamp, 0,
                                                        std::max<int64_t>(0, now_ms_));
        } else if (held_up) {
            // Not before the request and what they carry were on the wire.
            arrived_ms_ = std::min(
                now_ms_, std::max(prev_step, request_end_ms_ +
                                                 line_ms(static_cast<std::size_t>(held_before) + n,
                                                         pace_.baud)));
        }
        // A poll awaited across the hold-up whose answer came, or may have come, after the
        // poll would have been given up: its value is of an unknown moment. It is dropped and
        // counted as late with whatever was held of it, and the poll is asked again.
        if (held_up && connected_ && awaited_ == kCmdPoll && held_up_poll_late(stamp > 0)) {
            drop_late(n);
            line_.count = 0;
            n = 0;
            quiet_since_ms_ = std::max(quiet_since_ms_, now_ms_);
            heard_ = true;
        }
    }
    if (n) {
        if (awaited_ && !held_up && network_line()) {
            if (rx_since_request_)
                net_.chunk_gap(now_ms_ - last_rx_ms_);
            else
                net_.reply_delay(now_ms_ - request_end_ms_);
        }
        last_rx_ms_ = now_ms_;
        rx_since_request_ = true;
    }
    PaceDue due;
    if (pace_.paced()) {
        if (n) {
            quiet_since_ms_ = now_ms_;
            heard_ = true;
        }
        const int64_t silence = std::max<int64_t>(0, now_ms_ - quiet_since_ms_);
        const int64_t quiet = effective_quiet_ms();
        line_.idle = quiet_tenths({static_cast<int>(quiet), pace_.baud}, silence);
        due = pace_due(pace_, silence);
        // A network hands an answer over in pieces: only a silence longer than its gaps ends
        // one.
        if (network_line()) due.drop_partial = silence >= net_.answer_gap_ms(pace_.baud);
    } else {
        line_.idle = n ? 0 : line_.idle + 1;
        due.drop_partial = due.drop_awaited = line_.idle > 3;
    }
    if (port_ && port_->lost() && !lost_reported_) {
        // The device went away (an adapter pulled out): say so once; reads now return nothing
        // and the instruments look silent until the port is opened again.
        lost_reported_ = true;
        emit(ev::PortLost{port_->lost_text()});
        for (int s = 1; s <= m_.obj.kvo && s <= kSlots; ++s) {
            if (panels_[s].stale) continue;
            make_stale(panels_[s]);
            emit(ev::PanelChanged{s});
        }
    }

    // Commands that change an instrument exist only in service mode.
    if (!writes_allowed(pending_)) pending_ = 0;

    // After 0.3 s of silence (on a paced line: 30 ms or 20 byte times) a partial answer is
    // discarded; answers nobody waits for long are given up with it.
    if (due.drop_partial) {
        // An archive stream that stopped inside a record was cut off, not damaged.
        if (line_.count > 0 && awaited_ == kCmdArchiveRead && archive_ && archive_->total > 0)
            partial_dropped_ = true;
        line_.count = 0;
    }
    if (due.drop_awaited && command_props(awaited_).dropped_when_quiet) awaited_ = 0;
    // Bytes that come when no request awaits them answer none that will be sent: a request
    // given up, answered or closed by its quiet time takes nothing more.
    if (n && connected_ && !awaited_)
        drop_late(n);
    else
        line_.count += static_cast<int32_t>(n);
    if (!connected_) return;
    if (handle_answers() == Flow::End) return;
    // After a quiet second (or the installation's quiet time) the line is ours to send on.
    if (quiet_enough()) send_step();
}

Engine::Flow Engine::handle_answers() {
    const int32_t held = line_.count;
    if (command_props(awaited_).acknowledged) {
        if (held >= 8) handle_ack();
        return Flow::Continue;
    }
    switch (awaited_) {
        case kCmdPoll:
            if (held >= 4 * nsens_of(awaited_inst_) + 8) return handle_poll();
            return Flow::Continue;
        case kCmdSettingsRead:
            if (held >= settings_block_size(type_of(awaited_inst_)) + 7)
                return handle_block_read(kCmdSettingsRead);
            return Flow::Continue;
        case kCmdParamRead:
            if (held >= param_block_size(type_of(awaited_inst_)) + 7)
                return handle_block_read(kCmdParamRead);
            return Flow::Continue;
        case kCmdClockRead:
            if (held >= 11) return handle_clock();
            return Flow::Continue;
        case kCmdCodeD:
            if (held >= 9) return handle_code_d();
            return Flow::Continue;
        case kCmdAutoDetect:
            handle_autodetect();
            return Flow::End;
        case kCmdArchiveRead:
            return archive_ ? handle_archive() : Flow::End;
        default:
            return Flow::Continue;
    }
}

Engine::Answer Engine::check_answer(uint8_t cmd, std::size_t min_length, FrameCheck& f,
                                    std::optional<EngineEvent> damaged,
                                    std::optional<EngineEvent> wrong) {
    f = frchk(line_.bytes.data(), static_cast<std::size_t>(line_.count));
    if (f.status == FrameStatus::Incomplete) return Answer::Incomplete;
    if (f.status == FrameStatus::Bad) {
        if (damaged) emit(*damaged);
        return Answer::Rejected;
    }
    line_.count = 0;
    if (cmd == kCmdPoll) emit(ev::LineAlive{});
    if (f.command != cmd || f.length < min_length) {
        if (wrong) emit(*wrong);
        return Answer::Rejected;
    }
    return Answer::Good;
}

Engine::Flow Engine::handle_poll() {
    const int s = awaited_inst_;
    const std::size_t data_length = static_cast<std::size_t>(4 * nsens_of(s) + 1);
    FrameCheck f;
    switch (check_answer(kCmdPoll, data_length, f)) {
        case Answer::Incomplete:
        case Answer::Rejected:
            // Damaged, but whole: as many bytes as a poll answer has, or more (a stray byte
            // among them, a garbled header that announces another length). Nothing more of it
            // is on the way but perhaps a stray byte, which can make no answer of its own: it
            // is dropped now rather than after the network's longest gap, and the next request
            // goes after the quiet time.
            if (f.status != FrameStatus::Good &&
                static_cast<std::size_t>(line_.count) >= data_length + 7) {
                line_.count = 0;
                answer_whole_ = true;
                return Flow::End;
            }
            return f.status == FrameStatus::Incomplete ? Flow::Continue : Flow::End;
        case Answer::Good:
            break;
    }
    // The quiet before the next request counts from the answer's last byte as it came, not from
    // the step that read it.
    if (pace_.paced()) quiet_since_ms_ = std::min(quiet_since_ms_, arrived_ms_);
    const bool is_shown = shown(s);
    apply_poll_answer(m_, s, f.data, is_shown, m_.slots[s], panels_[s]);
    if (is_shown) {
        emit(ev::PanelChanged{s});
        for (int w = 1; w <= 2; ++w) {
            if (!clb_shown_[w] || clb_instrument_ != s) continue;
            const int ch = clb_channel_[w];
            if (ch >= 0 && ch < kSensors) emit(ev::CalibrationLive{w, panels_[s].text[ch + 1]});
        }
    }
    const int64_t age = std::max<int64_t>(0, now_ms_ - arrived_ms_);
    emit(ev::PollDecoded{s, f.data[0], age, now_wall_ms_ - age});
    // While the archive manager is open its instrument's clock is read between polls; while
    // calibration window 1 is open, the raw codes of the watched channels.
    if (pending_ == 0 && archive_shown_) {
        target_ = static_cast<uint8_t>(archive_selected_);
        awaited_ = 0;
        pending_ = kCmdClockRead;
        return Flow::End;
    }
    if (pending_ == 0 && clb_shown_[1]) {
        target_ = static_cast<uint8_t>(clb_instrument_);
        coded_toggle_ = 1;
        awaited_ = 0;
        pending_ = kCmdCodeD;
        return Flow::End;
    }
    awaited_ = 0;
    return Flow::Continue;
}

Engine::Flow Engine::handle_block_read(uint8_t cmd) {
    const int s = awaited_inst_;
    const Ttip& t = type_of(s);
    const std::size_t want = static_cast<std::size_t>(
        cmd == kCmdSettingsRead ? settings_block_size(t) : param_block_size(t));
    FrameCheck f;
    switch (check_answer(cmd, want, f)) {
        case Answer::Incomplete:
            return Flow::Continue;
        case Answer::Rejected:
            return Flow::End;
        case Answer::Good:
            break;
    }
    if (cmd == kCmdSettingsRead) {
        Status st = write_file_atomic(cf_bin_path_, f.data, want);
        if (!st) {
            // Without its raw copy the answer is not taken; the retries ask again.
            emit(ev::FileError{st.error()});
            return Flow::End;
        }
        decode_settings_block(t, f.data, want, m_.slots[s]);
        settings_received_ = true;
        emit(ev::SettingsReceived{s});
    } else {
        decode_param_block(t, f.data, want, 0, m_.slots[s]);
        emit(ev::ParamsReceived{s});
    }
    awaited_ = 0;
    pending_ = 0;
    return Flow::Continue;
}

Engine::Flow Engine::handle_clock() {
    FrameCheck f;
    switch (check_answer(kCmdClockRead, 4, f)) {
        case Answer::Incomplete:
            return Flow::Continue;
        case Answer::Rejected:
            return Flow::End;
        case Answer::Good:
            break;
    }
    emit(ev::ClockReceived{awaited_inst_, stamp_text({f.data[0], get_u24(f.data + 1)})});
    awaited_ = 0;
    return Flow::Continue;
}

Engine::Flow Engine::handle_code_d() {
    FrameCheck f;
    // With at least 9 bytes held the tick ends here, also while the answer is incomplete.
    if (check_answer(kCmdCodeD, 2, f) != Answer::Good) return Flow::End;
    const std::string code = std::to_string(get_i16(f.data));
    // Window 2's channel is read on odd turns; window 1's answer asks for window 2's next.
    if (clb_shown_[2] && (coded_toggle_ & 1)) {
        emit(ev::CodeReceived{awaited_inst_, 2, code});
        pending_ = 0;
        awaited_ = 0;
    } else {
        emit(ev::CodeReceived{awaited_inst_, 1, code});
        awaited_ = 0;
        if (clb_shown_[2]) pending_ = kCmdCodeD;
    }
    return Flow::End;
}

std::string autodetect_data_dir(int address) {
    return "data/pH" + std::to_string(address) + "/";
}

void Engine::handle_autodetect() {
    FrameCheck f;
    if (check_answer(kCmdAutoDetect, 0, f, ev::DetectDamaged{}) != Answer::Good) return;
    emit(ev::DetectAnswered{});
    const int t = awaited_inst_;
    const std::size_t n = f.length;
    // Name: display codes at data positions 3..16; type: plain text from position 18 to the
    // first zero byte or the end of the data.
    std::string name = n >= 2 ? std::string(shown_text(dev2txt(f.data, n, 2, 14))) : std::string();
    std::string type_bytes;
    for (std::size_t i = 17; i < n && f.data[i] != 0; ++i)
        type_bytes += static_cast<char>(f.data[i]);
    std::string type = cp1251_to_utf8(type_bytes);
    if (t >= 1 && t <= kSlots) {
        m_.slots[t].name = name;
        CompRow& row = m_.comp[t];
        row.cells[0] = std::to_string(t);
        row.cells[1] = name;
        row.cells[2] = type;
        row.cells[3] = "1";
        row.cells[4] = autodetect_data_dir(t);
        emit(ev::CompositionChanged{t});
    }
    awaited_ = 0;
    emit(ev::DetectFound{t, name, type});
    ++target_;
    if (target_ > m_.obj.kvo) {
        pending_ = 0;
        nach_zap(m_, comp_row_);
    }
}

void Engine::handle_ack() {
    FrameCheck f;
    switch (check_answer(awaited_, 0, f, ev::Damaged{}, std::nullopt)) {
        case Answer::Incomplete:
            return;
        case Answer::Rejected:
            if (f.status == FrameStatus::Good) emit(ev::WrongAcknowledgement{f.command});
            return;
        case Answer::Good:
            break;
    }
    // An acknowledgement without its result byte counts as a refusal.
    const int result = f.length >= 1 ? f.data[0] : 255;
    emit(ev::Acknowledged{awaited_inst_, awaited_, result});
    pending_ = 0;
    awaited_ = 0;
    restart_quiet();
}

void Engine::send_step() {
    restart_quiet();
    // A quiet second passed while an answer of a command sent once (configuration, erase) or
    // of the last repetition was awaited: it is not coming.
    if (!pending_ && awaited_ && awaited_ != kCmdPoll) {
        const uint8_t lost = awaited_;
        awaited_ = 0;
        if (command_props(lost).given_up_on_silence) emit(ev::CommandGaveUp{awaited_inst_, lost});
    }
    if (pending_ && poll_first_) {
        poll_first_ = false;
        if (poll_before_pending()) return;
    }
    if (pending_ && command_props(pending_).retried) {
        ++retry_;
        if (retry_ > 5) {
            const uint8_t dropped = pending_;
            pending_ = 0;
            awaited_ = 0;
            emit(ev::CommandGaveUp{target_, dropped});
        }
    }
    int shown_count = 0;
    for (int s = 1; s <= m_.obj.kvo && s <= kSlots; ++s)
        if (shown(s)) ++shown_count;
    // With no panel shown nothing is polled; only what the table lets go unwatched is sent.
    if (shown_count == 0 && !(pending_ && command_props(pending_).sent_unwatched)) return;
    if (pending_) {
        send_pending();
        return;
    }
    poll_schedule();
}

bool Engine::poll_before_pending() {
    for (int s = 1; s <= m_.obj.kvo && s <= kSlots; ++s)
        if (shown(s)) {
            poll_schedule();
            return true;
        }
    if (!command_props(pending_).sent_unwatched) return false;
    // Nothing is polled: the instrument the line asked last is, once, as its shown panel
    // would be.
    retry_ = 0;
    command_counted_ = false;
    poll_pos_ = awaited_inst_;
    send_poll();
    return true;
}

void Engine::send_pending() {
    const int t = target_;
    if (t < 1 || t > kSlots) {
        pending_ = 0;
        return;
    }
    const uint8_t cmd = pending_;
    const Ttip& tp = type_of(t);
    int detail = 0;
    std::vector<uint8_t> frame;
    switch (cmd) {
        case kCmdSettingsRead: {
            std::vector<uint8_t> p;
            put_u16(p, static_cast<uint16_t>(settings_block_size(tp)));
            frame = build_request(t, cmd, p);
            break;
        }
        case kCmdParamRead: {
            std::vector<uint8_t> p;
            put_u16(p, static_cast<uint16_t>(param_block_size(tp)));
            frame = build_request(t, cmd, p);
            break;
        }
        case kCmdConfigWrite:
            frame = config_write_request(t, encode_settings_block(tp, m_.slots[t], t));
            break;
        case kCmdParamWrite:
            frame = param_write_request(t, param_write_block_);
            break;
        case kCmdClockRead:
            frame = build_request(t, cmd);
            break;
        case kCmdClockSet: {
            // Every repetition takes the PC clock anew.
            InstStamp st = pc_stamp(clock_.now());
            std::vector<uint8_t> p;
            p.push_back(st.year);
            put_u24(p, st.minutes);
            append_block_sum(p, p.data(), 4);
            frame = build_request(t, cmd, p);
            break;
        }
        case kCmdAutoDetect:
            frame = build_request(t, cmd);
            break;
        case kCmdArchiveRead:
            if (!archive_) {
                pending_ = 0;
                return;
            }
            detail = archive_->total == 0 ? 0 : archive_->next;
            frame = archive_request(t, static_cast<uint16_t>(detail));
            break;
        case kCmdArchiveErase:
            frame = erase_request(t);
            break;
        case kCmdCodeD: {
            ++coded_toggle_;
            int ch = clb_channel_[1];
            if (clb_shown_[2] && (coded_toggle_ & 1)) ch = clb_channel_[2];
            if (ch < 0 || ch >= kSensors) ch = 0;
            frame = build_request(t, cmd, {static_cast<uint8_t>(ch)});
            detail = ch + 1;
            break;
        }
        default:
            // Commands this engine does not build are dropped rather than sent blind.
            pending_ = 0;
            return;
    }
    line_.count = 0;
    write(frame);
    awaited_ = cmd;
    awaited_inst_ = static_cast<uint8_t>(t);
    if (command_props(cmd).retried) command_counted_ = true;
    if (command_props(cmd).sent_once) pending_ = 0;
    emit(ev::RequestSent{t, cmd, detail});
}

void Engine::poll_schedule() {
    if (awaited_ == kCmdPoll) {
        awaited_ = 0;
        if (retry_ < 3) {
            send_poll();
            return;
        }
        // Three polls unanswered: the instrument's values are zeroed and its panel no longer
        // looks live.
        const int s = poll_pos_;
        if (s >= 1 && s <= kSlots) {
            for (int k = 1; k <= kSensors; ++k) m_.slots[s].val[k] = 0.0f;
            if (shown(s)) make_stale(panels_[s]);
            emit(ev::PollGaveUp{s});
            if (shown(s)) emit(ev::PanelChanged{s});
        }
    }
    if (awaited_ != 0) return;
    bool any = false;
    for (int s = 1; s <= kSlots; ++s) any = any || shown(s);
    if (!any) return;
    retry_ = 0;
    command_counted_ = false;
    const int n = std::min<int>(m_.obj.kvo, kSlots);
    // Two passes at most: one to the end of the object, one from its start.
    for (int pass = 0; pass < 2; ++pass) {
        do {
            ++poll_pos_;
        } while (poll_pos_ <= n && !shown(poll_pos_));
        if (poll_pos_ <= n) {
            send_poll();
            return;
        }
        emit(ev::PollCycle{});
        poll_pos_ = 0;
    }
}

void Engine::send_poll() {
    ++retry_;
    line_.count = 0;
    write(poll_request(poll_pos_, nsens_of(poll_pos_)));
    awaited_ = kCmdPoll;
    awaited_inst_ = poll_pos_;
    emit(ev::RequestSent{poll_pos_, kCmdPoll, 0});
}

void Engine::set_timers(bool engine_on, bool modem_on) {
    engine_timer_ = engine_on;
    modem_timer_ = modem_on;
    emit(ev::TimersChanged{engine_on, modem_on});
}

void Engine::start_engine() {
    connected_ = true;
    emit(ev::ConnectionChanged{true});
    poll_pos_ = 0;
    line_.count = 0;
    set_timers(true, false);
    // A device server may hand over, right after the connection, what the instruments sent
    // while no one listened (answers to requests of a connection that broke off, kept at its
    // serial port): a poll answer names no instrument, so the first request waits for a quiet
    // second, and whatever comes before it is dropped as late.
    if (port_ && port_->network()) {
        const int64_t t = monotonic_ms_();
        line_.idle = 0;
        quiet_since_ms_ = t;
        request_end_ms_ = t;
        silent_end_ms_ = t;
        heard_ = false;
        unsettled_ = true;
    }
}

void Engine::connect() {
    pending_ = 0;
    awaited_ = 0;
    if (connected_) return;
    emit(ev::Connecting{});
    if (!m_.obj.phone.empty()) {
        // Through a modem: the modem dialogue runs first and hands the line over when
        // connected.
        modem_.start_dialling();
        line_.count = 0;
        line_.idle = 0;
        set_timers(false, true);
        emit(ev::ModemWindow{true});
        return;
    }
    start_engine();
}

void Engine::disconnect() {
    connected_ = false;
    emit(ev::ConnectionChanged{false});
    emit(ev::Disconnecting{});
    for (int s = 1; s <= m_.obj.kvo && s <= kSlots; ++s) {
        make_stale(panels_[s]);
        emit(ev::PanelChanged{s});
    }
    modem_.start_hang_up();
    line_.idle = 0;
    line_.count = 0;
    set_timers(false, true);
}

void Engine::modem_redial() {
    set_timers(false, true);
    modem_.redial();
    line_.idle = 0;
}

void Engine::modem_hang_up() {
    modem_.start_hang_up();
    line_.idle = 0;
}

void Engine::modem_tick() {
    switch (modem_.tick(line_, port_, m_.obj, [this](EngineEvent e) { emit(std::move(e)); })) {
        case ModemDialogue::Step::Running:
            return;
        case ModemDialogue::Step::Connected: {
            // What arrived while the line settled stays for the engine.
            const int32_t carried = line_.count;
            start_engine();
            line_.count = carried;
            return;
        }
        case ModemDialogue::Step::Ended:
            emit(ev::LineDown{});
            set_timers(engine_timer_, false);
            return;
    }
}

}  // namespace kalvor
