// Renders the program's six windows to pictures, so that a person can look at the layout.
//
//     screenshots OUTDIR [DATADIR]
//
// DATADIR holds the tables (for example demo/ of the source tree); without it, the tables
// beside this tool are used. The tables are copied to a temporary directory first, so nothing
// the windows do while they are rendered changes them. Each window is drawn with a plain frame
// and its caption around its client area, at the outer size the window has on a desktop
// (Form1 with its menu bar), and saved as OUTDIR/Form1.png ... Form6.png. Runs on the offscreen
// platform unless QT_QPA_PLATFORM says otherwise. Messages the windows show go to stderr.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPixmap>
#include <QTemporaryDir>
#include <cstdio>

#include "app/window_set.h"
#include "data/data_store.h"
#include "forms/Unit1.h"
#include "forms/Unit2.h"
#include "forms/Unit3.h"
#include "forms/Unit4.h"
#include "forms/Unit5.h"
#include "forms/Unit6.h"
#include "toolkit/application.h"
#include "toolkit/combo_box.h"
#include "toolkit/form_base.h"
#include "toolkit/handler_guard.h"
#include "toolkit/message.h"
#include "tools/tool_main.h"

namespace {

// The frame a desktop draws around a window: a caption bar of 30 pixels at the top (the top
// border included) and a border at the sides and the bottom, 4 pixels for a sizeable window
// (8 x 34 in all), 8 for the fixed-size About window (16 x 38).
constexpr int kCaption = 30;

QPixmap withFrame(toolkit::FormBase &window, int border)
{
    QCoreApplication::processEvents();
    const QPixmap inside = window.grab();
    QPixmap framed(inside.width() + 2 * border, inside.height() + kCaption + border);
    framed.fill(QColor(160, 160, 160));
    QPainter painter(&framed);
    painter.fillRect(QRect(border, 4, framed.width() - 2 * border, kCaption - 5),
                     QColor(0, 84, 166));
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(13);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(border + 6, 4, framed.width() - 2 * border - 12, kCaption - 5),
                     Qt::AlignLeft | Qt::AlignVCenter, window.windowTitle());
    painter.drawPixmap(border, kCaption, inside);
    return framed;
}

QString nameOf(const toolkit::FormBase &window)
{
    const toolkit::FormBase *const windows[] = {Form1, Form2, Form3, Form4, Form5, Form6};
    for (int i = 0; i < 6; ++i) {
        if (windows[i] == &window)
            return QStringLiteral("Form%1").arg(i + 1);
    }
    return QStringLiteral("Window");
}

QStringList saved;  // names of the windows drawn so far

bool save(toolkit::FormBase &window, const QString &outDir)
{
    const QString name = nameOf(window);
    saved << name;
    const QString path = QDir(outDir).filePath(name + QStringLiteral(".png"));
    const QPixmap picture = withFrame(window, &window == Form4 ? 8 : 4);
    if (!picture.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s: %dx%d\n", qPrintable(path), picture.width(), picture.height());
    return true;
}

bool copyTables(const QString &from, const QString &to)
{
    const QStringList tables = QDir(from).entryList(
        {QStringLiteral("*.dbf"), QStringLiteral("*.DBF"), QStringLiteral("*.cpg"),
         QStringLiteral("*.CPG")},
        QDir::Files);
    for (const QString &name : tables) {
        if (!QFile::copy(QDir(from).filePath(name), QDir(to).filePath(name))) {
            std::fprintf(stderr, "cannot copy %s\n", qPrintable(name));
            return false;
        }
    }
    std::printf("%lld tables from %s\n", static_cast<long long>(tables.size()),
                qPrintable(QDir(from).absolutePath()));
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    tools::offscreenUnlessAPlatformIsNamed();
    toolkit::Application app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2 || args.size() > 3) {
        std::fprintf(stderr, "usage: screenshots OUTDIR [DATADIR]\n");
        return 2;
    }
    const QString outDir = args[1];
    const QString dataDir = args.size() > 2 ? args[2] : QCoreApplication::applicationDirPath();
    if (!QDir().mkpath(outDir)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(outDir));
        return 1;
    }
    QTemporaryDir tables;
    if (!tables.isValid() || !QFileInfo(dataDir).isDir() || !copyTables(dataDir, tables.path()))
        return 1;
    data::setDataDirectoryOverride(tables.path());

    toolkit::setMessageHook([](const QString &text) {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    });
    bool ok = true;
    // A window shown modally is drawn inside its modal loop, then closed.
    toolkit::setModalHook([&](toolkit::FormBase &window) {
        ok = save(window, outDir) && ok;
        window.close();
    });

    createWindowSet();

    Form1->showModeless();
    ok = save(*Form1, outDir) && ok;
    // The report with every balance card, the card index, the About window.
    toolkit::guarded(Form1, [] { Form1->BitBtn2Click(); });
    toolkit::guarded(Form1, [] { Form1->BitBtn3Click(); });
    toolkit::guarded(Form1, [] { Form1->N12Click(); });
    // The receipts window with the hand-over list of the first storekeeper, then the value
    // window over the stored receipts.
    toolkit::guarded(Form1, [] { Form1->BitBtn6Click(); });
    Form5->ComboBox1->setItemIndex(0);
    toolkit::guarded(Form5, [] { Form5->ComboBox1Change(); });
    ok = save(*Form5, outDir) && ok;
    toolkit::guarded(Form5, [] { Form5->BitBtn4Click(); });
    ok = save(*Form6, outDir) && ok;

    // A window that its command did not show (an error on the way) is drawn as it is.
    for (toolkit::FormBase *window : {static_cast<toolkit::FormBase *>(Form2),
                                      static_cast<toolkit::FormBase *>(Form3),
                                      static_cast<toolkit::FormBase *>(Form4)}) {
        if (!saved.contains(nameOf(*window)))
            ok = save(*window, outDir) && ok;
    }

    toolkit::setModalHook({});
    toolkit::setMessageHook({});
    destroyWindowSet();
    return ok ? 0 : 1;
}
