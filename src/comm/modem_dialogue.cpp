// SPDX-License-Identifier: GPL-3.0-or-later
#include "comm/modem_dialogue.h"

#include <cctype>

#include "model/codec.h"

namespace kalvor {

// Walks the table in its own order and returns the kind of the first entry found anywhere in the
// text, so a text holding both "NO CARRIER" and "ERROR" reads as NoAnswer.
std::optional<ErrorKind> dial_failure(const std::string& upper) {
    // The modem's result words (Hayes), upper case; the first found in its text decides.
    static constexpr struct {
        const char* word;
        ErrorKind kind;
    } kWords[] = {
        {"NO CARRIER", ErrorKind::NoAnswer},
        {"NO ANSWER", ErrorKind::NoAnswer},
        {"BUSY", ErrorKind::Busy},
        {"NO DIALTONE", ErrorKind::LineDown},
        {"NO DIAL TONE", ErrorKind::LineDown},
        {"ERROR", ErrorKind::Refused},
    };
    for (const auto& w : kWords)
        if (upper.find(w.word) != std::string::npos) return w.kind;
    return std::nullopt;
}

void ModemDialogue::write(SerialPort* port, const std::string& text) {
    // Texts go through a 100-byte transmit buffer: a longer one is cut, never overrun.
    std::string t = text.substr(0, kTransmitBuffer);
    // With a null port the text is dropped, yet `tick` still logs it as sent.
    if (port) port->write(reinterpret_cast<const uint8_t*>(t.data()), t.size());
}

ModemDialogue::Step ModemDialogue::tick(LineBuffer& line, SerialPort* port, const ObjectProps& obj,
                                        const Emit& emit) {
    // What arrived is counted only once the hang-up and settling states are past.
    const std::size_t n = line.read_from(port);
    const bool has_phone = !obj.phone.empty();

    switch (state_) {
        case ModemState::Escape:
            // A direct line has no modem to hang up.
            if (!has_phone) return Step::Ended;
            // The pause counts from `line.idle` as it stands when hang-up begins, not from zero,
            // and arrivals do not reset it; after it, "ATH" waits another 40 ticks and the
            // dialogue ends on the 10th tick after that.
            if (++line.idle < 40) return Step::Running;
            write(port, "+++");
            emit(ev::ModemLog{"+++"});
            line.idle = 0;
            state_ = ModemState::HangUp;
            return Step::Running;
        case ModemState::HangUp:
            if (++line.idle < 40) return Step::Running;
            write(port, "ATH\r\n");
            emit(ev::ModemLog{"ath"});
            line.idle = 0;
            state_ = ModemState::AwaitHangUp;
            return Step::Running;
        case ModemState::AwaitHangUp:
            return ++line.idle > 9 ? Step::Ended : Step::Running;
        case ModemState::Settle: {
            // `idle` goes on from the quiet ticks that closed the CONNECT text (at least 11), so
            // settling takes the remaining ticks up to 30; bytes read here are never added to
            // `count`.
            if (++line.idle < 30) return Step::Running;
            // Whatever waits now belongs to the engine.
            line.count = 0;
            const std::size_t last = line.read_from(port);
            // The engine is handed a count covering only this final read, not what came earlier in
            // settling.
            line.count = static_cast<int32_t>(last);
            emit(ev::ModemWindow{false});
            return Step::Connected;
        }
        default:
            break;
    }

    line.count += static_cast<int32_t>(n);
    // Any byte restarts the quiet count, so `idle` is the number of consecutive empty ticks.
    line.idle = n ? 0 : line.idle + 1;
    // A quiet second ends a modem text: log it and look for "OK" and "CONNECT".
    if (line.idle > 10) {
        if (line.count > 0) {
            std::string text;
            // Line ends are dropped, so "\r\nCONNECT 9600\r\n" becomes "CONNECT 9600", which the
            // CONNECT test below then matches at its start.
            for (int i = 0; i < line.count; ++i)
                if (line.bytes[i] != '\r' && line.bytes[i] != '\n')
                    text += static_cast<char>(line.bytes[i]);
            std::string upper = text;
            for (char& c : upper)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            // The OK found here moves straight on: the Dial step below sends the dialling command
            // in this same tick.
            if (state_ == ModemState::AwaitOk && upper.find("OK") != std::string::npos) {
                state_ = ModemState::Dial;
                text = "OK";
            }
            emit(ev::ModemLog{cp1251_to_utf8(text)});
            // A failure word only reports the call; the state stays AwaitCarrier, so dialling
            // again is left to whoever calls `redial`.
            if (state_ == ModemState::AwaitCarrier && upper.rfind("CONNECT", 0) == 0)
                state_ = ModemState::Settle;
            else if (state_ == ModemState::AwaitCarrier)
                if (const auto kind = dial_failure(upper))
                    emit(ev::DialFailed{cp1251_to_utf8(text), *kind});
        }
        // Cleared after every quiet spell, matched or not, so each modem text is judged on its
        // own.
        line.count = 0;
    }
    // Without an initialisation string, dialling follows in the same tick.
    if (state_ == ModemState::Initialise) {
        if (!obj.modem_init.empty()) {
            write(port, utf8_to_cp1251(obj.modem_init) + "\r");
            emit(ev::ModemLog{obj.modem_init});
            state_ = ModemState::AwaitOk;
            return Step::Running;
        }
        state_ = ModemState::Dial;
    }
    if (state_ == ModemState::Dial) {
        // `dial` 1 gives tone dialling; any other value gives pulse.
        std::string dial = (obj.dial == 1 ? "atdt " : "atdp ") + utf8_to_cp1251(obj.phone);
        write(port, dial + "\r");
        emit(ev::ModemLog{cp1251_to_utf8(dial)});
        state_ = ModemState::AwaitCarrier;
    }
    return Step::Running;
}

}  // namespace kalvor
