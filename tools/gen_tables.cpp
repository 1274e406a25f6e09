// gen_tables DIR --products N [--cards M] [--handover K] [--receipts R] [--codepage 866|1251]
// Writes large test tables into DIR: the catalogue KACZCH.DBF with N products, the balance
// cards OSGP.DBF with M cards, the hand-over list ARA.DBF with K deliveries and the receipts
// Prin.dbf with R receipts (--deliveries is another name for --handover). Cards, deliveries and
// receipts each name distinct products of the catalogue; with R <= K the receipts are of the
// first R delivered products.
// The same arguments always give the same tables.
//
// Each table is created by the engine (so its header is the engine's own) and its records are
// then written in large blocks straight after the header; the record count goes in last.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/data_store.h"
#include "engine/codepage.h"
#include "engine/error.h"
#include "engine/query.h"
#include "engine/table.h"
#include "tools/table_layouts.h"
#include "tools/upper_cyrillic.h"

namespace {

// parse() builds this once and the rest of the program reads it. By then no card, delivery or
// receipt count exceeds products, which spreadProduct needs to name distinct products.
struct Options {
    // Ends in '/' unless it is empty, so a file name can be appended directly. Empty means the
    // current directory.
    std::string directory;
    std::uint64_t products = 0;
    std::uint64_t cards = 0;
    std::uint64_t deliveries = 0;
    std::uint64_t receipts = 0;
    bool writeCards = false;       // each of the other three tables is written only when asked for
    bool writeDeliveries = false;
    bool writeReceipts = false;
    engine::Codepage codepage = engine::Codepage::Cp866;
};

// splitmix64: small, fast and the same on every machine.
class Random {
public:
    explicit Random(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t next()
    {
        // The state moves on before it is mixed, so a zero seed works like any other. The step is
        // odd, so the state passes through all 2^64 values before it repeats.
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1. n must not be zero, since it is the divisor.
    std::uint64_t below(std::uint64_t n) { return next() % n; }
private:
    std::uint64_t m_state;
};

// В, К, М and П are listed twice to fill the 32 places, so they are drawn twice as often as the
// other letters.
const std::array<const char *, 32> kLetters = {"А", "Б", "В", "Г", "Д", "Е", "Ж", "З", "И", "К", "Л",
                                               "М", "Н", "О", "П", "Р", "С", "Т", "У", "Ф", "Х", "Ц",
                                               "Ч", "Ш", "Щ", "Э", "Ю", "Я", "В", "К", "М", "П"};
const std::array<const char *, 24> kNouns = {
    "Корпус", "Вал", "Шестерня", "Крышка", "Фланец", "Втулка", "Муфта", "Кронштейн",
    "Редуктор", "Насос", "Клапан", "Шкив", "Ось", "Опора", "Рама", "Кожух",
    "Плита", "Стойка", "Рычаг", "Корпус подшипника", "Колесо зубчатое", "Цилиндр", "Поршень", "Пружина"};
const std::array<const char *, 20> kOf = {
    "редуктора", "насоса", "двигателя", "станка", "транспортера", "привода", "лебедки",
    "компрессора", "конвейера", "тормоза", "коробки передач", "гидроцилиндра", "вентилятора",
    "смесителя", "пресса", "крана", "дробилки", "питателя", "мешалки", "элеватора"};
const std::array<const char *, 16> kQualifiers = {
    "малый", "большой", "левый", "правый", "верхний", "нижний", "сварной", "литой",
    "в сборе", "исп. 2", "исп. 3", "усиленный", "облегченный", "промежуточный", "ведущий", "ведомый"};

// Both limits count characters, not bytes: a Cyrillic letter takes two bytes in UTF-8, so
// std::string::size() would not do for comparison.
constexpr int kDesignationMin = 30;
constexpr int kDesignationMax = 60;

std::size_t characters(std::string_view utf8)
{
    std::size_t n = 0;
    // Bytes of the form 10xxxxxx continue a character, so counting the others counts characters.
    // "Вал" is six bytes and gives 3.
    for (const char c : utf8)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++n;
    return n;
}

// The first `count` characters of UTF-8 text.
std::string firstCharacters(const std::string &utf8, std::size_t count)
{
    std::size_t seen = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) {
            // The cut falls just before the first byte of the next character, so no character is
            // split. For "Вал" and count 2 this is reached at byte 4, and "Ва" is returned. Text
            // with no more than count characters comes back whole.
            if (seen == count)
                return utf8.substr(0, i);
            ++seen;
        }
    }
    return utf8;
}

// A designation of 30 to 60 characters, "АБВГ.123456.789 Корпус редуктора малый". The number
// part is a bijection of the product's index, so designations never repeat, not even in their
// first 50 characters.
std::string designation(std::uint64_t index, Random &random)
{
    // The multiplier is a power of 3 and shares no factor with 10^9, so different indices below
    // 10^9 give different numbers. Index 0 gives 12345, printed as ".000012.345"; index 1 gives
    // 387432834, printed as ".387432.834".
    const std::uint64_t number = (index * 387420489ULL + 12345ULL) % 1000000000ULL;
    std::string text;
    // The order and number of draws from here on are part of the output. product() draws the price
    // from the same generator afterwards, so one more or one fewer draw changes prices as well as
    // names.
    for (int i = 0; i < 4; ++i)
        text += kLetters[random.below(kLetters.size())];
    // A point, six digits, a point, three digits and a space make 12 characters, and the ending
    // zero makes 13. The number is below 10^9, so neither group can grow wider.
    char digits[16];
    std::snprintf(digits, sizeof digits, ".%06llu.%03llu ",
                  static_cast<unsigned long long>(number / 1000),
                  static_cast<unsigned long long>(number % 1000));
    text += digits;
    text += kNouns[random.below(kNouns.size())];
    text += ' ';
    text += kOf[random.below(kOf.size())];
    // The draw is made first, so it is used up even when the length alone decides. Four letters,
    // the number part and "Вал крана" come to 25 characters, which forces a qualifier; " малый"
    // brings the text to 31.
    if (random.below(2) == 0 || characters(text) < kDesignationMin) {
        text += ' ';
        text += kQualifiers[random.below(kQualifiers.size())];
    }
    while (characters(text) < kDesignationMin) {
        text += ' ';
        text += kQualifiers[random.below(kQualifiers.size())];
    }
    // The longest words overrun the limit: "Корпус подшипника коробки передач промежуточный" after
    // the 16 leading characters makes 63. A cut can end on a space, which in a blank-padded field
    // could not be told from the padding, so trailing spaces are dropped.
    if (characters(text) > kDesignationMax) {
        text = firstCharacters(text, kDesignationMax);
        while (text.back() == ' ')
            text.pop_back();
    }
    // One product in seven (indices 3, 10, 17 and so on) is in capitals, so the tables hold both
    // spellings. The text is converted last, after its length is settled.
    if (index % 7 == 3)
        text = upperCyrillic(text);
    return text;
}

// One record's bytes, filled field by field at the offsets of the table's header.
class RecordWriter {
public:
    // Keeps a reference to the field list, so the caller's vector must outlive the writer and stay
    // unchanged.
    RecordWriter(const std::vector<engine::FieldInfo> &fields, engine::Codepage codepage)
        : m_fields(fields), m_codepage(codepage)
    {
        // Byte 0 of a dBase record is the deletion mark, where a space means the record is live.
        // Fields follow it without gaps: widths 60 and 10 give offsets 1 and 61 and a record of 71
        // bytes.
        std::size_t offset = 1;
        for (const auto &field : fields) {
            m_offsets.push_back(offset);
            offset += std::size_t(field.width);
        }
        m_record.assign(offset, ' ');
    }
    std::size_t size() const { return m_record.size(); }
    const char *bytes() const { return m_record.data(); }
    // Must run before a record is filled. text() and number() write just the bytes they have, so
    // without the blanks a short value would keep the tail or the leading digits of the previous
    // record.
    void clear() { std::memset(m_record.data(), ' ', m_record.size()); }

