#include "forms/Unit2.h"

#include <QColor>
#include <QLabel>
#include <array>
#include <memory>
#include <vector>

#include "data/data_store.h"
#include "data/listed_column.h"
#include "engine/query.h"
#include "toolkit/controls.h"
#include "toolkit/grid_export.h"
#include "toolkit/handler_guard.h"
#include "toolkit/string_grid.h"

TForm2 *Form2 = nullptr;

namespace {

// The report row layout: heading, width and the balance card field of each column. The unit
// column has no field: it shows the unit text on every row.
struct ReportColumn {
    const char *heading;
    int width;
    const char *field;
};
constexpr int kReportColumns = 12;
constexpr int kUnitColumn = 10;
const std::array<ReportColumn, kReportColumns> kLayout{{
    {"№ карт.", 44, "NKART"},
    {"Цех-сдатчик ЧТО", 92, "CI"},
    {"Дата ост.", 64, "DOST"},
    {"Код заказа", 92, "KZK"},
    {"Код ЧТО", 112, "CHTO"},
    {"Наименование ЧТО", 304, "NCHTO"},
    {"Цена", 64, "OCN"},
    {"Вес", 64, "VES"},
    {"№ кладовщ.", 66, "NKL"},
    {"№ склада", 54, "NSKL"},
    {"Ед. изм.", 46, nullptr},
    {"Кол-во на остатке", 96, "OST"},
}};

}  // namespace

TForm2::TForm2(QWidget *parent) : FormBase(parent)
{
    setWindowTitle(QStringLiteral("Остатки"));
    setClientSize(799, 449);
    setBackground(QColor(166, 202, 240));
    setPlacement(toolkit::Placement::MainFormCenter);
    toolkit::setFont(client(), {toolkit::Face::SansSerif, 11});

    Label1 = toolkit::addLabel(client(), QStringLiteral("Остатки по складу готовой продукции"),
                               QPoint(144, 16), {toolkit::Face::Arial, 27, true});

    StringGrid1 = new toolkit::StringGrid(client());
    toolkit::place(StringGrid1, 8, 64, 777, 329);
    anchor(StringGrid1, toolkit::AnchorLeft | toolkit::AnchorTop | toolkit::AnchorRight |
                            toolkit::AnchorBottom);
    StringGrid1->setColCount(kReportColumns);
    StringGrid1->setFixedRows(1);
    StringGrid1->setRowCount(2);
    // The grid's own settings give grid lines and range selection.
    StringGrid1->setEditing(false);
    StringGrid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    BitBtn1 = toolkit::addBitBtn(client(), QStringLiteral("Закрыть"), {672, 408, 105, 33});
    anchor(BitBtn1, toolkit::AnchorBottom);
    BitBtn1->setGlyph(QStringLiteral(":/assets/close.png"), 22);

    setTabOrder({StringGrid1, BitBtn1});
    toolkit::installGridExport(StringGrid1, Label1->text());

    toolkit::connectHandler(BitBtn1, &QPushButton::clicked, this, &TForm2::BitBtn1Click);
    toolkit::guarded(this, [this] { FormCreate(); });
}

void TForm2::FormCreate()
{
    for (int c = 0; c < kReportColumns; ++c) {
        StringGrid1->setColWidth(c, kLayout[c].width);
        StringGrid1->setCell(c, 0, QString::fromUtf8(kLayout[c].heading));
    }
}

void TForm2::BitBtn1Click() { close(); }

void reportFill(engine::Query &query)
{
    query.first();
    // The previous report goes first, so that two never take the memory at once (the window
    // is hidden; a fill that fails does not show it).
    Form2->StringGrid1->setRowCount(1);
    // The rows are copied in one pass over the records, as one listing of one state of the
    // file, and written at once: a report runs to a million cards.
    std::vector<std::shared_ptr<const data::ListedColumn>> listed = data::ListedColumn::readAll(
        query, {kLayout[0].field, kLayout[1].field, kLayout[2].field, kLayout[3].field,
                kLayout[4].field, kLayout[5].field, kLayout[6].field, kLayout[7].field,
                kLayout[8].field, kLayout[9].field, kLayout[11].field});
    const auto count = static_cast<qsizetype>(query.recordCount());
    while (!query.eof())
        query.next();

    toolkit::StringGrid &grid = *Form2->StringGrid1;
    grid.setRowCount(static_cast<int>(count) + 1);
    for (int c = 0, l = 0; c < kReportColumns; ++c) {
        if (c == kUnitColumn)
            grid.setColumnSource(c, 1, std::make_shared<toolkit::ConstantColumn>(count, data::unitText()));
        else
            grid.setColumnSource(c, 1, std::move(listed[std::size_t(l++)]));
    }
    data::returnFreedMemory();
    Form2->showModal();
}
