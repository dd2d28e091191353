// SPDX-License-Identifier: GPL-3.0-or-later
#include "history/sqlite_history.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "history/sqlite_stmt.h"

namespace kalvor {

namespace {

const char* const kSchema = R"(
CREATE TABLE instrument (
    id INTEGER PRIMARY KEY,
    address INTEGER NOT NULL,
    data_dir TEXT NOT NULL,
    UNIQUE (address, data_dir)
);
CREATE TABLE record (
    instrument INTEGER NOT NULL REFERENCES instrument (id),
    minute INTEGER NOT NULL,
    number INTEGER NOT NULL,
    vals BLOB NOT NULL,
    PRIMARY KEY (instrument, minute)
) WITHOUT ROWID;
CREATE TABLE calibration (
    id INTEGER PRIMARY KEY,
    instrument INTEGER NOT NULL REFERENCES instrument (id),
    minute INTEGER NOT NULL,
    sensor INTEGER NOT NULL,
    points TEXT NOT NULL,
    a0_before REAL, inv_a1_before REAL, a2x1e4_before REAL,
    a0_after REAL, inv_a1_after REAL, a2x1e4_after REAL,
    host TEXT NOT NULL
);
CREATE INDEX calibration_of ON calibration (instrument, minute);
)";

void append_number(std::string& out, double v) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// "ref code;ref code": the points of a calibration.
std::string points_text(const std::vector<CalibrationPoint>& pts) {
    std::string s;
    for (const auto& p : pts) {
        if (!s.empty()) s += ';';
        append_number(s, p.reference);
        s += ' ';
        append_number(s, p.code);
    }
    return s;
}

std::vector<CalibrationPoint> parse_points(const std::string& s) {
    std::vector<CalibrationPoint> pts;
    const char* p = s.data();
    const char* end = p + s.size();
    while (p < end) {
        CalibrationPoint c;
        auto r1 = std::from_chars(p, end, c.reference);
        if (r1.ec != std::errc() || r1.ptr >= end || *r1.ptr != ' ') break;
        auto r2 = std::from_chars(r1.ptr + 1, end, c.code);
        if (r2.ec != std::errc()) break;
        pts.push_back(c);
        p = r2.ptr;
        if (p < end && *p == ';') ++p;
    }
    return pts;
}

// SQLite's locks through fcntl() as open file description locks: held by a descriptor, not by
// the process, so that closing another descriptor of the same file (a file dialog reading it
// to guess its type) leaves them. They conflict with the classic locks of other programs (the
// sqlite3 shell) as those do with each other.
//
// SQLite keeps one lock state for all its connections of a process on one file and takes or
// lets go of the lock through whichever connection's descriptor comes first or last, as the
// process's classic locks allow. Description locks would stay with the descriptor that took
// them (a lock let go through another stays, and holds off the process's own connections and
// every other program), so the database file's locks of this process all go through one
// description of the file: a duplicate of the first of SQLite's descriptors that locked it,
// kept until SQLite has closed all of its descriptors of the file (it closes none while the
// process holds a lock on the file). The file's locks lie at SQLite's lock bytes (past the
// first 2^30 bytes) and the unlock of the whole file; the shared-memory index's locks (a few
// bytes at its start) go through its one descriptor of the process as they are.
struct LockHolder {
    dev_t dev;
    ino_t ino;
    int fd;                  // the duplicate whose description holds the process's locks
    std::vector<int> users;  // SQLite's open descriptors of the file that locked through it
};
std::mutex lock_holders_m;
std::vector<LockHolder> lock_holders;
constexpr off_t kLockBytes = 0x40000000;

// The holder of the file of SQLite's descriptor `fd` (made for a lock when `make`); end()
// when there is none. Under lock_holders_m.
std::vector<LockHolder>::iterator holder_of(int fd, bool make) {
    for (auto it = lock_holders.begin(); it != lock_holders.end(); ++it)
        if (std::find(it->users.begin(), it->users.end(), fd) != it->users.end()) return it;
    struct stat sb {};
    if (::fstat(fd, &sb) != 0) return lock_holders.end();
    auto it = std::find_if(lock_holders.begin(), lock_holders.end(), [&](const LockHolder& h) {
        return h.dev == sb.st_dev && h.ino == sb.st_ino;
    });
    if (it == lock_holders.end()) {
        if (!make) return it;
        const int dup = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (dup < 0) return it;
        it = lock_holders.insert(lock_holders.end(), {sb.st_dev, sb.st_ino, dup, {}});
    }
    it->users.push_back(fd);
    return it;
}

int ofd_fcntl(int fd, int cmd, ...) {
    va_list ap;
    va_start(ap, cmd);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    if (cmd != F_SETLK && cmd != F_SETLKW && cmd != F_GETLK) return ::fcntl(fd, cmd, arg);
    auto* out = static_cast<struct flock*>(arg);
    struct flock l = *out;
    l.l_pid = 0;
    const int ofd = cmd == F_SETLK ? F_OFD_SETLK : cmd == F_SETLKW ? F_OFD_SETLKW : F_OFD_GETLK;
    const bool whole = l.l_whence == SEEK_SET && l.l_start == 0 && l.l_len == 0;
    int rc = 0;
    if (!whole && !(l.l_whence == SEEK_SET && l.l_start >= kLockBytes)) {
        rc = ::fcntl(fd, ofd, &l);
    } else {
        std::lock_guard<std::mutex> lk(lock_holders_m);
        const auto it = holder_of(fd, cmd != F_GETLK && l.l_type != F_UNLCK);
        rc = ::fcntl(it == lock_holders.end() ? fd : it->fd, ofd, &l);
    }
    if (rc == 0 && cmd == F_GETLK) {
        out->l_type = l.l_type;
        out->l_whence = l.l_whence;
        out->l_start = l.l_start;
        out->l_len = l.l_len;
        out->l_pid = l.l_pid;
    }
    return rc;
}

// SQLite's close of a descriptor: the file's holder goes with the last one.
int ofd_close(int fd) {
    {
        std::lock_guard<std::mutex> lk(lock_holders_m);
        for (auto it = lock_holders.begin(); it != lock_holders.end(); ++it) {
            auto u = std::find(it->users.begin(), it->users.end(), fd);
            if (u == it->users.end()) continue;
            it->users.erase(u);
            if (it->users.empty()) {
                ::close(it->fd);
                lock_holders.erase(it);
            }
            break;
        }
    }
    return ::close(fd);
}

// Once, before the first file is opened: a kernel without such locks keeps the classic ones.
void use_description_locks() {
    static std::once_flag once;
    std::call_once(once, [] {
        // An anonymous file in memory: the probe writes nothing to any folder.
        const int fd = ::memfd_create("kalvor-lock-probe", MFD_CLOEXEC);
        if (fd < 0) return;
        struct flock l {};
        l.l_type = F_WRLCK;
        l.l_whence = SEEK_SET;
        const bool supported = ::fcntl(fd, F_OFD_GETLK, &l) == 0;
        ::close(fd);
        if (!supported) return;
        sqlite3_vfs* vfs = sqlite3_vfs_find("unix");
        if (vfs && vfs->iVersion >= 3 && vfs->xSetSystemCall &&
            vfs->xSetSystemCall(vfs, "close", reinterpret_cast<sqlite3_syscall_ptr>(&ofd_close)) ==
                SQLITE_OK)
            vfs->xSetSystemCall(vfs, "fcntl", reinterpret_cast<sqlite3_syscall_ptr>(&ofd_fcntl));
    });
}

// One read of the history (an instrument's row and its records) sees one state of the file,
// and takes the file's lock once rather than once per statement.
class ReadSnapshot {
  public:
    explicit ReadSnapshot(sqlite3* db)
        : db_(db),
          began_(sqlite3_get_autocommit(db) &&
                 sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK) {}
    ~ReadSnapshot() {
        if (began_ && sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    ReadSnapshot(const ReadSnapshot&) = delete;
    ReadSnapshot& operator=(const ReadSnapshot&) = delete;

  private:
    sqlite3* db_;
    bool began_;
};

// Whether SQLite's error is another program holding the file.
bool busy(sqlite3* db) {
    const int rc = sqlite3_errcode(db) & 0xff;
    return rc == SQLITE_BUSY || rc == SQLITE_LOCKED;
}
}  // namespace

Error SqliteHistory::failure(sqlite3* db, const std::string& what) const {
    return Error{"История " + path_ + ": " + what + ": " + sqlite3_errmsg(db)};
}

Result<std::unique_ptr<SqliteHistory>> SqliteHistory::open(const std::string& path) {
    return open(path, Options{});
}

namespace {
// Why the history at `path` cannot be opened, before SQLite is asked (it would create the
// target of a link to nothing, or make a file where a reader only looks).
std::optional<std::string> refusal(const std::string& path, bool create) {
    struct stat sb {};
    if (::stat(path.c_str(), &sb) == 0) {
        if (S_ISREG(sb.st_mode)) return std::nullopt;
        const char* kind = S_ISDIR(sb.st_mode)    ? "каталог"
                           : S_ISFIFO(sb.st_mode) ? "канал (FIFO)"
                           : S_ISSOCK(sb.st_mode) ? "сокет"
                                                  : "устройство";
        return std::string("это ") + kind + ", не обычный файл";
    }
    const int e = errno;
    struct stat lb {};
    if (::lstat(path.c_str(), &lb) == 0 && S_ISLNK(lb.st_mode))
        return std::string("это ссылка на несуществующий файл");
    if (e == ENOENT && !create) return std::string("файла истории нет");
    return std::nullopt;
}

// The folder of `path`.
std::string folder_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}
}  // namespace

Result<std::unique_ptr<SqliteHistory>> SqliteHistory::open(const std::string& path,
                                                           const Options& opt) {
    if (auto why = refusal(path, opt.create)) return Error{"История " + path + ": " + *why};
    // The log and its index live beside the file: a folder that cannot be written cannot hold
    // a history, whatever the file is.
    const std::string dir = folder_of(path);
    if (::access(dir.c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS))
        return Error{"История " + path + " не открыта: каталог " + dir +
                     " только для чтения (история ведёт журнал рядом с файлом)"};
    use_description_locks();
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | (opt.create ? SQLITE_OPEN_CREATE : 0);
    const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        std::string why = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);
        return Error{"История " + path + " не открыта: " + why};
    }
    std::unique_ptr<SqliteHistory> h(new SqliteHistory(db, path, opt));
    sqlite3_busy_timeout(db, opt.lock_ms);
    int version = -1;
    {
        Stmt s(db, "PRAGMA user_version");
        if (!s.ok() || sqlite3_step(s.get()) != SQLITE_ROW) {
            if (busy(db))
                return Error{"История " + path + " не открыта: файл занят другой программой (" +
                             sqlite3_errmsg(db) + ")"};
            return Error{"История " + path + " не открыта: это не файл истории (" +
                         sqlite3_errmsg(db) + ")"};
        }
        version = sqlite3_column_int(s.get(), 0);
    }
    if (version > kSchemaVersion)
        return Error{"История " + path + " записана более новой версией программы (схема " +
                     std::to_string(version) + ")"};
    // Without the schema's mark a file is new, or a database of another program, which is
    // not ours to read as a history or to add tables to.
    auto foreign = [&]() -> std::optional<Error> {
        Stmt s(db, "SELECT count(*) FROM sqlite_master");
        if (s.ok() && sqlite3_step(s.get()) == SQLITE_ROW && sqlite3_column_int(s.get(), 0) == 0)
            return std::nullopt;
        return Error{"История " + path + " не открыта: это не файл истории (база данных " +
                     "другой программы)"};
    };
    auto marked = [&] {
        Stmt s(db, "PRAGMA user_version");
        return s.ok() && sqlite3_step(s.get()) == SQLITE_ROW && sqlite3_column_int(s.get(), 0) >= 1;
    };
    // (A file another opening gave the schema a moment ago has its mark by now.)
    if (version < 1)
        if (auto e = foreign(); e && !marked()) return *e;
    if (opt.read_only) {
        // A reader changes nothing: a file in another journal mode is read as it is, and a
        // file without the schema yet is an empty history. Added records go nowhere.
        h->schema_ = version >= 1 || marked();
        h->finished_ = true;
        return h;
    }
    // The log and the file stay whole whatever happens to the process; a record committed
    // survives a crash of the program (not necessarily of the computer, which costs a sync).
    if (auto st = h->exec(db, "PRAGMA journal_mode=WAL"); !st) return Error{st.error()};
    if (auto st = h->exec(db, "PRAGMA synchronous=NORMAL"); !st) return Error{st.error()};
    if (version < 1) {
        // Each step of the schema is one transaction with its version mark.
        if (auto st = h->exec(db, "BEGIN IMMEDIATE"); !st) return Error{st.error()};
        // Made by another opening meanwhile, or filled by another program after all.
        const bool made_meanwhile = marked();
        std::optional<Error> other;
        if (!made_meanwhile) other = foreign();
        if (other) {
            h->exec(db, "ROLLBACK");
            return *other;
        }
        Status made;
        if (!made_meanwhile) made = h->exec(db, kSchema);
        if (made && !made_meanwhile) made = h->exec(db, "PRAGMA user_version=1");
        if (!made) {
            h->exec(db, "ROLLBACK");
            return Error{made.error()};
        }
        if (auto st = h->exec(db, "COMMIT"); !st) return Error{st.error()};
    }
    // The writer's own connection, opened after the first so that the first, which holds the
    // process's lock on the file, is the last to close and may put the log away.
    if (sqlite3_open_v2(path.c_str(), &h->wdb_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        return Error{"История " + path + " не открыта: " + sqlite3_errmsg(h->wdb_)};
    // Each try waits a little; the writer tries again until the lock time-out has passed.
    sqlite3_busy_timeout(h->wdb_, std::min(opt.lock_ms, 100));
    h->exec(h->wdb_, "PRAGMA synchronous=NORMAL");
    if (opt.create) {
        // Records a program left waiting in the queue's file (it stopped, or the history was
        // held until its end) are written first.
        auto spill = std::make_unique<HistorySpill>(spill_path(path));
        // A file there that is not ours is left alone (records past the bound then cannot
        // wait there, which is told when it happens).
        auto waiting = spill->take_up();
        if (waiting && *waiting > 0) {
            h->spilled_ = *waiting;
            h->spill_read_ = HistorySpill::first();
            h->spill_told_ = true;
        }
        h->spill_ = std::move(spill);
    }
    h->thread_ = std::thread([p = h.get()] { p->run(); });
    return h;
}

SqliteHistory::~SqliteHistory() {
    finish();
    sqlite3_close(wdb_);
    sqlite3_close(db_);
}

Status SqliteHistory::exec(sqlite3* db, const char* sql) {
    char* msg = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
        Error e{"История " + path_ + ": " + (msg ? msg : sqlite3_errmsg(db))};
        sqlite3_free(msg);
        return e;
    }
    return {};
}