    void text(std::size_t column, const std::string &utf8)
    {
        // Text that the codepage cannot hold stops the run instead of being written with
        // substitutes.
        const auto encoded = engine::encodeText(utf8, m_codepage);
        if (!encoded)
            throw engine::Error("Текст «" + utf8 + "» не записать в кодировке " +
                                engine::codepageName(m_codepage) + ".");
        const std::size_t width = std::size_t(m_fields[column].width);
        // Text is left-aligned. Longer text is cut at the field's width without an error, so
        // callers shorten it beforehand where the cut matters.
        std::memcpy(&m_record[m_offsets[column]], encoded->data(), std::min(width, encoded->size()));
    }
    // Right-aligned with the field's decimals, as dBase writes numbers.
    void number(std::size_t column, double value)
    {
        const auto &field = m_fields[column];
        char buffer[64];
        // std::to_chars ignores the locale, so the decimal separator is a point on any machine.
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                          std::chars_format::fixed, field.decimals);
        const std::size_t length = std::size_t(result.ptr - buffer);
        // A number that is too long is an error, not a cut, because losing a digit would change
        // its value.
        if (length > std::size_t(field.width))
            throw engine::Error("Число не помещается в поле " + field.name + ".");
        // The start is counted back from the field's end. With width 10 and two decimals, 1234.5
        // becomes "1234.50", seven bytes placed 3 bytes into the field; clear() has already
        // blanked those three.
        std::memcpy(&m_record[m_offsets[column] + std::size_t(field.width) - length], buffer, length);
    }
    void date(std::size_t column, int year, int month, int day)
    {
        char buffer[16];
        // dBase holds a date as eight digits, year first: 5 March 2024 is "20240305". The year
        // must have four digits for the eight copied bytes to be the whole date.
        std::snprintf(buffer, sizeof buffer, "%04d%02d%02d", year, month, day);
        std::memcpy(&m_record[m_offsets[column]], buffer, 8);
    }

private:
    const std::vector<engine::FieldInfo> &m_fields;
    engine::Codepage m_codepage;
    std::vector<std::size_t> m_offsets;
    std::string m_record;
};

