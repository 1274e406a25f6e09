// Drives the program's real windows without a person, for the fault, two-copy and
// other-tools tests.
//
//     drive DIR COMMAND [OPTION=VALUE ...] [COMMAND [OPTION=VALUE ...] ...]
//
// DIR is the data directory (the tables). The window set is created as at start-up; then each
// command runs in turn, through the windows' buttons and handlers:
//
//   list                  the main window's grid: one "row" line per row (designation, price)
//   search text=T         T typed into the search box, then Enter; then as list
//   save-cards            "Сохранить" of the main window over rows first .. first+count-1:
//       first=0 count=all  card number = the row number mod 10000 in four digits,
//       quantity=Q         (default: 1 + row mod 500), storekeeper=S (1..5, default 1),
//       date=TEXT          the balance date field's text (default: today's),
//       gap=K              every K-th filled row gets no quantity ("Вы не ввели количество!"),
//       kill-at-message=M  the process kills itself (SIGKILL) when the M-th message comes
//   report                "ОСТАТКИ": one "row" line per report row (the heading row left out)
//   receipts              "Приход", the storekeeper picked (storekeeper=S, default 1, which lists
//       first=0 count=all  the hand-over list), the accepted cell of data rows 1+first ..
//       accepted=Q         set to Q (default: the handed-over quantity), then "Сохранить"
//   accepted              "Принято" of the receipts window: one "row" line per receipt
//   values                "Сумма прихода": one "row" line per row of the value window
//   report-files          what the report window's grid holds now (run "report" first), as its
//       csv=PATH           "Сохранить для таблицы…" and "Печать…" make it: the CSV file, and the
//       pdf=PATH           print into a PDF file (A4, in the orientation the print dialog offers,
//       orientation=O      or O: portrait or landscape)
//       tsv=PATH           and the whole grid as "Копировать" puts it on the clipboard
//   exit-now              ends the process at once, without tearing the windows down (times a
//                         start-up to the listed main window from outside)
//
// Output, one line each, cells separated by tabs: "message\t<text>" for every message the
// program shows (errors included, at the moment it is shown), "row\t<cell>\t<cell>...", and
// "done" at the end. The exit status is 0 unless the command line is wrong.
#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QStringList>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <string>

#include "app/window_set.h"
#include "data/data_store.h"
#include "forms/Unit1.h"
#include "forms/Unit2.h"
#include "forms/Unit5.h"
#include "forms/Unit6.h"
#include "toolkit/application.h"
#include "toolkit/combo_box.h"
#include "toolkit/controls.h"
#include "toolkit/form_base.h"
#include "toolkit/grid_export.h"
#include "toolkit/handler_guard.h"
#include "toolkit/mask_edit.h"
#include "toolkit/message.h"
#include "toolkit/string_grid.h"
#include "tools/tool_main.h"


