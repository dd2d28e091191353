// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The archive manager: receives the instruments' archives (one, or all in turn), shows the
// record list and today's files, saves, opens and exports archive files, erases an
// instrument's archive and corrects its clock. The station core runs the transfers and keeps
// the store; what they do (gauges, lines, outcomes) reaches this window as the controller's
// signals.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>
#include <optional>
#include <vector>

#include "station/archive_run.h"

namespace kalvor::ui {

class Station;
class StationController;
class InstrumentWriter;

class ArchiveManager : public QWidget {
    Q_OBJECT
  public:
    ArchiveManager(Station& st, StationController& c, QWidget* centre_on);

    QComboBox* ComboBox1 = nullptr;        // instrument selector
    QLineEdit* Edit1 = nullptr;            // the selected instrument's clock
    QPushButton* BitBtn4 = nullptr;        // "Принять"
    QPushButton* BitBtn2 = nullptr;        // "Принять всё"
    QPushButton* ReceiveNew = nullptr;     // "Принять новые": what the history lacks
    QPushButton* BitBtn5 = nullptr;        // "Сохранить"
    QPushButton* BitBtn3 = nullptr;        // "Удалить"
    QPushButton* BitBtn6 = nullptr;        // "Корр.времени"
    QPushButton* BitBtn1 = nullptr;        // "Просмотр архива"
    QPushButton* ExportCsv = nullptr;      // "Экспорт CSV…"
    QPushButton* Report = nullptr;         // "Отчёт…": a report of the history over a period
    QProgressBar* ProgressBar1 = nullptr;  // "Прием"
    QProgressBar* ProgressBar2 = nullptr;  // "Помехи"
    QLabel* Label5 = nullptr;              // archive header
    QListWidget* ListBox1 = nullptr;       // record list
    QListWidget* ListBox2 = nullptr;       // today's list
    QLabel* LabelState = nullptr;          // what became of a transfer that did not end well
    QAction* N1 = nullptr;                 // record list popup "Удалить"

    // The slot of selector entry `i`, 0 when there is none.
    int entry_slot(int i) const;
    int selected_slot() const { return entry_slot(ComboBox1->currentIndex()); }

  public Q_SLOTS:
    // Main menu "Архив".
    void onOpen();
    // Opened for an instrument (the screenshot option): as the menu, that instrument selected.
    void openFor(int slot);
    void onSelectorChanged();
    void onReceive();
    void onReceiveAll();
    void onReceiveNew();
    void onErase();
    void onClockCorrection();
    void onSave();
    void onView();
    void onExportCsv();
    void onReport();
    void onTodayClicked();
    void onTodayDoubleClicked();
    void onDeleteLine();

  Q_SIGNALS:
    // The chart is to be set up for a loaded archive, shown, or closed.
    void chartLoaded(int slot);
    void chartWanted();
    void chartClosing();

  protected:
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void moveEvent(QMoveEvent* e) override;

  private:
    void gauges(int receiving, int interference);
    // The record view follows the archive store.
    void lines_changed();
    // arload of `file` for `slot` with what the window shows of it; true when loaded.
    bool load(int slot, const std::string& file);
    void refill_today();
    void select_slot(int slot);
    void clear_records();
    // `all`: "Принять всё", every entry from this one on, each saved as it comes.
    void receive(int slot, bool new_only = false, bool all = false);
    QString today_path(int slot) const;
    void remember_geometry();
    void told_new(const station::ArchiveOutcome& o);

    Station& st_;
    StationController& c_;
    InstrumentWriter* clock_writer_ = nullptr;  // "Корр.времени" through the instrument write
    QWidget* centre_on_;
    std::vector<int> map_;         // selector entry -> slot
    int lines_slot_ = 0;           // the instrument the record list belongs to
    bool filling_ = false;         // the selector is being refilled by code
    int new_slot_ = 0;             // the instrument of a running "Принять новые"
    std::optional<int64_t> held_;  // the minute of the held record it starts from
};

}  // namespace kalvor::ui
