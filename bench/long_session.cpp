// A long working session in one process, to see that memory stays flat: ROUNDS times a save of
// ROWS balance rows of the main window, the full list, the all-cards report and the hand-over
// listing with a save of accepted receipts. The same rows are saved each round with other
// quantities, so the tables stop growing after the first round and any growth is the program's.
//
//   long_session DIR [ROUNDS=1000] [ROWS=20]
//
// DIR holds KACZCH.DBF and ARA.DBF (gen_tables); the program works on a copy of them in a fresh
// directory. Prints the resident memory after the first round, after 10 % of the rounds and at
// the end, and the growth over the last 90 % of the rounds.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

#include "app/window_set.h"
#include "data/data_store.h"
#include "forms/Unit1.h"
#include "forms/Unit5.h"
#include "toolkit/application.h"
#include "toolkit/combo_box.h"
#include "toolkit/controls.h"
#include "toolkit/form_base.h"
#include "toolkit/message.h"
#include "toolkit/string_grid.h"

namespace {

double residentMegabytes()
{
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

int g_unexpected = 0;

}  // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    toolkit::Application app(argc, argv);
    if (argc < 2) {
        std::fputs("usage: long_session DIR [ROUNDS] [ROWS]\n", stderr);
        return 2;
    }
    const QString source = QString::fromLocal8Bit(argv[1]);
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 1000;
    const int rows = argc > 3 ? std::atoi(argv[3]) : 20;
    QTemporaryDir work;
    for (const char *name : {data::kCatalogFile, data::kHandOverFile})
        QFile::copy(source + QLatin1Char('/') + QLatin1String(name), work.filePath(QLatin1String(name)));
    data::setDataDirectoryOverride(work.path() + QLatin1Char('/'));
    toolkit::setMessageHook([](const QString &text) {
        if (text != data::savedMessage() && !text.startsWith(QStringLiteral("Введенные данные"))) {
            if (g_unexpected++ < 5)
                std::fprintf(stderr, "message: %s\n", text.toUtf8().constData());
        }
    });
    toolkit::setModalHook([](toolkit::FormBase &window) { window.close(); });
    createWindowSet();
    Form1->showModeless();
    Form1->BitBtn6->click();  // the receipts window, beside the main window
    QCoreApplication::processEvents();

    double first = 0, tenth = 0;
    for (int round = 1; round <= rounds; ++round) {
        toolkit::StringGrid &grid = *Form1->StringGrid1;
        for (int r = 0; r < rows && r < grid.rowCount(); ++r) {
            const int row = r;
            grid.setCell(0, row, QStringLiteral("%1").arg(row % 10000, 4, 10, QLatin1Char('0')));
            grid.setCell(4, row, QString::number(1 + (round + r) % 300));
            grid.setCell(5, row, QString::number(1 + round % 5));
        }
        Form1->BitBtn1->click();   // "Сохранить"
        Form1->BitBtn4->click();   // "Все записи"
        Form1->BitBtn2->click();   // "ОСТАТКИ" (the report window is closed at once)
        Form5->ComboBox1->setItemIndex(round % 5);
        emit Form5->ComboBox1->changed();  // the hand-over listing
        Form5->StringGrid1->setCell(4, 1 + round % std::min(rows, Form5->StringGrid1->rowCount() - 1),
                                    QStringLiteral("1"));
        Form5->BitBtn2->click();   // "Сохранить" of the receipts
        QCoreApplication::processEvents();
        if (round == 1)
            first = residentMegabytes();
        if (round == std::max(1, rounds / 10))
            tenth = residentMegabytes();
    }
    const double last = residentMegabytes();
    std::printf("rounds %d rss_after_first_mb %.1f rss_at_10pct_mb %.1f rss_at_end_mb %.1f "
                "growth_last_90pct_mb %.1f unexpected_messages %d\n",
                rounds, first, tenth, last, last - tenth, g_unexpected);
    destroyWindowSet();
    return g_unexpected == 0 ? 0 : 1;
}
