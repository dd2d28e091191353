// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/trends/archive_manager.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QMetaObject>
#include <QPrintDialog>
#include <QPrinter>

#include "archive/archive_csv.h"
#include "comm/instrument_cmds.h"
#include "model/file_io.h"
#include "printout/report_pdf.h"
#include "station/new_records.h"
#include "ui/station/controller.h"
#include "ui/station/instrument_writer.h"
#include "ui/station/prompts.h"
#include "ui/station/station.h"
#include "ui/station/window_frame.h"
#include "ui/trends/report_dialog.h"

namespace kalvor::ui {

namespace {
// Converts model text to a QString, reading the std::string's bytes as UTF-8.
QString q(const std::string& s) {
    return QString::fromStdString(s);
}
// The client width the window is held to: the constructor adds the frame margins to it for the
// outer size, and resizeEvent forces it back after any resize.
constexpr int kWidth = 633;
const char* kTextFilter = "Файлы text (*.txt)";

// A typed name without an extension (its fourth character from the end is not ".") gets
// ".txt".
QString with_txt(QString path) {
    if (path.size() < 4 || path.at(path.size() - 4) != QLatin1Char('.'))
        path += QStringLiteral(".txt");
    return path;
}

// Every button made here is 25 pixels high, at an absolute position, and owned by `parent`.
QPushButton* button(QWidget* parent, const char* name, const QString& text, int x, int y, int w) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(x, y, w, 25);
    return b;
}
}  // namespace

