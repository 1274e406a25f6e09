// Every window's layout as designed: each control's kind, place and size, text, font, picture,
// tab order, colours, and where its anchors take it when the window grows by 100 x 50 pixels.
// A change that moves a control, renames a caption or drops an anchor fails here.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QHash>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>
#include <cmath>
#include <set>
#include <vector>

#include "forms/Unit1.h"
#include "forms/Unit2.h"
#include "forms/Unit3.h"
#include "forms/Unit4.h"
#include "forms/Unit5.h"
#include "forms/Unit6.h"
#include "tests/forms/window_set_fixture.h"
#include "toolkit/combo_box.h"
#include "toolkit/controls.h"
#include "toolkit/data_grid.h"
#include "toolkit/mask_edit.h"
#include "toolkit/string_grid.h"

namespace {

using toolkit::AnchorBottom;
using toolkit::AnchorLeft;
using toolkit::AnchorRight;
using toolkit::AnchorTop;
// The default of Control::anchors: a control that stays where it is when the window grows.
constexpr int kTopLeft = AnchorLeft | AnchorTop;
constexpr int kAllSides = AnchorLeft | AnchorTop | AnchorRight | AnchorBottom;
// The two amounts differ, so a control moved by the other axis's amount does not land on its
// expected place.
constexpr int kGrowX = 100;
constexpr int kGrowY = 50;

using KindCheck = bool (*)(const QWidget *);
// A plain function for each type, so that its address fits the KindCheck field of a table row. A
// derived class passes too, as qobject_cast accepts it.
template <typename T>
bool is(const QWidget *widget)
{
    return qobject_cast<const T *>(widget) != nullptr;
}

// Without a family the whole entry is ignored and the window's font is expected, so a size or
// weight given alone has no effect.
struct Font {
    const char *family = nullptr;  // nullptr: the window's default font
    int pixels = 0;
    bool bold = false;
    bool italic = false;
};

// Tab order 0 is a real position, the first, so "none" needs a negative value. The glyph values
// work the same way: -1 skips the check, while 0 demands a button without an icon.
constexpr int kNoTab = -1;
constexpr int kNoGlyph = -1;  // not a button
constexpr int kNoPicture = 0;

// The tables fill these fields by position, so a new field belongs at the end unless each table is
// changed with it. For the text, {} is a null string and skips the check, but QStringLiteral("")
// is not null and demands an empty text.
struct Control {
    const char *name;
    QWidget *widget;
    KindCheck kind;
    QRect place;           // in the parent; a width or height of 0 is not checked (sized by text)
    int anchors = kTopLeft;
    QString text;          // a null text is not checked; a picture's text is its tooltip
    Font font = {};
    int tabOrder = kNoTab;
    int glyph = kNoGlyph;  // a button's picture size, or kNoPicture
    QWidget *parent = nullptr;  // nullptr: the window's client area
    bool hidden = false;
};

// The client size leaves out the frame and the menu bar. The font is the one expected of each
// control that names none of its own.
struct Window {
    toolkit::FormBase *form;
    QString caption;
    QSize client;
    QColor background;
    Font font;
};

QString shownText(const QWidget *widget)
{
    // Pictures are tested first, so that one answers with its tooltip even if its class also
    // matches a later branch. Kinds that match no branch, such as the grids, give a null string.
    if (is<toolkit::Image>(widget))
        return widget->toolTip();
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        return label->text();
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        return button->text();
    if (const auto *box = qobject_cast<const QGroupBox *>(widget))
        return box->title();
    if (const auto *combo = qobject_cast<const QComboBox *>(widget))
        return combo->currentText();
    if (const auto *edit = qobject_cast<const QLineEdit *>(widget))
        return edit->text();
    return QString();
}

// Compares the font as requested: QFont::family gives back the name that was set, whatever face is
// drawn. Which face that name finds is checked by DesignFontsResolveToFacesWithTheirMetrics. A
// font sized in points reports a pixel size of -1 and fails here.
void expectFont(const QFont &font, const Font &expected)
{
    EXPECT_EQ(font.family(), QString::fromUtf8(expected.family));
    EXPECT_EQ(font.pixelSize(), expected.pixels);
    EXPECT_EQ(font.bold(), expected.bold);
    EXPECT_EQ(font.italic(), expected.italic);
}

// Where the anchors put a control of the client area when the client grows by dx x dy.
QRect anchoredPlace(const QRect &design, int anchors, int dx, int dy)
{
    // Each axis is handled alone: both edges anchored stretch the control, the far edge alone
    // moves it, and otherwise it stays. Grown by 100 x 50, the main grid at 8,120 with 738 x 193
    // becomes 838 x 243 in the same place, while the exit button at 642,328 moves to 742,378 with
    // its size unchanged.
    QRect r = design;
    if ((anchors & AnchorLeft) && (anchors & AnchorRight))
        r.setWidth(r.width() + dx);
    else if (anchors & AnchorRight)
        r.translate(dx, 0);
    if ((anchors & AnchorTop) && (anchors & AnchorBottom))
        r.setHeight(r.height() + dy);
    else if (anchors & AnchorBottom)
        r.translate(0, dy);
    return r;
}

// With dx and dy of 0 this checks the design places themselves, and checkLayout uses it that way
// before and after growing the window.
void expectPlaces(const std::vector<Control> &controls, int dx, int dy)
{
    for (const Control &c : controls) {
        SCOPED_TRACE(c.name);
        const bool inClient = c.parent == nullptr;
        // A control with a parent of its own is measured inside that parent. The one such parent,
        // Form3's group box, is anchored top and right, so it moves without changing size and its
        // children keep their places.
        const QRect expected = inClient ? anchoredPlace(c.place, c.anchors, dx, dy) : c.place;
        const QRect actual = c.widget->geometry();
        // Anchored neither left nor right, a control's left edge after a resize is not fixed
        // by its anchors; its distance to the anchored edges is.
        if (dx == 0 || (c.anchors & (AnchorLeft | AnchorRight)) || !inClient) {
            EXPECT_EQ(actual.left(), expected.left());
        }
        if (dy == 0 || (c.anchors & (AnchorTop | AnchorBottom)) || !inClient) {
            EXPECT_EQ(actual.top(), expected.top());
        }
        // Text-sized controls give 0 for a dimension that depends on the font, so just their
        // position is compared there.
        if (c.place.width() > 0) {
            EXPECT_EQ(actual.width(), expected.width());
        }
        if (c.place.height() > 0) {
            EXPECT_EQ(actual.height(), expected.height());
        }
    }
}

// The controls with a tab order follow each other in the focus chain in that order.
void expectTabOrder(const std::vector<Control> &controls)
{
    std::vector<const Control *> ordered;
    // Widgets in the focus chain that have no tab order in the table are passed over by looking
    // them up in this set.
    std::set<const QWidget *> members;
    for (const Control &c : controls) {
        if (c.tabOrder != kNoTab) {
            ordered.push_back(&c);
            members.insert(c.widget);
        }
    }
    std::sort(ordered.begin(), ordered.end(),
              [](const Control *a, const Control *b) { return a->tabOrder < b->tabOrder; });
    // Writing i + 1 on the left keeps the bound right for an empty list, where size() - 1 would
    // wrap round to a huge unsigned number. Windows whose table gives no tab order therefore check
    // nothing here.
    for (size_t i = 0; i + 1 < ordered.size(); ++i) {
        SCOPED_TRACE(std::string("after ") + ordered[i]->name);
        // Walks on from one control until the next listed one turns up. On the main window that
        // means Edit2 (0), then MaskEdit1 (1), then StringGrid1 (2), whatever unlisted widgets lie
        // between. The chain is circular, and the step limit bounds the walk.
        QWidget *next = ordered[i]->widget->nextInFocusChain();
        for (int steps = 0; steps < 1000 && !members.count(next); ++steps)
            next = next->nextInFocusChain();
        EXPECT_EQ(next, ordered[i + 1]->widget)
            << "expected " << ordered[i + 1]->name << ", found "
            << (next ? next->objectName().toStdString() + " " + next->metaObject()->className()
                     : std::string("nothing"));
    }
}

// Checks the window and each control at its design size, after growing the window by
// kGrowX x kGrowY, and after shrinking it back.
void checkLayout(const Window &window, const std::vector<Control> &controls)
{
    // Works in a fixed order: window properties, each control's own properties, places at the
    // design size, tab order, and then the two resizes. A failed ASSERT leaves this function
    // early, so the resizes are then not done, but the calling test goes on.
    toolkit::FormBase &form = *window.form;
    EXPECT_EQ(form.windowTitle(), window.caption);
    EXPECT_EQ(form.client()->size(), window.client);
    EXPECT_EQ(form.client()->palette().color(QPalette::Window), window.background);
    {
        SCOPED_TRACE("window font");
        expectFont(form.client()->font(), window.font);
    }
    for (const Control &c : controls) {
        SCOPED_TRACE(c.name);
        // Checked before anything reads through the pointer; a missing control ends the layout
        // check for this window.
        ASSERT_NE(c.widget, nullptr);
        EXPECT_TRUE(c.kind(c.widget)) << c.widget->metaObject()->className();
        EXPECT_EQ(c.widget->parentWidget(), c.parent ? c.parent : form.client());
        // isHidden reads the control's own state, so controls of a window that has not been shown
        // do not count as hidden. The cell editors are the ones expected to be hidden.
        EXPECT_EQ(c.widget->isHidden(), c.hidden);
        if (!c.text.isNull()) {
            EXPECT_EQ(shownText(c.widget), c.text);
        }
        // Pictures draw no text, so their font is not compared. For the rest, a null family
        // selects the window's font.
        if (!is<toolkit::Image>(c.widget))
            expectFont(c.widget->font(), c.font.family ? c.font : window.font);
        if (c.glyph != kNoGlyph) {
            const auto *button = qobject_cast<const QPushButton *>(c.widget);
            ASSERT_NE(button, nullptr);
            if (c.glyph == kNoPicture) {
                EXPECT_TRUE(button->icon().isNull());
            } else {
                ASSERT_FALSE(button->icon().isNull());
                // value(0) gives an invalid size if the icon lists none, so that case fails the
                // comparison instead of reading past the list.
                EXPECT_EQ(button->icon().availableSizes().value(0), QSize(c.glyph, c.glyph));
            }
        }
    }
    {
        SCOPED_TRACE("design size");
        expectPlaces(controls, 0, 0);
    }
    expectTabOrder(controls);

    // The size of the whole form, including a menu bar if it has one. Growing it by an amount must
    // grow the client area by the same amount, which is checked before the controls are.
    const QSize designSize = form.size();
    form.resize(designSize + QSize(kGrowX, kGrowY));
    // Lets pending resize and layout events finish before the geometry is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(form.client()->size(), window.client + QSize(kGrowX, kGrowY));
    {
        SCOPED_TRACE("grown by 100 x 50");
        expectPlaces(controls, kGrowX, kGrowY);
    }
    // Going back shows whether the anchors return each control to its exact place without drift.
    // It also leaves the window at its design size for the checks a test makes after this call.
    form.resize(designSize);
    QCoreApplication::processEvents();
    {
        SCOPED_TRACE("back to the design size");
        expectPlaces(controls, 0, 0);
    }
}

// The picture of a picture control: loaded, unscaled, of the given size.
void expectPicture(const toolkit::Image *image, QSize size)
{
    const QPixmap picture = image->pixmap();
    // Leaves just this helper when the picture failed to load; the calling test continues.
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), size);
    // Unscaled means a picture larger than its control is cut, not shrunk: in the about window a
    // 367 x 36 picture lies in a control of 313 x 33.
    EXPECT_FALSE(image->hasScaledContents());
}

