// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: a history file of arbitrary content. The input is written as
// history.sqlite and every reader of the history runs over it as the read commands open it:
// the opening (schema check), the instruments it names, the newest record and the resume
// point of each, its records as JSON text and as the archive export's lines, its
// calibrations, and the report's figures.
#include <sanitizer/asan_interface.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive_history.h"
#include "history/sqlite_history.h"
#include "history/station_history.h"
#include "report/report_data.h"
#include "scratch_dir.h"
#include "sim/demo_files.h"

namespace {
// SQLite's memory from a pool of this target's own. The address sanitizer's allocator keeps a
// freed block aside and hands out fresh memory, filled, for each of the thousands of blocks an
// opening and its statements take: most of the time of an input went there. Here a freed block
// is used again by a later one of its size after a few others, and the sanitizer still guards
// every block: a free block, and the bytes past the size asked for, stay poisoned, so a read
// past an SQLite buffer or of a freed one is caught as before.
class Pool {
  public:
    static void* alloc(int n) { return pool().take(static_cast<std::size_t>(n)); }
    static void release(void* p) { pool().give(p); }
    static void* resize(void* p, int n) {
        void* q = alloc(n);
        if (q && p) {
            std::memcpy(q, p, std::min(size(p), static_cast<std::size_t>(n)));
            release(p);
        }
        return q;
    }
    static int size_of(void* p) { return p ? static_cast<int>(size(p)) : 0; }
    static int roundup(int n) { return (n + 7) & ~7; }

  private:
    // Before each block: its size class and the size asked for (poisoned but when read or
    // written here).
    struct Head {
        std::size_t cls;
        std::size_t size;
    };
    static constexpr std::size_t kHead = 16;
    static constexpr std::size_t kClasses = 21;   // blocks of 16 B .. 16 MB
    static constexpr std::size_t kKeepFreed = 8;  // freed blocks of a size held back first
    // The free blocks of a size, oldest first from `next`. Their list is kept out of the
    // blocks (the leak check does not look for pointers in poisoned memory) and allocates only
    // when it grows past its largest, so an input that only reuses blocks allocates nothing.
    struct Freed {
        std::vector<char*> blocks;
        std::size_t next = 0;
    };

    static Pool& pool() {
        // Never destroyed: the blocks stay reachable until the leak check at the end.
        static Pool* p = new Pool;
        return *p;
    }
    static Head read_head(char* block) {
        ASAN_UNPOISON_MEMORY_REGION(block, sizeof(Head));
        Head h;
        std::memcpy(&h, block, sizeof h);
        ASAN_POISON_MEMORY_REGION(block, sizeof(Head));
        return h;
    }
    static void write_head(char* block, const Head& h) {
        ASAN_UNPOISON_MEMORY_REGION(block, sizeof(Head));
        std::memcpy(block, &h, sizeof h);
        ASAN_POISON_MEMORY_REGION(block, sizeof(Head));
    }
    static std::size_t size(void* p) { return read_head(static_cast<char*>(p) - kHead).size; }
    static std::size_t class_bytes(std::size_t cls) { return std::size_t{16} << cls; }

    // The pool is not what is fuzzed: its branches (a size class, a free block or none) are
    // left out of the coverage the fuzzer follows, and cost no callback.
    __attribute__((no_sanitize("coverage"))) void* take(std::size_t n) {
        // The smallest class of at least n bytes.
        const std::size_t cls = n <= 16 ? 0 : static_cast<std::size_t>(std::bit_width(n - 1)) - 4;
        if (cls >= kClasses) return nullptr;
        char* block = nullptr;
        {
            std::lock_guard<std::mutex> lk(m_);
            Freed& f = free_[cls];
            if (f.blocks.size() - f.next > kKeepFreed) {
                block = f.blocks[f.next++];
                if (f.next > 1024 && f.next * 2 > f.blocks.size()) {
                    f.blocks.erase(f.blocks.begin(), f.blocks.begin() + f.next);
                    f.next = 0;
                }
            }
        }
        if (!block) {
            block = static_cast<char*>(std::malloc(kHead + class_bytes(cls)));
            if (!block) return nullptr;
            ASAN_POISON_MEMORY_REGION(block, kHead + class_bytes(cls));
        }
        write_head(block, {cls, n});
        ASAN_UNPOISON_MEMORY_REGION(block + kHead, n);
        return block + kHead;
    }
    __attribute__((no_sanitize("coverage"))) void give(void* p) {
        if (!p) return;
        char* block = static_cast<char*>(p) - kHead;
        const std::size_t cls = read_head(block).cls;
        ASAN_POISON_MEMORY_REGION(p, class_bytes(cls));
        std::lock_guard<std::mutex> lk(m_);
        free_[cls].blocks.push_back(block);
    }

