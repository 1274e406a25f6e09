// Every window used once in one process, as a storekeeper goes through a working day, and the
// resident set after each step and at the end against the size of the four tables.
//
//   every_window DIR [--rows=100000]
//
// DIR holds KACZCH.DBF, OSGP.DBF, ARA.DBF and Prin.dbf (gen_tables); it is only read: the
// program works in a fresh directory beside it that links the catalogue and the hand-over list
// and holds copies of the balance cards and the receipts. Through the windows' own buttons and
// handlers (offscreen unless QT_QPA_PLATFORM says otherwise): the start-up listing, a search,
// the report of all cards, the card index with a search and its report, the receipts window
// with the hand-over listing, a save of accepted rows, "Принято" and "Сумма прихода", then
// "Все записи" and a balance save of ROWS rows in the main window.
//
// Prints one "step" line per step (its time from the click to the window painted, the
// resident set after it, its anonymous pages and the tables' mapped pages), then the resident
// set at the end against the tables' size, then what holds it: the mapped pages of each
// table, the heap, and the resident set as the free heap is returned and each window's rows
// and then the open files are let go in turn.
#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QRadioButton>
#include <QStringList>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "app/window_set.h"
#include "bench/window_bench.h"
#include "data/data_store.h"
#include "data/listed_column.h"
#include "engine/file_cache.h"
#include "engine/query.h"
#include "engine/table.h"
#include "forms/Unit1.h"
#include "forms/Unit2.h"
#include "forms/Unit3.h"
#include "forms/Unit5.h"
#include "forms/Unit6.h"
#include "toolkit/application.h"
#include "toolkit/combo_box.h"
#include "toolkit/controls.h"
#include "toolkit/data_grid.h"
#include "toolkit/form_base.h"
#include "toolkit/locale_service.h"
#include "toolkit/mask_edit.h"
#include "toolkit/message.h"
#include "toolkit/string_grid.h"
#include "tools/table_layouts.h"

namespace fs = std::filesystem;

namespace {

const char *const kTables[] = {data::kCatalogFile, data::kCardsFile, data::kHandOverFile,
                               data::kReceiptsFile};

QStringList g_unexpected;  // messages other than the saves' own

double seconds(const QElapsedTimer &timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

// Resident megabytes of the process by what they are: anonymous (heap and stacks), file
// pages, and the file pages of each table.
struct Resident {
    double anonymous = 0;
    double file = 0;
    std::map<std::string, double> tables;
};

Resident resident()
{
    Resident out;
    std::ifstream smaps("/proc/self/smaps");
    std::string line, mapped;
    while (std::getline(smaps, line)) {
        // A mapping's first line: "start-end perms offset dev inode [path]".
        if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) &&
            line.find('-') < line.find(' ')) {
            std::istringstream fields(line);
            std::string range, perms, offset, device;
            unsigned long long inode = 0;
            fields >> range >> perms >> offset >> device >> inode;
            std::getline(fields >> std::ws, mapped);
            if (inode == 0)
                mapped.clear();
            continue;
        }
        unsigned long long kb = 0;
        if (std::sscanf(line.c_str(), "Rss: %llu kB", &kb) != 1)
            continue;
        const double mb = double(kb) * 1024 / 1e6;
        if (mapped.empty()) {
            out.anonymous += mb;
            continue;
        }
        out.file += mb;
        const std::string name = fs::path(mapped).filename().string();
        for (const char *table : kTables)
            if (name == table)
                out.tables[name] += mb;
    }
    return out;
}

// A step's time, the resident set after it, and of that the anonymous pages and the tables'
// mapped pages.
void step(const char *name, double time)
{
    const Resident now = resident();
    double mapped = 0;
    for (const auto &table : now.tables)
        mapped += table.second;
    std::printf("step %-22s seconds %.4f resident_mb %.1f anonymous_mb %.1f "
                "tables_mapped_mb %.1f\n",
                name, time, windowbench::residentMegabytes(), now.anonymous, mapped);
    std::fflush(stdout);
}

