#include "forms/Unit5.h"

#include <QCheckBox>
#include <QColor>
#include <QKeyEvent>
#include <QKeySequence>
#include <cmath>
#include <QLabel>
#include <QStringList>
#include <optional>
#include <string>
#include <utility>
#include <memory>
#include <vector>

#include "data/data_store.h"
#include "data/listed_column.h"
#include "data/receipt_values.h"
#include "data/row_save.h"
#include "engine/error.h"
#include "engine/query.h"
#include "engine/table.h"
#include "forms/Unit1.h"
#include "forms/Unit6.h"
#include "toolkit/column_source.h"
#include "toolkit/combo_box.h"
#include "toolkit/controls.h"
#include "toolkit/handler_guard.h"
#include "toolkit/locale_service.h"
#include "toolkit/mask_edit.h"
#include "toolkit/message.h"
#include "toolkit/string_grid.h"

TForm5 *Form5 = nullptr;

namespace {

std::string utf8(const QString &text) { return text.toUtf8().toStdString(); }

// The grid's own editing is on in the date and accepted columns only.
bool editsInPlace(int col) { return col == TForm5::kDateColumn || col == TForm5::kAcceptedColumn; }

// Selects every record of `statement` through the shared query and leaves it on its first
// record. Throws engine::Error when the table cannot be read.
engine::Query &selectAll(const char *statement)
{
    engine::Query &query = *Form1->Query1;
    query.close();
    query.clearSql();
    query.addSql(statement);
    query.open();
    query.first();
    return query;
}

// A key that changes the text of a cell's editor: a character, Backspace and Delete, and the
// editing commands (paste, cut, undo, redo, the deletions by word and line). Keys that move, open
// or close the editor, or leave the grid, change nothing.
bool changesText(int key, Qt::KeyboardModifiers shift)
{
    if (key == Qt::Key_Backspace || key == Qt::Key_Delete)
        return true;
    const QKeyEvent probe(QEvent::KeyPress, key, shift);
    for (const QKeySequence::StandardKey command :
         {QKeySequence::Paste, QKeySequence::Cut, QKeySequence::Undo, QKeySequence::Redo,
          QKeySequence::DeleteStartOfWord, QKeySequence::DeleteEndOfWord,
          QKeySequence::DeleteEndOfLine, QKeySequence::DeleteCompleteLine}) {
        if (probe.matches(command))
            return true;
    }
    // Key codes below Escape are those of characters; 0 is a key the window system has no code
    // for, which may still type one.
    const bool shortcut = shift & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    return !shortcut && key < Qt::Key_Escape;
}

QStringList repeated(const QString &text, int count)
{
    QStringList texts;
    texts.reserve(count);
    for (int i = 0; i < count; ++i)
        texts.append(text);
    return texts;
}

double number(const QString &text)
{
    const std::optional<double> value = toolkit::locale::parseLocaleNumber(text);
    if (!value)
        throw engine::Error(utf8(QStringLiteral("«%1» не является числом").arg(text)));
    return *value;
}

// A quantity for a field of whole numbers: a fraction would be rounded by the field, so that
// the stored receipt would no longer say what was entered.
double quantity(const QString &text, const engine::FieldInfo &field)
{
    const double value = number(text);
    if (field.decimals == 0 && value != std::trunc(value))
        throw data::notWholeNumber(text);
    return value;
}

bool sameNumber(const engine::Value &stored, double entered)
{
    const double *value = std::get_if<double>(&stored);
    return value != nullptr && *value == entered;
}

// A row of the receipts grid with an accepted quantity, as its cells hold it.
struct ReceiptEntry {
    QString workshop;
    QString designation;
    QString date;
    QString handedOver;
    QString accepted;
};

// Whether the found receipt holds the entry already: storekeeper, date, accepted quantity, the
// first difference ending the comparison (the accepted quantity is read before it).
bool receiptHolds(const engine::Table &table, const ReceiptEntry &entry,
                  const QString &storekeeperText)
{
    const double acceptedCount = quantity(entry.accepted, table.fieldInfo("NKOL"));
    return data::storedEquals(table, "NKL", storekeeperText)
           && data::storedEquals(table, "DOST", entry.date)
           && sameNumber(table.field("NKOL"), acceptedCount);
}

// All six fields of the receipt being edited or inserted, in the receipt's order.
void writeReceipt(engine::Table &table, const ReceiptEntry &entry, int storekeeper,
                  const data::RowKey &key)
{
    table.setField("NKL", static_cast<double>(storekeeper));
    // The hand-over list's workshop code is cut to the receipt's field as the designation is.
    data::setFieldText(table, "CI", data::fieldText(entry.workshop, table, "CI"));
    data::setFieldText(table, "NCHTO", key.heldText(table));
    data::setFieldText(table, "DOST", entry.date);
    table.setField("KOL", quantity(entry.handedOver, table.fieldInfo("KOL")));
    table.setField("NKOL", quantity(entry.accepted, table.fieldInfo("NKOL")));
}

}  // namespace

