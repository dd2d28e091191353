// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: what comes from the network and the line, on arbitrary bytes. The telnet
// layer of a serial server (split where the first byte says) must give data and replies without
// reading past its input; the trace decoder must cut any received bytes into entries that
// together hold exactly those bytes.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "comm/frame.h"
#include "comm/instrument_cmds.h"
#include "comm/line_trace.h"
#include "comm/telnet_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t split = data[0] % (size - 1) + 1;
    const uint8_t* body = data + 1;
    const std::size_t n = size - 1;

    kalvor::TelnetCodec codec(9600);
    codec.greeting();
    std::vector<uint8_t> line, reply;
    codec.decode(body, std::min(split, n), line, reply);
    if (split < n) codec.decode(body + split, n - split, line, reply);
    if (line.size() > n) std::abort();

    kalvor::TraceDecoder d;
    const std::vector<uint8_t> poll =
        kalvor::build_request(1 + data[0] % 15, kalvor::kCmdPoll, {9});
    d.sent(poll.data(), poll.size());
    std::vector<uint8_t> seen;
    for (const auto& part : {std::vector<uint8_t>(body, body + std::min(split, n)),
                             std::vector<uint8_t>(body + std::min(split, n), body + n)})
        for (const auto& e : d.received(part.data(), part.size()))
            seen.insert(seen.end(), e.bytes.begin(), e.bytes.end());
    for (const auto& e : d.flush()) seen.insert(seen.end(), e.bytes.begin(), e.bytes.end());
    if (seen != std::vector<uint8_t>(body, body + n)) std::abort();
    return 0;
}
