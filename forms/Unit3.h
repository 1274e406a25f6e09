#pragma once
#include <QChar>

#include "toolkit/controls.h"
#include "toolkit/form_base.h"

class QGroupBox;
class QLabel;
class QRadioButton;
namespace toolkit {
class ComboBox;
class DBGrid;
}  // namespace toolkit

// The card index: one storekeeper's balance cards found by card number or by a part of the
// designation and shown in a data grid over the shared query, and all that storekeeper's cards
// listed in the report window.
class TForm3 : public toolkit::FormBase {
    Q_OBJECT
public:
    explicit TForm3(QWidget *parent = nullptr);

    QLabel *Label1 = nullptr;  // "По кладовщику"
    toolkit::ComboBox *ComboBox1 = nullptr;  // the storekeeper list
    QGroupBox *GroupBox1 = nullptr;  // "Поиск по"
    QRadioButton *RadioButton1 = nullptr;  // "№ карт." (in GroupBox1)
    QRadioButton *RadioButton2 = nullptr;  // "Черт N – Наименование" (in GroupBox1)
    toolkit::Edit *Edit1 = nullptr;  // the search text (in GroupBox1)
    QLabel *Label2 = nullptr;  // "№ карт."
    QLabel *Label3 = nullptr;  // "Черт N – Наименование"
    toolkit::DBGrid *DBGrid1 = nullptr;  // NKART and NCHTO of the shared query's result
    QLabel *Label4 = nullptr;  // "Оглавление картотеки по складу ГП"
    toolkit::BitBtn *BitBtn1 = nullptr;  // "Закрыть"
    toolkit::BitBtn *BitBtn2 = nullptr;  // "Вся номенклатура ТП"
    toolkit::Image *Image1 = nullptr;  // "Найти" (in GroupBox1)

    // Handlers; each runs under the general error reporting when wired to its event.
    void FormResize();  // the NCHTO column takes the grid's width less 93
    void Edit1KeyPress(QChar &key);  // Enter searches; the key is left as it is
    void Image1Click();   // the search
    void BitBtn1Click();  // closes (hides) the window, ending its modal showing
    void BitBtn2Click();  // the chosen storekeeper's cards in the report window

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

extern TForm3 *Form3;
