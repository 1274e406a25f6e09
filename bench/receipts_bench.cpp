// The receipts window over large tables: the hand-over listing, "Принято", the save of accepted
// rows and "Сумма прихода", each with the resident set after it and its growth.
//
//   gen_tables DIR --products 1000000 --deliveries 100000 --receipts 100000
//   receipts_bench --tables=DIR [benchmark options]
//
// DIR is only read: the program works in a fresh directory beside it that links the catalogue
// and the hand-over list and gets a copy of the receipts before each save. The windows are
// created as at start-up (offscreen unless QT_QPA_PLATFORM says otherwise); each figure runs
// from the handler's start to the grid painted.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/window_set.h"
#include "bench/window_bench.h"
#include "data/data_store.h"
#include "engine/open_files.h"
#include "engine/query.h"
#include "forms/Unit1.h"
#include "forms/Unit5.h"
#include "forms/Unit6.h"
#include "toolkit/application.h"
#include "toolkit/combo_box.h"
#include "toolkit/controls.h"
#include "toolkit/locale_service.h"
#include "toolkit/message.h"
#include "toolkit/string_grid.h"

namespace fs = std::filesystem;

namespace {

QStringList g_messages;  // the save's own messages are counted; anything else spoils a figure
fs::path g_tables;       // the generated tables, never written
fs::path g_work;         // the data directory

void stopOnMessage(benchmark::State &state, const QStringList &expected)
{
    if (g_messages != expected)
        state.SkipWithError(g_messages.join(QLatin1Char('\n')).left(500).toStdString().c_str());
}

double seconds(const QElapsedTimer &timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

void restoreReceipts()
{
    fs::copy_file(g_tables / data::kReceiptsFile, g_work / data::kReceiptsFile,
                  fs::copy_options::overwrite_existing);
}

std::size_t recordCount(const char *statement)
{
    engine::Query &query = *Form1->Query1;
    query.close();
    query.clearSql();
    query.addSql(statement);
    query.open();
    const std::size_t count = query.recordCount();
    query.close();
    return count;
}

// Picking a storekeeper lists the whole hand-over list.
void HandOverListing(benchmark::State &state)
{
    const double before = windowbench::residentMegabytes();
    g_messages.clear();
    Form5->showModeless();
    Form5->ComboBox1->setItemIndex(0);
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        Form5->ComboBox1Change();
        Form5->StringGrid1->repaint();
        state.SetIterationTime(seconds(timer));
    }
    state.counters["rows"] = Form5->StringGrid1->rowCount() - 1;
    windowbench::countResident(state, before);
    stopOnMessage(state, {});
}

// "Принято": every stored receipt listed in the receipts window, until its grid is painted.
void AcceptedReceipts(benchmark::State &state)
{
    const double before = windowbench::residentMegabytes();
    g_messages.clear();
    restoreReceipts();
    Form5->showModeless();
    Form5->ComboBox1->setItemIndex(0);
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        Form5->BitBtn3->click();
        Form5->StringGrid1->repaint();
        state.SetIterationTime(seconds(timer));
    }
    state.counters["rows"] = Form5->StringGrid1->rowCount() - 1;
    windowbench::countResident(state, before);
    stopOnMessage(state, {});
}

