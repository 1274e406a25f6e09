#pragma once
#include "toolkit/form_base.h"

namespace toolkit {
class BitBtn;
class StringGrid;
}  // namespace toolkit

// The receipt value window: every stored receipt with its accepted quantity times the
// catalogue price. Filled by TForm5::BitBtn4Click.
class TForm6 : public toolkit::FormBase {
    Q_OBJECT
public:
    explicit TForm6(QWidget *parent = nullptr);

    toolkit::StringGrid *StringGrid1 = nullptr;
    toolkit::BitBtn *BitBtn1 = nullptr;  // "Закрыть"

    void FormCreate();    // headings and widths of the value grid
    void BitBtn1Click();  // hides the window; its rows stay until the next listing
};

extern TForm6 *Form6;