// The heap: what the program holds of it, and what the allocator keeps free.
void printHeap()
{
#ifdef __GLIBC__
    const struct mallinfo2 heap = mallinfo2();
    std::printf("heap in_use_mb %.1f free_kept_mb %.1f of_it_in_large_blocks_mb %.1f\n",
                double(heap.uordblks + heap.hblkhd) / 1e6, double(heap.fordblks) / 1e6,
                double(heap.hblkhd) / 1e6);
#endif
}

void held(const char *after)
{
    const Resident now = resident();
    std::printf("held %-34s resident_mb %.1f anonymous_mb %.1f file_mb %.1f\n", after,
                windowbench::residentMegabytes(), now.anonymous, now.file);
    std::fflush(stdout);
}

// The rows of a grid let go, as a short listing would: only its heading row is left.
void emptyGrid(toolkit::StringGrid &grid)
{
    grid.setRowCount(grid.fixedRows());
    for (int c = 0; c < grid.colCount(); ++c)
        grid.setColumn(c, grid.fixedRows(), {QString()});
    data::returnFreedMemory();
}

// The card index, shown modally by the main window: a search by name, then "Вся номенклатура
// ТП" into the report window, then "Закрыть".
void useCardIndex(QElapsedTimer &opened)
{
    step("card-index-open", seconds(opened));
    Form3->ComboBox1->setItemIndex(0);
    Form3->RadioButton2->setChecked(true);
    Form3->Edit1->setText(QStringLiteral("корп"));
    QElapsedTimer timer;
    timer.start();
    emit Form3->Image1->clicked();
    Form3->DBGrid1->repaint();
    step("card-index-search", seconds(timer));
    timer.start();
    toolkit::setModalHook([&timer](toolkit::FormBase &window) {
        window.repaint();
        step("card-index-report", seconds(timer));
        window.close();
    });
    Form3->BitBtn2->click();
    Form3->BitBtn1->click();
}

}  // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::string rowsText = "100000";
    std::vector<char *> rest = windowbench::takeOptions(argc, argv, {{"--rows=", &rowsText}});
    if (rest.size() != 2) {
        std::fputs("usage: every_window DIR [--rows=N]\n"
                   "DIR holds KACZCH.DBF, OSGP.DBF, ARA.DBF and Prin.dbf written by gen_tables\n",
                   stderr);
        return 2;
    }
    const int saveRows = std::atoi(rowsText.c_str());
    const fs::path tables = fs::absolute(rest[1]);
    const fs::path work = tables.parent_path() / (tables.filename().string() + "-every-window");
    fs::remove_all(work);
    fs::create_directories(work);
    for (const char *table : {data::kCatalogFile, data::kHandOverFile})
        fs::create_symlink(tables / table, work / table);
    for (const char *table : {data::kCardsFile, data::kReceiptsFile})
        fs::copy_file(tables / table, work / table);

    int restCount = static_cast<int>(rest.size());
    rest.push_back(nullptr);
    toolkit::Application application(restCount, rest.data());
    toolkit::setMessageHook([](const QString &text) {
        if (text != data::savedMessage())
            g_unexpected << text;
    });
    data::setDataDirectoryOverride(QString::fromStdString(work.string() + "/"));

    QElapsedTimer timer;
    timer.start();
    createWindowSet();
    Form1->showModeless();
    Form1->repaint();
    QCoreApplication::processEvents();
    step("start-up", seconds(timer));

    Form1->Edit2->setText(QStringLiteral("корп"));
    timer.start();
    Form1->N9->trigger();  // "Результат поиска"
    Form1->StringGrid1->repaint();
    step("search", seconds(timer));

    toolkit::setModalHook([&timer](toolkit::FormBase &window) {
        window.repaint();
        step("all-cards-report", seconds(timer));
        window.close();
    });
    timer.start();
    Form1->BitBtn2->click();  // "ОСТАТКИ"

    toolkit::setModalHook([&timer](toolkit::FormBase &window) {
        if (&window == Form3)
            useCardIndex(timer);
        else
            window.close();
    });
    timer.start();
    Form1->BitBtn3->click();  // the card index

    // Any other modal window (none is expected) is closed at once.
    toolkit::setModalHook([](toolkit::FormBase &window) { window.close(); });
    timer.start();
    Form1->BitBtn6->click();  // "Приход"
    Form5->repaint();
    QCoreApplication::processEvents();
    step("receipts-open", seconds(timer));

    Form5->ComboBox1->setItemIndex(0);
    timer.start();
    emit Form5->ComboBox1->changed();  // storekeeper 1 picked: the hand-over list
    Form5->StringGrid1->repaint();
    step("hand-over-listing", seconds(timer));

    // A thousand deliveries accepted, in a quantity no generated receipt holds.
    toolkit::StringGrid &handOver = *Form5->StringGrid1;
    for (int row = 1; row <= 1000 && row < handOver.rowCount(); ++row)
        handOver.setCell(TForm5::kAcceptedColumn, row, QStringLiteral("1000"));
    timer.start();
    Form5->BitBtn2->click();  // "Сохранить"
    step("receipts-save-1000", seconds(timer));

    timer.start();
    Form5->BitBtn3->click();  // "Принято"
    Form5->StringGrid1->repaint();
    step("accepted", seconds(timer));

    timer.start();
    Form5->BitBtn4->click();  // "Сумма прихода"
    Form6->repaint();
    QCoreApplication::processEvents();
    step("receipt-values", seconds(timer));
    Form6->BitBtn1->click();  // "Закрыть"

    timer.start();
    Form1->BitBtn4->click();  // "Все записи"
    Form1->StringGrid1->repaint();
    step("whole-catalogue", seconds(timer));

    // Card numbers, quantities and storekeepers in the first rows, dated in a year no
    // generated card holds, so that every row writes.
    toolkit::StringGrid &grid = *Form1->StringGrid1;
    for (int row = 0; row < saveRows && row < grid.rowCount(); ++row) {
        grid.setCell(TForm1::kCardColumn, row,
                     QStringLiteral("%1").arg(row % 10000, 4, 10, QLatin1Char('0')));
        grid.setCell(TForm1::kQuantityColumn, row, QString::number(row % 997 + 1));
        grid.setCell(TForm1::kStorekeeperColumn, row, QString::number(row % 5 + 1));
    }
    Form1->MaskEdit1->setMaskedText(
        toolkit::locale::formatShortDateTwoDigitYear(QDate(tools::kGeneratedYear - 1, 6, 15)));
    timer.start();
    Form1->BitBtn1->click();  // "Сохранить"
    step("balance-save", seconds(timer));
    QCoreApplication::processEvents();

    std::uintmax_t tableBytes = 0;
    for (const char *table : kTables)
        tableBytes += fs::file_size(work / table);
    const double end = windowbench::residentMegabytes();
    std::printf("every_window resident_mb %.1f tables_mb %.1f ratio %.2f rows_saved %d "
                "unexpected_messages %d\n",
                end, double(tableBytes) / 1e6, end * 1e6 / double(tableBytes),
                std::min(saveRows, grid.rowCount()), int(g_unexpected.size()));
    for (const QString &message : g_unexpected.mid(0, 5))
        std::fprintf(stderr, "message: %s\n", message.toUtf8().constData());

    // What holds it.
    const Resident now = resident();
    for (const char *table : kTables)
        std::printf("mapped %-10s resident_mb %.1f file_mb %.1f\n", table,
                    now.tables.count(table) ? now.tables.at(table) : 0.0,
                    double(fs::file_size(work / table)) / 1e6);
    printHeap();
    held("as left");
    data::returnFreedMemory();
    held("after the free heap is returned");
    printHeap();
    emptyGrid(*Form2->StringGrid1);
    held("without the report's rows");
    emptyGrid(*Form6->StringGrid1);
    held("without the value window's rows");
    emptyGrid(*Form5->StringGrid1);
    held("without the receipts window's rows");
    emptyGrid(*Form1->StringGrid1);
    held("without the main window's rows");
    Form1->Query1->close();
    Form1->Table1->close();
    engine::sharedFileCache().closeUnused();
    data::returnFreedMemory();
    held("without the open files");
    printHeap();

    destroyWindowSet();
    fs::remove_all(work);
    return g_unexpected.isEmpty() ? 0 : 1;
}