// The window is laid out by absolute geometry. Its buttons go to the handlers below and the
// controller's transfer signals go to the lambdas, and only then is it sized from the stored
// height.
ArchiveManager::ArchiveManager(Station& st, StationController& c, QWidget* centre_on)
    : QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                           Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      st_(st),
      c_(c),
      centre_on_(centre_on) {
    setObjectName(QStringLiteral("Formarh"));
    setWindowTitle(QStringLiteral("Работа с архивами"));
    // The selector lists only polled instruments; entry i stands for slot map_[i], which onOpen
    // fills.
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setGeometry(8, 8, 170, 25);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setReadOnly(true);
    Edit1->setGeometry(186, 8, 140, 25);
    BitBtn6 = button(this, "BitBtn6", QStringLiteral("Корр.времени"), 334, 8, 110);
    ReceiveNew = button(this, "ReceiveNew", QStringLiteral("Принять новые"), 448, 8, 120);
    ReceiveNew->setToolTip(
        QStringLiteral("Принять только записи, которых ещё нет в истории станции"));
    BitBtn4 = button(this, "BitBtn4", QStringLiteral("Принять"), 8, 40, 90);
    BitBtn2 = button(this, "BitBtn2", QStringLiteral("Принять всё"), 102, 40, 100);
    // "Принять всё" is set in bold to stand apart from the single-instrument "Принять".
    QFont all = BitBtn2->font();
    all.setBold(true);
    BitBtn2->setFont(all);
    BitBtn5 = button(this, "BitBtn5", QStringLiteral("Сохранить"), 206, 40, 90);
    BitBtn3 = button(this, "BitBtn3", QStringLiteral("Удалить"), 300, 40, 80);
    BitBtn1 = button(this, "BitBtn1", QStringLiteral("Просмотр архива"), 384, 40, 125);
    ExportCsv = button(this, "ExportCsv", QStringLiteral("Экспорт CSV…"), 513, 40, 112);
    Report = button(this, "Report", QStringLiteral("Отчёт…"), 572, 8, 53);
    Report->setToolTip(QStringLiteral("Отчёт по прибору за период из истории станции"));
    auto* l1 = new QLabel(QStringLiteral("Прием"), this);
    l1->setGeometry(8, 74, 50, 20);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(60, 74, 240, 20);
    auto* l2 = new QLabel(QStringLiteral("Помехи"), this);
    l2->setGeometry(316, 74, 60, 20);
    ProgressBar2 = new QProgressBar(this);
    ProgressBar2->setObjectName(QStringLiteral("ProgressBar2"));
    ProgressBar2->setGeometry(376, 74, 249, 20);
    ProgressBar2->setRange(0, 100);
    LabelState = new QLabel(this);
    LabelState->setObjectName(QStringLiteral("LabelState"));
    LabelState->setGeometry(8, 98, 617, 32);
    LabelState->setWordWrap(true);
    LabelState->setStyleSheet(QStringLiteral("color: #a00000"));
    // The header and the record list share one fixed-pitch font so the record columns line up
    // under Label5. "Courier New" is tried first, with the system fixed font's family as the
    // fallback.
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setFamilies({QStringLiteral("Courier New"), mono.family()});
    Label5 = new QLabel(this);
    Label5->setObjectName(QStringLiteral("Label5"));
    Label5->setFont(mono);
    Label5->setGeometry(10, 132, 460, 18);
    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setFont(mono);
    ListBox1->setUniformItemSizes(true);
    // Only its position is set here; resizeEvent gives it its size from the window height.
    ListBox1->move(8, 150);
    // A right click shows the actions added to the list, here N1, which deletes the current record
    // through onDeleteLine.
    ListBox1->setContextMenuPolicy(Qt::ActionsContextMenu);
    N1 = new QAction(QStringLiteral("Удалить"), ListBox1);
    N1->setObjectName(QStringLiteral("N1"));
    ListBox1->addAction(N1);
    auto* l3 = new QLabel(QStringLiteral("Принятые сегодня"), this);
    l3->setGeometry(478, 132, 147, 18);
    ListBox2 = new QListWidget(this);
    ListBox2->setObjectName(QStringLiteral("ListBox2"));
    ListBox2->setToolTip(QStringLiteral("График - двойное нажатие"));
    ListBox2->move(478, 150);

    // filling_ is raised while onOpen and select_slot set the index themselves, so those changes
    // neither clear the records nor move the watch.
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this] {
        if (!filling_) onSelectorChanged();
    });
    connect(BitBtn4, &QPushButton::clicked, this, &ArchiveManager::onReceive);
    connect(BitBtn2, &QPushButton::clicked, this, &ArchiveManager::onReceiveAll);
    connect(ReceiveNew, &QPushButton::clicked, this, &ArchiveManager::onReceiveNew);
    connect(BitBtn3, &QPushButton::clicked, this, &ArchiveManager::onErase);
    connect(BitBtn6, &QPushButton::clicked, this, &ArchiveManager::onClockCorrection);
    // The clock correction's outcome (set, refused, not answered, not sent) on the status line.
    clock_writer_ = new InstrumentWriter(st_, c_, this);
    connect(clock_writer_, &InstrumentWriter::ended, this,
            [this](const station::WriteOutcome& o) { c_.showStatus(q(o.text)); });
    connect(BitBtn5, &QPushButton::clicked, this, &ArchiveManager::onSave);
    connect(BitBtn1, &QPushButton::clicked, this, &ArchiveManager::onView);
    connect(ExportCsv, &QPushButton::clicked, this, &ArchiveManager::onExportCsv);
    connect(Report, &QPushButton::clicked, this, &ArchiveManager::onReport);
    connect(ListBox2, &QListWidget::itemClicked, this, &ArchiveManager::onTodayClicked);
    connect(ListBox2, &QListWidget::itemDoubleClicked, this, &ArchiveManager::onTodayDoubleClicked);
    connect(N1, &QAction::triggered, this, &ArchiveManager::onDeleteLine);

    // What the transfer reports.
    connect(&c_, &StationController::archiveGauges, this, [this](int r, int b) { gauges(r, b); });
    connect(&c_, &StationController::archiveLinesChanged, this, [this] { lines_changed(); });
    // A clock reply counts only while the window is open and for the instrument now selected;
    // replies for other slots are dropped.
    connect(&c_, &StationController::clockReceived, this, [this](int slot, const QString& text) {
        if (isVisible() && slot == selected_slot()) Edit1->setText(text);
    });
    // The controller has moved to another instrument, as a receive-all run does. select_slot
    // follows it without firing onSelectorChanged, so the records being received are not cleared.
    connect(&c_, &StationController::archiveSelected, this, [this](int slot) {
        select_slot(slot);
        lines_slot_ = slot;
        Edit1->clear();
        Label5->setText(q(arhead(st_.model, slot)));
    });
    connect(&c_, &StationController::archiveFinished, this, [this](int slot) {
        // A receive-all run has saved this instrument's file: it joins today's list.
        if (c_.core().archive_run().saving() && st_.model.slots[slot].poll == 1 &&
            file_exists(today_path(slot).toStdString())) {
            ListBox2->addItem(q(st_.model.slots[slot].name.str()));
            ListBox2->setCurrentRow(ListBox2->count() - 1);
        }
    });
    // Undoes the disabling that onReceiveAll did when the run began.
    connect(&c_, &StationController::archiveRunEnded, this, [this] {
        BitBtn2->setEnabled(true);
        ComboBox1->setEnabled(true);
    });
    // What became of a transfer that did not end well, in the words kalvorctl uses too.
    connect(&c_, &StationController::archiveOutcome, this, [this](int) {
        // last() can be null, and then nothing is shown. Only an outcome for the slot that
        // "Принять новые" started is handed on to told_new.
        if (const station::ArchiveOutcome* o = c_.core().archive_run().last()) {
            const std::string text = station::outcome_sentence(*o);
            if (!text.empty()) LabelState->setText(q(text));
            if (o->slot == new_slot_) told_new(*o);
        }
    });

    // The native window is created before the outer size is set from the frame margins.
    create();
    const WindowGeometry& g = st_.settings().archive;
    // The outer width is kWidth plus the left and right frame margins. The height is the stored
    // one, or 467 when the stored height is 0.
    set_outer_size(this, kWidth + frame_margins(this).left() + frame_margins(this).right(),
                   g.height ? g.height : 467);
}

