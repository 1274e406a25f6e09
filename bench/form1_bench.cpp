// The balance entry window over large tables: start-up to the listed main window, the search
// by name, and the save of many complete rows, each with the resident set after it and its
// growth.
//
//   gen_tables DIR --products 1000000 --cards 100000
//   form1_bench --tables=DIR [--search=TEXT] [--rows=10000] [benchmark options]
//
// DIR holds KACZCH.DBF and OSGP.DBF written by gen_tables. The save works on a copy of
// OSGP.DBF made afresh (untimed) before each iteration, so every iteration saves into the same
// table. Windows are created offscreen unless QT_QPA_PLATFORM says otherwise.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/window_set.h"
#include "bench/window_bench.h"
#include "data/data_store.h"
#include "engine/field_text.h"
#include "engine/query.h"
#include "forms/Unit1.h"
#include "toolkit/application.h"
#include "toolkit/controls.h"
#include "toolkit/locale_service.h"
#include "toolkit/mask_edit.h"
#include "toolkit/message.h"
#include "toolkit/string_grid.h"
#include "tools/table_layouts.h"

namespace {

QStringList g_messages;
QString g_tables;        // the generated tables
QString g_work;          // a copy of them that the save writes into
QString g_searchText = QStringLiteral("корп");
int g_saveRows = 10000;

void stopOnUnexpectedMessage(benchmark::State &state, const QStringList &expected = {})
{
    QStringList unexpected;
    for (const QString &message : g_messages) {
        if (!expected.contains(message))
            unexpected << message;
    }
    if (!unexpected.isEmpty())
        state.SkipWithError(unexpected.join(QLatin1Char('\n')).toStdString().c_str());
}

bool copyFile(const QString &from, const QString &to)
{
    QFile::remove(to);
    return QFile::copy(from, to);
}

// From nothing to the main window shown and painted with the catalogue listed.
void StartUp(benchmark::State &state)
{
    data::setDataDirectoryOverride(g_tables);
    int rows = 0;
    double before = 0, after = 0;
    for (auto _ : state) {
        g_messages.clear();
        before = windowbench::residentMegabytes();
        QElapsedTimer timer;
        timer.start();
        createWindowSet();
        Form1->showModeless();
        Form1->repaint();
        QCoreApplication::processEvents();
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        after = windowbench::residentMegabytes();
        rows = Form1->StringGrid1->rowCount();
        state.PauseTiming();
        destroyWindowSet();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
    // The resident set with the window set up and listed (its growth over the set before it).
    state.counters["resident MB"] = after;
    state.counters["resident +MB"] = after - before;
    stopOnUnexpectedMessage(state);
}

// Enter in the search box until the grid is painted with what was found.
void Search(benchmark::State &state)
{
    data::setDataDirectoryOverride(g_tables);
    g_messages.clear();
    createWindowSet();
    Form1->showModeless();
    QCoreApplication::processEvents();
    Form1->Edit2->setText(g_searchText);
    const double before = windowbench::residentMegabytes();
    int rows = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        Form1->N9->trigger();
        Form1->StringGrid1->repaint();
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        rows = Form1->StringGrid1->rowCount();
    }
    state.counters["found"] = rows;
    windowbench::countResident(state, before);
    destroyWindowSet();
    stopOnUnexpectedMessage(state);
}

// "Сохранить" over g_saveRows listed products, each with a card number, a quantity and a
// storekeeper, into the generated balance cards table: the first rows of the listing
// (range(0) == 0, cards overwritten where the product has one), or the last rows whose products
// have no card (1: every row appends a card).
void Save(benchmark::State &state)
{
    const QString cards = g_tables + QLatin1String(data::kCardsFile);
    if (!QFile::exists(cards)) {
        state.SkipWithError("no OSGP.DBF in the tables directory");
        return;
    }
    copyFile(g_tables + QLatin1String(data::kCatalogFile),
             g_work + QLatin1String(data::kCatalogFile));
    copyFile(cards, g_work + QLatin1String(data::kCardsFile));  // read below for the carded products
    data::setDataDirectoryOverride(g_work);
    g_messages.clear();
    createWindowSet();
    Form1->showModeless();
    QCoreApplication::processEvents();
    toolkit::StringGrid &grid = *Form1->StringGrid1;
    // The rows to fill: the first ones, or from the end those whose product has no card (the
    // generator spreads the cards over the catalogue, so these are appends, not edits).
    std::vector<int> chosen;
    if (state.range(0) == 0) {
        for (int row = 0; row < std::min(g_saveRows, grid.rowCount()); ++row)
            chosen.push_back(row);
    } else {
        std::unordered_set<QString> carded;
        engine::Query &query = *Form1->Query1;
        query.close();
        query.clearSql();
        query.addSql("Select NCHTO from 'OSGP.DBF'");
        query.open();
        for (std::size_t r = 0; r < query.recordCount(); ++r)
            carded.insert(data::fieldValueAsText(query.valueAt(r, 0)));
        const engine::FieldInfo field = query.fields()[0];
        const engine::Codepage codepage = query.codepage();
        query.close();
        for (int row = grid.rowCount() - 1; row >= 0 && int(chosen.size()) < g_saveRows; --row) {
            const std::string held =
                engine::heldText(grid.cell(1, row).toStdString(), field, codepage);
            if (!carded.contains(QString::fromStdString(held)))
                chosen.push_back(row);
        }
    }
    const int rows = int(chosen.size());
    for (int i = 0; i < rows; ++i) {
        grid.setCell(0, chosen[std::size_t(i)], QStringLiteral("%1").arg(i % 10000, 4, 10, QLatin1Char('0')));
        grid.setCell(4, chosen[std::size_t(i)], QString::number(i % 997 + 1));
        grid.setCell(5, chosen[std::size_t(i)], QString::number(i % 5 + 1));
    }
    // A date no generated card holds (gen_tables dates them all in one year), so that no row
    // is refused as a duplicate and every row writes.
    Form1->MaskEdit1->setMaskedText(
        toolkit::locale::formatShortDateTwoDigitYear(QDate(tools::kGeneratedYear - 1, 6, 15)));
    const double before = windowbench::residentMegabytes();
    for (auto _ : state) {
        state.PauseTiming();
        copyFile(cards, g_work + QLatin1String(data::kCardsFile));
        g_messages.clear();
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        Form1->BitBtn1->click();
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["rows"] = rows;
    windowbench::countResident(state, before);
    // Cards after the save: those not added were overwritten in place.
    Form1->Query1->close();
    Form1->Query1->clearSql();
    Form1->Query1->addSql("Select * from 'OSGP.DBF'");
    Form1->Query1->open();
    state.counters["cards"] = static_cast<double>(Form1->Query1->recordCount());
    destroyWindowSet();
    stopOnUnexpectedMessage(state, {data::savedMessage()});
}

BENCHMARK(StartUp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Search)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(Save)
    ->ArgName("lastRows")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace

int main(int argc, char **argv)
{
    std::string tables;
    std::string search = g_searchText.toLocal8Bit().toStdString();
    std::string rows = std::to_string(g_saveRows);
    std::vector<char *> rest = windowbench::takeOptions(
        argc, argv, {{"--tables=", &tables}, {"--search=", &search}, {"--rows=", &rows}});
    g_tables = QString::fromLocal8Bit(tables.c_str());
    g_searchText = QString::fromLocal8Bit(search.c_str());
    g_saveRows = std::atoi(rows.c_str());
    if (g_tables.isEmpty()) {
        std::fprintf(stderr,
                     "usage: %s --tables=DIR [--search=TEXT] [--rows=N] [benchmark options]\n"
                     "DIR holds KACZCH.DBF and OSGP.DBF written by gen_tables\n",
                     argv[0]);
        return 2;
    }
    // The data directory is always a full path, as the program's own directory is.
    g_tables = QDir(g_tables).absolutePath() + QLatin1Char('/');
    g_work = g_tables + QStringLiteral("form1_bench_work/");
    return windowbench::runUnderApplication(
        std::move(rest), g_messages, [] { QDir().mkpath(g_work); },
        [] { QDir(g_work).removeRecursively(); });
}
