#pragma once
#include <QChar>
#include <QString>
#include <memory>

#include "engine/query.h"
#include "engine/table.h"
#include "toolkit/controls.h"
#include "toolkit/data_grid.h"
#include "toolkit/form_base.h"

class QAction;
class QLabel;
namespace toolkit {
class ComboBox;
class MaskEdit;
class StringGrid;
}  // namespace toolkit

// The balance entry window, the program's main window: the catalogue listed in a grid where
// storekeepers type card numbers and quantities and pick themselves, the search by name, the
// save of balance cards, and the commands that lead to the other windows. It owns the shared
// query, table and data source that every window works through.
class TForm1 : public toolkit::FormBase {
    Q_OBJECT
public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    // StringGrid1's columns (no heading row: the headings are Label8, Label3 ... Label7). The
    // card number, quantity and storekeeper are typed; the others are listed from the catalogue.
    enum Column : int {
        kCardColumn,         // "№ карт.": the card-number editor MaskEdit2 is laid over it
        kDesignationColumn,  // "Черт N – Наименование": the catalogue's NCHTO
        kUnitColumn,         // "Ед.изм.": the unit text
        kPriceColumn,        // "Цена": the catalogue's OCN
        kQuantityColumn,     // "Кол-во"
        kStorekeeperColumn,  // "№ кладовщика": the storekeeper drop-down ComboBox1 is laid over it
        kColumnCount
    };

    QLabel *Label9 = nullptr;  // the window's heading
    QLabel *Label1 = nullptr;  // "Дата остатков"
    toolkit::MaskEdit *MaskEdit1 = nullptr;  // the balance date
    QLabel *Label2 = nullptr;  // "Поиск по наименованию"
    toolkit::Edit *Edit2 = nullptr;  // the search text
    toolkit::Image *Image1 = nullptr;  // "Найти"
    QLabel *Label8 = nullptr;  // column headings, 0 to 5: Label8, Label3 ... Label7
    QLabel *Label3 = nullptr;
    QLabel *Label4 = nullptr;
    QLabel *Label5 = nullptr;
    QLabel *Label6 = nullptr;
    QLabel *Label7 = nullptr;
    toolkit::StringGrid *StringGrid1 = nullptr;
    toolkit::ComboBox *ComboBox1 = nullptr;  // storekeeper drop-down, laid over kStorekeeperColumn
    toolkit::MaskEdit *MaskEdit2 = nullptr;  // card-number editor, laid over kCardColumn
    toolkit::BitBtn *BitBtn1 = nullptr;  // "Сохранить"
    toolkit::BitBtn *BitBtn2 = nullptr;  // "ОСТАТКИ"
    toolkit::BitBtn *BitBtn3 = nullptr;  // "ОГЛАВЛЕНИЕ"
    toolkit::BitBtn *BitBtn4 = nullptr;  // "Все записи"
    toolkit::BitBtn *BitBtn6 = nullptr;  // "Приход" (no picture)
    toolkit::BitBtn *BitBtn5 = nullptr;  // "Выход"

    // MainMenu1: N1, N5, N8 and N11 are the actions of the four menus, N3 the separator.
    QAction *N1 = nullptr;
    QAction *N2 = nullptr;
    QAction *N3 = nullptr;
    QAction *N4 = nullptr;
    QAction *N5 = nullptr;
    QAction *N6 = nullptr;
    QAction *N7 = nullptr;
    QAction *N8 = nullptr;
    QAction *N9 = nullptr;
    QAction *N10 = nullptr;
    QAction *N11 = nullptr;
    QAction *N12 = nullptr;

    // The shared data objects. Query1's base directory is the data directory.
    std::unique_ptr<engine::Query> Query1;
    std::unique_ptr<engine::Table> Table1;
    std::unique_ptr<toolkit::DataSource> DataSource1;  // data set: Query1

    // Handlers; each runs under the general error reporting when wired to its event.
    void FormCreate();  // date, grid, CatalogRef, the catalogue listed
    void FormResize();  // the designation column takes the grid's width less 395
    void FormClose();   // closing the main window ends the program
    void StringGrid1SelectCell(int col, int row, bool &allowed);
    void StringGrid1KeyPress(QChar &key);  // Backspace, Enter and digits pass
    void MaskEdit2Exit();
    void ComboBox1Change();
    void ComboBox1Exit();
    void Edit2KeyPress(QChar &key);  // Enter searches; the key is left as it is
    void Image1Click();   // the search
    void BitBtn1Click();  // saves the complete rows as balance cards in OSGP.DBF
    void BitBtn2Click();  // all balance cards in the report window
    void BitBtn3Click();  // the card index
    void BitBtn4Click();  // the whole catalogue
    void BitBtn5Click();  // ends the program
    void BitBtn6Click();  // the receipts window
    void N2Click();
    void N4Click();
    void N6Click();
    void N7Click();
    void N9Click();
    void N10Click();
    void N12Click();

private:
    void ExecCreateTable(const QString &tableName, const QString &fieldList,
                         const QString &extra);
    void buildMenu();
};

extern TForm1 *Form1;
// "'" + data directory + "KACZCH.DBF" + "'", built by Form1's creation; empty before and after.
extern QString CatalogRef;
