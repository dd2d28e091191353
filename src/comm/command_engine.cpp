#include "comm/command_engine.h"

#include <algorithm>
#include <cctype>

#include "comm/frame.h"
#include "model/codec.h"
#include "model/file_io.h"

namespace kalvor {

const char* const kPortLostText =
    "Порт потерян: устройство отключено. Проверьте подключение и откройте объект заново.";

std::string request_text(uint8_t command) {
    switch (command) {
        case kCmdSettingsRead: return "-Чтение настройки прибора";
        case kCmdConfigWrite: return "-Запись конфигурации";
        case kCmdAutoDetect: return "-Автоопределение";
        case kCmdArchiveRead: return "-Чтение архива";
        case kCmdArchiveErase: return "-Удаление архива";
        case kCmdParamRead: return "-Чтение параметров";
        case kCmdParamWrite: return "-Запись параметров";
        case kCmdPoll: return "-Опрос датчиков";
        case kCmdClockRead: return "-Чтение времени";
        case kCmdClockSet: return "-Коррекция времени";
        case kCmdCodeD: return "-Чтение кода D";
        default: return "-?";
    }
}

Engine::Engine(DeviceModel& model, EngineFrontEnd& ui, const Clock& clock)
    : m_(model), ui_(ui), clock_(clock) {}

void Engine::set_status(const std::string& s) {
    status_ = s;
    ui_.set_status(s);
}

const Ttip& Engine::type_of(int slot) const { return m_.types[numtip(m_, slot)]; }

int Engine::nsens_of(int slot) const {
    int n = type_of(slot).nsens;
    return n > kSensors ? kSensors : n;
}

void Engine::set_param_write_block(const std::vector<uint8_t>& block) {
    param_write_block.assign(block.begin(),
                             block.begin() + std::min(block.size(), kParamWriteBlock));
}

void Engine::write(const std::vector<uint8_t>& frame) {
    if (port_) port_->write(frame.data(), frame.size());
}

void Engine::keep_data(const uint8_t* d, std::size_t n) {
    // Answer data beyond the data buffer are not kept.
    std::copy_n(d, std::min(n, kDataBuffer), data.begin() + 1);
}

void Engine::tick() {
    // 1-2: read what has arrived, count silence.
    std::size_t n = 0;
    if (port_ && rcount < static_cast<int32_t>(kReceiveBuffer))
        n = port_->read_available(rbuf.data() + rcount, kReceiveBuffer - rcount);
    idle = n ? 0 : idle + 1;
    if (port_ && port_->lost() && !lost_reported_) {
        // The device went away (an adapter pulled out): say so once; reads now return nothing
        // and the instruments look silent until the port is opened again.
        lost_reported_ = true;
        set_status(kPortLostText);
        ui_.message(kPortLostText);
    }

    // 3: commands that change an instrument exist only in service mode.
    if ((pending == kCmdConfigWrite || pending == kCmdArchiveErase ||
         pending == kCmdParamWrite || pending == kCmdClockSet) &&
        !ui_.service_mode())
        pending = 0;

    // 4: after 0.3 s of silence a partial answer is discarded; some answers are given up.
    if (idle > 3) {
        rcount = 0;
        if (awaited == kCmdClockRead || awaited == kCmdAutoDetect || awaited == kCmdCodeD ||
            awaited == kCmdParamRead)
            awaited = 0;
    }
    // 5
    rcount += static_cast<int32_t>(n);
    // 6
    if (!connected) return;
    // 7
    if (handle_answers() == Flow::End) return;
    // 8
    if (idle > 10) send_step();
}

Engine::Flow Engine::handle_answers() {
    switch (awaited) {
        case kCmdPoll:
            if (rcount >= 4 * nsens_of(awaited_inst) + 8) return handle_poll();
            return Flow::Continue;
        case kCmdSettingsRead:
            if (rcount >= settings_block_size(type_of(awaited_inst)) + 7)
                return handle_block_read(kCmdSettingsRead);
            return Flow::Continue;
        case kCmdParamRead:
            if (rcount >= param_block_size(type_of(awaited_inst)) + 7)
                return handle_block_read(kCmdParamRead);
            return Flow::Continue;
        case kCmdClockRead:
            if (rcount >= 11) return handle_clock();
            return Flow::Continue;
        case kCmdCodeD:
            if (rcount >= 9) return handle_code_d();
            return Flow::Continue;
        case kCmdAutoDetect:
            handle_autodetect();
            return Flow::End;
        case kCmdArchiveRead:
            return archive_ ? handle_archive() : Flow::End;
        case kCmdConfigWrite:
        case kCmdArchiveErase:
        case kCmdParamWrite:
        case kCmdClockSet:
            if (rcount >= 8) handle_ack();
            return Flow::Continue;
        default:
            return Flow::Continue;
    }
}

Engine::Answer Engine::check_answer(uint8_t cmd, std::size_t min_length, FrameCheck& f) {
    f = frchk(rbuf.data(), static_cast<std::size_t>(rcount));
    if (f.status == FrameStatus::Incomplete) return Answer::Incomplete;
    if (f.status == FrameStatus::Bad) {
        set_status("CRC");
        return Answer::Rejected;
    }
    // A good frame empties the buffer, whatever followed it.
    rcount = 0;
    if (cmd == kCmdPoll) set_status("Связь есть");
    if (f.command != cmd || f.length < min_length) {
        // A good frame of another command, or one too short to hold what was asked for.
        set_status("CMD");
        return Answer::Rejected;
    }
    return Answer::Good;
}

Engine::Flow Engine::handle_poll() {
    const int s = awaited_inst;
    FrameCheck f;
    switch (check_answer(kCmdPoll, static_cast<std::size_t>(4 * nsens_of(s) + 1), f)) {
        case Answer::Incomplete: return Flow::Continue;
        case Answer::Rejected: return Flow::End;
        case Answer::Good: break;
    }
    const bool is_shown = shown(s);
    apply_poll_answer(m_, s, f.data, is_shown, m_.slots[s], panels[s]);
    if (is_shown) {
        ui_.panel_changed(s);
        for (int w = 1; w <= 2; ++w) {
            if (!ui_.clb_shown(w) || ui_.clb_instrument() != s) continue;
            int ch = ui_.clb_channel(w);
            if (ch >= 0 && ch < kSensors) ui_.clb_live(w, panels[s].text[ch + 1]);
        }
    }
    ui_.poll_decoded(s, f.data[0]);
    if (pending == 0 && ui_.archive_shown()) {
        target = static_cast<uint8_t>(ui_.archive_selected());
        awaited = 0;
        pending = kCmdClockRead;
        return Flow::End;
    }
    if (pending == 0 && ui_.clb_shown(1)) {
        target = static_cast<uint8_t>(ui_.clb_instrument());
        coded_toggle = 1;
        awaited = 0;
        pending = kCmdCodeD;
        return Flow::End;
    }
    awaited = 0;
    return Flow::Continue;
}

Engine::Flow Engine::handle_block_read(uint8_t cmd) {
    const int s = awaited_inst;
    const Ttip& t = type_of(s);
    const std::size_t want = static_cast<std::size_t>(
        cmd == kCmdSettingsRead ? settings_block_size(t) : param_block_size(t));
    FrameCheck f;
    switch (check_answer(cmd, want, f)) {
        case Answer::Incomplete: return Flow::Continue;
        case Answer::Rejected: return Flow::End;
        case Answer::Good: break;
    }
    keep_data(f.data, f.length);
    if (cmd == kCmdSettingsRead) {
        Status st = write_file_atomic(cf_bin_path_, f.data, want);
        if (!st) {
            // Without its raw copy the answer is not taken; the retries ask again.
            ui_.message(st.error());
            return Flow::End;
        }
        decode_settings_block(t, f.data, want, m_.slots[s]);
        set_status(std::to_string(s) + "-OK!");
        settings_received = 1;
        ui_.settings_table_refresh();
        ui_.params_table_refresh();
        ui_.settings_received(s);
    } else {
        decode_param_block(t, f.data, want, 0, m_.slots[s]);
        ui_.params_table_refresh();
        set_status(std::to_string(s) + "-OK!");
        ui_.params_received(s);
    }
    awaited = 0;
    pending = 0;
    return Flow::Continue;
}

Engine::Flow Engine::handle_clock() {
    FrameCheck f;
    switch (check_answer(kCmdClockRead, 4, f)) {
        case Answer::Incomplete: return Flow::Continue;
        case Answer::Rejected: return Flow::End;
        case Answer::Good: break;
    }
    const std::string text = stamp_text({f.data[0], get_u24(f.data + 1)});
    ui_.archive_clock(text);
    set_status(std::to_string(awaited_inst) + "-OK!");
    ui_.clock_received(awaited_inst, text);
    awaited = 0;
    return Flow::Continue;
}

Engine::Flow Engine::handle_code_d() {
    FrameCheck f;
    // With at least 9 bytes held the tick ends here, also while the answer is incomplete.
    if (check_answer(kCmdCodeD, 2, f) != Answer::Good) return Flow::End;
    set_status(std::to_string(awaited_inst) + "-OK!");
    const std::string code = std::to_string(get_i16(f.data));
    if (ui_.clb_shown(2) && (coded_toggle & 1)) {
        ui_.clb_code(2, code);
        pending = 0;
        awaited = 0;
    } else {
        ui_.clb_code(1, code);
        awaited = 0;
        if (ui_.clb_shown(2)) pending = kCmdCodeD;
    }
    return Flow::End;
}

std::string autodetect_data_dir(int address) {
    return "data/pH" + std::to_string(address) + "/";
}

void Engine::handle_autodetect() {
    FrameCheck f = frchk(rbuf.data(), static_cast<std::size_t>(rcount));
    if (f.status == FrameStatus::Incomplete) return;
    if (f.status == FrameStatus::Bad) {
        set_status("");
        return;
    }
    rcount = 0;
    if (f.command != kCmdAutoDetect) {
        set_status("CMD");
        return;
    }
    set_status("-OK!");
    keep_data(f.data, f.length);
    const int t = awaited_inst;
    const std::size_t n = f.length;
    // Name: display codes at data positions 3..16; type: plain text from position 18 to the
    // first zero byte or the end of the data.
    std::string name = n >= 2 ? dev2txt(f.data, n, 2, 14) : std::string();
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
        ui_.composition_changed(t);
    }
    awaited = 0;
    set_status(std::to_string(t) + "-" + name + " " + type);
    ++target;
    if (target > m_.obj.kvo) {
        pending = 0;
        nach_zap(m_, ui_.comp_selected_row());
    }
}