Result<int64_t> SqliteHistory::instrument_id(sqlite3* db, const HistoryInstrument& inst,
                                             bool create) {
    if (!schema_) return int64_t{0};
    {
        Stmt s(db, "SELECT id FROM instrument WHERE address = ? AND data_dir = ?");
        if (!s.ok()) return failure(db, "чтение");
        sqlite3_bind_int(s.get(), 1, inst.address);
        sqlite3_bind_text(s.get(), 2, inst.data_dir.c_str(), -1, SQLITE_TRANSIENT);
        const int rc = sqlite3_step(s.get());
        if (rc == SQLITE_ROW) return sqlite3_column_int64(s.get(), 0);
        if (rc != SQLITE_DONE) return failure(db, "чтение");
    }
    if (!create) return int64_t{0};
    Stmt s(db, "INSERT INTO instrument (address, data_dir) VALUES (?, ?)");
    if (!s.ok()) return failure(db, "запись");
    sqlite3_bind_int(s.get(), 1, inst.address);
    sqlite3_bind_text(s.get(), 2, inst.data_dir.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(s.get()) != SQLITE_DONE) return failure(db, "запись");
    return sqlite3_last_insert_rowid(db);
}

void SqliteHistory::set_on_written(std::function<void()> f) {
    std::lock_guard<std::mutex> lk(m_);
    on_written_ = std::move(f);
}