// An index outside map_, such as -1 for an empty selector, gives 0, the slot value the handlers
// here reject.
int ArchiveManager::entry_slot(int i) const {
    return i >= 0 && i < static_cast<int>(map_.size()) ? map_[static_cast<std::size_t>(i)] : 0;
}

void ArchiveManager::gauges(int receiving, int interference) {
    // Both gauges are clamped to 0..100, so a reported 130 shows as 100 and -5 as 0.
    ProgressBar1->setValue(std::clamp(receiving, 0, 100));
    ProgressBar2->setValue(std::clamp(interference, 0, 100));
}

// Brings ListBox1 in line with the controller's archive lines, appending where it can instead of
// rebuilding.
void ArchiveManager::lines_changed() {
    const auto& a = c_.archive();
    const int have = ListBox1->count();
    const int want = static_cast<int>(a.lines.size());
    // A growing list gets only its new lines; anything else is shown anew.
    bool same_start = have <= want;
    for (int i = std::max(0, have - 1); same_start && i < have; ++i)
        same_start = ListBox1->item(i)->text() == q(a.lines[static_cast<std::size_t>(i)]);
    // After clearing, count() is 0, so the loop below adds every line.
    if (!same_start) ListBox1->clear();
    QStringList add;
    for (int i = ListBox1->count(); i < want; ++i) add << q(a.lines[static_cast<std::size_t>(i)]);
    ListBox1->addItems(add);
    // The view scrolls only when lines were added, so a rebuild to an equal list leaves the view
    // where it is.
    if (!add.isEmpty()) ListBox1->scrollToBottom();
}