void Engine::handle_ack() {
    FrameCheck f = frchk(rbuf.data(), static_cast<std::size_t>(rcount));
    if (f.status == FrameStatus::Incomplete) return;
    if (f.status == FrameStatus::Bad) {
        set_status("CRC");
        return;
    }
    rcount = 0;
    if (f.command != awaited) {
        set_status("CMD<>" + std::to_string(f.command));
        return;
    }
    // An acknowledgement without its result byte counts as a refusal.
    const int result = f.length >= 1 ? f.data[0] : 255;
    set_status(std::to_string(awaited_inst) + (result == 0 ? "-OK!" : "-Ошибка!"));
    ui_.acknowledged(awaited_inst, awaited, result);
    pending = 0;
    awaited = 0;
    idle = 0;
}

void Engine::send_step() {
    idle = 0;
    if (pending && pending != kCmdArchiveRead && pending != kCmdAutoDetect) {
        ++retry;
        if (retry > 5) {
            pending = 0;
            awaited = 0;
            set_status("Повторите действие");
        }
    }
    int shown_count = 0;
    for (int s = 1; s <= m_.obj.kvo && s <= kSlots; ++s)
        if (shown(s)) ++shown_count;
    if (shown_count == 0 && pending != kCmdAutoDetect) return;
    if (pending) {
        send_pending();
        return;
    }
    poll_schedule();
}