// A null heading is not compared. The main window's grid uses that, as it has no heading row and
// its row 0 holds data.
struct Column { int width; QString heading; };

void expectColumns(toolkit::StringGrid *grid, const std::vector<Column> &columns)
{
    // Covers just the columns listed, so the tests compare colCount separately to notice an extra
    // one. Cells are addressed column first; row 0 is the heading row where the grid has one.
    for (int c = 0; c < static_cast<int>(columns.size()); ++c) {
        SCOPED_TRACE("column " + std::to_string(c));
        EXPECT_EQ(grid->colWidth(c), columns[c].width);
        if (!columns[c].heading.isNull()) {
            EXPECT_EQ(grid->cell(c, 0), columns[c].heading);
        }
    }
}

const QColor kLightBlue(240, 251, 255);
const QColor kSkyBlue(166, 202, 240);
// Weight and slant are left at false, so a control using one of these fonts must be neither bold
// nor italic.
const Font kSansSerif11{"MS Sans Serif", 11};
const Font kNarrow16{"Arial Narrow", 16};
const Font kNarrow19{"Arial Narrow", 19};

class LayoutTest : public WindowSetTest {
protected:
    void SetUp() override
    {
        // The catalogue is written before startProgram because the main window lists its products
        // in the entry grid on starting. Two products are enough for a layout check.
        WindowSetTest::SetUp();
        testsupport::writeCatalogue(dir.path(), {{"Болт М8", 1.5}, {"Гайка М8", 0.4}});
        startProgram();
    }
    // Shows a secondary window beside the main one, so that it is placed and gets its resize
    // events; the modal windows are shown modelessly here, which places them the same way.
    static void show(toolkit::FormBase *form)
    {
        // A window has to be on screen before its geometry can be trusted to follow a resize. A
        // failed wait leaves this helper, not the test.
        form->showModeless();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    }
    static void expectCentredOverMainWindow(toolkit::FormBase *form)
    {
        // Frames are compared, not client areas, because placing a window moves its whole frame.
        expectCentred(form->frameGeometry(), Form1->frameGeometry());
    }
    // Centred: a window is placed before its first show, when the platform's frame is not yet
    // known, so the centres may differ by half the frame (2 or 3 pixels offscreen).
    static void expectCentred(const QRect &inner, const QRect &outer)
    {
        // Converted to QRectF because QRect::center rounds to whole pixels, which would add up to
        // half a pixel of error for an even width or height.
        const QPointF offset = QRectF(inner).center() - QRectF(outer).center();
        EXPECT_LE(std::abs(offset.x()), 3.0) << qPrintable(debugText(inner, outer));
        EXPECT_LE(std::abs(offset.y()), 3.0) << qPrintable(debugText(inner, outer));
    }
    static QString debugText(const QRect &inner, const QRect &outer)
    {
        // Reads as "x,y width x height in x,y width x height", the inner window first. Each arg
        // call replaces the lowest-numbered marker left, so the calls must keep this order.
        return QStringLiteral("%1,%2 %3x%4 in %5,%6 %7x%8")
            .arg(inner.x()).arg(inner.y()).arg(inner.width()).arg(inner.height())
            .arg(outer.x()).arg(outer.y()).arg(outer.width()).arg(outer.height());
    }
};