void SqliteHistory::enqueue(Job job) {
    if (job.size() == 0) return;
    std::string note;
    {
        std::lock_guard<std::mutex> lk(m_);
        if (finished_) {
            // The writer has stopped: written here, a failure told with the next flush.
            if (auto st = write_job(job); !st && !failed_) failed_ = st.error();
            return;
        }
        if (!job.cal_of && (spilled_ > 0 || queued_ + job.size() > opt_.queue_limit)) {
            // The memory is bounded: these records, and all after them until the file is
            // written out, wait in the queue's file.
            note = spill(job.records);
        } else {
            queued_ += job.size();
            jobs_.push_back(std::move(job));
        }
    }
    cv_.notify_one();
    if (!note.empty()) tell(note);
}

std::string SqliteHistory::spill(const std::vector<Queued>& records) {
    if (!spill_) spill_ = std::make_unique<HistorySpill>(spill_path(path_));
    if (auto st = spill_->append(records); !st) {
        // Nowhere to keep them: they stay with the instrument and in the day files, and the
        // next new-only read starts at the oldest the history lacks.
        dropped_ += records.size();
        if (drop_why_.empty()) drop_why_ = st.error();
        return {};
    }
    if (spilled_ == 0) spill_read_ = HistorySpill::first();
    spilled_ += records.size();
    if (spill_told_) return {};
    spill_told_ = true;
    std::string note = "История " + path_ + ": очередь записи полна (" +
                       std::to_string(opt_.queue_limit) + " записей); следующие записи ждут в " +
                       "файле " + spill_->path() +
                       " и будут записаны по порядку, как только история их примет";
    if (tell_) return note;
    full_ = std::move(note);
    return {};
}