void Engine::send_pending() {
    const int t = target;
    if (t < 1 || t > kSlots) {
        pending = 0;
        return;
    }
    const uint8_t cmd = pending;
    const Ttip& tp = type_of(t);
    std::string text = std::to_string(t) + request_text(cmd);
    std::vector<uint8_t> frame;
    bool clear = false;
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
        case kCmdConfigWrite: {
            std::vector<uint8_t> block = encode_settings_block(tp, m_.slots[t], t);
            keep_data(block.data(), block.size());
            frame = config_write_request(t, block);
            clear = true;
            break;
        }
        case kCmdParamWrite:
            frame = param_write_request(t, param_write_block);
            break;
        case kCmdClockRead:
            frame = build_request(t, cmd);
            clear = true;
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
                pending = 0;
                return;
            }
            frame = archive_request(t, archive_->total == 0 ? 0 : archive_->next);
            if (archive_->total != 0) text = std::to_string(t) + "-Чтение " + std::to_string(archive_->next);
            break;
        case kCmdArchiveErase:
            frame = erase_request(t);
            clear = true;
            break;
        case kCmdCodeD: {
            ++coded_toggle;
            int ch = ui_.clb_channel(1);
            if (ui_.clb_shown(2) && (coded_toggle & 1)) ch = ui_.clb_channel(2);
            if (ch < 0 || ch >= kSensors) ch = 0;
            frame = build_request(t, cmd, {static_cast<uint8_t>(ch)});
            text += std::to_string(ch + 1);
            clear = true;
            break;
        }
        default:
            // Commands this engine does not build are dropped rather than sent blind.
            pending = 0;
            return;
    }
    rcount = 0;
    write(frame);
    awaited = cmd;
    awaited_inst = static_cast<uint8_t>(t);
    if (clear) pending = 0;
    set_status(text);
}