TEST_F(LayoutTest, BalanceEntryWindow)
{
    TForm1 *f = Form1;
    // 375 is the height below the menu bar; the MainMenu test checks the bar itself.
    const Window window{f, QStringLiteral("Ввод остатков"), {761, 375}, kLightBlue, kSansSerif11};
    const int right = AnchorTop | AnchorRight;
    const int leftBottom = AnchorLeft | AnchorBottom;
    // ComboBox1 and MaskEdit2 edit cells of the grid and start hidden, yet they hold tab orders 3
    // and 4. Their places here are the design ones; at run time they are brought up for a cell.
    const std::vector<Control> controls = {
        {"Label9", f->Label9, is<QLabel>, {56, 8, 639, 32}, kTopLeft,
         QStringLiteral("Ввод остатков по складу готовой продукции"), {"Arial", 27, true, true}},
        {"Label1", f->Label1, is<QLabel>, {16, 64, 105, 18}, kTopLeft,
         QStringLiteral("Дата остатков"), {"Arial", 16}},
        {"MaskEdit1", f->MaskEdit1, is<toolkit::MaskEdit>, {128, 64, 114, 21}, kTopLeft, {}, {},
         1},
        {"Label2", f->Label2, is<QLabel>, {315, 64, 162, 22}, right,
         QStringLiteral("Поиск по наименованию"), {"Arial Narrow", 17}},
        {"Edit2", f->Edit2, is<QLineEdit>, {481, 64, 225, 21}, right, QStringLiteral(""), {}, 0},
        {"Image1", f->Image1, is<toolkit::Image>, {712, 56, 25, 33}, right,
         QStringLiteral("Найти")},
        {"Label8", f->Label8, is<QLabel>, {10, 96, 57, 23}, kTopLeft, QStringLiteral("№ карт."),
         kNarrow19},
        {"Label3", f->Label3, is<QLabel>, {75, 96, 178, 23}, kTopLeft,
         QStringLiteral("Черт N – Наименование"), kNarrow19},
        {"Label4", f->Label4, is<QLabel>, {417, 96, 54, 23}, right, QStringLiteral("Ед.изм."),
         kNarrow19},
        {"Label5", f->Label5, is<QLabel>, {484, 96, 39, 23}, right, QStringLiteral("Цена"),
         kNarrow19},
        {"Label6", f->Label6, is<QLabel>, {543, 96, 49, 23}, right, QStringLiteral("Кол-во"),
         kNarrow19},
        {"Label7", f->Label7, is<QLabel>, {608, 96, 110, 23}, right,
         QStringLiteral("№ кладовщика"), kNarrow19},
        {"StringGrid1", f->StringGrid1, is<toolkit::StringGrid>, {8, 120, 738, 193}, kAllSides,
         {}, {}, 2},
        {"ComboBox1", f->ComboBox1, is<toolkit::ComboBox>, {512, 152, 145, 21}, kTopLeft, {}, {},
         3, kNoGlyph, nullptr, true},
        {"MaskEdit2", f->MaskEdit2, is<toolkit::MaskEdit>, {16, 152, 120, 21}, kTopLeft, {}, {},
         4, kNoGlyph, nullptr, true},
        {"BitBtn1", f->BitBtn1, is<toolkit::BitBtn>, {8, 328, 113, 33}, leftBottom,
         QStringLiteral("Сохранить"), kNarrow16, 10, 24},
        {"BitBtn2", f->BitBtn2, is<toolkit::BitBtn>, {128, 328, 129, 33}, leftBottom,
         QStringLiteral("ОСТАТКИ"), kNarrow16, 5, 28},
        {"BitBtn3", f->BitBtn3, is<toolkit::BitBtn>, {264, 328, 129, 33}, leftBottom,
         QStringLiteral("ОГЛАВЛЕНИЕ"), kNarrow16, 6, 29},
        {"BitBtn4", f->BitBtn4, is<toolkit::BitBtn>, {400, 328, 113, 33}, leftBottom,
         QStringLiteral("Все записи"), kNarrow16, 7, 29},
        {"BitBtn6", f->BitBtn6, is<QPushButton>, {520, 328, 105, 33}, leftBottom,
         QStringLiteral("Приход"), kNarrow16, 9, kNoPicture},
        {"BitBtn5", f->BitBtn5, is<toolkit::BitBtn>, {642, 328, 105, 33},
         AnchorRight | AnchorBottom, QStringLiteral("Выход"), kNarrow16, 8, 28},
    };
    checkLayout(window, controls);

    EXPECT_EQ(f->Label9->palette().color(QPalette::WindowText), QColor(Qt::black));
    expectPicture(f->Image1, {27, 30});
    EXPECT_EQ(f->MaskEdit1->editMask(), QStringLiteral("!99/99/00;1;_"));
    // The maximum length matches the mask's positions, separators included: 99/99/00 has six
    // digits and two slashes, so 8. The card number mask 0000 gives 4.
    EXPECT_EQ(f->MaskEdit1->maxLength(), 8);
    EXPECT_EQ(f->MaskEdit2->editMask(), QStringLiteral("0000;1;_"));
    EXPECT_EQ(f->MaskEdit2->maxLength(), 4);
    EXPECT_EQ(f->ComboBox1->count(), 5);
    EXPECT_EQ(f->StringGrid1->colCount(), 6);
    EXPECT_EQ(f->StringGrid1->fixedRows(), 0);
    // Rows as tall as the drop-down let it fill a cell of the storekeeper column without covering
    // the next row.
    EXPECT_EQ(f->StringGrid1->defaultRowHeight(), f->ComboBox1->height());
    expectColumns(f->StringGrid1, {{60, {}}, {343, {}}, {60, {}}, {64, {}}, {64, {}}, {119, {}}});

    // Placed centred on the desktop.
    expectCentred(f->frameGeometry(), f->screen()->availableGeometry());

    // The name column takes the whole change of the window's width.
    f->resize(f->size() + QSize(kGrowX, kGrowY));
    QCoreApplication::processEvents();
    expectColumns(f->StringGrid1,
                  {{60, {}}, {343 + kGrowX, {}}, {60, {}}, {64, {}}, {64, {}}, {119, {}}});
}