Result<std::optional<HistorySpill::Frame>> SqliteHistory::next_spilled() {
    int64_t at = 0;
    {
        std::lock_guard<std::mutex> lk(m_);
        at = spill_read_;
    }
    // Only whole frames counted in spilled_ lie before the end; appends go past it.
    return spill_->read(at);
}

void SqliteHistory::add(const HistoryInstrument& inst, const HistoryRecord& r) {
    filling_.push_back({inst, r});
    if (filling_.size() >= kBatch) {
        Job j;
        j.records.swap(filling_);
        enqueue(std::move(j));
    }
}

void SqliteHistory::settle(int cap_ms) {
    std::unique_lock<std::mutex> lk(m_);
    written_cv_.wait_for(lk, std::chrono::milliseconds(cap_ms),
                         [&] { return (jobs_.empty() && spilled_ == 0) || failing_ || finished_; });
}

void SqliteHistory::hand_over() {
    if (!filling_.empty()) {
        Job j;
        j.records.swap(filling_);
        enqueue(std::move(j));
    }
    // A file nobody else holds takes the batch in a moment: whoever reads next finds it. A
    // file held by another program is not waited for.
    settle(kSettleMs);
}

Status SqliteHistory::flush() {
    hand_over();
    std::lock_guard<std::mutex> lk(m_);
    std::string why;
    if (failed_) {
        why = *failed_ + ". Записи ждут в очереди (" + std::to_string(queued_ + spilled_) +
              ") и будут записаны, как только файл освободится";
        failed_.reset();
    }
    if (full_) {
        if (!why.empty()) why += "; ";
        why += *full_;
        full_.reset();
    }
    if (dropped_) {
        if (!why.empty()) why += "; ";
        why += "История " + path_ + ": очередь записи полна, " + std::to_string(dropped_) +
               " записей не поставлены в неё (" + drop_why_ +
               "); следующий приём новых записей возьмёт их у прибора снова";
        dropped_ = 0;
        drop_why_.clear();
    }
    if (!why.empty()) return Error{why};
    return {};
}