void Engine::poll_schedule() {
    if (awaited == kCmdPoll) {
        awaited = 0;
        if (retry < 3) {
            send_poll();
            return;
        }
        const int s = poll_pos;
        set_status("");
        if (s >= 1 && s <= kSlots) {
            for (int k = 1; k <= kSensors; ++k) m_.slots[s].val[k] = 0.0f;
            if (shown(s)) {
                for (int k = 1; k <= 4; ++k) panels[s].text[k].clear();
                ui_.panel_changed(s);
            }
            ui_.gave_up(s);
        }
    }
    if (awaited != 0) return;
    bool any = false;
    for (int s = 1; s <= kSlots; ++s) any = any || shown(s);
    if (!any) return;
    retry = 0;
    const int n = std::min<int>(m_.obj.kvo, kSlots);
    // Two passes at most: one to the end of the object, one from its start.
    for (int pass = 0; pass < 2; ++pass) {
        do {
            ++poll_pos;
        } while (poll_pos <= n && !shown(poll_pos));
        if (poll_pos <= n) {
            send_poll();
            return;
        }
        poll_cycle = 1;
        poll_pos = 0;
    }
}

void Engine::send_poll() {
    ++retry;
    rcount = 0;
    write(poll_request(poll_pos, nsens_of(poll_pos)));
    awaited = kCmdPoll;
    awaited_inst = poll_pos;
    set_status(std::to_string(poll_pos) + request_text(kCmdPoll));
}

void Engine::start_engine() {
    connected = true;
    ui_.connection_marks(true);
    poll_pos = 0;
    rcount = 0;
    modem_timer_ = false;
    engine_timer_ = true;
    ui_.timers(engine_timer_, modem_timer_);
}

void Engine::connect() {
    poll_cycle = 0;
    pending = 0;
    awaited = 0;
    if (connected) return;
    set_status("Выполняется соединение");
    if (!m_.obj.phone.empty()) {
        modem_state = 0;
        rcount = 0;
        idle = 0;
        engine_timer_ = false;
        modem_timer_ = true;
        ui_.timers(engine_timer_, modem_timer_);
        ui_.modem_window(true);
        return;
    }
    start_engine();
}