// "Сохранить" with `range(0)` accepted rows: every second one rewrites a stored receipt
// (another accepted quantity), the others are new products. The receipts table is restored
// before each run.
void SaveAcceptedRows(benchmark::State &state)
{
    const int rows = static_cast<int>(state.range(0));
    engine::Query &query = *Form1->Query1;
    query.close();
    query.clearSql();
    query.addSql("Select CI, NCHTO, KOL from 'Prin.dbf'");
    query.open();
    QStringList workshops, designations, dates, handedOver, accepted;
    const QString today = toolkit::locale::formatShortDate(toolkit::locale::today());
    for (int r = 0; r < rows; ++r) {
        const bool stored = r % 2 == 0 && !query.eof();
        workshops << (stored ? data::fieldValueAsText(query.field("CI")) : QStringLiteral("07"));
        designations << (stored ? data::fieldValueAsText(query.field("NCHTO"))
                                : QStringLiteral("Изделие нового выпуска №%1").arg(r));
        dates << today;
        handedOver << QStringLiteral("99999999");
        accepted << QString::number(9999000 + r % 1000);  // above what the tables hold
        if (stored)
            query.next();
    }
    query.close();
    toolkit::StringGrid &grid = *Form5->StringGrid1;
    Form5->showModeless();
    Form5->ComboBox1->setItemIndex(2);
    grid.setColCount(5);
    grid.setRowCount(rows + 1);
    grid.setColumn(0, 1, workshops);
    grid.setColumn(1, 1, designations);
    grid.setColumn(2, 1, dates);
    grid.setColumn(3, 1, handedOver);
    grid.setColumn(4, 1, accepted);

    const std::size_t before = recordCount("Select NKL from 'Prin.dbf'");
    const double residentBefore = windowbench::residentMegabytes();
    std::size_t after = 0;
    for (auto _ : state) {
        restoreReceipts();
        g_messages.clear();
        QElapsedTimer timer;
        timer.start();
        Form5->BitBtn2->click();
        state.SetIterationTime(seconds(timer));
        state.PauseTiming();
        after = recordCount("Select NKL from 'Prin.dbf'");
        state.ResumeTiming();
    }
    state.counters["receipts before"] = static_cast<double>(before);
    state.counters["receipts after"] = static_cast<double>(after);
    windowbench::countResident(state, residentBefore);
    restoreReceipts();
    stopOnMessage(state, {data::savedMessage()});
}

// "Сумма прихода": every receipt valued against the catalogue, until Form6 is painted. A later
// click finds the catalogue's files as the click before left them (open, their index built);
// a first click is as after start-up: before each, the files no window holds are closed, so
// the click opens the catalogue and the receipts afresh and builds the index.
enum class Click { First, Later };
void valueReceipts(benchmark::State &state, Click click)
{
    const double before = windowbench::residentMegabytes();
    g_messages.clear();
    restoreReceipts();
    Form5->showModeless();
    for (auto _ : state) {
        if (click == Click::First) {
            state.PauseTiming();
            Form6->close();
            engine::closeUnusedFiles();
            state.ResumeTiming();
        }
        QElapsedTimer timer;
        timer.start();
        Form5->BitBtn4->click();
        Form6->StringGrid1->repaint();
        state.SetIterationTime(seconds(timer));
    }
    state.counters["rows"] = Form6->StringGrid1->rowCount() - 1;
    if (click == Click::Later) {
        int valued = 0;
        for (int r = 1; r < Form6->StringGrid1->rowCount(); ++r)
            valued += Form6->StringGrid1->cell(2, r).isEmpty() ? 0 : 1;
        state.counters["valued"] = valued;
        const std::string catalogue = "Select NCHTO from " + CatalogRef.toStdString();
        state.counters["products"] = static_cast<double>(recordCount(catalogue.c_str()));
    }
    Form6->close();
    windowbench::countResident(state, before);  // the closed window keeps its rows
    stopOnMessage(state, {});
}

void ReceiptValues(benchmark::State &state) { valueReceipts(state, Click::Later); }
void ReceiptValuesFirstClick(benchmark::State &state) { valueReceipts(state, Click::First); }

BENCHMARK(HandOverListing)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(AcceptedReceipts)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(SaveAcceptedRows)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(ReceiptValuesFirstClick)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(ReceiptValues)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char **argv)
{
    std::string tables;
    std::vector<char *> rest = windowbench::takeOptions(argc, argv, {{"--tables=", &tables}});
    g_tables = tables;
    if (g_tables.empty()) {
        std::fprintf(stderr, "usage: %s --tables=DIR [benchmark options]\n"
                             "DIR holds KACZCH.DBF, ARA.DBF and Prin.dbf written by gen_tables\n",
                     argv[0]);
        return 2;
    }
    g_tables = fs::absolute(g_tables);
    g_work = g_tables.parent_path() / (g_tables.filename().string() + "-receipts-bench");
    fs::remove_all(g_work);
    fs::create_directories(g_work);
    for (const char *table : {data::kCatalogFile, data::kHandOverFile})
        fs::create_symlink(g_tables / table, g_work / table);
    restoreReceipts();

    return windowbench::runUnderApplication(
        std::move(rest), g_messages,
        [] {
            data::setDataDirectoryOverride(QString::fromStdString(g_work.string() + "/"));
            createWindowSet();
            Form1->showModeless();
            QCoreApplication::processEvents();
            g_messages.clear();
        },
        [] {
            destroyWindowSet();
            fs::remove_all(g_work);
        });
}