struct FileCloser {
    // The result of fclose is dropped here, so writeTable flushes and checks the file itself
    // before this runs.
    void operator()(std::FILE *file) const { std::fclose(file); }
};

void putLittleEndian(unsigned char *out, std::uint64_t value, int bytes)
{
    // Lowest byte first: 1000 in four bytes is E8 03 00 00. Bits above the given byte count are
    // lost, so the caller checks the range.
    for (int i = 0; i < bytes; ++i)
        out[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Creates DIRECTORY/FILE through the engine, then writes `count` records made by `fill`.
void writeTable(const Options &options, const char *file, const std::string &fieldList,
                std::uint64_t count,
                const std::function<void(std::uint64_t, RecordWriter &)> &fill)
{
    const std::string path = options.directory + file;
    // Clears away a table from an earlier run before CREATE TABLE. The result is ignored because a
    // file that is not there is the normal case.
    std::remove(path.c_str());
    {
        // The inner block ends the query's life before the file is opened again below.
        engine::Query query;
        query.setBaseDirectory(options.directory);
        query.setCreateCodepage(options.codepage);
        query.addSql(std::string("CREATE TABLE \"") + file + "\" (" + fieldList + ")");
        query.execSql();
    }
    std::vector<engine::FieldInfo> fields;
    {
        // The field list is read back from the finished table, not worked out from fieldList, so
        // the widths and decimals used for the records are those of the file itself.
        engine::Table table;
        table.setTableName(path);
        table.open();
        fields = table.fields();
    }
    // "r+b" opens the file for writing and keeps its content; "wb" would wipe the header the
    // engine has just made.
    std::unique_ptr<std::FILE, FileCloser> out(std::fopen(path.c_str(), "r+b"));
    if (!out)
        throw engine::Error("Не удаётся открыть " + path + " для записи.");
    unsigned char header[32];
    if (std::fread(header, 1, sizeof header, out.get()) != sizeof header)
        throw engine::Error("Не удаётся прочитать заголовок " + path + ".");
    // In a dBase header bytes 8 and 9 hold the header's length and bytes 10 and 11 the record's,
    // low byte first. A table of five fields, at 32 bytes apiece after the first 32 and one
    // closing byte, has 193, stored as C1 00.
    const std::size_t headerSize = std::size_t(header[8]) | (std::size_t(header[9]) << 8);
    const std::size_t recordSize = std::size_t(header[10]) | (std::size_t(header[11]) << 8);

    RecordWriter record(fields, options.codepage);
    // Guards the offsets: if the widths and the header disagreed, the fields of later records
    // would drift further out of place with each record.
    if (record.size() != recordSize)
        throw engine::Error("Длина записи " + path + " не совпадает с полями.");
    std::fseek(out.get(), long(headerSize), SEEK_SET);
    constexpr std::size_t kBlock = 8u << 20;
    std::string block;
    // A block is flushed once it reaches 8 MiB, so it can exceed that by less than one record. The
    // extra room spares a reallocation at the last append.
    block.reserve(kBlock + recordSize);
    const auto flushBlock = [&] {
        // A short write throws. An empty block is skipped, and the capacity is kept for the next
        // round.
        if (!block.empty() && std::fwrite(block.data(), 1, block.size(), out.get()) != block.size())
            throw engine::Error("Не удаётся записать " + path + ".");
        block.clear();
    };
    for (std::uint64_t i = 0; i < count; ++i) {
        record.clear();
        fill(i, record);
        block.append(record.bytes(), record.size());
        if (block.size() >= kBlock)
            flushBlock();
    }
    // dBase files end with the byte 1A after the last record. With a count of 0 it comes straight
    // after the header.
    block += '\x1A';
    flushBlock();

    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    header[1] = static_cast<unsigned char>(local.tm_year);  // years since 1900
    header[2] = static_cast<unsigned char>(local.tm_mon + 1);
    header[3] = static_cast<unsigned char>(local.tm_mday);
    // The header has four bytes for the record count, so 4294967295 is the largest it can state.
    if (count > 0xFFFFFFFFULL)
        throw engine::Error("Слишком много записей для " + path + ".");
    putLittleEndian(header + 4, count, 4);
    std::fseek(out.get(), 0, SEEK_SET);
    // Rewrites just the first eight bytes, which hold the version, date and count; the lengths and
    // field descriptions stay as the engine wrote them. The flush brings out errors that stdio's
    // buffering would otherwise hold back until the file is closed.
    if (std::fwrite(header, 1, 8, out.get()) != 8 || std::fflush(out.get()) != 0)
        throw engine::Error("Не удаётся записать " + path + ".");
}

// The index of the k-th of `count` distinct products spread over the catalogue.
std::uint64_t spreadProduct(std::uint64_t k, std::uint64_t count, std::uint64_t products)
{
    // Takes the floor of k * products / count. For 3 out of 10 the indices are 0, 3 and 6. They
    // are distinct and below products as long as k < count <= products, and count must not be
    // zero. The product is formed in 128 bits because it can exceed 64.
    return static_cast<std::uint64_t>((static_cast<unsigned __int128>(k) * products) / count);
}

struct Product {
    std::string designation;
    double price;
};

// The catalogue's designation and price of product `index`: the same every time it is asked.
Product product(std::uint64_t index)
{
    // The seed depends on the index alone, so the other tables can ask for a product again without
    // the catalogue being kept in memory.
    Random random(index * 0x2545F4914F6CDD1DULL + 7);
    Product p;
    // The designation is drawn before the price. Swapping the two would change both for the whole
    // catalogue.
    p.designation = designation(index, random);
    // Runs from 1.00 to 50000.99. Drawing whole kopecks and dividing once keeps stray fractions
    // out.
    p.price = double(100 + random.below(5000000)) / 100.0;  // whole roubles and kopecks
    return p;
}

std::string twoDigits(std::uint64_t value)
{
    char buffer[4];
    // The remainder keeps the text to two digits, so it fits the buffer: 7 gives "07".
    std::snprintf(buffer, sizeof buffer, "%02u", unsigned(value % 100));
    return buffer;
}

void generate(const Options &o)
{
    // The catalogue is written on each run, the other tables on request. The fill functions
    // address columns by position, so their numbers must follow the order of the field list passed
    // alongside.
    writeTable(o, data::kCatalogFile, tools::kCatalogFieldList,
               o.products, [](std::uint64_t i, RecordWriter &r) {
                   const Product p = product(i);
                   // A second generator serves the columns that belong to the catalogue alone.
                   // Draws added here leave the designation and price from product() as they are.
                   Random random(i ^ 0xC0FFEEULL);
                   r.text(0, p.designation);
                   r.number(1, p.price);
                   char code[24];
                   // Twelve digits, made from the index: product 5 has "800000000005". The cards
                   // table repeats this formula so that a card carries its product's code; change
                   // both together.
                   std::snprintf(code, sizeof code, "%012llu", static_cast<unsigned long long>(
                                                                  800000000000ULL + i));
                   r.text(2, code);
                   r.number(3, double(1 + random.below(9999999)) / 1000.0);
                   r.text(4, "01");
                   // Derived from the product's index, and by the same formula in all four tables,
                   // so they agree about a product. Index 25 gives "02".
                   r.text(5, twoDigits(1 + i % 12));
                   char order[8];
                   std::snprintf(order, sizeof order, "%06u", unsigned(random.below(1000000)));
                   r.text(6, order);
               });
    if (o.writeCards)
        writeTable(o, data::kCardsFile, data::kCardsFieldList, o.cards,
               [&o](std::uint64_t k, RecordWriter &r) {
                   // From here k numbers the card and i the product. Values shared with the
                   // catalogue must come from i.
                   const std::uint64_t i = spreadProduct(k, o.cards, o.products);
                   const Product p = product(i);
                   Random random(k ^ 0xCA4DULL);
                   char card[8];
                   // Runs from 0001 to 9999 and then starts again: k = 9998 gives "9999" and k =
                   // 9999 gives "0001". Card numbers therefore repeat in tables of more than 9999
                   // cards.
                   std::snprintf(card, sizeof card, "%04u", unsigned(k % 9999 + 1));
                   r.text(0, card);
                   r.date(1, tools::kGeneratedYear, int(1 + random.below(12)),
                          int(1 + random.below(28)));
                   char code[24];
                   std::snprintf(code, sizeof code, "%012llu",
                                 static_cast<unsigned long long>(800000000000ULL + i));
                   r.text(2, code);
                   // Cut by characters before encoding. The number part lies within the first 16
                   // characters, so the shortened designations still differ.
                   r.text(3, firstCharacters(p.designation, 50));
                   r.number(4, p.price);
                   r.number(5, double(1 + random.below(9999999)) / 1000.0);
                   r.text(6, std::to_string(1 + k % 5));
                   r.text(7, "72");
                   r.text(8, "01");
                   r.text(9, twoDigits(1 + i % 12));
                   r.number(10, double(1 + random.below(999)));
                   char order[8];
                   std::snprintf(order, sizeof order, "%06u", unsigned(random.below(1000000)));
                   r.text(11, order);
               });
    if (o.writeDeliveries)
        writeTable(o, data::kHandOverFile, tools::kHandOverFieldList,
               o.deliveries, [&o](std::uint64_t k, RecordWriter &r) {
                   const std::uint64_t i = spreadProduct(k, o.deliveries, o.products);
                   r.text(0, twoDigits(1 + i % 12));
                   r.text(1, product(i).designation);
                   // 37 and 500 share no factor, so 500 deliveries in a row have different
                   // quantities from 1 to 500. For k = 14, 518 % 500 + 1 gives 19. The receipts
                   // work out the same figure again, so the two formulas must stay alike.
                   r.number(2, double(1 + (k * 37) % 500));
               });
    if (o.writeReceipts)
        writeTable(o, data::kReceiptsFile, data::kReceiptsFieldList, o.receipts,
               [&o](std::uint64_t k, RecordWriter &r) {
                   // Receipts of delivered products when there are enough deliveries.
                   const bool delivered = o.receipts <= o.deliveries;
                   // The delivery count, not the receipt count, makes receipt k meet delivery k.
                   // With 1000 products, 200 deliveries and 100 receipts, k = 3 gives product 15;
                   // dividing by 100 would give product 30, which belongs to delivery 6 with
                   // another quantity.
                   const std::uint64_t i = delivered
                       ? spreadProduct(k, o.deliveries, o.products)
                       : spreadProduct(k, o.receipts, o.products);
                   const double handedOver = delivered ? double(1 + (k * 37) % 500) : double(1 + k % 300);
                   r.number(0, double(1 + k % 5));
                   r.text(1, twoDigits(1 + i % 12));
                   r.text(2, firstCharacters(product(i).designation, 50));
                   // Days stop at 28, so the date exists in any month. For k = 30 it is the 3rd of
                   // July.
                   r.date(3, tools::kGeneratedYear, int(1 + k % 12), int(1 + k % 28));
                   r.number(4, handedOver);
                   // Mostly all of it accepted, now and then a few pieces short.
                   const double shortBy = k % 3 == 0 ? double(k % 4) : 0.0;
                   // The shortfall is not zero for k = 3, 6 and 9 out of each twelve: 3, 2 and 1
                   // pieces. Where it would leave nothing, the full quantity is kept, so the
                   // accepted figure stays above zero.
                   r.number(5, handedOver > shortBy ? handedOver - shortBy : handedOver);
               });
}

std::uint64_t count(const char *option, const char *text)
{
    std::uint64_t value = 0;
    const char *end = text + std::strlen(text);
    const auto result = std::from_chars(text, end, value);
    // The whole text must be a number that fits 64 bits. "12x" stops before the end, while "-5", "
    // 5" and an empty text fail at once, and too large a value gives a range error.
    if (result.ec != std::errc() || result.ptr != end)
        throw engine::Error(std::string("Для ") + option + " нужно целое число, а не «" + text + "».");
    return value;
}

Options parse(int argc, char **argv)
{
    if (argc < 2)
        throw engine::Error("Запуск: gen_tables КАТАЛОГ --products N [--cards M] [--handover K] "
                            "[--receipts R] [--codepage 866|1251]");
    Options o;
    o.directory = argv[1];
    // An empty name is left alone, because adding a slash would turn it into the root directory.
    if (!o.directory.empty() && o.directory.back() != '/')
        o.directory += '/';
    // Tells a missing --products from an explicit 0, which is accepted.
    bool haveProducts = false;
    // Options come in pairs of name and value, in any order; a repeated one overrides the earlier.
    // Comparisons between the counts therefore wait until the loop is done.
    for (int i = 2; i < argc; i += 2) {
        const std::string option = argv[i];
        if (i + 1 >= argc)
            throw engine::Error("Для " + option + " не задано значение.");
        const char *value = argv[i + 1];
        if (option == "--products") {
            o.products = count(argv[i], value);
            haveProducts = true;
        } else if (option == "--cards") {
            o.cards = count(argv[i], value);
            o.writeCards = true;
        } else if (option == "--handover" || option == "--deliveries") {
            o.deliveries = count(argv[i], value);
            o.writeDeliveries = true;
        } else if (option == "--receipts") {
            o.receipts = count(argv[i], value);
            o.writeReceipts = true;
        } else if (option == "--codepage") {
            if (std::strcmp(value, "866") == 0)
                o.codepage = engine::Codepage::Cp866;
            else if (std::strcmp(value, "1251") == 0)
                o.codepage = engine::Codepage::Cp1251;
            else
                throw engine::Error(std::string("Кодовая страница бывает 866 или 1251, а не «") + value + "».");
        } else {
            throw engine::Error("Неизвестный параметр " + option + ".");
        }
    }
    if (!haveProducts)
        throw engine::Error("Не задано число изделий (--products N).");
    // Cards, deliveries and receipts each name distinct products of the catalogue.
    if (o.cards > o.products || o.deliveries > o.products || o.receipts > o.products)
        throw engine::Error("Карточек, сдач и приходов не может быть больше, чем изделий (--products).");
    return o;
}

}  // namespace

int main(int argc, char **argv)
{
    try {
        // Arguments are checked in full before the first table is touched. An error during writing
        // leaves the files made so far in place.
        generate(parse(argc, argv));
        return 0;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