    std::mutex m_;
    std::array<Freed, kClasses> free_{};
};

// SQLite's memory set for thousands of short openings, before its first: blocks from the pool
// above, without a lookaside buffer per connection (120 KB of fresh memory each opening), and
// pages from one buffer. What SQLite reads and answers is the same.
bool lean_sqlite() {
    sqlite3_shutdown();
    static const sqlite3_mem_methods pool = {[](int n) { return Pool::alloc(n); },
                                             [](void* p) { Pool::release(p); },
                                             [](void* p, int n) { return Pool::resize(p, n); },
                                             [](void* p) { return Pool::size_of(p); },
                                             [](int n) { return Pool::roundup(n); },
                                             [](void*) { return SQLITE_OK; },
                                             [](void*) {},
                                             nullptr};
    sqlite3_config(SQLITE_CONFIG_MALLOC, &pool);
    // Each connection in one thread (a read-only opening starts no writer): no lock around
    // every call.
    sqlite3_config(SQLITE_CONFIG_MULTITHREAD);
    sqlite3_config(SQLITE_CONFIG_LOOKASIDE, 0, 0);
    // Pages of up to 4 KB from one buffer for the whole run rather than fresh memory each.
    int header = 0;
    sqlite3_config(SQLITE_CONFIG_PCACHE_HDRSZ, &header);
    static std::vector<char> pages;
    const int page = 4096 + header;
    pages.resize(static_cast<std::size_t>(page) * 256);
    sqlite3_config(SQLITE_CONFIG_PAGECACHE, pages.data(), page, 256);
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    return sqlite3_initialize() == SQLITE_OK;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    [[maybe_unused]] static const bool lean = lean_sqlite();
    static const std::string& dir = kalvor::fuzz::scratch_dir();
    static const kalvor::DeviceModel m = [] {
        kalvor::DeviceModel d;
        kalvor::make_demo_types(d);
        kalvor::make_demo_object(d);
        return d;
    }();
    const std::string path = dir + "/history.sqlite";
    for (const char* extra : {"-wal", "-shm", "-journal"}) ::unlink((path + extra).c_str());
    if (!kalvor::fuzz::put_file(path, data, size)) return 0;
    // Opened as the read commands open it.
    kalvor::SqliteHistory::Options opt;
    opt.create = false;
    opt.read_only = true;
    opt.lock_ms = 100;
    auto h = kalvor::SqliteHistory::open(path, opt);
    if (!h) return 0;
    // The instruments the file names, and the demo's first.
    auto named = (*h)->instruments(4);
    std::vector<kalvor::HistoryInstrument> keys;
    if (named) keys = *named;
    keys.push_back({1, m.slots[1].data_dir.str()});
    // The report over the days of the first records (a month at most): its figures walk
    // the period, and the stored times are what is fuzzed, not the length of a century.
    int64_t first = kalvor::civil_minute({2026, 1, 1, 0, 0, 0}), last = first;
    bool seen = false;
    for (const auto& k : keys) {
        (void)(*h)->last(k);
        (void)(*h)->resume_point(k);
        if (auto recs = (*h)->records(k, INT64_MIN, INT64_MAX)) {
            std::string text;
            for (const auto& r : *recs) text += kalvor::minute_iso(r.minute);
            const int slot = k.address >= 1 && k.address <= m.obj.kvo ? k.address : 1;
            (void)kalvor::history_lines(m, slot, *recs);
            if (!recs->empty() && !seen) {
                seen = true;
                first = recs->front().minute;
                last = std::min(recs->back().minute, first + 31 * 1440);
            }
        }
        if (auto cal = (*h)->calibrations(k))
            for (const auto& e : *cal) (void)kalvor::minute_iso(e.minute);
    }
    (void)kalvor::make_report(m, 1, **h, first, last + 1440);
    return 0;
}