// An error result is shown as a message and gives false. A result holding false gives false with
// no message. Only a real load sets lines_slot_, refreshes the list and emits chartLoaded for the
// chart's set-up.
bool ArchiveManager::load(int slot, const std::string& file) {
    Label5->setText(q(arhead(st_.model, slot)));
    auto r = c_.core().load_archive(slot, file);
    if (!r) {
        st_.prompts().message(q(r.error()));
        return false;
    }
    if (!*r) return false;
    lines_slot_ = slot;
    lines_changed();
    Q_EMIT chartLoaded(slot);
    return true;
}

// ---- opening and the selector ----

void ArchiveManager::onOpen() {
    Label5->clear();
    LabelState->clear();
    // The window is centred over centre_on_ only when it opens hidden; an open window keeps its
    // place.
    if (!isVisible() && centre_on_) {
        centre_on(this, outer_geometry(centre_on_));
    }
    show();
    raise();
    activateWindow();
    BitBtn2->setEnabled(true);
    BitBtn5->setEnabled(false);
    Edit1->clear();
    filling_ = true;
    ComboBox1->clear();
    map_.clear();
    // Slots 1 up to the smaller of kvo and kSlots, keeping those with poll 1. Example: kvo 5 with
    // slots 2 and 4 polled gives map_ {2, 4}, so entry 0 is slot 2 and entry 1 is slot 4.
    for (int s = 1; s <= st_.model.obj.kvo && s <= kSlots; ++s) {
        if (st_.model.slots[s].poll != 1) continue;
        map_.push_back(s);
        ComboBox1->addItem(q(st_.model.slots[s].name.str()));
    }
    // With no polled instrument the selector stays empty, at index -1.
    ComboBox1->setCurrentIndex(map_.empty() ? -1 : 0);
    ComboBox1->setEnabled(true);
    filling_ = false;
    clear_records();
    gauges(0, 0);
    refill_today();
    // The watch is set only after the selector holds its first entry, so it follows the slot
    // actually shown.
    c_.setArchiveWatch(true, selected_slot());
}

// onOpen watches the first entry; select_slot then moves silently to `slot`, so the watch is set
// again for it. A slot not in map_ leaves the first entry.
void ArchiveManager::openFor(int slot) {
    onOpen();
    select_slot(slot);
    c_.setArchiveWatch(true, selected_slot());
}

// A slot with no entry leaves the selection unchanged. Each index change is made under filling_.
void ArchiveManager::select_slot(int slot) {
    for (std::size_t i = 0; i < map_.size(); ++i)
        if (map_[i] == slot) {
            filling_ = true;
            ComboBox1->setCurrentIndex(static_cast<int>(i));
            filling_ = false;
        }
}

// Another instrument drops the loaded records. The watch is kept on only while the window is
// visible.
void ArchiveManager::onSelectorChanged() {
    clear_records();
    Label5->clear();
    Edit1->clear();
    c_.setArchiveWatch(isVisible(), selected_slot());
}

void ArchiveManager::clear_records() {
    c_.core().clear_records();
    ListBox1->clear();
}

void ArchiveManager::refill_today() {
    ListBox2->clear();
    for (const auto& n : artoday(c_.archive(), st_.model)) ListBox2->addItem(q(n));
}

QString ArchiveManager::today_path(int slot) const {
    return q(c_.core().today_path(slot));
}

// ---- transfers ----

void ArchiveManager::receive(int slot, bool new_only, bool all) {
    BitBtn5->setEnabled(true);
    Edit1->clear();
    LabelState->clear();
    if (!c_.connected()) c_.showStatus(QStringLiteral("Соединение не установлено"));
    lines_slot_ = slot;
    // "Принять" reads this instrument alone; within a receive-all run it holds the entries from
    // this one to the last and goes on past an instrument that does not answer.
    if (all || (c_.core().archive_run().active() && c_.core().archive_run().saving())) {
        std::vector<int> run;
        for (std::size_t i = static_cast<std::size_t>(std::max(0, ComboBox1->currentIndex()));
             i < map_.size(); ++i)
            run.push_back(map_[i]);
        c_.receiveArchives(run, new_only);
    } else {
        c_.receiveArchive(slot, new_only);
    }
    Label5->setText(q(arhead(st_.model, slot)));
}