TEST_F(LayoutTest, MainMenu)
{
    // A null `under` marks a heading of the menu bar. `picture` is the width of the icon and is
    // not read for headings, because the loop moves on before reaching it.
    struct Item { const char *name; QAction *action; QAction *under; const char *caption; int picture; };
    const Item items[] = {
        {"N1", Form1->N1, nullptr, "Файл", 0},
        {"N2", Form1->N2, Form1->N1, "Сохранить", 24},
        {"N4", Form1->N4, Form1->N1, "Выход", 28},
        {"N5", Form1->N5, nullptr, "Переход", 0},
        {"N6", Form1->N6, Form1->N5, "Остатки", 28},
        {"N7", Form1->N7, Form1->N5, "Оглавление", 29},
        {"N8", Form1->N8, nullptr, "Показать", 0},
        {"N9", Form1->N9, Form1->N8, "Результат поиска", 27},
        {"N10", Form1->N10, Form1->N8, "Все записи", 29},
        {"N11", Form1->N11, nullptr, "Помощь", 0},
        {"N12", Form1->N12, Form1->N11, "О программе...", 29},
    };
    QMenuBar *bar = Form1->menuBar();
    ASSERT_NE(bar, nullptr);
    QList<QAction *> topLevel;
    for (const Item &item : items) {
        SCOPED_TRACE(item.name);
        ASSERT_NE(item.action, nullptr);
        EXPECT_EQ(item.action->text(), QString::fromUtf8(item.caption));
        // No entry has a keyboard shortcut in the design, so adding one fails here.
        EXPECT_TRUE(item.action->shortcut().isEmpty());
        if (!item.under) {
            topLevel << item.action;
            EXPECT_NE(item.action->menu(), nullptr);
            continue;
        }
        ASSERT_NE(item.under->menu(), nullptr);
        EXPECT_TRUE(item.under->menu()->actions().contains(item.action));
        ASSERT_FALSE(item.action->icon().isNull());
        // Just the width is in the table; the one picture that is not square is compared in full
        // further down.
        const QSize size = item.action->icon().availableSizes().value(0);
        EXPECT_EQ(size.width(), item.picture);
    }
    // Compares the complete list, so an added, missing or reordered heading fails. The expected
    // order is that of the table: N1, N5, N8, N11.
    EXPECT_EQ(bar->actions(), topLevel);
    ASSERT_NE(Form1->N3, nullptr);
    EXPECT_TRUE(Form1->N3->isSeparator());
    // The separator is not in the table, so its place between saving and leaving is checked by the
    // menu's whole list.
    EXPECT_EQ(Form1->N1->menu()->actions(),
              (QList<QAction *>{Form1->N2, Form1->N3, Form1->N4}));
    // The search picture of the menu is 27 x 30.
    EXPECT_EQ(Form1->N9->icon().availableSizes().value(0), QSize(27, 30));
    // The menu bar, 20 pixels high, lies above the client area, which keeps its design size:
    // the window is 761 x 395 inside its frame.
    EXPECT_EQ(bar->height(), 20);
    // QRect::bottom is the last row inside the rectangle: for a 20-pixel bar starting at 0 it is
    // 19, hence the + 1.
    EXPECT_EQ(Form1->client()->geometry().top(), bar->geometry().bottom() + 1);
}

