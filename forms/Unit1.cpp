#include "forms/Unit1.h"

#include <QAction>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <optional>

#include "data/data_store.h"
#include "data/listed_column.h"
#include "data/row_save.h"
#include "engine/error.h"
#include "engine/field_codec.h"
#include "engine/field_text.h"
#include "engine/open_files.h"
#include "forms/Unit2.h"
#include "forms/Unit3.h"
#include "forms/Unit4.h"
#include "forms/Unit5.h"
#include "toolkit/application.h"
#include "toolkit/combo_box.h"
#include "toolkit/controls.h"
#include "toolkit/handler_guard.h"
#include "toolkit/locale_service.h"
#include "toolkit/mask_edit.h"
#include "toolkit/menu_pictures.h"
#include "toolkit/message.h"
#include "toolkit/string_grid.h"

TForm1 *Form1 = nullptr;
QString CatalogRef;

namespace {

constexpr int kDesignColumnWidth = 84;
constexpr int kDesignRowHeight = 24;
// The designation column takes what the other five columns leave of the grid, but never less
// than this.
constexpr int kMinimumNameColumnWidth = 16;
constexpr int kOtherColumnsWidth = 395;
constexpr const char *kWarehouseNumber = "72";

using toolkit::Face;
using toolkit::Font;
constexpr Font kSansSerif11{Face::SansSerif, 11};
constexpr Font kHeading{Face::ArialNarrow, 19};

// A menu caption shown as written: '&' would otherwise mark an access letter.
QString menuCaption(const QString &text)
{
    QString caption = text;
    return caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// The rows of a listing, read in full before the grid is touched, so that an error while
// reading leaves the grid as it was. The columns keep what was listed and make each cell's
// text when it is asked for.
struct Listing {
    qsizetype count = 0;
    std::shared_ptr<const data::ListedColumn> designations;
    std::shared_ptr<const data::ListedColumn> prices;
};

Listing readListing(engine::Query &query)
{
    Listing listing;
    listing.count = qsizetype(query.recordCount());
    if (listing.count == 0)
        return listing;
    try {
        // Both columns in one walk over the records.
        auto columns = data::ListedColumn::readAll(query, {"NCHTO", "OCN"});
        listing.designations = std::move(columns[0]);
        listing.prices = std::move(columns[1]);
        // Room for Qt to show the grid too, before the grid is touched.
        try {
            toolkit::StringGrid::checkRoomToShow();
        } catch (const std::bad_alloc &) {
            throw data::ListedColumn::tooLittleMemory(query);
        }
    } catch (const data::ListingOutOfMemory &) {
        // The result is given back with the file's mapping, so that the program goes on
        // with the memory it has (and no grid shows what could not be listed).
        query.close();
        engine::closeUnusedFiles();
        throw;
    }
    return listing;
}

// Lists the records into the grid, one row each (the grid keeps at least one row). With
// `clearEntries` the card number, quantity and storekeeper of every listed row are emptied.
void listIntoGrid(toolkit::StringGrid &grid, Listing listing, bool clearEntries)
{
    const qsizetype count = listing.count;
    grid.setRowCount(int(count));
    if (count == 0)
        return;
    grid.setColumnSource(TForm1::kDesignationColumn, 0, std::move(listing.designations));
    grid.setColumnSource(TForm1::kUnitColumn, 0,
                         std::make_shared<toolkit::ConstantColumn>(count, data::unitText()));
    grid.setColumnSource(TForm1::kPriceColumn, 0, std::move(listing.prices));
    if (clearEntries) {
        const auto empty = std::make_shared<toolkit::ConstantColumn>(count, QString());
        grid.setColumnSource(TForm1::kCardColumn, 0, empty);
        grid.setColumnSource(TForm1::kQuantityColumn, 0, empty);
        grid.setColumnSource(TForm1::kStorekeeperColumn, 0, empty);
    }
}

// Opens a listing's statement. A result the memory cannot hold gives the table's mapping back
// before the message, as a listing that memory cannot hold does, so that the program goes on
// with the memory it has.
void openListing(engine::Query &query)
{
    try {
        query.open();
    } catch (const std::bad_alloc &) {
        query.close();
        engine::closeUnusedFiles();
        throw;
    }
}

void selectCatalogue(engine::Query &query, const QString &condition = QString())
{
    query.close();
    query.clearSql();
    QString statement = QStringLiteral("Select * from ") + CatalogRef;
    if (!condition.isEmpty())
        statement += QStringLiteral(" where ") + condition;
    query.addSql(statement.toStdString());
}

// The catalogue records whose designation contains the text (LIKE, letter case counts).
bool searchCatalogue(engine::Query &query, const QString &text)
{
    selectCatalogue(query, QStringLiteral("NCHTO like :PATTERN"));
    data::setParam(query, "PATTERN", QLatin1Char('%') + text + QLatin1Char('%'));
    openListing(query);
    return query.recordCount() != 0;
}

// A complete row of the entry grid, as its cells hold it (the texts read from the grid, kept
// by the caller while the row is saved).
struct BalanceEntry {
    const QString &designation;
    const QString &card;
    const QString &quantity;
    const QString &storekeeper;
};

// The balance date of a save: one text for every row, read as the date field reads it once,
// at the first row that needs it (a text that is no date ends the save there).
class BalanceDate {
public:
    explicit BalanceDate(QString text) : m_text(std::move(text)) {}
    const engine::Value &value(const engine::Table &cards)
    {
        if (!m_value)
            m_value = data::textAsFieldValue(m_text, cards.fieldInfo("DOST"), cards.tableName());
        return *m_value;
    }
private:
    QString m_text;
    std::optional<engine::Value> m_value;
};

// The catalogue lookup of a save: the product's first catalogue record by the whole
// designation, as the statement "Select * from <catalogue> where NCHTO = :NCHTO" with the
// designation bound finds it (the same index of the same shared file), read through a table
// of its own on the catalogue. The shared query is put on that statement, with the designation
// last looked up, wherever the user can see it: before every message of the save, at its end,
// and when an error ends it. A catalogue that table cannot read as the statement would
// (missing, damaged, replaced, lacking a field the card takes) is looked up by the statement
// itself, opened again for each row, from then on.
class CatalogueLookup {
public:
    explicit CatalogueLookup(engine::Query &query) : m_query(query) {}
    ~CatalogueLookup() { m_table.close(); }
    CatalogueLookup(const CatalogueLookup &) = delete;
    CatalogueLookup &operator=(const CatalogueLookup &) = delete;

    // A designation as the catalogue's field stores it, and the hash its locate goes by.
    struct StoredKey {
        std::string bytes;
        std::uint64_t hash;
    };
    // The key find() goes by for the designation: nothing where the catalogue is looked up by
    // the statement, or cannot hold the text (find() then goes by the text).
    std::optional<StoredKey> storedKey(const QString &designation)
    {
        if (m_direct && !m_table.active())
            openTable();
        if (!m_direct)
            return std::nullopt;
        std::optional<std::string> bytes =
            engine::encodeText(designation.toStdString(), m_table.codepage());
        if (!bytes)
            return std::nullopt;
        const std::uint64_t hash = engine::Table::storedHash(*bytes);
        return StoredKey{std::move(*bytes), hash};
    }
    // The codepage of the catalogue's table, where storedKey() gave a key.
    engine::Codepage codepage() const { return m_table.codepage(); }
    // Asks the processor to fetch what find() of a key of that hash reads (see
    // engine::Table::prefetchStored).
    void prefetch(std::uint64_t hash, bool record) const noexcept
    {
        if (m_direct)
            m_table.prefetchStored(m_keyField, hash, record);
    }
    // Makes the product's first catalogue record the current one; false without one. The
    // key, where given, is storedKey() of the designation.
    bool find(const QString &designation, const StoredKey *key = nullptr)
    {
        m_last = designation;
        m_shown = false;
        if (m_direct && !m_table.active())
            openTable();
        if (m_direct) {
            try {
                if (key)
                    return m_table.locateStored("NCHTO", key->bytes, key->hash);
                return m_table.locate("NCHTO", designation.toStdString(),
                                      engine::LocateMode::WholeValue);
            } catch (const engine::Error &) {
                m_direct = false;  // the statement says what is wrong, in its own words
                m_table.close();
            }
        }
        showInQuery();
        return m_query.recordCount() != 0;
    }
    // A field of the record found.
    engine::Value field(std::string_view name) const
    {
        return m_direct ? m_table.field(name) : m_query.field(name);
    }
    // Sets a text field of the card to the found record's field as data::fieldValue() cuts it.
    void setText(engine::Table &cards, std::string_view name) const
    {
        if (!m_direct || !cards.setHeldBytes(name, m_table, name))
            cards.setField(name, data::fieldValue(field(name), cards, name));
    }
    // Sets a number field of the card to the found record's field, as a value.
    void setNumber(engine::Table &cards, std::string_view name) const
    {
        if (!m_direct || !cards.setStoredNumber(name, m_table, name))
            cards.setField(name, field(name));
    }
    // The key of the product's card: the designation cut to the card's field, found by the
    // found record's stored designation where it can.
    data::RowKey cardKey(const QString &designation) const
    {
        if (m_direct)
            return {"NCHTO", designation, m_table, "NCHTO"};
        return {"NCHTO", designation};
    }
    // Puts the shared query on the last lookup, as a lookup through it would have left it.
    void showInQuery()
    {
        if (m_shown)
            return;
        m_shown = true;
        if (m_query.sql() != statement())
            selectCatalogue(m_query, QStringLiteral("NCHTO = :NCHTO"));
        data::setParam(m_query, "NCHTO", m_last);
        m_query.open();
        m_query.first();
    }
    void showInQueryQuietly() noexcept
    {
        try {
            showInQuery();
        } catch (...) {
            // The error on its way is the one the user is told of.
        }
    }

private:
    std::string statement() const
    {
        return (QStringLiteral("Select * from ") + CatalogRef + QStringLiteral(" where NCHTO = :NCHTO"))
            .toStdString();
    }
    void openTable()
    {
        // The catalogue's path as the statement names it: CatalogRef without its quotes.
        QString path = CatalogRef.mid(1, CatalogRef.size() - 2);
        path.replace(QStringLiteral("''"), QStringLiteral("'"));
        try {
            m_table.setTableName(path.toStdString());
            m_table.open();
            for (const char *name : {"NCHTO", "CHTO", "OCN", "VES", "EI", "CI", "KZK"})
                m_table.fieldInfo(name);
            m_keyField = m_table.fieldNumber("NCHTO");
        } catch (const engine::Error &) {
            m_direct = false;
            m_table.close();
        }
    }

    engine::Query &m_query;
    engine::Table m_table;
    bool m_direct = true;
    std::size_t m_keyField = 0;  // NCHTO's place in the open table
    QString m_last;       // the designation last looked up
    bool m_shown = true;  // the shared query is on it
};

// A message of the save: the cards posted before it are in the file, the file free for other
// programs and the shared query on the last lookup while it shows.
void tellDuringSave(engine::Table::Batch &batch, CatalogueLookup &catalogue, const QString &text)
{
    batch.flush();
    catalogue.showInQuery();
    toolkit::showMessage(text);
}

// All twelve fields of the card being edited or inserted, in the card's order; the catalogue
// record's values pass as values.
void writeCard(engine::Table &cards, const CatalogueLookup &catalogue, const BalanceEntry &entry,
               BalanceDate &balanceDate)
{
    data::setFieldText(cards, "NKART", entry.card);
    cards.setField("DOST", balanceDate.value(cards));
    // The catalogue's texts are cut to the card's fields as the designation is.
    catalogue.setText(cards, "CHTO");
    catalogue.setText(cards, "NCHTO");
    catalogue.setNumber(cards, "OCN");
    catalogue.setNumber(cards, "VES");
    catalogue.setText(cards, "EI");
    data::setFieldText(cards, "NKL", entry.storekeeper);
    cards.setField("NSKL", engine::Value(std::string(kWarehouseNumber)));
    data::setFieldText(cards, "OST", entry.quantity);
    catalogue.setText(cards, "CI");
    catalogue.setText(cards, "KZK");
}

// Whether the found card holds the entry already: date, storekeeper, quantity, the first
// difference ending the comparison.
bool cardHolds(const engine::Table &cards, const BalanceEntry &entry, BalanceDate &balanceDate)
{
    return data::storedEquals(cards, "DOST", balanceDate.value(cards))
           && data::storedEquals(cards, "NKL", entry.storekeeper)
           && data::storedEquals(cards, "OST", entry.quantity);
}

// One complete row into the open cards table, once per product: its card found by the key of
// the catalogue record found, an unchanged card left as it is, else the card overwritten in
// place or a new one added.
data::RowSave saveCard(engine::Table &cards, engine::Table::Batch &batch,
                       const CatalogueLookup &catalogue, const BalanceEntry &entry,
                       BalanceDate &balanceDate)
{
    return data::saveRowOnce(cards, batch, catalogue.cardKey(entry.designation),
                             [&] { return cardHolds(cards, entry, balanceDate); },
                             [&] { writeCard(cards, catalogue, entry, balanceDate); });
}

// A row of the grid as the save reads it: the three entries and, for a complete row, the
// designation with its catalogue key.
struct GridRow {
    QString quantity;
    QString storekeeper;
    QString card;
    int empty = 0;  // how many of the three are empty
    QString designation;
    std::optional<CatalogueLookup::StoredKey> key;
};

// The rows of the grid a little ahead of the one being saved, each read once, with the
// processor asked to fetch what their look-ups will read: the places of their keys in the
// catalogue's and the cards' indexes when a row is read, the records found there a few rows
// before its turn. So a row's look-ups seldom wait for the memory. After a message the rows
// are read again from the grid.
class RowsAhead {
public:
    RowsAhead(const toolkit::StringGrid &grid, CatalogueLookup &catalogue, const engine::Table &cards)
        : m_grid(grid), m_rowCount(grid.rowCount()), m_catalogue(catalogue), m_cards(cards)
    {
        // The card's key is the catalogue's bytes cut to the card's field, where both tables
        // have one codepage; a table without the field has its error at the look-up itself.
        try {
            const std::size_t field = cards.fieldNumber("NCHTO");
            if (cards.fields()[field].type == engine::FieldType::Character) {
                m_cardField = field;
                m_cardWidth = std::size_t(cards.fields()[field].width);
            }
        } catch (const engine::Error &) {
            m_cardField.reset();
        }
    }
    const GridRow &at(int row)
    {
        if (row < m_first || row >= m_end)
            m_end = row;
        m_first = row;
        while (m_end < std::min(m_rowCount, row + kAhead))
            read(m_end++);
        if (row + kRecordsAhead < m_end) {
            const Hashes &later = m_hashes[std::size_t((row + kRecordsAhead) % kAhead)];
            if (later.catalogue) {
                m_catalogue.prefetch(*later.catalogue, true);
                if (later.card)
                    m_cards.prefetchStored(*m_cardField, *later.card, true);
            }
        }
        return m_rows[std::size_t(row % kAhead)];
    }
    void forget() { m_first = m_end = 0; }

private:
    static constexpr int kAhead = 8;         // rows read ahead of the one being saved
    static constexpr int kRecordsAhead = 4;  // the records asked for this many rows ahead
    struct Hashes {
        std::optional<std::uint64_t> catalogue, card;
    };
    void read(int row)
    {
        GridRow &cells = m_rows[std::size_t(row % kAhead)];
        Hashes &hashes = m_hashes[std::size_t(row % kAhead)];
        cells.quantity = m_grid.cell(TForm1::kQuantityColumn, row);
        cells.storekeeper = m_grid.cell(TForm1::kStorekeeperColumn, row);
        cells.card = m_grid.cell(TForm1::kCardColumn, row);
        cells.empty = int(cells.quantity.isEmpty()) + int(cells.storekeeper.isEmpty())
                      + int(cells.card.isEmpty());
        cells.key.reset();
        hashes = Hashes{};
        if (cells.empty != 0) {
            cells.designation.clear();
            return;
        }
        cells.designation = m_grid.cell(TForm1::kDesignationColumn, row);
        cells.key = m_catalogue.storedKey(cells.designation);
        if (!cells.key)
            return;
        hashes.catalogue = cells.key->hash;
        m_catalogue.prefetch(cells.key->hash, false);
        if (m_cardField && m_cards.codepage() == m_catalogue.codepage()) {
            // storedHash drops the blanks the cut may leave at the end.
            hashes.card = engine::Table::storedHash(engine::heldBytes(
                engine::trimPadding(cells.key->bytes), m_cardWidth, m_cards.codepage()));
            m_cards.prefetchStored(*m_cardField, *hashes.card, false);
        }
    }

    const toolkit::StringGrid &m_grid;
    const int m_rowCount;
    CatalogueLookup &m_catalogue;
    const engine::Table &m_cards;
    std::optional<std::size_t> m_cardField;
    std::size_t m_cardWidth = 0;
    std::array<GridRow, kAhead> m_rows;
    std::array<Hashes, kAhead> m_hashes;
    int m_first = 0, m_end = 0;  // the rows read: from m_first to before m_end
};

}  // namespace

TForm1::TForm1(QWidget *parent) : toolkit::FormBase(parent)
{
    Query1 = std::make_unique<engine::Query>();
    Table1 = std::make_unique<engine::Table>();
    DataSource1 = std::make_unique<toolkit::DataSource>(Query1.get());

    setWindowTitle(QStringLiteral("Ввод остатков"));
    buildMenu();  // first: the window's size allows for the menu bar
    setClientSize(761, 375);
    setBackground(QColor(240, 251, 255));
    setPlacement(toolkit::Placement::DesktopCenter);
    QWidget *area = client();
    toolkit::setFont(area, kSansSerif11);

    Label9 = toolkit::addLabel(area, QStringLiteral("Ввод остатков по складу готовой продукции"),
                               {56, 8, 639, 32}, {Face::Arial, 27, true, true});
    QPalette black = Label9->palette();
    black.setColor(QPalette::WindowText, Qt::black);
    Label9->setPalette(black);
    Label1 = toolkit::addLabel(area, QStringLiteral("Дата остатков"), {16, 64, 105, 18},
                               {Face::Arial, 16});

    MaskEdit1 = new toolkit::MaskEdit(area);
    toolkit::place(MaskEdit1, 128, 64, 114, 21);
    toolkit::setFont(MaskEdit1, kSansSerif11);
    MaskEdit1->setEditMask(QStringLiteral("!99/99/00;1;_"));
    MaskEdit1->setMaxLength(8);
    MaskEdit1->setMaskedText(QStringLiteral("30") + toolkit::locale::dateSeparator()
                             + QStringLiteral("01") + toolkit::locale::dateSeparator()
                             + QStringLiteral("10"));

    Label2 = toolkit::addLabel(area, QStringLiteral("Поиск по наименованию"), {315, 64, 162, 22},
                               {Face::ArialNarrow, 17});
    anchor(Label2, toolkit::AnchorTop | toolkit::AnchorRight);
    Edit2 = new toolkit::Edit(area);
    toolkit::place(Edit2, 481, 64, 225, 21);
    toolkit::setFont(Edit2, kSansSerif11);
    anchor(Edit2, toolkit::AnchorTop | toolkit::AnchorRight);
    Image1 = new toolkit::Image(area);
    toolkit::place(Image1, 712, 56, 25, 33);
    Image1->setToolTip(QStringLiteral("Найти"));
    Image1->setPicture(QStringLiteral(":/assets/find.jpg"));
    anchor(Image1, toolkit::AnchorTop | toolkit::AnchorRight);

    Label8 = toolkit::addLabel(area, QStringLiteral("№ карт."), {10, 96, 57, 23}, kHeading);
    Label3 = toolkit::addLabel(area, QStringLiteral("Черт N – Наименование"), {75, 96, 178, 23},
                               kHeading);
    Label4 = toolkit::addLabel(area, QStringLiteral("Ед.изм."), {417, 96, 54, 23}, kHeading);
    Label5 = toolkit::addLabel(area, QStringLiteral("Цена"), {484, 96, 39, 23}, kHeading);
    Label6 = toolkit::addLabel(area, QStringLiteral("Кол-во"), {543, 96, 49, 23}, kHeading);
    Label7 = toolkit::addLabel(area, QStringLiteral("№ кладовщика"), {608, 96, 110, 23}, kHeading);
    for (QLabel *heading : {Label4, Label5, Label6, Label7})
        anchor(heading, toolkit::AnchorTop | toolkit::AnchorRight);

    StringGrid1 = new toolkit::StringGrid(area);
    toolkit::place(StringGrid1, 8, 120, 738, 193);
    toolkit::setFont(StringGrid1, kSansSerif11);
    StringGrid1->setFixedRows(0);
    StringGrid1->setColCount(kColumnCount);
    StringGrid1->setRowCount(1);
    StringGrid1->setDefaultRowHeight(kDesignRowHeight);
    for (int col = 0; col < kColumnCount; ++col)
        StringGrid1->setColWidth(col, kDesignColumnWidth);
    StringGrid1->setEditing(false);
    anchor(StringGrid1, toolkit::AnchorLeft | toolkit::AnchorTop | toolkit::AnchorRight
                            | toolkit::AnchorBottom);

    ComboBox1 = new toolkit::ComboBox(area);
    toolkit::place(ComboBox1, 512, 152, 145, 21);
    toolkit::setFont(ComboBox1, kSansSerif11);
    ComboBox1->setItemHeight(13);
    ComboBox1->addItems(data::storekeepers());
    ComboBox1->setText(QString());
    ComboBox1->hide();

    MaskEdit2 = new toolkit::MaskEdit(area);
    toolkit::place(MaskEdit2, 16, 152, 120, 21);
    toolkit::setFont(MaskEdit2, kSansSerif11);
    MaskEdit2->setEditMask(QStringLiteral("0000;1;_"));
    MaskEdit2->setMaxLength(4);
    MaskEdit2->setMaskedText(QStringLiteral("    "));
    MaskEdit2->hide();

    BitBtn1 = toolkit::addBitBtn(area, QStringLiteral("Сохранить"), {8, 328, 113, 33});
    BitBtn1->setGlyph(QStringLiteral(":/assets/save.png"), 24);
    BitBtn2 = toolkit::addBitBtn(area, QStringLiteral("ОСТАТКИ"), {128, 328, 129, 33});
    BitBtn2->setGlyph(QStringLiteral(":/assets/report.png"), 28);
    BitBtn3 = toolkit::addBitBtn(area, QStringLiteral("ОГЛАВЛЕНИЕ"), {264, 328, 129, 33});
    BitBtn3->setGlyph(QStringLiteral(":/assets/index.png"), 29);
    BitBtn4 = toolkit::addBitBtn(area, QStringLiteral("Все записи"), {400, 328, 113, 33});
    BitBtn4->setGlyph(QStringLiteral(":/assets/list.png"), 29);
    BitBtn6 = toolkit::addBitBtn(area, QStringLiteral("Приход"), {520, 328, 105, 33});
    BitBtn5 = toolkit::addBitBtn(area, QStringLiteral("Выход"), {642, 328, 105, 33});
    BitBtn5->setGlyph(QStringLiteral(":/assets/exit.png"), 28);
    for (QWidget *button : {BitBtn1, BitBtn2, BitBtn3, BitBtn4, BitBtn6})
        anchor(button, toolkit::AnchorLeft | toolkit::AnchorBottom);
    anchor(BitBtn5, toolkit::AnchorRight | toolkit::AnchorBottom);

    setTabOrder({Edit2, MaskEdit1, StringGrid1, ComboBox1, MaskEdit2, BitBtn2, BitBtn3, BitBtn4,
                 BitBtn5, BitBtn6, BitBtn1});

    toolkit::connectHandler(this, &toolkit::FormBase::resized, this, &TForm1::FormResize);
    toolkit::connectHandler(this, &toolkit::FormBase::closing, this, &TForm1::FormClose);
    StringGrid1->onSelectCell = [this](int col, int row, bool &allowed) {
        StringGrid1SelectCell(col, row, allowed);
    };
    StringGrid1->onKeyPress = [this](QChar &key) { StringGrid1KeyPress(key); };
    toolkit::connectHandler(MaskEdit2, &toolkit::MaskEdit::exited, this, &TForm1::MaskEdit2Exit);
    toolkit::connectHandler(ComboBox1, &toolkit::ComboBox::changed, this,
                            &TForm1::ComboBox1Change);
    toolkit::connectHandler(ComboBox1, &toolkit::ComboBox::exited, this, &TForm1::ComboBox1Exit);
    Edit2->onKeyPress = [this](QChar &key) { Edit2KeyPress(key); };
    toolkit::connectHandler(Image1, &toolkit::Image::clicked, this, &TForm1::Image1Click);
    toolkit::connectHandler(BitBtn1, &QPushButton::clicked, this, &TForm1::BitBtn1Click);
    toolkit::connectHandler(BitBtn2, &QPushButton::clicked, this, &TForm1::BitBtn2Click);
    toolkit::connectHandler(BitBtn3, &QPushButton::clicked, this, &TForm1::BitBtn3Click);
    toolkit::connectHandler(BitBtn4, &QPushButton::clicked, this, &TForm1::BitBtn4Click);
    toolkit::connectHandler(BitBtn5, &QPushButton::clicked, this, &TForm1::BitBtn5Click);
    toolkit::connectHandler(BitBtn6, &QPushButton::clicked, this, &TForm1::BitBtn6Click);
    toolkit::connectHandler(N2, &QAction::triggered, this, &TForm1::N2Click);
    toolkit::connectHandler(N4, &QAction::triggered, this, &TForm1::N4Click);
    toolkit::connectHandler(N6, &QAction::triggered, this, &TForm1::N6Click);
    toolkit::connectHandler(N7, &QAction::triggered, this, &TForm1::N7Click);
    toolkit::connectHandler(N9, &QAction::triggered, this, &TForm1::N9Click);
    toolkit::connectHandler(N10, &QAction::triggered, this, &TForm1::N10Click);
    toolkit::connectHandler(N12, &QAction::triggered, this, &TForm1::N12Click);

    toolkit::guarded(this, [this] { FormCreate(); });
}

TForm1::~TForm1() = default;

void TForm1::buildMenu()
{
    auto *bar = new toolkit::MenuBar(this);
    setMenuBar(bar);
    const auto addMenu = [bar](const QString &caption) {
        return bar->addMenu(menuCaption(caption));
    };
    const auto addItem = [](QMenu *menu, const QString &caption, const QString &picture) {
        return menu->addAction(QIcon(picture), menuCaption(caption));
    };
    QMenu *file = addMenu(QStringLiteral("Файл"));
    N1 = file->menuAction();
    N2 = addItem(file, QStringLiteral("Сохранить"), QStringLiteral(":/assets/save.png"));
    N3 = file->addSeparator();
    N4 = addItem(file, QStringLiteral("Выход"), QStringLiteral(":/assets/exit.png"));
    QMenu *go = addMenu(QStringLiteral("Переход"));
    N5 = go->menuAction();
    N6 = addItem(go, QStringLiteral("Остатки"), QStringLiteral(":/assets/report.png"));
    N7 = addItem(go, QStringLiteral("Оглавление"), QStringLiteral(":/assets/index.png"));
    QMenu *show = addMenu(QStringLiteral("Показать"));
    N8 = show->menuAction();
    N9 = addItem(show, QStringLiteral("Результат поиска"),
                 QStringLiteral(":/assets/search_menu.png"));
    N10 = addItem(show, QStringLiteral("Все записи"), QStringLiteral(":/assets/list.png"));
    QMenu *help = addMenu(QStringLiteral("Помощь"));
    N11 = help->menuAction();
    N12 = addItem(help, QStringLiteral("О программе..."),
                  QStringLiteral(":/assets/about_menu.png"));
    for (QMenu *menu : {file, go, show, help})
        toolkit::showPicturesAtTheirSize(menu);
}

void TForm1::FormCreate()
{
    // The field has room for a two-digit year only.
    MaskEdit1->setMaskedText(
        toolkit::locale::formatShortDateTwoDigitYear(toolkit::locale::today()));
    ComboBox1->hide();
    MaskEdit2->hide();
    StringGrid1->setDefaultRowHeight(ComboBox1->height());
    CatalogRef = data::catalogReference();
    data::prepareQuery(*Query1);

    selectCatalogue(*Query1);
    openListing(*Query1);
    Query1->first();
    Listing listing = readListing(*Query1);

    StringGrid1->setColWidth(kCardColumn, 60);
    StringGrid1->setColWidth(kDesignationColumn, std::max(StringGrid1->width() - kOtherColumnsWidth,
                                                          kMinimumNameColumnWidth));
    StringGrid1->setColWidth(kUnitColumn, 60);
    StringGrid1->setColWidth(kPriceColumn, 64);
    StringGrid1->setColWidth(kQuantityColumn, 64);
    StringGrid1->setColWidth(kStorekeeperColumn, 119);
    // The grid is new: the card number, quantity and storekeeper columns are empty already.
    listIntoGrid(*StringGrid1, std::move(listing), false);
}

void TForm1::FormResize()
{
    StringGrid1->setColWidth(kDesignationColumn, std::max(StringGrid1->width() - kOtherColumnsWidth,
                                                          kMinimumNameColumnWidth));
}

void TForm1::FormClose()
{
    // Nothing is asked and nothing is saved: entries not saved are dropped.
    toolkit::Application::terminate();
}

void TForm1::StringGrid1SelectCell(int col, int row, bool &allowed)
{
    StringGrid1->setEditing(col == kCardColumn || col == kQuantityColumn ||
                            col == kStorekeeperColumn);
    QWidget *editor = nullptr;
    if (col == kStorekeeperColumn) {
        ComboBox1->setText(QString());
        editor = ComboBox1;
    } else if (col == kCardColumn) {
        MaskEdit2->clear();
        editor = MaskEdit2;
    }
    if (editor)
        StringGrid1->layOver(editor, col, row);
    allowed = true;
}

void TForm1::StringGrid1KeyPress(QChar &key)
{
    const bool passes = key == QChar(8) || key == QChar(13)
                        || (key >= QLatin1Char('0') && key <= QLatin1Char('9'));
    if (!passes)
        key = QChar();
}

void TForm1::MaskEdit2Exit()
{
    StringGrid1->setCell(StringGrid1->col(), StringGrid1->row(), MaskEdit2->maskedText());
    MaskEdit2->hide();
    StringGrid1->setFocus();
}

void TForm1::ComboBox1Change()
{
    const int index = ComboBox1->itemIndex();
    if (index >= 0 && !ComboBox1->text().isEmpty())
        StringGrid1->setCell(StringGrid1->col(), StringGrid1->row(), QString::number(index + 1));
    ComboBox1->hide();
    StringGrid1->setFocus();
}

void TForm1::ComboBox1Exit() { ComboBox1Change(); }

void TForm1::Edit2KeyPress(QChar &key)
{
    if (key == QChar(13))
        Image1Click();
}

void TForm1::Image1Click()
{
    const QString text = Edit2->text();
    if (searchCatalogue(*Query1, text)) {
        listIntoGrid(*StringGrid1, readListing(*Query1), true);
        return;
    }
    // Nothing as typed: a second try in capitals; found by neither, the grid stays as it is.
    if (searchCatalogue(*Query1, toolkit::locale::upper(text)))
        listIntoGrid(*StringGrid1, readListing(*Query1), true);
}

void TForm1::BitBtn4Click()
{
    selectCatalogue(*Query1);
    openListing(*Query1);
    Query1->first();
    listIntoGrid(*StringGrid1, readListing(*Query1), true);
}

void TForm1::ExecCreateTable(const QString &tableName, const QString &fieldList,
                             const QString &extra)
{
    data::execCreateTable(*Query1, tableName, fieldList, extra);
}

void TForm1::BitBtn1Click()
{
    const QString path = data::dataDirectory() + QLatin1String(data::kCardsFile);
    data::createIfMissing(path, [this] {
        ExecCreateTable(QStringLiteral("\"OSGP.DBF\""), QLatin1String(data::kCardsFieldList),
                        QString());
    });
    // However the save ends, a begun edit or insert is cancelled and the table closed.
    const data::TableCloser closer{*Table1};
    Table1->setTableName(path.toStdString());
    Table1->open();
    // The cards go to the file under one lock from one message to the next.
    engine::Table::Batch batch{*Table1};
    CatalogueLookup catalogue{*Query1};
    BalanceDate balanceDate{MaskEdit1->maskedText()};
    struct ShowLookupOnError {
        CatalogueLookup &catalogue;
        ~ShowLookupOnError()
        {
            if (std::uncaught_exceptions() > 0)
                catalogue.showInQueryQuietly();
        }
    } showLookupOnError{catalogue};
    RowsAhead ahead{*StringGrid1, catalogue, *Table1};
    const auto tell = [&](const QString &text) {
        tellDuringSave(batch, catalogue, text);
        ahead.forget();
    };
    const int rows = StringGrid1->rowCount();
    for (int row = 0; row < rows; ++row) {
        const GridRow &cells = ahead.at(row);
        if (cells.empty == 1) {
            if (cells.quantity.isEmpty())
                tell(QStringLiteral("Вы не ввели количество!"));
            else if (cells.storekeeper.isEmpty())
                tell(QStringLiteral("Вы не выбрали кладовщика!"));
            else
                tell(QStringLiteral("Вы не ввели № карты!"));
            continue;
        }
        if (cells.empty != 0)
            continue;

        const BalanceEntry entry{cells.designation, cells.card, cells.quantity, cells.storekeeper};
        if (!catalogue.find(entry.designation, cells.key ? &*cells.key : nullptr)) {
            tell(QStringLiteral("Изделие ") + entry.designation
                 + QStringLiteral(" не найдено в каталоге KACZCH.DBF"));
            continue;
        }
        if (saveCard(*Table1, batch, catalogue, entry, balanceDate) == data::RowSave::AlreadyStored)
            tell(QStringLiteral("Введенные данные для записи ") + entry.designation
                 + QStringLiteral(" имеются в базе OSGP.dbf"));
    }
    tellDuringSave(batch, catalogue, data::savedMessage());
}

void TForm1::BitBtn2Click()
{
    Query1->close();
    Query1->clearSql();
    Query1->addSql("Select * from 'OSGP.DBF'");
    Query1->open();
    reportFill(*Query1);
}

void TForm1::BitBtn3Click()
{
    Query1->close();
    Form3->showModal();
}

void TForm1::BitBtn5Click() { toolkit::Application::terminate(); }

void TForm1::BitBtn6Click() { Form5->showModeless(); }

void TForm1::N2Click() { BitBtn1Click(); }

void TForm1::N4Click() { toolkit::Application::terminate(); }

void TForm1::N6Click() { BitBtn2Click(); }

void TForm1::N7Click() { BitBtn3Click(); }

void TForm1::N9Click() { Image1Click(); }

void TForm1::N10Click() { BitBtn4Click(); }

void TForm1::N12Click() { Form4->showModal(); }