void ArchiveManager::onReceive() {
    const int slot = selected_slot();
    // Cleared so that this plain receive's outcome is not taken as the result of "Принять новые".
    if (slot == 0) return;
    new_slot_ = 0;
    receive(slot);
}

// "Принять новые": the selected instrument's records from the newest one the history holds
// (the whole archive when the history holds none of it, or when it was erased since).
void ArchiveManager::onReceiveNew() {
    const int slot = selected_slot();
    if (slot == 0) return;
    // The resume minute is read before the transfer starts; told_new compares the received records
    // with it.
    held_ = c_.core().history_query().resume_minute(slot);
    receive(slot, true);
    new_slot_ = slot;
    // Set after receive, which clears the state line, so the no-history note stays visible.
    if (!c_.core().history_query().kept()) LabelState->setText(q(station::kNoHistoryText));
}

// What "Принять новые" took: the record the history already held is no news and leaves the
// list; the count and the last record's time are told on the state line and the status line.
void ArchiveManager::told_new(const station::ArchiveOutcome& o) {
    new_slot_ = 0;
    // Only a received or saved archive is counted; other endings keep the sentence that the
    // archiveOutcome handler wrote.
    if (o.end != station::ArchiveEnd::Received && o.end != station::ArchiveEnd::Saved) return;
    const station::NewRecords n =
        station::new_records(c_.archive(), archive_nvis(st_.model, o.slot), held_);
    // The first line is the record the history held. Deleting it shrinks the archive, so
    // lines_changed rebuilds the list.
    if (n.held_first && !c_.archive().lines.empty()) {
        c_.core().delete_record(0);
        lines_changed();
    }
    const QString text =
        QStringLiteral("Прибор %1: %2").arg(o.slot).arg(q(station::new_records_text(n)));
    LabelState->setText(text);
    c_.showStatus(text);
    // Nothing is left to save once the only record was the one already held.
    if (c_.archive().lines.empty()) BitBtn5->setEnabled(false);
}

void ArchiveManager::onReceiveAll() {
    if (map_.empty()) return;
    // Every missing data folder of the run is asked for at once, before anything is received.
    if (!c_.core().prepare_folders(map_)) {
        LabelState->setText(q(station::kNoFoldersText));
        return;
    }
    // Today's list is rebuilt during the run as the archiveFinished handler adds each saved file.
    ListBox2->clear();
    BitBtn2->setEnabled(false);
    select_slot(map_.front());
    ComboBox1->setEnabled(false);
    Edit1->clear();
    // With all set and entry 0 selected, the run covers every entry of map_.
    receive(map_.front(), false, true);
}

void ArchiveManager::onErase() {
    const int slot = selected_slot();
    if (slot == 0) return;
    if (!c_.connected()) c_.showStatus(QStringLiteral("Соединение не установлено"));
    // Outside service mode the instrument is not asked and the records stay on screen.
    if (!st_.service_mode()) {
        // The instrument would not be asked; the list on screen is kept.
        st_.prompts().message(
            QStringLiteral("Удаление архива из прибора доступно только в сервисном режиме."));
        return;
    }
    const QString name = q(st_.model.slots[slot].name.str());
    if (!st_.prompts().confirm_destructive(
            QStringLiteral("Удалить архив из прибора %1 ?").arg(name)))
        return;
    // The lines that the erase produces are counted as this instrument's.
    lines_slot_ = slot;
    c_.startArchiveErase(slot);
}

void ArchiveManager::onClockCorrection() {
    const int slot = selected_slot();
    if (slot == 0) return;
    if (!st_.service_mode()) {
        st_.prompts().message(
            QStringLiteral("Коррекция времени прибора доступна только в сервисном режиме."));
        return;
    }
    // The instrument's clock only: the slot and the object file stay as they are.
    station::WriteRequest r;
    r.slot = slot;
    r.command = kCmdClockSet;
    r.service_mode = st_.service_mode();
    // Only the instrument is written; no object file is saved.
    r.save_file = false;
    clock_writer_->write(std::move(r));
}