// Pops up each menu, takes an image of it and measures what is drawn at the left of the item's
// row. That area must be as large as the non-transparent part of the picture file, so an icon
// scaled to the style's usual size fails.
TEST_F(LayoutTest, MenuPicturesAreShownAtTheirOwnSizeBesideTheCaption)
{
    struct Case { const char *name; QAction *menu; QAction *item; const char *picture; };
    const Case cases[] = {
        {"N2", Form1->N1, Form1->N2, ":/assets/save.png"},     // 24 x 24
        {"N4", Form1->N1, Form1->N4, ":/assets/exit.png"},     // 28 x 28
        {"N6", Form1->N5, Form1->N6, ":/assets/report.png"},   // 28 x 28
        {"N7", Form1->N5, Form1->N7, ":/assets/index.png"},    // 29 x 29
        {"N9", Form1->N8, Form1->N9, ":/assets/search_menu.png"},  // 27 x 30
        {"N10", Form1->N8, Form1->N10, ":/assets/list.png"},   // 29 x 29
        {"N12", Form1->N11, Form1->N12, ":/assets/about_menu.png"},  // 29 x 29
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage picture(QString::fromLatin1(c.picture));
        ASSERT_FALSE(picture.isNull());
        QMenu *menu = c.menu->menu();
        // popup returns at once, unlike exec, so the test itself can wait for the menu, grab its
        // image and hide it.
        menu->popup(Form1->geometry().center());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        const QImage shot = menu->grab().toImage();
        menu->hide();
        // The item's row inside the menu's frame.
        const int frame =
            std::max(menu->style()->pixelMetric(QStyle::PM_MenuPanelWidth, nullptr, menu), 1);
        // Cutting the frame off the row keeps border pixels from being taken for part of the
        // picture. The width is at least 1 even if the style reports 0.
        const QRect row = menu->actionGeometry(c.item)
                          & menu->rect().marginsRemoved(QMargins(frame, frame, frame, frame));
        // A lower row would cut the picture.
        EXPECT_GE(row.height(), picture.height());
        // What is drawn in the row's first columns that differ from its background, up to the
        // gap of background between the picture and the caption (a picture's own pale pixels
        // may match the background in a column or two).
        QHash<QRgb, int> colours;  // the row's background: its most frequent colour
        for (int y = row.top(); y <= row.bottom(); ++y) {
            for (int x = row.left(); x <= row.right(); ++x)
                ++colours[shot.pixel(x, y)];
        }
        // Starting from 0 is harmless: a colour not in the table counts as 0 times, so the first
        // colour visited replaces it, and a later one does so when it is more frequent.
        QRgb background = 0;
        for (auto it = colours.cbegin(); it != colours.cend(); ++it) {
            if (it.value() > colours.value(background))
                background = it.key();
        }
        QRect drawn;
        int gap = 0;
        // Goes column by column from the left, growing `drawn` around each pixel that differs from
        // the background, and stops in front of the caption.
        for (int x = row.left(); x <= row.right(); ++x) {
            bool any = false;
            for (int y = row.top(); y <= row.bottom(); ++y) {
                if (shot.pixel(x, y) != background) {
                    drawn |= QRect(x, y, 1, 1);
                    any = true;
                }
            }
            gap = any ? 0 : gap + 1;
            // Blank columns before the picture also raise `gap`, but `drawn` is not valid yet, so
            // the scan goes on. With a margin of five columns the gap reaches 5, falls to 0 at the
            // picture's first column, and the third blank column after the picture ends the scan.
            if (gap == 3 && drawn.isValid())
                break;
        }
        // The picture's own visible part.
        QRect visible;
        // Transparent margins of the file draw nothing in the menu, so they are left out of the
        // expected size too.
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                if (qAlpha(picture.pixel(x, y)) > 0)
                    visible |= QRect(x, y, 1, 1);
            }
        }
        // Just the sizes are compared, since one rectangle is in menu coordinates and the other in
        // those of the picture.
        EXPECT_EQ(drawn.size(), visible.size());
        EXPECT_TRUE(row.contains(drawn));
    }
}