Status SqliteHistory::add_calibration(const HistoryInstrument& inst, const CalibrationEntry& e) {
    // After the records received before it (a refusal stays for the next flush to tell).
    if (!filling_.empty()) {
        Job batch;
        batch.records.swap(filling_);
        enqueue(std::move(batch));
    }
    Job j;
    j.cal_of = inst;
    j.cal = e;
    {
        std::lock_guard<std::mutex> lk(m_);
        if (finished_) return write_calibration(inst, e);
        queued_ += 1;
        jobs_.push_back(std::move(j));
    }
    cv_.notify_one();
    settle(kSettleMs);
    return {};
}

void SqliteHistory::run() {
    using Clock = std::chrono::steady_clock;
    std::unique_lock<std::mutex> lk(m_);
    std::optional<Clock::time_point> give_up;    // once stopping: the end of the last wait
    std::optional<HistorySpill::Frame> spilled;  // the batch of the queue's file being written
    for (;;) {
        cv_.wait(lk, [&] { return !jobs_.empty() || spilled_ > 0 || stop_; });
        if (jobs_.empty() && spilled_ == 0) return;
        if (stop_ && !give_up) give_up = Clock::now() + std::chrono::milliseconds(opt_.lock_ms);
        Status st;
        if (!jobs_.empty()) {
            // The job stays first while it is written: nothing overtakes it.
            const Job& job = jobs_.front();
            lk.unlock();
            st = write_job(job);
            lk.lock();
            if (st) {
                queued_ -= job.size();
                jobs_.pop_front();
            }
        } else {
            // The memory's queue is written: the records that waited in the file follow.
            if (!spilled) {
                lk.unlock();
                auto next = next_spilled();
                lk.lock();
                if (!next || !*next) {
                    const std::string lost = std::to_string(spilled_);
                    spilled_ = 0;
                    spill_->clear();
                    spill_told_ = false;
                    lk.unlock();
                    tell((next ? "История " + path_ + ": очередь записи в файле " + spill_->path() +
                                     " оборвана"
                               : next.error()) +
                         "; " + lost +
                         " записей из неё не записаны, следующий приём новых записей возьмёт "
                         "их у прибора снова");
                    lk.lock();
                    continue;
                }
                spilled = std::move(**next);
            }
            lk.unlock();
            st = write_records(spilled->records);
            lk.lock();
            if (st) {
                spill_read_ = spilled->next;
                spilled_ -= std::min(spilled_, spilled->records.size());
                if (spilled_ == 0) {
                    spill_->clear();
                    spill_told_ = false;
                }
                spilled.reset();
            }
        }
        if (st) {
            const bool was_failing = failing_;
            failing_ = false;
            auto done = on_written_;
            written_cv_.notify_all();
            lk.unlock();
            if (was_failing)
                tell("История " + path_ + " снова записывается: ожидавшие записи записаны");
            if (done) done();
            lk.lock();
            continue;
        }
        if (!failing_) {
            // Told once, when it happens: to whoever listens, else with the next flush.
            failing_ = true;
            written_cv_.notify_all();
            if (tell_) {
                const std::size_t waiting = queued_ + spilled_;
                lk.unlock();
                tell(st.error() + ". Записи ждут в очереди (" + std::to_string(waiting) +
                     ") и будут записаны, как только файл освободится");
                lk.lock();
            } else
                failed_ = st.error();
        }
        if (give_up && Clock::now() >= *give_up) return;
        // A little while before the next try; a stop does not cut it short.
        cv_.wait_for(lk, std::chrono::milliseconds(200), [&] { return false; });
    }
}