TForm5::TForm5(QWidget *parent) : FormBase(parent)
{
    setWindowTitle(QStringLiteral("Приход"));
    setClientSize(728, 431);
    setBackground(QColor(240, 251, 255));
    setPlacement(toolkit::Placement::MainFormCenter);
    toolkit::setFont(client(), {toolkit::Face::SansSerif, 11});

    Label1 = toolkit::addLabel(client(), QStringLiteral("Выбор кладовщика"), {8, 8, 142, 23},
                               {toolkit::Face::ArialNarrow, 19});

    ComboBox1 = new toolkit::ComboBox(client());
    toolkit::place(ComboBox1, 152, 8, 145, 21);
    ComboBox1->addItems(data::storekeepers());
    ComboBox1->setItemHeight(13);
    ComboBox1->setText(QString());

    CheckBox1 = new QCheckBox(QStringLiteral("Принять всё сдаваемое кол-во"), client());
    toolkit::place(CheckBox1, 304, 8, 249, 17);
    toolkit::setFont(CheckBox1, {toolkit::Face::ArialNarrow, 19});
    CheckBox1->setChecked(false);

    StringGrid1 = new toolkit::StringGrid(client());
    toolkit::place(StringGrid1, 8, 40, 704, 337);
    anchor(StringGrid1, toolkit::AnchorLeft | toolkit::AnchorTop | toolkit::AnchorRight |
                            toolkit::AnchorBottom);
    StringGrid1->setColCount(kColumnCount);
    StringGrid1->setRowCount(2);
    StringGrid1->setFixedRows(1);
    StringGrid1->setEditing(true);
    StringGrid1->setSelectionMode(QAbstractItemView::ContiguousSelection);

    MaskEdit1 = new toolkit::MaskEdit(client());
    toolkit::place(MaskEdit1, 440, 72, 120, 21);
    MaskEdit1->setEditMask(QStringLiteral("!99/99/0000;1;_"));
    MaskEdit1->setMaskedText(QStringLiteral("  .  .    "));
    MaskEdit1->hide();

    BitBtn4 = toolkit::addBitBtn(client(), QStringLiteral("Сумма прихода"), {224, 384, 137, 33});
    BitBtn3 = toolkit::addBitBtn(client(), QStringLiteral("Принято"), {368, 384, 113, 33});
    BitBtn2 = toolkit::addBitBtn(client(), QStringLiteral("Сохранить"), {487, 384, 113, 33});
    BitBtn2->setGlyph(QStringLiteral(":/assets/save.png"), 24);
    BitBtn1 = toolkit::addBitBtn(client(), QStringLiteral("Закрыть"), {607, 384, 105, 33});
    BitBtn1->setGlyph(QStringLiteral(":/assets/close.png"), 22);
    for (toolkit::BitBtn *button : {BitBtn4, BitBtn3, BitBtn2, BitBtn1})
        anchor(button, toolkit::AnchorRight | toolkit::AnchorBottom);

    setTabOrder({BitBtn1, BitBtn2, ComboBox1, CheckBox1, StringGrid1, MaskEdit1, BitBtn3, BitBtn4});

    toolkit::connectHandler(ComboBox1, &toolkit::ComboBox::changed, this,
                            &TForm5::ComboBox1Change);
    toolkit::connectHandler(CheckBox1, &QCheckBox::clicked, this, &TForm5::CheckBox1Click);
    toolkit::connectHandler(MaskEdit1, &toolkit::MaskEdit::exited, this, &TForm5::MaskEdit1Exit);
    toolkit::connectHandler(BitBtn1, &QPushButton::clicked, this, &TForm5::BitBtn1Click);
    toolkit::connectHandler(BitBtn2, &QPushButton::clicked, this, &TForm5::BitBtn2Click);
    toolkit::connectHandler(BitBtn3, &QPushButton::clicked, this, &TForm5::BitBtn3Click);
    toolkit::connectHandler(BitBtn4, &QPushButton::clicked, this, &TForm5::BitBtn4Click);
    StringGrid1->onSelectCell = [this](int col, int row, bool &allowed) {
        StringGrid1SelectCell(col, row, allowed);
    };
    StringGrid1->onKeyDown = [this](int &key, Qt::KeyboardModifiers shift) {
        StringGrid1KeyDown(key, shift);
    };
    StringGrid1->onKeyUp = [this](int &key, Qt::KeyboardModifiers shift) {
        StringGrid1KeyUp(key, shift);
    };

    toolkit::guarded(this, [this] { FormCreate(); });
}