TEST_F(LayoutTest, BalancesReportWindow)
{
    TForm2 *f = Form2;
    // Shown first, as the window gets its place over the main one when it is shown.
    show(f);
    expectCentredOverMainWindow(f);
    const Window window{f, QStringLiteral("Остатки"), {799, 449}, kSkyBlue, kSansSerif11};
    // The heading label gives 0 x 0 and is sized by its text. With no tab order in this table, the
    // focus chain is not checked.
    const std::vector<Control> controls = {
        {"Label1", f->Label1, is<QLabel>, {144, 16, 0, 0}, kTopLeft,
         QStringLiteral("Остатки по складу готовой продукции"), {"Arial", 27, true}},
        {"StringGrid1", f->StringGrid1, is<toolkit::StringGrid>, {8, 64, 777, 329}, kAllSides},
        // Anchored to the bottom edge only: it keeps its distance from the left.
        {"BitBtn1", f->BitBtn1, is<toolkit::BitBtn>, {672, 408, 105, 33}, AnchorBottom,
         QStringLiteral("Закрыть"), kNarrow16, kNoTab, 22},
    };
    checkLayout(window, controls);
    EXPECT_EQ(f->StringGrid1->colCount(), 12);
    EXPECT_EQ(f->StringGrid1->fixedRows(), 1);
    // The report is for reading, so its cells must not open an editor. The headings below are
    // ordinary cells of the one fixed row.
    EXPECT_FALSE(f->StringGrid1->editing());
    expectColumns(f->StringGrid1,
                  {{44, QStringLiteral("№ карт.")}, {92, QStringLiteral("Цех-сдатчик ЧТО")},
                   {64, QStringLiteral("Дата ост.")}, {92, QStringLiteral("Код заказа")},
                   {112, QStringLiteral("Код ЧТО")}, {304, QStringLiteral("Наименование ЧТО")},
                   {64, QStringLiteral("Цена")}, {64, QStringLiteral("Вес")},
                   {66, QStringLiteral("№ кладовщ.")}, {54, QStringLiteral("№ склада")},
                   {46, QStringLiteral("Ед. изм.")}, {96, QStringLiteral("Кол-во на остатке")}});
}