void Engine::disconnect() {
    connected = false;
    poll_cycle = 0;
    ui_.connection_marks(false);
    set_status("Выполняется рассоединение");
    for (int s = 1; s <= m_.obj.kvo && s <= kSlots; ++s) {
        for (int k = 1; k <= kSensors; ++k) panels[s].text[k].clear();
        ui_.panel_changed(s);
    }
    engine_timer_ = false;
    modem_state = 5;
    idle = 0;
    rcount = 0;
    modem_timer_ = true;
    ui_.timers(engine_timer_, modem_timer_);
}

void Engine::modem_redial() {
    modem_timer_ = true;
    engine_timer_ = false;
    ui_.timers(engine_timer_, modem_timer_);
    modem_state = 2;
    idle = 0;
}

void Engine::modem_hang_up() {
    modem_state = 5;
    idle = 0;
}

void Engine::modem_write(const std::string& text) {
    // Texts go through a 100-byte transmit buffer: a longer one is cut, never overrun.
    std::string t = text.substr(0, kTransmitBuffer);
    if (port_) port_->write(reinterpret_cast<const uint8_t*>(t.data()), t.size());
}

void Engine::modem_tick() {
    // 1: read, the count advances only in step 6.
    std::size_t n = 0;
    if (port_ && rcount < static_cast<int32_t>(kReceiveBuffer))
        n = port_->read_available(rbuf.data() + rcount, kReceiveBuffer - rcount);
    const bool has_phone = !m_.obj.phone.empty();
    // 2
    if (modem_state == 5) {
        if (!has_phone) {
            set_status("");
            modem_timer_ = false;
            ui_.timers(engine_timer_, modem_timer_);
            return;
        }
        if (++idle < 40) return;
        modem_write("+++");
        ui_.modem_log("+++");
        idle = 0;
        modem_state = 6;
        return;
    }
    // 3
    if (modem_state == 6) {
        if (++idle < 40) return;
        modem_write("ATH\r\n");
        ui_.modem_log("ath");
        idle = 0;
        modem_state = 7;
        return;
    }
    // 4
    if (modem_state == 7) {
        if (++idle > 9) {
            set_status("");
            modem_timer_ = false;
            ui_.timers(engine_timer_, modem_timer_);
        }
        return;
    }
    // 5
    if (modem_state == 4) {
        if (++idle < 30) return;
        rcount = 0;
        std::size_t last = 0;
        if (port_) last = port_->read_available(rbuf.data(), kReceiveBuffer);
        ui_.modem_window(false);
        start_engine();
        rcount = static_cast<int32_t>(last);
        return;
    }
    // 6
    rcount += static_cast<int32_t>(n);
    idle = n ? 0 : idle + 1;
    // 7
    if (idle > 10) {
        if (rcount > 0) {
            std::string text;
            for (int i = 0; i < rcount; ++i)
                if (rbuf[i] != '\r' && rbuf[i] != '\n') text += static_cast<char>(rbuf[i]);
            std::string upper = text;
            for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (modem_state == 1 && upper.find("OK") != std::string::npos) {
                modem_state = 2;
                text = "OK";
            }
            ui_.modem_log(cp1251_to_utf8(text));
            if (modem_state == 3 && upper.rfind("CONNECT", 0) == 0) modem_state = 4;
        }
        rcount = 0;
    }
    // 8
    if (modem_state == 0) {
        if (!m_.obj.modem_init.empty()) {
            std::string init = utf8_to_cp1251(m_.obj.modem_init);
            modem_write(init + "\r");
            ui_.modem_log(m_.obj.modem_init);
            modem_state = 1;
            return;
        }
        modem_state = 2;
    }
    // 9
    if (modem_state == 2) {
        std::string dial = (m_.obj.dial == 1 ? "atdt " : "atdp ") + utf8_to_cp1251(m_.obj.phone);
        modem_write(dial + "\r");
        ui_.modem_log(cp1251_to_utf8(dial));
        modem_state = 3;
    }
}

}  // namespace kalvor