void TForm5::ExecCreateTable(const QString &tableName, const QString &fieldList,
                             const QString &extra)
{
    data::execCreateTable(*Form1->Query1, tableName, fieldList, extra);
}

void TForm5::FormCreate()
{
    struct Column { int width; const char16_t *heading; };
    static constexpr Column kColumns[] = {
        {96, u"Цех-изготовитель"}, {304, u"Наименование ЧТО"}, {64, u"Дата"},
        {102, u"Сдаваемое кол-во"}, {112, u"Принято"},          {64, u"Кладовщик"},
    };
    static_assert(std::size(kColumns) == kColumnCount);
    for (int c = 0; c < kColumnCount; ++c) {
        StringGrid1->setColWidth(c, kColumns[c].width);
        StringGrid1->setCell(c, 0, QString::fromUtf16(kColumns[c].heading));
    }
    showStorekeeperColumn(false);
    // From the first showing, editing is as a selection of the current cell would set it: the
    // workshop code under the start cell takes no typing.
    StringGrid1->setEditing(editsInPlace(StringGrid1->col()));
}

void TForm5::showStorekeeperColumn(bool shown)
{
    StringGrid1->setColCount(shown ? kColumnCount : kStorekeeperColumn);
}

void TForm5::ComboBox1Change()
{
    showStorekeeperColumn(false);
    if (ComboBox1->text().isEmpty()) {
        toolkit::showMessage(data::chooseStorekeeperFirst());
        return;
    }
    // Whoever is chosen, the whole hand-over list is listed.
    engine::Query &query = selectAll("Select CI, NCHTO, KOL from 'ARA.DBF'");
    const int count = static_cast<int>(query.recordCount());
    // Each cell's text is made when it is asked for, from a copy of what was listed. All of it
    // is read before the grid changes: a refused read leaves the earlier rows as they were.
    std::vector<std::shared_ptr<const data::ListedColumn>> listed =
        data::ListedColumn::readAll(query, {"CI", "NCHTO", "KOL"});
    auto workshops = std::move(listed[0]);
    auto designations = std::move(listed[1]);
    auto handedOver = std::move(listed[2]);
    while (!query.eof())
        query.next();
    StringGrid1->setRowCount(count + 1);
    const QString today = toolkit::locale::formatShortDate(toolkit::locale::today());
    StringGrid1->setColumnSource(kWorkshopColumn, 1, std::move(workshops));
    StringGrid1->setColumnSource(kDesignationColumn, 1, std::move(designations));
    StringGrid1->setColumnSource(kDateColumn, 1, std::make_shared<toolkit::ConstantColumn>(count, today));
    StringGrid1->setColumnSource(kHandedOverColumn, 1, std::move(handedOver));
    StringGrid1->setColumnSource(kAcceptedColumn, 1,
                                 std::make_shared<toolkit::ConstantColumn>(count, QString()));
    query.close();
    MaskEdit1->setMaskedText(today);
}