TEST_F(LayoutTest, CardIndexWindow)
{
    TForm3 *f = Form3;
    show(f);
    expectCentredOverMainWindow(f);
    const Window window{f, QStringLiteral("Оглавление"), {679, 467}, kSkyBlue,
                        {"MS Sans Serif", 16}};
    // The radio buttons, the search field and the picture lie in this box, and their places are
    // measured from its corner: the field's right edge is at 8 + 338 = 346, 8 short of the box's
    // width of 354.
    QWidget *box = f->GroupBox1;
    const std::vector<Control> controls = {
        {"Label1", f->Label1, is<QLabel>, {16, 64, 0, 0}, kTopLeft,
         QStringLiteral("По кладовщику"), kNarrow19},
        {"ComboBox1", f->ComboBox1, is<toolkit::ComboBox>, {138, 64, 145, 0}, kTopLeft,
         QStringLiteral(""), kSansSerif11},
        {"GroupBox1", f->GroupBox1, is<QGroupBox>, {295, 56, 354, 121}, AnchorTop | AnchorRight,
         QStringLiteral("Поиск по"), {"Arial", 19, false, true}},
        {"RadioButton1", f->RadioButton1, is<QRadioButton>, {8, 24, 113, 17}, kTopLeft,
         QStringLiteral("№ карт."), {"Arial", 16}, kNoTab, kNoGlyph, box},
        {"RadioButton2", f->RadioButton2, is<QRadioButton>, {8, 48, 217, 17}, kTopLeft,
         QStringLiteral("Черт N – Наименование"), {"Arial", 16}, kNoTab, kNoGlyph, box},
        {"Edit1", f->Edit1, is<QLineEdit>, {8, 80, 338, 21}, AnchorLeft | AnchorTop | AnchorRight,
         QStringLiteral(""), kSansSerif11, kNoTab, kNoGlyph, box},
        {"Label2", f->Label2, is<QLabel>, {108, 192, 0, 0}, kTopLeft, QStringLiteral("№ карт."),
         kNarrow19},
        {"Label3", f->Label3, is<QLabel>, {184, 192, 0, 0}, kTopLeft,
         QStringLiteral("Черт N – Наименование"), kNarrow19},
        {"DBGrid1", f->DBGrid1, is<toolkit::DBGrid>, {102, 216, 498, 189}, kAllSides},
        {"Label4", f->Label4, is<QLabel>, {136, 16, 0, 0}, kTopLeft,
         QStringLiteral("Оглавление картотеки по складу ГП"), {"Arial", 24}},
        {"BitBtn1", f->BitBtn1, is<toolkit::BitBtn>, {552, 419, 105, 32}, AnchorBottom,
         QStringLiteral("Закрыть"), kNarrow16, kNoTab, 22},
        {"BitBtn2", f->BitBtn2, is<toolkit::BitBtn>, {56, 120, 185, 33}, kTopLeft,
         QStringLiteral("Вся номенклатура ТП"), kNarrow16, kNoTab, 28},
        {"Image1", f->Image1, is<toolkit::Image>, {320, 40, 25, 33}, kTopLeft,
         QStringLiteral("Найти"), {}, kNoTab, kNoGlyph, box},
    };
    checkLayout(window, controls);
    expectPicture(f->Image1, {27, 30});
    // Searching by card number is the choice when the window opens.
    EXPECT_TRUE(f->RadioButton1->isChecked());
    EXPECT_FALSE(f->RadioButton2->isChecked());
    EXPECT_EQ(f->ComboBox1->count(), 5);
    EXPECT_EQ(f->DBGrid1->columnWidth(0), 70);
    // The name column takes what the grid has left: 498 - 93 = 405 at the design size. Together
    // with the 70 of the first column that leaves 23 pixels of the grid's width over.
    EXPECT_EQ(f->DBGrid1->columnWidth(1), f->DBGrid1->width() - 93);
    // The grid shows no headers of its own; Label2 and Label3 above it name the two columns.
    EXPECT_TRUE(f->DBGrid1->horizontalHeader()->isHidden());
    EXPECT_TRUE(f->DBGrid1->verticalHeader()->isHidden());
    f->resize(f->size() + QSize(kGrowX, kGrowY));
    QCoreApplication::processEvents();
    EXPECT_EQ(f->DBGrid1->columnWidth(0), 70);
    // The grid is anchored on all sides, so it becomes 598 wide and the name column 505, while the
    // number column stays at 70.
    EXPECT_EQ(f->DBGrid1->columnWidth(1), 498 + kGrowX - 93);
}

TEST_F(LayoutTest, AboutWindow)
{
    TForm4 *f = Form4;
    show(f);
    // Unlike the other secondary windows, this one has a fixed place on the screen and is not
    // centred over the main window.
    EXPECT_EQ(f->pos(), QPoint(460, 340));
    // The background comes from the application's palette, so it is compared with that and not
    // with a fixed colour.
    const Window window{f, QStringLiteral("О программе"), {313, 281},
                        QApplication::palette().color(QPalette::Button), kSansSerif11};
    const std::vector<Control> controls = {
        {"Image3", f->Image3, is<toolkit::Image>, {0, 0, 313, 33}, kTopLeft, QStringLiteral("")},
        // Sized to its text, 56 wide or wider where the stand-in face is wider (unit4_test).
        {"Label1", f->Label1, is<QLabel>, {136, 0, 0, 29}, kTopLeft, QStringLiteral("Склад"),
         {"Arial Narrow", 24}},
        {"Image1", f->Image1, is<toolkit::Image>, {8, 40, 305, 185}, kTopLeft, QStringLiteral("")},
        {"Image2", f->Image2, is<toolkit::Image>, {0, 224, 313, 57}, kTopLeft, QStringLiteral("")},
        {"Button1", f->Button1, is<QPushButton>, {128, 240, 81, 33}, kTopLeft,
         QStringLiteral("ОК"), {"Arial Narrow", 13}, 0, kNoPicture},
    };
    checkLayout(window, controls);
    EXPECT_EQ(f->Label1->palette().color(QPalette::Window),
              QApplication::palette().color(QPalette::Base));
    // The label lies over Image3. Without its own filled background the picture would show through
    // behind the text.
    EXPECT_TRUE(f->Label1->autoFillBackground());
    // The three pictures are wider than their 313, 305 and 313 pixel controls, so checking that
    // they are unscaled matters here.
    expectPicture(f->Image3, {367, 36});
    expectPicture(f->Image1, {340, 182});
    expectPicture(f->Image2, {340, 55});
}