// ---- files ----

void ArchiveManager::onSave() {
    const auto& a = c_.archive();
    // An empty archive only disables Save; no dialog is shown.
    if (a.lines.empty()) {
        BitBtn5->setEnabled(false);
        return;
    }
    const int slot = selected_slot();
    if (slot == 0 || !c_.core().check_folder(slot)) return;
    const Tslot& sl = st_.model.slots[slot];
    QString path = st_.prompts().save_file(QString::fromUtf8(kTextFilter),
                                           q(archive_path(a, sl, "")), q(a.default_name));
    if (!path.isEmpty()) {
        path = with_txt(path);
        c_.showStatus(path);
        Status s = c_.core().save_archive(path.toStdString());
        if (!s) st_.prompts().message(q(s.error()));
    }
    // Today's list is read again even when the dialog was cancelled.
    refill_today();
}

void ArchiveManager::onView() {
    const int slot = selected_slot();
    const auto& a = c_.archive();
    if (slot == 0 || !c_.core().check_folder(slot)) return;
    // Save is disabled as soon as a view starts, even if the dialog is then cancelled.
    BitBtn5->setEnabled(false);
    const Tslot& sl = st_.model.slots[slot];
    QString path = st_.prompts().open_file(QString::fromUtf8(kTextFilter),
                                           q(archive_path(a, sl, "")), q(a.default_name));
    if (path.isEmpty()) return;
    path = with_txt(path);
    c_.showStatus(path);
    if (!file_exists(path.toStdString())) {
        st_.prompts().message(QStringLiteral("Файла %1 не существует.").arg(path));
        return;
    }
    // The file of that name is read from the instrument's data folder.
    const QString bare = path.mid(
        std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\'))) + 1);
    load(slot, bare.toStdString());
    // The chart is asked for even when load failed.
    onTodayDoubleClicked();
}

void ArchiveManager::onExportCsv() {
    const auto& a = c_.archive();
    // The instrument whose records are listed is used before the selector, which can have moved
    // since.
    const int slot = lines_slot_ ? lines_slot_ : selected_slot();
    if (a.lines.empty() || slot == 0) {
        st_.prompts().message(QStringLiteral("Нет записей архива для экспорта."));
        return;
    }
    const Tslot& sl = st_.model.slots[slot];
    QString proposed = q(a.default_name);
    // Every ".txt" in the proposed name becomes ".csv".
    proposed.replace(QStringLiteral(".txt"), QStringLiteral(".csv"));
    QString path = st_.prompts().save_file(QStringLiteral("Файлы CSV (*.csv)"),
                                           q(archive_path(a, sl, "")), proposed);
    if (path.isEmpty()) return;
    if (!path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive)) path += QStringLiteral(".csv");
    Status s = export_csv(a.lines, st_.model, slot, path.toStdString());
    if (!s) {
        st_.prompts().message(QStringLiteral("CSV не записан: %1").arg(q(s.error())));
        return;
    }
    // The count given is the number of archive lines passed to export_csv.
    c_.showStatus(QStringLiteral("CSV записан: строк %1, файл %2").arg(a.lines.size()).arg(path));
}

