#pragma once
#include <QString>

#include "toolkit/form_base.h"

class QCheckBox;
class QLabel;
namespace toolkit {
class BitBtn;
class ComboBox;
class MaskEdit;
class StringGrid;
}  // namespace toolkit

// The receipts window: the hand-over list with today's date and the accepted quantities a
// storekeeper enters, their save as receipts, the list of stored receipts and their value
// (shown in Form6).
class TForm5 : public toolkit::FormBase {
    Q_OBJECT
public:
    explicit TForm5(QWidget *parent = nullptr);

    // StringGrid1's columns, under one heading row. The storekeeper column, the last, is shown
    // by the list of stored receipts only.
    enum Column : int {
        kWorkshopColumn,     // "Цех-изготовитель"
        kDesignationColumn,  // "Наименование ЧТО"
        kDateColumn,         // "Дата"
        kHandedOverColumn,   // "Сдаваемое кол-во"
        kAcceptedColumn,     // "Принято"
        kStorekeeperColumn,  // "Кладовщик"
        kColumnCount
    };
    // Shows the storekeeper column or hides it; its heading and width stay as set.
    void showStorekeeperColumn(bool shown);

    QLabel *Label1 = nullptr;
    toolkit::ComboBox *ComboBox1 = nullptr;
    QCheckBox *CheckBox1 = nullptr;
    toolkit::StringGrid *StringGrid1 = nullptr;
    toolkit::MaskEdit *MaskEdit1 = nullptr;
    toolkit::BitBtn *BitBtn4 = nullptr;  // "Сумма прихода"
    toolkit::BitBtn *BitBtn3 = nullptr;  // "Принято"
    toolkit::BitBtn *BitBtn2 = nullptr;  // "Сохранить"
    toolkit::BitBtn *BitBtn1 = nullptr;  // "Закрыть"

    // Handlers; each runs under the general error reporting when wired to its event.
    void FormCreate();
    void ComboBox1Change();  // lists the hand-over list
    void StringGrid1SelectCell(int col, int row, bool &allowed);
    void MaskEdit1Exit();    // the date editor's text into the current cell
    void CheckBox1Click();   // fills or empties every accepted cell
    // Storekeeper rule: without a storekeeper every key gives the message and the accepted cell
    // keeps its text; a key that would change the accepted cell is swallowed (key set to 0),
    // every other key goes on to the grid.
    void StringGrid1KeyDown(int &key, Qt::KeyboardModifiers shift);
    // Quantity rule: an accepted quantity above the handed-over one is set back to it.
    // Throws engine::Error when either cell does not hold a whole number.
    void StringGrid1KeyUp(int &key, Qt::KeyboardModifiers shift);
    void BitBtn1Click();     // empties the grid and closes the window
    void BitBtn2Click();     // saves the accepted rows into Prin.dbf
    void BitBtn3Click();     // lists the stored receipts
    void BitBtn4Click();     // lists the receipts with their value in Form6

private:
    // The receipts window's own create-table routine; behaves as data::execCreateTable.
    void ExecCreateTable(const QString &tableName, const QString &fieldList,
                         const QString &extra);
};

extern TForm5 *Form5;
