#include "forms/Unit3.h"

#include <QColor>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <optional>
#include <string>

#include "data/data_store.h"
#include "data/listed_column.h"
#include "engine/error.h"
#include "engine/query.h"
#include "forms/Unit1.h"
#include "forms/Unit2.h"
#include "toolkit/combo_box.h"
#include "toolkit/controls.h"
#include "toolkit/data_grid.h"
#include "toolkit/grid_export.h"
#include "toolkit/handler_guard.h"
#include "toolkit/locale_service.h"
#include "toolkit/message.h"

TForm3 *Form3 = nullptr;

namespace {

// Edit1's distance to the right edge of its group box (354 - 8 - 338).
constexpr int kEditRightGap = 8;
constexpr int kCardNumberWidth = 70;
constexpr int kNameColumnShortfall = 93;

using toolkit::Face;
constexpr toolkit::Font kHeading{Face::ArialNarrow, 19};

// The chosen storekeeper's number: the selected entry's position plus 1, 0 without a selection.
int storekeeperNumber(const toolkit::ComboBox &storekeepers)
{
    return storekeepers.itemIndex() < 0 ? 0 : storekeepers.itemIndex() + 1;
}

// Runs one search of the card index over the balance cards: `condition` selects on NKART or
// NCHTO through the bound :NKART or :PATTERN given in `name` and `value`, always with the
// storekeeper's number bound as :NKL. Throws engine::Error when OSGP.DBF cannot be read.
void selectCards(engine::Query &query, const char *condition, const std::string &name,
                 const QString &value, int storekeeper)
{
    query.close();
    query.clearSql();
    query.addSql(std::string("SELECT NKART, NCHTO, NKL FROM 'OSGP.DBF' WHERE ") + condition +
                 " AND NKL = :NKL");
    data::setParam(query, name, value);
    data::setParam(query, "NKL", QString::number(storekeeper));
    query.open();
}

void searchCards(TForm3 &form)
{
    if (form.ComboBox1->text().isEmpty()) {
        toolkit::showMessage(QStringLiteral("Выберите сначала кладовщика"));
        return;
    }
    engine::Query &query = *Form1->Query1;
    const int storekeeper = storekeeperNumber(*form.ComboBox1);
    if (form.RadioButton1->isChecked()) {
        selectCards(query, "NKART = :NKART", "NKART", form.Edit1->text(), storekeeper);
        if (query.recordCount() > 0) {
            query.first();
            const QString stored = data::fieldValueAsText(query.field("NKL"));
            form.ComboBox1->setItemIndex(static_cast<int>(data::wholeNumber(stored)) - 1);
        }
    } else {
        const QString pattern = QLatin1Char('%') + toolkit::locale::upper(form.Edit1->text()) +
                                QLatin1Char('%');
        selectCards(query, "NCHTO LIKE :PATTERN", "PATTERN", pattern, storekeeper);
    }
}

}  // namespace

