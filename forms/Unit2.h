#pragma once
#include "toolkit/form_base.h"

class QLabel;
namespace engine { class Query; }
namespace toolkit {
class BitBtn;
class StringGrid;
}  // namespace toolkit

// The balances report window: a read-only grid of balance cards under a title. It has no logic
// of its own beyond its headings and closing; its callers fill the grid with reportFill() and
// show it modally.
class TForm2 : public toolkit::FormBase {
    Q_OBJECT
public:
    explicit TForm2(QWidget *parent = nullptr);

    QLabel *Label1 = nullptr;  // "Остатки по складу готовой продукции"
    toolkit::StringGrid *StringGrid1 = nullptr;
    toolkit::BitBtn *BitBtn1 = nullptr;  // "Закрыть"

    // Handlers; each runs under the general error reporting when wired to its event.
    void FormCreate();    // column widths and headings of row 0
    void BitBtn1Click();  // closes (hides) the window, ending its modal showing
};

extern TForm2 *Form2;

// The report fill: moves the query (just opened on a select of all balance card fields) to its
// first record, writes one row per record into Form2->StringGrid1 below the heading row (the
// row count becomes records + 1), then shows Form2 modally and returns once it is closed.
// Throws engine::Error when the result lacks a card field; the window is then not shown.
void reportFill(engine::Query &query);