bool SqliteHistory::wait_written(int ms) {
    std::unique_lock<std::mutex> lk(m_);
    return written_cv_.wait_for(lk, std::chrono::milliseconds(ms),
                                [&] { return (jobs_.empty() && spilled_ == 0) || finished_; }) &&
           jobs_.empty() && spilled_ == 0;
}

std::size_t SqliteHistory::queued() const {
    std::lock_guard<std::mutex> lk(m_);
    return queued_ + spilled_ + filling_.size();
}

void SqliteHistory::finish() {
    if (finished_) return;
    flush();
    {
        std::lock_guard<std::mutex> lk(m_);
        stop_ = true;
    }
    cv_.notify_one();
    if (thread_.joinable()) thread_.join();
    std::size_t left = 0, kept = 0;
    std::string not_kept;
    {
        std::lock_guard<std::mutex> lk(m_);
        finished_ = true;
        // The records still in memory wait in the queue's file too, before those already
        // there (calibration entries are few and are told).
        std::vector<std::vector<Queued>> batches;
        std::size_t records = 0;
        for (auto& j : jobs_)
            if (!j.cal_of) {
                records += j.records.size();
                batches.push_back(std::move(j.records));
            }
        if (records > 0) {
            if (!spill_) spill_ = std::make_unique<HistorySpill>(spill_path(path_));
            auto st = spill_->put_first(batches, spilled_ ? spill_read_ : HistorySpill::first());
            if (st) {
                spilled_ += records;
                queued_ -= records;
            } else
                not_kept = st.error();
        }
        left = queued_;
        kept = spilled_;
        jobs_.clear();
        queued_ = 0;
        written_cv_.notify_all();
    }
    if (!not_kept.empty()) tell(not_kept);
    char secs[16];
    std::snprintf(secs, sizeof secs, "%g", opt_.lock_ms / 1000.0);
    if (left)
        tell("История " + path_ + ": " + std::to_string(left) +
             " записей и калибровок не записаны: файл занят другой программой дольше " + secs +
             " с. Записи архива остались в файлах архива и у прибора; следующий приём новых "
             "записей возьмёт их снова");
    if (kept)
        tell("История " + path_ + ": " + std::to_string(kept) + " записей ждут в файле " +
             spill_->path() + "; они будут записаны при следующем открытии истории");
}

Status SqliteHistory::write_job(const Job& job) {
    if (!wdb_) return Error{"История " + path_ + " открыта только для чтения"};
    if (job.cal_of) return write_calibration(*job.cal_of, job.cal);
    return write_records(job.records);
}

Status SqliteHistory::write_records(const std::vector<Queued>& batch) {
    sqlite3* db = wdb_;
    if (auto st = exec(db, "BEGIN IMMEDIATE"); !st) return st;
    auto fail = [&](const std::string& what) -> Status {
        Error e = failure(db, what);
        exec(db, "ROLLBACK");
        return e;
    };
    Stmt ins(db,
             "INSERT OR IGNORE INTO record (instrument, minute, number, vals) "
             "VALUES (?, ?, ?, ?)");
    if (!ins.ok()) return fail("запись");
    int64_t id = 0;
    const HistoryInstrument* id_of = nullptr;
    for (const auto& q : batch) {
        if (!id_of || !(*id_of == q.inst)) {
            auto r = instrument_id(db, q.inst, true);
            if (!r) {
                exec(db, "ROLLBACK");
                return Error{r.error()};
            }
            id = *r;
            id_of = &q.inst;
        }
        sqlite3_bind_int64(ins.get(), 1, id);
        sqlite3_bind_int64(ins.get(), 2, q.rec.minute);
        sqlite3_bind_int(ins.get(), 3, q.rec.record);
        sqlite3_bind_blob(ins.get(), 4, q.rec.values.data(),
                          static_cast<int>(q.rec.values.size() * sizeof(float)), SQLITE_STATIC);
        if (sqlite3_step(ins.get()) != SQLITE_DONE) return fail("запись");
        sqlite3_reset(ins.get());
    }
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return fail("запись");
    return {};
}