void TForm5::StringGrid1SelectCell(int col, int row, bool &allowed)
{
    StringGrid1->setEditing(editsInPlace(col));
    if (col == kDateColumn) {
        // The date editor is laid over the cell; it keeps the text last entered in it.
        StringGrid1->layOver(MaskEdit1, col, row);
    }
    allowed = true;
}

void TForm5::MaskEdit1Exit()
{
    StringGrid1->setCell(StringGrid1->col(), StringGrid1->row(), MaskEdit1->maskedText());
    MaskEdit1->hide();
    StringGrid1->setFocus();
}

void TForm5::CheckBox1Click()
{
    const int count = StringGrid1->rowCount() - 1;
    if (CheckBox1->isChecked()) {
        QStringList handedOver;
        handedOver.reserve(count);
        for (int r = 1; r <= count; ++r)
            handedOver.append(StringGrid1->cell(kHandedOverColumn, r));
        StringGrid1->setColumn(kAcceptedColumn, 1, std::move(handedOver));
    } else {
        StringGrid1->setColumn(kAcceptedColumn, 1, repeated(QString(), count));
    }
}

void TForm5::StringGrid1KeyDown(int &key, Qt::KeyboardModifiers shift)
{
    if (!ComboBox1->text().isEmpty())
        return;
    const int row = StringGrid1->row();
    const bool dataRow = row >= 1 && row < StringGrid1->rowCount();
    const QString before = dataRow ? StringGrid1->cell(kAcceptedColumn, row) : QString();
    toolkit::showMessage(QStringLiteral("Вы не можете принимать товар без выбора кладовщика!"));
    if (dataRow)
        StringGrid1->setCell(kAcceptedColumn, row, before);
    // The key goes on to the grid, so that the keyboard can still move and leave it; only a key
    // that would change the accepted cell is swallowed, or Qt would type it after the restore.
    if (StringGrid1->col() == kAcceptedColumn && changesText(key, shift))
        key = 0;
}

void TForm5::StringGrid1KeyUp(int &, Qt::KeyboardModifiers)
{
    const int row = StringGrid1->row();
    if (row < 1 || row >= StringGrid1->rowCount())
        return;
    const QString accepted = StringGrid1->cell(kAcceptedColumn, row);
    // Nothing accepted yet: moving over the row is no error.
    if (accepted.isEmpty())
        return;
    const long long acceptedCount = data::wholeNumber(accepted);
    const QString handedOver = StringGrid1->cell(kHandedOverColumn, row);
    const long long handedOverCount = data::wholeNumber(handedOver);
    if (handedOverCount < acceptedCount) {
        toolkit::showMessage(QStringLiteral("Вы не можете принимать больше сдаваемого кол-ва"));
        StringGrid1->setCell(kAcceptedColumn, row, handedOver);
    }
}

void TForm5::BitBtn1Click()
{
    const int count = StringGrid1->rowCount() - 1;
    for (int c = 0; c < StringGrid1->colCount(); ++c)
        StringGrid1->setColumn(c, 1, repeated(QString(), count));
    StringGrid1->setRowCount(2);
    showStorekeeperColumn(false);
    close();
}