// "Отчёт…": the period and the destination are asked, the report is gathered from the
// station's history and the object, then saved as a PDF file or printed through the system.
void ArchiveManager::onReport() {
    const station::HistoryQuery& h = c_.core().history_query();
    // With no history kept, the error of an empty report request gives the message text.
    if (!h.kept()) {
        st_.prompts().message(q(h.report(0, 0, 0).error()));
        return;
    }
    ReportDialog d(st_.model, selected_slot(), h.now(), this);
    // The dialog starts on the selected instrument and the history's clock; a cancel or slot 0
    // does nothing.
    if (d.exec() != QDialog::Accepted || d.slot() == 0) return;
    const int slot = d.slot();
    auto data = h.report(slot, d.from_minute(), d.to_minute());
    if (!data) {
        st_.prompts().message(q(data.error()));
        return;
    }
    if (d.to_pdf()) {
        const Tslot& sl = st_.model.slots[slot];
        QString path = st_.prompts().save_file(QStringLiteral("Файлы PDF (*.pdf)"),
                                               q(archive_path(c_.archive(), sl, "")),
                                               QStringLiteral("report-%1.pdf").arg(slot));
        if (path.isEmpty()) return;
        if (!path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
            path += QStringLiteral(".pdf");
        Status s = printout::save_report_pdf(*data, path.toStdString());
        if (!s) {
            st_.prompts().message(QStringLiteral("Отчёт не записан: %1").arg(q(s.error())));
            return;
        }
        c_.showStatus(path);
        return;
    }
    // The report goes to the printer chosen in the system print dialog, at high resolution.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::NativeFormat);
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted) return;
    Status s = printout::print_report_on(*data, printer);
    if (!s) st_.prompts().message(QStringLiteral("Отчёт не напечатан: %1").arg(q(s.error())));
}

// ---- today's list and the record list ----

void ArchiveManager::onTodayClicked() {
    const int k = ListBox2->currentRow();
    if (k < 0) return;
    // The chart is told to close before the row is checked, so an unknown row still closes it.
    Q_EMIT chartClosing();
    gauges(0, 0);
    // Row k is taken as index k into artoday_slots; a row past its end does nothing.
    const std::vector<int> slots = artoday_slots(c_.archive(), st_.model);
    if (k >= static_cast<int>(slots.size())) return;
    const int slot = slots[static_cast<std::size_t>(k)];
    c_.showStatus(today_path(slot));
    // A running transfer stops first, so that no record lands in the loaded list.
    c_.stopArchives();
    // The instrument's default file is loaded, and the selector then follows the loaded slot.
    load(slot, c_.archive().default_name);
    select_slot(slot);
    Edit1->clear();
    c_.setArchiveWatch(true, selected_slot());
}

void ArchiveManager::onTodayDoubleClicked() {
    Q_EMIT chartWanted();
}

void ArchiveManager::onDeleteLine() {
    const int row = ListBox1->currentRow();
    // The row must exist both in the list and in the archive lines.
    if (row < 0 || row >= static_cast<int>(c_.archive().lines.size())) return;
    // The record is deleted in the core and its row is removed, so rows and lines keep the same
    // indices.
    c_.core().delete_record(row);
    delete ListBox1->takeItem(row);
}

// ---- window ----

void ArchiveManager::closeEvent(QCloseEvent* e) {
    // Closing stops any transfer, frees the controls a run disabled and ends the watch.
    c_.stopArchives();
    BitBtn2->setEnabled(true);
    ComboBox1->setEnabled(true);
    c_.setArchiveWatch(false, selected_slot());
    e->accept();
}

void ArchiveManager::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // The width is held; the lists take the height below the buttons.
    if (width() != kWidth) resize(kWidth, height());
    // The lists start at y 150 and end 8 pixels above the bottom, but are never lower than 40.
    // Example: a height of 467 gives 309.
    const int h = std::max(40, height() - 158);
    ListBox1->resize(462, h);
    ListBox2->resize(147, h);
    remember_geometry();
}

void ArchiveManager::moveEvent(QMoveEvent* e) {
    QWidget::moveEvent(e);
    remember_geometry();
}

void ArchiveManager::remember_geometry() {
    // Sizes and moves made while the window is hidden, as during construction, do not overwrite
    // the stored geometry.
    if (!isVisible()) return;
    st_.remember_geometry(StoredWindow::ArchiveManager, stored_geometry(this));
}

}  // namespace kalvor::ui
