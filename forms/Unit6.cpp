/*
 * Lays out the receipt value window in code: a read-only grid with a heading row that stretches
 * with the window, and a close button that keeps to the lower right corner. The constructor
 * creates and wires the controls, then runs FormCreate, which needs the grid to exist. The receipt
 * rows are written from another form through the public StringGrid1.
 */
#include "forms/Unit6.h"

#include <QColor>
#include <QString>

#include "toolkit/controls.h"
#include "toolkit/grid_export.h"
#include "toolkit/handler_guard.h"
#include "toolkit/string_grid.h"

TForm6 *Form6 = nullptr;

TForm6::TForm6(QWidget *parent) : FormBase(parent)
{
    setWindowTitle(QStringLiteral("Form6"));
    setClientSize(626, 390);
    setBackground(QColor(240, 251, 255));
    setPlacement(toolkit::Placement::MainFormCenter);
    toolkit::setFont(client(), {toolkit::Face::SansSerif, 11});

    StringGrid1 = new toolkit::StringGrid(client());
    toolkit::place(StringGrid1, 8, 16, 609, 305);
    anchor(StringGrid1, toolkit::AnchorLeft | toolkit::AnchorTop | toolkit::AnchorRight |
                            toolkit::AnchorBottom);
    StringGrid1->setColCount(3);
    // One fixed heading row and one empty row below it, so the grid has a data row before the
    // first listing.
    StringGrid1->setRowCount(2);
    StringGrid1->setFixedRows(1);
    StringGrid1->setEditing(false);
    StringGrid1->setSelectionMode(QAbstractItemView::ContiguousSelection);

    BitBtn1 = toolkit::addBitBtn(client(), QStringLiteral("Закрыть"), {513, 349, 105, 33});
    anchor(BitBtn1, toolkit::AnchorRight | toolkit::AnchorBottom);
    BitBtn1->setGlyph(QStringLiteral(":/assets/close.png"), 22);

    setTabOrder({BitBtn1, StringGrid1});
    toolkit::installGridExport(StringGrid1, QStringLiteral("Сумма прихода"));

    toolkit::connectHandler(BitBtn1, &QPushButton::clicked, this, &TForm6::BitBtn1Click);

    toolkit::guarded(this, [this] { FormCreate(); });
}

void TForm6::FormCreate()
{
    struct Column { int width; const char16_t *heading; };
    static constexpr Column kColumns[] = {
        {96, u"Цех-изготовитель"},
        {304, u"Наименование ЧТО"},
        {185, u"Общая стоимость"},
    };
    // The bound, the entries of kColumns and setColCount(3) in the constructor must change
    // together.
    for (int c = 0; c < 3; ++c) {
        StringGrid1->setColWidth(c, kColumns[c].width);
        StringGrid1->setCell(c, 0, QString::fromUtf16(kColumns[c].heading));
    }
}

void TForm6::BitBtn1Click()
{
    close();
}