namespace {

int g_messages = 0;
int g_killAtMessage = 0;  // 0: never

void printLine(const QStringList &cells)
{
    QString line = cells.join(QLatin1Char('\t'));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void onMessage(const QString &text)
{
    printLine({QStringLiteral("message"), text});
    if (g_killAtMessage > 0 && ++g_messages == g_killAtMessage)
        std::raise(SIGKILL);
}

void printRows(const toolkit::StringGrid &grid, int firstRow)
{
    for (int row = firstRow; row < grid.rowCount(); ++row) {
        QStringList cells{QStringLiteral("row")};
        for (int col = 0; col < grid.colCount(); ++col)
            cells << grid.cell(col, row);
        printLine(cells);
    }
}

using Options = std::map<std::string, QString>;

// A wrong command line, found while a command runs: main tears the windows down and ends
// with status 2 (std::exit there would run the window set's static destructor while Qt is
// already being shut down).
struct BadCommandLine {
    std::string message;
};

int intOption(const Options &options, const std::string &name, int fallback)
{
    const auto found = options.find(name);
    if (found == options.end())
        return fallback;
    bool ok = false;
    const int value = found->second.toInt(&ok);
    if (!ok)
        throw BadCommandLine{name + " is not a whole number"};
    return value;
}

void listMainGrid()
{
    const toolkit::StringGrid &grid = *Form1->StringGrid1;
    for (int row = 0; row < grid.rowCount(); ++row)
        printLine({QStringLiteral("row"), grid.cell(TForm1::kDesignationColumn, row),
                   grid.cell(TForm1::kPriceColumn, row)});
}

void search(const Options &options)
{
    const auto text = options.find("text");
    Form1->Edit2->setText(text == options.end() ? QString() : text->second);
    Form1->N9->trigger();  // "Результат поиска", as the menu runs it
    listMainGrid();
}

void saveCards(const Options &options)
{
    toolkit::StringGrid &grid = *Form1->StringGrid1;
    const int first = intOption(options, "first", 0);
    const int count = intOption(options, "count", grid.rowCount() - first);
    const int quantity = intOption(options, "quantity", 0);
    const int storekeeper = intOption(options, "storekeeper", 1);
    const int gap = intOption(options, "gap", 0);
    g_killAtMessage = intOption(options, "kill-at-message", 0);
    if (const auto date = options.find("date"); date != options.end())
        Form1->MaskEdit1->setMaskedText(date->second);
    for (int row = first; row < first + count && row < grid.rowCount(); ++row) {
        grid.setCell(TForm1::kCardColumn, row,
                     QStringLiteral("%1").arg(row % 10000, 4, 10, QLatin1Char('0')));
        const bool noQuantity = gap > 0 && (row - first) % gap == gap - 1;
        grid.setCell(TForm1::kQuantityColumn, row,
                     noQuantity ? QString()
                                : QString::number(quantity > 0 ? quantity : 1 + row % 500));
        grid.setCell(TForm1::kStorekeeperColumn, row, QString::number(storekeeper));
    }
    Form1->BitBtn1->click();
    QCoreApplication::processEvents();
}

void report()
{
    toolkit::setModalHook([](toolkit::FormBase &window) {
        if (&window == Form2)
            printRows(*Form2->StringGrid1, 1);
        window.close();
    });
    Form1->BitBtn2->click();
    toolkit::setModalHook({});
}

void showReceipts()
{
    if (!Form5->isVisible())
        Form1->BitBtn6->click();
    QCoreApplication::processEvents();
}

void saveReceipts(const Options &options)
{
    showReceipts();
    const int storekeeper = intOption(options, "storekeeper", 1);
    // An entry picked in the drop-down, as from its list: that lists the hand-over list.
    Form5->ComboBox1->setItemIndex(storekeeper - 1);
    emit Form5->ComboBox1->changed();
    toolkit::StringGrid &grid = *Form5->StringGrid1;
    const int dataRows = grid.rowCount() - 1;
    const int first = intOption(options, "first", 0);
    const int count = intOption(options, "count", dataRows - first);
    const int accepted = intOption(options, "accepted", -1);
    for (int row = 1 + first; row <= first + count && row <= dataRows; ++row)
        grid.setCell(TForm5::kAcceptedColumn, row,
                     accepted >= 0 ? QString::number(accepted)
                                   : grid.cell(TForm5::kHandedOverColumn, row));
    Form5->BitBtn2->click();
    QCoreApplication::processEvents();
}

void listAccepted()
{
    showReceipts();
    Form5->BitBtn3->click();
    printRows(*Form5->StringGrid1, 1);
}

void listValues()
{
    showReceipts();
    Form5->BitBtn4->click();
    QCoreApplication::processEvents();
    if (Form6->isVisible())
        printRows(*Form6->StringGrid1, 1);
}

void reportFiles(const Options &options)
{
    const toolkit::GridTable table = gridTable(*Form2->StringGrid1, toolkit::GridRows::All);
    if (const auto csv = options.find("csv"); csv != options.end()) {
        QFile file(csv->second);
        if (!file.open(QIODevice::WriteOnly) || file.write(toolkit::spreadsheetCsv(table)) < 0)
            throw BadCommandLine{"cannot write " + csv->second.toStdString()};
    }
    if (const auto tsv = options.find("tsv"); tsv != options.end()) {
        QFile file(tsv->second);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(toolkit::tabSeparatedText(table, true).toUtf8()) < 0)
            throw BadCommandLine{"cannot write " + tsv->second.toStdString()};
    }
    if (const auto pdf = options.find("pdf"); pdf != options.end()) {
        QPrinter printer(QPrinter::HighResolution);
        toolkit::setUpPrinter(printer, *Form2->StringGrid1);
        if (const auto orientation = options.find("orientation"); orientation != options.end()) {
            if (orientation->second != QLatin1String("portrait") &&
                orientation->second != QLatin1String("landscape"))
                throw BadCommandLine{"orientation is portrait or landscape"};
            printer.setPageOrientation(orientation->second == QLatin1String("portrait")
                                           ? QPageLayout::Portrait
                                           : QPageLayout::Landscape);
        }
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf->second);
        toolkit::guarded(Form2, [&] { toolkit::printTable(table, Form2->Label1->text(), printer); });
    }
}

void runCommand(const QString &command, const Options &options)
{
    if (command == QLatin1String("list"))
        listMainGrid();
    else if (command == QLatin1String("search"))
        search(options);
    else if (command == QLatin1String("save-cards"))
        saveCards(options);
    else if (command == QLatin1String("report"))
        report();
    else if (command == QLatin1String("receipts"))
        saveReceipts(options);
    else if (command == QLatin1String("accepted"))
        listAccepted();
    else if (command == QLatin1String("values"))
        listValues();
    else if (command == QLatin1String("report-files"))
        reportFiles(options);
    else if (command == QLatin1String("exit-now")) {
        printLine({QStringLiteral("done")});
        std::_Exit(0);
    } else {
        throw BadCommandLine{"unknown command " + command.toStdString()};
    }
}

}  // namespace

int main(int argc, char **argv)
{
    tools::offscreenUnlessAPlatformIsNamed();
    toolkit::Application app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2) {
        std::fputs("usage: drive DIR COMMAND [OPTION=VALUE ...] ...\n", stderr);
        return 2;
    }
    QString directory = QFileInfo(args[1]).absoluteFilePath();
    if (!directory.endsWith(QLatin1Char('/')))
        directory += QLatin1Char('/');
    data::setDataDirectoryOverride(directory);
    toolkit::setMessageHook(onMessage);
    // A modal window that no command expects is closed at once, so the driver never waits.
    toolkit::setModalHook([](toolkit::FormBase &window) { window.close(); });

    createWindowSet();
    Form1->showModeless();
    QCoreApplication::processEvents();

    int index = 2;
    while (index < args.size()) {
        const QString command = args[index++];
        Options options;
        while (index < args.size() && args[index].contains(QLatin1Char('='))) {
            const qsizetype at = args[index].indexOf(QLatin1Char('='));
            options[args[index].left(at).toStdString()] = args[index].mid(at + 1);
            ++index;
        }
        try {
            runCommand(command, options);
        } catch (const BadCommandLine &bad) {
            std::fprintf(stderr, "drive: %s\n", bad.message.c_str());
            destroyWindowSet();
            return 2;
        }
    }
    destroyWindowSet();
    printLine({QStringLiteral("done")});
    return 0;
}

