// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/help.h"

#include <algorithm>

#include "model/version.h"

namespace kalvor::cli {

namespace {

// One entry of the help table. command_help matches the command line's name against name exactly
// and returns text, adding the exit-code lines for poll and archive.
struct CommandHelp {
    // Must be unique in the table, since command_help stops at the first match and a later entry
    // with the same name would never be shown.
    const char* name;
    // Usage lines followed by an option list. Every entry ends with a newline, so appended text
    // (the shared line options or kPublishExit) starts on a fresh line.
    const char* text;
};

// The options every line command shares.
#define KALVOR_LINE_OPTIONS                                                                                                                       \
    "  --object X.dt          файл объекта\n"                                                                                          \
    "  --types T.tp           файл типов устройств\n"                                                                           \
    "  --port COMn=ПУТЬ       устройство порта на этот запуск (вместо карты портов kalvor.ini)\n" \
    "  --tick-ms N            шаг обмена, мс (по умолчанию 100)\n"                                                          \
    "  --timeout С            предел ожидания, с (0: без предела)\n"

// Each line command's entry splices KALVOR_LINE_OPTIONS in by adjacent string-literal
// concatenation. The shared options are therefore written once and appear after that command's
// description and before its own options. For example, write-settings reads: usage, description,
// the five shared options, then --service. The macro is undefined right after the table so it
// cannot reach other code in this file. The table is searched front to back, so its order is also
// the order in which duplicates would shadow each other.
const CommandHelp kHelp[] = {
    {"types",
     "kalvorctl types ФАЙЛ.tp\n"
     "  Печатает типы устройств из файла типов в JSON.\n"},
    {"object",
     "kalvorctl object ФАЙЛ.dt --types T.tp\n"
     "  Печатает объект (свойства, состав, приборы) в JSON.\n"},
    {"settings",
     "kalvorctl settings Kalvr.cfg\n"
     "  Печатает настройки программы в JSON.\n"},
    {"resave",
     "kalvorctl resave types ФАЙЛ.tp [--out ФАЙЛ]\n"
     "kalvorctl resave object ФАЙЛ.dt --types T.tp [--out ФАЙЛ]\n"
     "kalvorctl resave settings Kalvr.cfg [--out ФАЙЛ]\n"
     "  Читает файл и записывает его заново (без --out: на то же место).\n"},
    {"demo-files",
     "kalvorctl demo-files КАТАЛОГ [--instruments N] [--speed 0..3]\n"
     "  Записывает в каталог демонстрационные типы, объект, настройки и картинку объекта\n"
     "  plant.jpg (рисуется без дисплея).\n"
     "  --instruments N         приборов в объекте, 1..15 (4); типы повторяются по кругу\n"
     "  --speed 0..3            скорость линии: 4800, 9600, 19200, 115200 (3)\n"},
    {"simulate",
     "kalvorctl simulate --object X.dt --types T.tp [--link ПУТЬ] [ПАРАМЕТРЫ]\n"
     "  Имитатор приборов объекта на псевдотерминале; печатает путь к линии.\n"
     "  --link ПУТЬ             ссылка на линию по этому пути\n"
     "  --seed N, --noise X, --period N, --excursions N, --archive-records N\n"
     "                          показания и архивы имитатора\n"
     "  --silent Ц, --no-archive Ц, --refuse Ц, --slow Ц[:МС], --cut Ц[:N], --pause Ц[:МС],\n"
     "  --damage Ц:N,N          неисправности приборов Ц (\"2\", \"2,5\" или \"all\")\n"
     "  --turnaround [Ц:]МС     прибор начинает ответ через МС после запроса\n"
     "  --min-gap [Ц:]МС        запрос раньше МС после своего ответа прибор не слышит\n"
     "                          (без Ц: все приборы линии)\n"
     "  --pace                  отдавать байты со скоростью линии\n"
     "  --log ФАЙЛ              журнал отправленных показаний (строка JSON на ответ)\n"
     "  --archive-log ФАЙЛ      архивы приборов при запуске: папка, номер, строка архива\n"
     "  --grow N, --refill N    по сигналу SIGUSR1 архивы пополняются N записями (20),\n"
     "                          по SIGUSR2 стираются и заполняются N новыми записями (50)\n"
     "  --modem [--phone НОМЕР] [--echo] [--busy | --no-carrier]  модем на линии\n"},
    {"poll",
     "kalvorctl poll --object X.dt --types T.tp [--cycles N]\n"
     "  Опрос приборов: по строке JSON на каждое показание.\n" KALVOR_LINE_OPTIONS
     "  --cycles N             остановиться после N опросов (0: до прерывания)\n"
     "  --stats                в конце состояние линии по приборам (JSON), с периодом\n"
     "                         обновления показаний refresh_s\n"},
    {"read-settings",
     "kalvorctl read-settings N --object X.dt --types T.tp\n"
     "  Читает настройку прибора N в файл объекта.\n" KALVOR_LINE_OPTIONS},
    {"write-settings",
     "kalvorctl write-settings N --service КОД --object X.dt --types T.tp\n"
     "  Записывает настройку прибора N из файла объекта в прибор.\n" KALVOR_LINE_OPTIONS
     "  --service КОД          сервисный код установки\n"},
    {"read-params",
     "kalvorctl read-params N --object X.dt --types T.tp\n"
     "  Читает параметры прибора N в файл объекта.\n" KALVOR_LINE_OPTIONS},
    {"write-params",
     "kalvorctl write-params N --service КОД --object X.dt --types T.tp\n"
     "  Записывает параметры прибора N из файла объекта в прибор.\n" KALVOR_LINE_OPTIONS
     "  --service КОД          сервисный код установки\n"},
    {"clock",
     "kalvorctl clock N --object X.dt --types T.tp\n"
     "  Печатает часы прибора N.\n" KALVOR_LINE_OPTIONS},
    {"set-clock",
     "kalvorctl set-clock N --service КОД --object X.dt --types T.tp\n"
     "  Ставит часы прибора N по часам компьютера.\n" KALVOR_LINE_OPTIONS
     "  --service КОД          сервисный код установки\n"},
    {"archive",
     "kalvorctl archive (--instrument N | --all) [--new] [--no-create] --object X.dt --types T.tp\n"
     "  Принимает архивы приборов в их каталоги данных и в историю. Недостающий\n"
     "  каталог создаётся (с каталогами над ним); если его не создать,\n"
     "  принятые записи сохраняются рядом с файлом объекта в файл\n"
     "  \"Архив прибора N за ДДММ - каталог данных недоступен.txt\".\n" KALVOR_LINE_OPTIONS
     "  --no-create            не создавать недостающие каталоги\n"
     "  --new                  только новые записи: с последней записи, что есть в истории\n"
     "                         (если архив прибора стёрт или переполнен, весь архив)\n"},
    {"history",
     "kalvorctl history --instrument N --object X.dt --types T.tp [--from ВРЕМЯ] [--to ВРЕМЯ]\n"
     "                  [--station ИМЯ] [--csv ФАЙЛ.csv]\n"
     "kalvorctl history --calibrations --instrument N --object X.dt --types T.tp [--station ИМЯ]\n"
     "  Записи прибора N из истории (history.sqlite; [history] kalvor.ini) по строке JSON:\n"
     "  время ISO 8601, номер записи, значения; или калибровки прибора.\n"
     "  С [history] url=postgresql://ПОЛЬЗОВАТЕЛЬ@ХОСТ:ПОРТ/БАЗА история читается с сервера\n"
     "  (пароль: password_file= или ~/.pgpass) после отправки ждущих записей станции;\n"
     "  строки всех станций несут \"station\".\n"
     "  --from, --to ВРЕМЯ      границы периода, ГГГГ-ММ-ДДTЧЧ:ММ (включительно)\n"
     "  Без --object и --types: объект и типы, что называет Kalvr.cfg текущего каталога,\n"
     "  как у станции, запущенной в нём.\n"
     "  --csv ФАЙЛ.csv          записать период в CSV, как экспорт архива\n"
     "  --station ИМЯ           только записи станции ИМЯ ([history] station=, по умолчанию\n"
     "                          имя компьютера)\n"},
    {"report",
     "kalvorctl report --instrument N --object X.dt --types T.tp --from ГГГГ-ММ-ДД --to "
     "ГГГГ-ММ-ДД\n"
     "                 [--out ФАЙЛ.pdf] [--printer ОЧЕРЕДЬ]\n"
     "  Отчёт по прибору N за период из истории (PDF, A4): графики сигналов с порогами,\n"
     "  минимум, максимум, среднее и время вне порогов, калибровки периода, настройки.\n"
     "  Без --object и --types: объект и типы, что называет Kalvr.cfg текущего каталога.\n"
     "  --from, --to ДАТА       первый и последний день периода (включительно)\n"
     "  --out ФАЙЛ.pdf          записать отчёт в файл (через временный файл; не обычный\n"
     "                          файл, например канал или устройство, не заменяется)\n"
     "  --printer ОЧЕРЕДЬ       напечатать на очередь печати системы (CUPS)\n"},
    {"export-csv",
     "kalvorctl export-csv АРХИВ.txt --instrument N --object X.dt --types T.tp [--out ФАЙЛ.csv]\n"
     "  Архивный файл прибора N в CSV (UTF-8, время ISO 8601).\n"
     "  --out ФАЙЛ.csv         куда записать (по умолчанию АРХИВ.csv); символическая ссылка\n"
     "                         заменяет файл, на который указывает; -: стандартный вывод\n"},
    {"detect",
     "kalvorctl detect --from СТРОКА --object X.dt --types T.tp\n"
     "  Автоопределение приборов на линии начиная со строки состава, как на станции: тот же\n"
     "  прибор сохраняет настройку станции, у нового или другого читаются настройка и\n"
     "  параметры; итог по каждой строке выводится в stderr; записывает файл "
     "объекта.\n" KALVOR_LINE_OPTIONS},
};

#undef KALVOR_LINE_OPTIONS

// The exit codes of the commands that publish to the broker of kalvor.ini's [mqtt].
const char kPublishExit[] =
    "  Код выхода: 0 выполнено, 1 ошибка, 2 неверный вызов, 3 работа на линии выполнена,\n"
    "  но публикация, заданная в [mqtt] kalvor.ini, не началась или потеряла сообщения.\n";

}  // namespace

// Searches the table linearly, comparing the std::string with each entry's const char* name, so
// matching is exact and case-sensitive. Only poll and archive get kPublishExit appended, since
// only they can end with exit code 3 (kExitNotPublished). Example: "clock" gives its entry's text
// unchanged; "poll" gives its text followed by the two exit-code lines; "Poll" gives an empty
// string.
std::string command_help(const std::string& command) {
    // The conditional yields either kPublishExit or an empty literal, both const char*, so a
    // single string concatenation covers both cases.
    for (const CommandHelp& h : kHelp)
        if (command == h.name)
            return std::string(h.text) +
                   (command == "poll" || command == "archive" ? kPublishExit : "");
    // Empty means no such command; callers tell an unknown command from a known one by this alone,
    // since no entry's text is empty.
    return {};
}

// Looks at every argument regardless of position, so "poll --object X.dt -h" asks for help just as
// "poll --help" does. Arguments are compared whole: "--helpful" or "-hx" do not count. An empty
// list gives false.
bool asks_for_help(const std::vector<std::string>& args) {
    return std::any_of(args.begin(), args.end(),
                       [](const std::string& s) { return s == "--help" || s == "-h"; });
}

// Joins the program name, kProgramVersion and kLicenceText. The newline between them keeps the
// licence on its own line, and nothing is added after the licence text, so any trailing newline
// must come from kLicenceText or the caller.
std::string version_line() {
    return std::string("kalvorctl ") + kProgramVersion + "\n" + kLicenceText;
}

}  // namespace kalvor::cli