TForm3::TForm3(QWidget *parent) : FormBase(parent)
{
    setWindowTitle(QStringLiteral("Оглавление"));
    setClientSize(679, 467);
    setBackground(QColor(166, 202, 240));
    setPlacement(toolkit::Placement::MainFormCenter);
    toolkit::setFont(client(), {Face::SansSerif, 16});

    Label1 = toolkit::addLabel(client(), QStringLiteral("По кладовщику"), QPoint(16, 64), kHeading);

    ComboBox1 = new toolkit::ComboBox(client());
    toolkit::place(ComboBox1, 138, 64, 145, 21);
    toolkit::setFont(ComboBox1, {Face::SansSerif, 11});
    ComboBox1->addItems(data::storekeepers());
    ComboBox1->setText(QString());

    GroupBox1 = new QGroupBox(QStringLiteral("Поиск по"), client());
    toolkit::place(GroupBox1, 295, 56, 354, 121);
    anchor(GroupBox1, toolkit::AnchorTop | toolkit::AnchorRight);
    toolkit::setFont(GroupBox1, {Face::Arial, 19, false, true});
    // The caption sits on the frame's top line, inside the box's own rectangle, so that the
    // controls keep their places under it.
    GroupBox1->setStyleSheet(QStringLiteral(
        "QGroupBox { border: 1px solid #8c8c8c; border-radius: 2px; margin-top: 11px; }"
        "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
        " left: 8px; padding: 0 2px; }"));

    RadioButton1 = new QRadioButton(QStringLiteral("№ карт."), GroupBox1);
    toolkit::place(RadioButton1, 8, 24, 113, 17);
    toolkit::setFont(RadioButton1, {Face::Arial, 16});
    RadioButton1->setChecked(true);

    RadioButton2 = new QRadioButton(QStringLiteral("Черт N – Наименование"), GroupBox1);
    toolkit::place(RadioButton2, 8, 48, 217, 17);
    toolkit::setFont(RadioButton2, {Face::Arial, 16});

    // Edit1 follows the group box's left, top and right edges; the group box only moves, so
    // its size stays as laid out (the group box's resize event keeps the rule).
    Edit1 = new toolkit::Edit(GroupBox1);
    toolkit::place(Edit1, 8, 80, 338, 21);
    toolkit::setFont(Edit1, {Face::SansSerif, 11});
    GroupBox1->installEventFilter(this);

    Label2 = toolkit::addLabel(client(), QStringLiteral("№ карт."), QPoint(108, 192), kHeading);
    Label3 = toolkit::addLabel(client(), QStringLiteral("Черт N – Наименование"), QPoint(184, 192),
                               kHeading);

    DBGrid1 = new toolkit::DBGrid(client());
    toolkit::place(DBGrid1, 102, 216, 498, 189);
    anchor(DBGrid1, toolkit::AnchorLeft | toolkit::AnchorTop | toolkit::AnchorRight |
                        toolkit::AnchorBottom);
    DBGrid1->setColumns({QStringLiteral("NKART"), QStringLiteral("NCHTO")});
    DBGrid1->setColumnWidth(0, kCardNumberWidth);
    DBGrid1->setColumnWidth(1, 413);
    // The grid keeps the cards found as the balance cards listing keeps them: a copy of each
    // field, decoded when painted.
    DBGrid1->setColumnReader([](const engine::Query &query, const QString &field)
                                 -> std::shared_ptr<const toolkit::ColumnSource> {
        return data::ListedColumn::read(query, field.toStdString());
    });
    if (Form1)
        DBGrid1->setDataSource(Form1->DataSource1.get());

    Label4 = toolkit::addLabel(client(), QStringLiteral("Оглавление картотеки по складу ГП"),
                               QPoint(136, 16), {Face::Arial, 24});
    // The grid shows no heading row: the two labels over it stand for one.
    toolkit::installGridExport(DBGrid1, Label4->text(), {Label2->text(), Label3->text()});

    BitBtn1 = toolkit::addBitBtn(client(), QStringLiteral("Закрыть"), {552, 419, 105, 32});
    anchor(BitBtn1, toolkit::AnchorBottom);
    BitBtn1->setGlyph(QStringLiteral(":/assets/close.png"), 22);

    BitBtn2 = toolkit::addBitBtn(client(), QStringLiteral("Вся номенклатура ТП"), {56, 120, 185, 33});
    BitBtn2->setGlyph(QStringLiteral(":/assets/report.png"), 28);

    Image1 = new toolkit::Image(GroupBox1);
    toolkit::place(Image1, 320, 40, 25, 33);
    Image1->setPicture(QStringLiteral(":/assets/find.jpg"));
    Image1->setToolTip(QStringLiteral("Найти"));

    setTabOrder({ComboBox1, RadioButton1, RadioButton2, Edit1, DBGrid1, BitBtn1, BitBtn2});

    toolkit::connectHandler(this, &toolkit::FormBase::resized, this, &TForm3::FormResize);
    // The key goes on to the text box whatever the handler does.
    Edit1->onKeyPress = [this](QChar &key) {
        QChar handled = key;
        Edit1KeyPress(handled);
    };
    toolkit::connectHandler(Image1, &toolkit::Image::clicked, this, &TForm3::Image1Click);
    toolkit::connectHandler(BitBtn1, &QPushButton::clicked, this, &TForm3::BitBtn1Click);
    toolkit::connectHandler(BitBtn2, &QPushButton::clicked, this, &TForm3::BitBtn2Click);
}

bool TForm3::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == GroupBox1 && event->type() == QEvent::Resize)
        Edit1->resize(GroupBox1->width() - Edit1->x() - kEditRightGap, Edit1->height());
    return FormBase::eventFilter(watched, event);
}

void TForm3::FormResize()
{
    DBGrid1->setColumnWidth(1, DBGrid1->width() - kNameColumnShortfall);
}

void TForm3::Edit1KeyPress(QChar &key)
{
    if (key == QChar(13))
        searchCards(*this);
}

void TForm3::Image1Click() { searchCards(*this); }

void TForm3::BitBtn1Click() { close(); }

void TForm3::BitBtn2Click()
{
    if (ComboBox1->text().isEmpty()) {
        toolkit::showMessage(data::chooseStorekeeperFirst());
        return;
    }
    // The grid must not follow the query while the report is filled and shown. However the
    // listing ends it is bound again over a closed query, so later searches show what they find.
    DBGrid1->setDataSource(nullptr);
    struct Rebind {
        toolkit::DBGrid &grid;
        ~Rebind() { grid.setDataSource(Form1->DataSource1.get()); }
    } rebind{*DBGrid1};
    engine::Query &query = *Form1->Query1;
    const data::QueryCloser closer{query};
    query.close();
    query.clearSql();
    query.addSql("Select * from 'OSGP.DBF' where NKL = '" +
                 std::to_string(storekeeperNumber(*ComboBox1)) + "'");
    query.open();
    reportFill(query);
}