namespace {
// A record of a row (minute, number, vals); a time outside the years 1900..9999 or values that
// are not whole floats are a damaged row, named by its time.
Result<HistoryRecord> read_record(sqlite3_stmt* s) {
    HistoryRecord r;
    r.minute = sqlite3_column_int64(s, 0);
    r.record = sqlite3_column_int(s, 1);
    const int bytes = sqlite3_column_bytes(s, 2);
    if (!minute_in_range(r.minute) || bytes % sizeof(float) != 0 ||
        sqlite3_column_type(s, 1) != SQLITE_INTEGER)
        return Error{"запись с временем " + std::to_string(r.minute) +
                     " (минут от 2000-01-01) и номером " + std::to_string(r.record) +
                     " повреждена"};
    r.values.resize(static_cast<std::size_t>(bytes) / sizeof(float));
    if (bytes > 0) std::memcpy(r.values.data(), sqlite3_column_blob(s, 2), r.values.size() * 4);
    return r;
}
}  // namespace

Result<std::optional<HistoryRecord>> SqliteHistory::last(const HistoryInstrument& inst) {
    ReadSnapshot snap(db_);
    auto id = instrument_id(db_, inst, false);
    if (!id) return Error{id.error()};
    if (*id == 0) return std::optional<HistoryRecord>{};
    Stmt s(db_,
           "SELECT minute, number, vals FROM record WHERE instrument = ? "
           "ORDER BY minute DESC LIMIT 1");
    if (!s.ok()) return failure(db_, "чтение");
    sqlite3_bind_int64(s.get(), 1, *id);
    const int rc = sqlite3_step(s.get());
    if (rc == SQLITE_ROW) {
        auto r = read_record(s.get());
        if (!r) return Error{"История " + path_ + ": " + r.error()};
        return std::optional<HistoryRecord>{std::move(*r)};
    }
    if (rc != SQLITE_DONE) return failure(db_, "чтение");
    return std::optional<HistoryRecord>{};
}

Result<std::optional<HistoryRecord>> SqliteHistory::resume_point(const HistoryInstrument& inst) {
    ReadSnapshot snap(db_);
    auto id = instrument_id(db_, inst, false);
    if (!id) return Error{id.error()};
    if (*id == 0) return std::optional<HistoryRecord>{};
    // Newest first: the records of the archive's present fill count down by one; the first
    // (oldest) step that does not is where the history lacks records, and the read resumes at
    // the record before it. A fill whose first record is missing resumes at record 1.
    Stmt s(db_, "SELECT minute, number FROM record WHERE instrument = ? ORDER BY minute DESC");
    if (!s.ok()) return failure(db_, "чтение");
    sqlite3_bind_int64(s.get(), 1, *id);
    std::optional<std::pair<int64_t, int>> newest, resume, prev;
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
        const std::pair<int64_t, int> cur{sqlite3_column_int64(s.get(), 0),
                                          sqlite3_column_int(s.get(), 1)};
        if (!newest) newest = cur;
        if (prev) {
            if (cur.second >= prev->second) break;  // an earlier fill
            if (cur.second != prev->second - 1) resume = cur;
        }
        prev = cur;
    }
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return failure(db_, "чтение");
    if (!prev) return std::optional<HistoryRecord>{};
    if (prev->second != 1) return std::optional<HistoryRecord>{};
    const auto at = resume ? *resume : *newest;
    return std::optional<HistoryRecord>{HistoryRecord{at.first, at.second, {}}};
}

Result<std::vector<HistoryRecord>> SqliteHistory::records(const HistoryInstrument& inst,
                                                          int64_t from, int64_t to) {
    // What this program queued a moment ago is read with the rest, unless the file is held.
    hand_over();
    ReadSnapshot snap(db_);
    auto id = instrument_id(db_, inst, false);
    if (!id) return Error{id.error()};
    std::vector<HistoryRecord> out;
    if (*id == 0) return out;
    Stmt s(db_,
           "SELECT minute, number, vals FROM record WHERE instrument = ? AND minute BETWEEN ? "
           "AND ? ORDER BY minute");
    if (!s.ok()) return failure(db_, "чтение");
    sqlite3_bind_int64(s.get(), 1, *id);
    sqlite3_bind_int64(s.get(), 2, from);
    sqlite3_bind_int64(s.get(), 3, to);
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
        auto r = read_record(s.get());
        if (!r) return Error{"История " + path_ + ": " + r.error()};
        out.push_back(std::move(*r));
    }
    if (rc != SQLITE_DONE) return failure(db_, "чтение");
    return out;
}