TEST_F(LayoutTest, ReceiptsWindow)
{
    TForm5 *f = Form5;
    show(f);
    expectCentredOverMainWindow(f);
    const Window window{f, QStringLiteral("Приход"), {728, 431}, kLightBlue, kSansSerif11};
    const int rightBottom = AnchorRight | AnchorBottom;
    // The tab order starts with the closing and saving buttons, 0 and 1, and differs from the
    // order on screen. MaskEdit1 is a hidden cell editor that keeps position 5.
    const std::vector<Control> controls = {
        {"Label1", f->Label1, is<QLabel>, {8, 8, 142, 23}, kTopLeft,
         QStringLiteral("Выбор кладовщика"), kNarrow19},
        {"ComboBox1", f->ComboBox1, is<toolkit::ComboBox>, {152, 8, 145, 21}, kTopLeft,
         QStringLiteral(""), {}, 2},
        {"CheckBox1", f->CheckBox1, is<QCheckBox>, {304, 8, 249, 17}, kTopLeft,
         QStringLiteral("Принять всё сдаваемое кол-во"), kNarrow19, 3},
        {"StringGrid1", f->StringGrid1, is<toolkit::StringGrid>, {8, 40, 704, 337}, kAllSides, {},
         {}, 4},
        {"MaskEdit1", f->MaskEdit1, is<toolkit::MaskEdit>, {440, 72, 120, 21}, kTopLeft, {}, {}, 5,
         kNoGlyph, nullptr, true},
        {"BitBtn4", f->BitBtn4, is<QPushButton>, {224, 384, 137, 33}, rightBottom,
         QStringLiteral("Сумма прихода"), kNarrow16, 7, kNoPicture},
        {"BitBtn3", f->BitBtn3, is<QPushButton>, {368, 384, 113, 33}, rightBottom,
         QStringLiteral("Принято"), kNarrow16, 6, kNoPicture},
        {"BitBtn2", f->BitBtn2, is<toolkit::BitBtn>, {487, 384, 113, 33}, rightBottom,
         QStringLiteral("Сохранить"), kNarrow16, 1, 24},
        {"BitBtn1", f->BitBtn1, is<toolkit::BitBtn>, {607, 384, 105, 33}, rightBottom,
         QStringLiteral("Закрыть"), kNarrow16, 0, 22},
    };
    checkLayout(window, controls);
    EXPECT_FALSE(f->CheckBox1->isChecked());
    EXPECT_EQ(f->ComboBox1->count(), 5);
    EXPECT_EQ(f->ComboBox1->view()->sizeHintForRow(0), 13);  // item height
    // The year has four digits here, so the mask is 10 positions long against 8 for the main
    // window's date.
    EXPECT_EQ(f->MaskEdit1->editMask(), QStringLiteral("!99/99/0000;1;_"));
    EXPECT_EQ(f->MaskEdit1->maxLength(), 10);
    // Five columns is the state on opening; the list that BitBtn3 brings up has a sixth. The two
    // rows are the heading and one row below it, present before anything is listed.
    EXPECT_EQ(f->StringGrid1->colCount(), 5);
    EXPECT_EQ(f->StringGrid1->fixedRows(), 1);
    EXPECT_EQ(f->StringGrid1->rowCount(), 2);
    expectColumns(f->StringGrid1,
                  {{96, QStringLiteral("Цех-изготовитель")}, {304, QStringLiteral("Наименование ЧТО")},
                   {64, QStringLiteral("Дата")}, {102, QStringLiteral("Сдаваемое кол-во")},
                   {112, QStringLiteral("Принято")}});
}

TEST_F(LayoutTest, ReceiptValueWindow)
{
    TForm6 *f = Form6;
    show(f);
    expectCentredOverMainWindow(f);
    // The caption is compared as the window really has it, which is its own name.
    const Window window{f, QStringLiteral("Form6"), {626, 390}, kLightBlue, kSansSerif11};
    const std::vector<Control> controls = {
        {"StringGrid1", f->StringGrid1, is<toolkit::StringGrid>, {8, 16, 609, 305}, kAllSides, {},
         {}, 1},
        {"BitBtn1", f->BitBtn1, is<toolkit::BitBtn>, {513, 349, 105, 33},
         AnchorRight | AnchorBottom, QStringLiteral("Закрыть"), kNarrow16, 0, 22},
    };
    checkLayout(window, controls);
    EXPECT_EQ(f->StringGrid1->colCount(), 3);
    EXPECT_EQ(f->StringGrid1->fixedRows(), 1);
    // The heading and one row are there before any receipt has been valued.
    EXPECT_EQ(f->StringGrid1->rowCount(), 2);
    EXPECT_FALSE(f->StringGrid1->editing());
    expectColumns(f->StringGrid1,
                  {{96, QStringLiteral("Цех-изготовитель")}, {304, QStringLiteral("Наименование ЧТО")},
                   {185, QStringLiteral("Общая стоимость")}});
}

// The fonts the windows name resolve to faces with the designed metrics: "Arial" and
// "MS Sans Serif" to Liberation Sans, "Arial Narrow" to Liberation Sans Narrow. A missing font
// package or substitution would widen every text and cut captions.
TEST_F(LayoutTest, DesignFontsResolveToFacesWithTheirMetrics)
{
    struct Case { const char *family; const char *face; };
    const Case cases[] = {
        {"Arial", "Liberation Sans"},
        {"Arial Narrow", "Liberation Sans Narrow"},
        {"MS Sans Serif", "Liberation Sans"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.family);
        QFont font(QString::fromUtf8(c.family));
        font.setPixelSize(16);
        // QFontInfo reports the face really used, whereas QFont::family would repeat the requested
        // name and prove nothing. The result depends on the fonts installed where the test runs.
        EXPECT_EQ(QFontInfo(font).family(), QString::fromUtf8(c.face));
    }
}

}  // namespace