void TForm5::BitBtn2Click()
{
    const QString path = data::dataDirectory() + QLatin1String(data::kReceiptsFile);
    data::createIfMissing(path, [this] {
        ExecCreateTable(QStringLiteral("\"%1\"").arg(QLatin1String(data::kReceiptsFile)),
                        QString::fromUtf8(data::kReceiptsFieldList), QString());
    });
    engine::Table &table = *Form1->Table1;
    // However the save ends, a begun receipt is dropped and the table closed.
    const data::TableCloser closer{table};
    table.setTableName(utf8(path));
    table.open();
    // The receipts go to the file under one lock from one message to the next.
    engine::Table::Batch batch{table};

    // itemIndex() is -1 when no entry is selected: storekeeper number 0.
    const int storekeeper = ComboBox1->itemIndex() + 1;
    const QString storekeeperText = QString::number(storekeeper);
    for (int r = 1; r < StringGrid1->rowCount(); ++r) {
        const QString accepted = StringGrid1->cell(kAcceptedColumn, r);
        if (accepted.isEmpty())
            continue;
        const ReceiptEntry entry{StringGrid1->cell(kWorkshopColumn, r),
                                 StringGrid1->cell(kDesignationColumn, r),
                                 StringGrid1->cell(kDateColumn, r),
                                 StringGrid1->cell(kHandedOverColumn, r), accepted};
        // The designation as the receipt's field holds it: found so and written so.
        const data::RowKey key{"NCHTO", entry.designation};
        const data::RowSave saved = data::saveRowOnce(
            table, batch, key, [&] { return receiptHolds(table, entry, storekeeperText); },
            [&] { writeReceipt(table, entry, storekeeper, key); });
        if (saved == data::RowSave::AlreadyStored)
            toolkit::showMessage(QStringLiteral("Введенные данные для записи ") + entry.designation
                                 + QStringLiteral(" имеются в базе Prin.dbf"));
    }
    batch.flush();
    table.close();
    Form1->Query1->close();
    toolkit::showMessage(data::savedMessage());
}

void TForm5::BitBtn3Click()
{
    showStorekeeperColumn(true);
    engine::Query &query = selectAll("Select * from 'Prin.dbf'");
    // Each cell's text is made when it is asked for, from a copy of one state of the file.
    std::vector<std::shared_ptr<const data::ListedColumn>> listed =
        data::ListedColumn::readAll(query, {"CI", "NCHTO", "DOST", "KOL", "NKOL", "NKL"});
    const int count = static_cast<int>(query.recordCount());
    StringGrid1->setRowCount(count + 1);
    for (std::size_t c = 0; c < listed.size(); ++c)
        StringGrid1->setColumnSource(static_cast<int>(c), 1, std::move(listed[c]));
    query.close();
    data::returnFreedMemory();
}

void TForm5::BitBtn4Click()
{
    engine::Table &catalogue = *Form1->Table1;
    const data::TableCloser closer{catalogue};
    catalogue.setTableName(utf8(data::dataDirectory() + QLatin1String(data::kCatalogFile)));
    catalogue.open();

    engine::Query &query = selectAll("Select CI, NCHTO, NKOL  from 'Prin.dbf'");
    const data::ReceiptValues receipts = data::readReceiptValues(query, catalogue, CatalogRef);
    // Everything is read: only now the value window changes (a refused read leaves it as it
    // was, rows and texts together).
    toolkit::StringGrid &grid = *Form6->StringGrid1;
    grid.setRowCount(receipts.rows + 1);
    grid.setColumnSource(0, 1, receipts.workshops);
    grid.setColumnSource(1, 1, receipts.designations);
    grid.setColumnSource(2, 1, receipts.values);
    catalogue.close();
    data::returnFreedMemory();
    Form6->showModeless();
}