Status SqliteHistory::write_calibration(const HistoryInstrument& inst, const CalibrationEntry& e) {
    sqlite3* db = wdb_;
    if (!db) return Error{"История " + path_ + " открыта только для чтения"};
    if (auto st = exec(db, "BEGIN IMMEDIATE"); !st) return st;
    auto id = instrument_id(db, inst, true);
    if (!id) {
        exec(db, "ROLLBACK");
        return Error{id.error()};
    }
    Stmt s(db,
           "INSERT INTO calibration (instrument, minute, sensor, points, a0_before, "
           "inv_a1_before, a2x1e4_before, a0_after, inv_a1_after, a2x1e4_after, host) "
           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    bool ok = s.ok();
    if (ok) {
        const std::string pts = points_text(e.points);
        sqlite3_bind_int64(s.get(), 1, *id);
        sqlite3_bind_int64(s.get(), 2, e.minute);
        sqlite3_bind_int(s.get(), 3, e.sensor);
        sqlite3_bind_text(s.get(), 4, pts.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(s.get(), 5, e.before.a0);
        sqlite3_bind_double(s.get(), 6, e.before.inv_a1);
        sqlite3_bind_double(s.get(), 7, e.before.a2x1e4);
        sqlite3_bind_double(s.get(), 8, e.after.a0);
        sqlite3_bind_double(s.get(), 9, e.after.inv_a1);
        sqlite3_bind_double(s.get(), 10, e.after.a2x1e4);
        sqlite3_bind_text(s.get(), 11, e.host.c_str(), -1, SQLITE_TRANSIENT);
        ok = sqlite3_step(s.get()) == SQLITE_DONE;
    }
    if (!ok || sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        Error err = failure(db, "запись калибровки");
        exec(db, "ROLLBACK");
        return err;
    }
    return {};
}

Result<std::vector<HistoryInstrument>> SqliteHistory::instruments(int limit) {
    std::vector<HistoryInstrument> out;
    if (!schema_) return out;
    Stmt s(db_, "SELECT address, data_dir FROM instrument ORDER BY id LIMIT ?");
    if (!s.ok()) return failure(db_, "чтение");
    sqlite3_bind_int(s.get(), 1, limit);
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
        const auto* dir = sqlite3_column_text(s.get(), 1);
        out.push_back({sqlite3_column_int(s.get(), 0),
                       dir ? reinterpret_cast<const char*>(dir) : std::string()});
    }
    if (rc != SQLITE_DONE) return failure(db_, "чтение");
    return out;
}

Result<std::vector<CalibrationEntry>> SqliteHistory::calibrations(const HistoryInstrument& inst) {
    hand_over();
    ReadSnapshot snap(db_);
    auto id = instrument_id(db_, inst, false);
    if (!id) return Error{id.error()};
    std::vector<CalibrationEntry> out;
    if (*id == 0) return out;
    Stmt s(db_,
           "SELECT minute, sensor, points, a0_before, inv_a1_before, a2x1e4_before, a0_after, "
           "inv_a1_after, a2x1e4_after, host, id FROM calibration WHERE instrument = ? "
           "ORDER BY minute, id");
    if (!s.ok()) return failure(db_, "чтение");
    sqlite3_bind_int64(s.get(), 1, *id);
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
        CalibrationEntry e;
        e.minute = sqlite3_column_int64(s.get(), 0);
        if (!minute_in_range(e.minute))
            return Error{"История " + path_ + ": калибровка (строка " +
                         std::to_string(sqlite3_column_int64(s.get(), 10)) +
                         ") повреждена: время " + std::to_string(e.minute) +
                         " минут от 2000-01-01"};
        e.sensor = sqlite3_column_int(s.get(), 1);
        const auto* pts = sqlite3_column_text(s.get(), 2);
        e.points = parse_points(pts ? reinterpret_cast<const char*>(pts) : "");
        e.before = {sqlite3_column_double(s.get(), 3), sqlite3_column_double(s.get(), 4),
                    sqlite3_column_double(s.get(), 5)};
        e.after = {sqlite3_column_double(s.get(), 6), sqlite3_column_double(s.get(), 7),
                   sqlite3_column_double(s.get(), 8)};
        const auto* host = sqlite3_column_text(s.get(), 9);
        e.host = host ? reinterpret_cast<const char*>(host) : "";
        out.push_back(std::move(e));
    }
    if (rc != SQLITE_DONE) return failure(db_, "чтение");
    return out;
}

}  // namespace kalvor
