// The balances report and the card index over large balance card tables: each figure with
// the resident set after it and its growth.
//
//   gen_tables DIR --products 100000 --cards 100000
//   report_bench --tables=DIR [benchmark options]
//
// The program's windows are created over DIR as at start-up (offscreen unless QT_QPA_PLATFORM
// says otherwise); every figure is the time from the user's click to the window painted.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QRadioButton>
#include <QStringList>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/window_set.h"
#include "bench/window_bench.h"
#include "data/data_store.h"
#include "engine/query.h"
#include "forms/Unit1.h"
#include "forms/Unit2.h"
#include "forms/Unit3.h"
#include "toolkit/application.h"
#include "toolkit/combo_box.h"
#include "toolkit/controls.h"
#include "toolkit/data_grid.h"
#include "toolkit/message.h"
#include "toolkit/string_grid.h"

namespace {

QStringList g_messages;  // any message means the figure is not worth reading

void stopOnMessage(benchmark::State &state)
{
    if (!g_messages.isEmpty())
        state.SkipWithError(g_messages.join(QLatin1Char('\n')).toStdString().c_str());
}

// Clicks the button once an iteration and times from the click to the report window shown
// and painted; the report's row count as the "rows" counter (less its heading rows).
void timeReportWindow(benchmark::State &state, QAbstractButton *button, int headingRows)
{
    int rows = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        double shown = 0;
        toolkit::setModalHook([&](toolkit::FormBase &window) {
            window.repaint();
            shown = static_cast<double>(timer.nsecsElapsed()) / 1e9;
            rows = Form2->StringGrid1->rowCount() - headingRows;
            window.close();
        });
        timer.start();
        button->click();
        state.SetIterationTime(shown);
    }
    toolkit::setModalHook({});
    state.counters["rows"] = rows;
}

// "ОСТАТКИ": from the click to the report window shown and painted with its rows.
void AllCardsReport(benchmark::State &state)
{
    const double before = windowbench::residentMegabytes();
    timeReportWindow(state, Form1->BitBtn2, 0);
    windowbench::countResident(state, before);  // the closed report keeps its rows
    stopOnMessage(state);
}

// "Вся номенклатура ТП" of the card index for storekeeper 1: from the click to the report
// window shown and painted with that storekeeper's cards.
void CardIndexListing(benchmark::State &state)
{
    const double before = windowbench::residentMegabytes();
    Form3->ComboBox1->setItemIndex(0);
    Form3->showModeless();
    timeReportWindow(state, Form3->BitBtn2, 1);
    Form3->close();
    windowbench::countResident(state, before);
    stopOnMessage(state);
}

// The card index search (a click on the find picture) for storekeeper 1, by card number
// (range(0) == 0) or by a part of the name, until the grid is painted with what it found.
void CardIndexSearch(benchmark::State &state)
{
    const double before = windowbench::residentMegabytes();
    const bool byNumber = state.range(0) == 0;
    Form3->ComboBox1->setItemIndex(0);
    (byNumber ? Form3->RadioButton1 : Form3->RadioButton2)->setChecked(true);
    Form3->Edit1->setText(byNumber ? QStringLiteral("0001") : QStringLiteral("корп"));
    Form3->showModeless();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        emit Form3->Image1->clicked();
        Form3->DBGrid1->repaint();
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["found"] = Form3->DBGrid1->visibleRowCount();
    Form1->Query1->close();
    Form1->Query1->clearSql();
    Form1->Query1->addSql("Select * from 'OSGP.DBF'");
    Form1->Query1->open();
    state.counters["cards"] = static_cast<double>(Form1->Query1->recordCount());
    Form1->Query1->close();
    Form3->close();
    windowbench::countResident(state, before);
    stopOnMessage(state);
}

BENCHMARK(AllCardsReport)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(CardIndexListing)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(CardIndexSearch)
    ->ArgName("byName")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

}  // namespace

int main(int argc, char **argv)
{
    std::string tables;
    std::vector<char *> rest = windowbench::takeOptions(argc, argv, {{"--tables=", &tables}});
    if (tables.empty()) {
        std::fprintf(stderr, "usage: %s --tables=DIR [benchmark options]\n"
                             "DIR holds KACZCH.DBF and OSGP.DBF written by gen_tables\n",
                     argv[0]);
        return 2;
    }
    return windowbench::runUnderApplication(
        std::move(rest), g_messages,
        [&tables] {
            data::setDataDirectoryOverride(QString::fromStdString(tables));
            createWindowSet();
            Form1->showModeless();
            QCoreApplication::processEvents();
        },
        [] { destroyWindowSet(); });
}
