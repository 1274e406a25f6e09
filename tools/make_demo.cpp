// make_demo DIR
// Writes the demo tables into DIR: the catalogue KACZCH.DBF (about two hundred finished
// products of a machine factory) and the hand-over list ARA.DBF (about forty deliveries of them),
// through the engine, in CP866. Existing tables of those names are replaced. The same program
// always writes the same records.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <set>
#include <string>
#include <vector>

#include "data/data_store.h"
#include "engine/error.h"
#include "engine/query.h"
#include "engine/table.h"
#include "tools/table_layouts.h"
#include "tools/upper_cyrillic.h"

namespace {

// A kind of product: its name and type mark, and the sizes it is made in.
struct Kind {
    const char *series;  // the drawing number's series, four letters
    const char *name;
    const char *mark;    // the type mark, before the size
    // Smallest first, and at least one: demoProducts() prices by position in this list and takes
    // the first entry again for the tropical version.
    std::vector<const char *> sizes;
    double basePrice;    // roubles for the smallest size
    double baseWeight;   // kilograms for the smallest size
    // Applied to the whole finished designation, drawing number and sizes included.
    bool capitals;       // catalogues keep some designations in capitals
};

const std::vector<Kind> &kinds()
{
    // Built on the first call and shared afterwards. A kind's place in the list goes into its
    // drawing number, code and workshop, so a kind added in the middle changes the records after
    // it, while one added at the end leaves the earlier ones alone.
    static const std::vector<Kind> list = {
        {"ВЗГП", "Редуктор цилиндрический", "Ц2У-", {"100", "125", "160", "200", "250"}, 48250.40, 62.5, false},
        {"ВЗГП", "Редуктор червячный", "Ч-", {"63", "80", "100", "125", "160"}, 21430.15, 24.8, false},
        {"ТМЛБ", "Мотор-редуктор планетарный", "МПО2М-", {"10", "15", "18"}, 35870.00, 41.0, false},
        {"ТМЛБ", "Насос шестеренный", "НШ-", {"10", "32", "50", "71", "100"}, 6320.55, 3.4, false},
        {"ТМЛБ", "Насос центробежный консольный", "К ", {"20/30", "45/30", "80-50-200", "100-80-160"}, 28740.90, 38.0, false},
        {"АКРП", "Муфта упругая втулочно-пальцевая", "МУВП-", {"16", "25", "40", "63"}, 2875.35, 2.1, false},
        {"АКРП", "Муфта зубчатая", "МЗ-", {"1", "2", "3", "4", "5"}, 9950.10, 7.6, true},
        {"ЖДКС", "Лебедка электрическая", "ЛЭ-", {"0,5", "1", "2", "3,2"}, 96400.00, 145.0, false},
        {"ЖДКС", "Таль ручная шестеренная", "ТРШ-", {"1", "2", "3,2", "5"}, 12780.65, 17.5, false},
        {"ЖДКС", "Таль электрическая канатная", "ТЭК-", {"0,5", "1", "2", "3,2", "5"}, 118300.00, 160.0, true},
        {"МПСА", "Вентилятор радиальный", "ВР 80-75-", {"2,5", "3,15", "4", "5", "6,3"}, 15640.25, 21.0, false},
        {"МПСА", "Вентилятор осевой", "ВО-06-300-", {"4", "5", "6,3", "8"}, 11230.80, 14.2, false},
        {"КТРН", "Конвейер ленточный передвижной", "КЛП-", {"500", "650", "800"}, 287500.00, 930.0, false},
        {"КТРН", "Ролик конвейерный", "РК-", {"89х200", "102х250", "108х380", "127х465"}, 845.60, 4.3, false},
        {"КТРН", "Барабан приводной", "БП-", {"400", "500", "630", "800"}, 34510.45, 118.0, false},
        {"СГМА", "Гидроцилиндр", "ЦГ-", {"50х25х200", "63х32х250", "80х40х320", "100х50х400"}, 9870.30, 8.9, false},
        {"СГМА", "Гидрораспределитель секционный", "РС-", {"16", "25"}, 14220.00, 11.3, true},
        {"СГМА", "Станция насосная гидравлическая", "СНГ-", {"10", "25", "40"}, 157800.75, 210.0, false},
        {"РБЛК", "Компрессор поршневой", "КП-", {"2", "5", "10"}, 74300.20, 96.0, false},
        {"РБЛК", "Ресивер воздушный", "РВ-", {"100", "270", "500", "900"}, 18640.00, 52.0, false},
        {"ДЗНТ", "Кран-балка подвесная ручная", "КБП-", {"1", "2", "3,2"}, 64550.00, 410.0, false},
        {"ДЗНТ", "Тележка приводная", "ТП-", {"1", "3", "5"}, 42310.90, 240.0, false},
        {"ДЗНТ", "Блок полиспаста", "БП ", {"3,2", "5", "8", "12,5"}, 7890.45, 19.0, false},
        {"УЛМШ", "Смеситель лопастной", "СЛ-", {"0,25", "0,5", "1"}, 139200.00, 520.0, false},
        {"УЛМШ", "Дробилка щековая", "ЩД-", {"6", "10"}, 412600.00, 1850.0, true},
        {"УЛМШ", "Питатель вибрационный", "ПВ-", {"1", "2", "3"}, 88750.30, 330.0, false},
        {"УЛМШ", "Грохот инерционный", "ГИТ-", {"31", "42", "52"}, 196300.00, 890.0, false},
        {"ПРЗК", "Пресс гидравлический настольный", "ПГН-", {"5", "10", "16"}, 53640.85, 76.0, false},
        {"ПРЗК", "Станок заточной", "ЗС-", {"150", "200", "250"}, 27890.60, 48.0, false},
        {"ПРЗК", "Тиски станочные поворотные", "ТСП-", {"100", "125", "160", "200"}, 6740.95, 9.8, false},
        {"ШКВТ", "Шкаф управления", "\"Каскад-", {"1\"", "2\"", "3\""}, 58430.00, 64.0, false},
        {"ШКВТ", "Пульт управления", "ПУ-", {"2", "4", "8"}, 19870.25, 12.5, false},
        {"ШКВТ", "Щит распределительный", "ЩР-", {"12", "24", "36"}, 23540.70, 27.0, false},
        {"ОТКМ", "Подшипниковый узел", "УП-", {"40", "50", "60", "80"}, 3145.80, 3.9, false},
        {"ОТКМ", "Звездочка приводная", "ЗП-", {"z12 t19,05", "z17 t25,4", "z25 t31,75"}, 1985.40, 2.6, false},
        {"ОТКМ", "Колесо зубчатое", "КЗ-", {"m3 z40", "m4 z52", "m5 z63", "m6 z71"}, 4470.15, 6.8, false},
        {"ОТКМ", "Вал-шестерня", "ВШ-", {"m2,5 z18", "m3 z21", "m4 z17"}, 5630.95, 5.4, false},
        {"ЭНГС", "Электродвигатель асинхронный", "АИР", {"71А4", "80В4", "90L4", "100S4", "112М4"}, 8940.00, 9.5, false},
        {"ЭНГС", "Тормоз колодочный", "ТКГ-", {"160", "200", "300"}, 16720.35, 28.0, false},
        {"ЭНГС", "Электрогидротолкатель", "ТЭ-", {"30", "50", "80"}, 21480.90, 23.0, true},
        {"ФРМЦ", "Фильтр масляный", "ФМ-", {"25", "63", "100", "160"}, 2340.75, 1.8, false},
        {"ФРМЦ", "Маслоохладитель", "МО-", {"1", "2", "4"}, 31250.40, 37.0, false},
        {"ФРМЦ", "Клапан предохранительный", "КП-", {"10", "20", "32"}, 3870.60, 2.2, false},
        {"ГЛВН", "Задвижка клиновая", "ЗКЛ-", {"50", "80", "100", "150"}, 12460.25, 18.0, false},
        {"ГЛВН", "Затвор дисковый поворотный", "ЗДП-", {"100", "150", "200"}, 8970.35, 11.0, false},
    };
    return list;
}

// One catalogue record. demoProducts() fills it by position, so the order of the members must
// match the list there.
struct DemoProduct {
    std::string designation;
    double price;
    std::string code;
    double weight;
    std::string workshop;
    std::string order;
};

std::size_t characters(const std::string &utf8)
{
    std::size_t n = 0;
    // Counts the bytes that start a UTF-8 character and passes over those of the form 10xxxxxx, so
    // a two-byte Cyrillic letter counts once.
    for (const char c : utf8)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++n;
    return n;
}

// The first 50 characters: the form in which balance cards and receipts hold a designation.
std::string cardForm(const std::string &utf8)
{
    std::size_t seen = 0;
    // seen goes up on first bytes alone, because the && skips it for the others. At the 51st
    // character it is 50, and the cut falls just before that character. Text of 50 characters or
    // fewer is returned whole.
    for (std::size_t i = 0; i < utf8.size(); ++i)
        if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80 && seen++ == 50)
            return utf8.substr(0, i);
    return utf8;
}

// Adds half a kopeck and drops the rest: 10.126 becomes 1013.1, then 1013, then 10.13. The
// conversion cuts towards zero, so this rounds properly for amounts that are not negative.
double roundedToKopecks(double roubles) { return double(static_cast<long long>(roubles * 100.0 + 0.5)) / 100.0; }

std::vector<DemoProduct> demoProducts()
{
    std::vector<DemoProduct> products;
    int kindNumber = 0;
    for (const Kind &kind : kinds()) {
        ++kindNumber;
        // Every size, then the smallest one again in its tropical version ("Т2").
        for (std::size_t v = 0; v <= kind.sizes.size(); ++v) {
            // The loop makes one pass more than there are sizes. On that last pass v is past the
            // end of the list, so s, not v, must be used to index it.
            const bool tropical = v == kind.sizes.size();
            const std::size_t s = tropical ? 0 : v;
            // Numbers the products from 1 across all kinds. It counts those already stored, so a
            // size that is skipped below uses up no number.
            const int n = int(products.size()) + 1;
            char drawing[32];
            // The first size of the first kind gives ".301117.011 ": 300000 + 1117, then 10 + 1 %
            // 7. The added remainder is at most 6, so sizes of one kind stay in separate tens, and
            // with five sizes at most they remain well below the tropical 501. Drawing numbers
            // therefore differ within a kind as well as between kinds.
            std::snprintf(drawing, sizeof drawing, ".%06d.%03d ", 300000 + kindNumber * 1117,
                          tropical ? 501 : int(v + 1) * 10 + n % 7);
            std::string designation = std::string(kind.series) + drawing + kind.name + ' ' + kind.mark
                + kind.sizes[s] + (tropical ? " Т2" : "");
            // A designation over 60 characters is left out, not shortened, since a cut would lose
            // the size at its end.
            if (characters(designation) > 60)
                continue;
            if (kind.capitals)
                designation = upperCyrillic(designation);
            // Price and weight grow by 37 percent of the base with each size: the third size has s
            // = 2 and a factor of 1.74. The tropical version has s = 0 and so starts from the base
            // values.
            const double step = 1.0 + 0.37 * double(s);
            char code[20];
            // Twelve digits: "45", the kind and the product. The first product gives
            // "450013000071", the second, with n = 2 and s = 1, "450013000143". As s is far below
            // 71, the last six digits differ for each n.
            std::snprintf(code, sizeof code, "45%04d%06d", kindNumber * 13, n * 71 + int(s));
            char order[8];
            // % and * bind alike from left to right, so this is 1000 + ((n * 37) % 9000) and keeps
            // to four digits. The first product gives "251037".
            std::snprintf(order, sizeof order, "%02d%04d", 24 + n % 3, 1000 + n * 37 % 9000);
            char workshop[4];
            // Gives 01 to 12. The first kind starts at "06", and its larger sizes move on to the
            // following workshops.
            std::snprintf(workshop, sizeof workshop, "%02d", 1 + (kindNumber * 5 + int(s)) % 12);
            // The 0.17 * n sets apart prices that would otherwise be equal: the first reducer
            // costs 48250.57 and its tropical version, with n = 6, 48251.42. Weights are rounded
            // to three decimals in the same way as prices are to two.
            products.push_back({designation, roundedToKopecks(kind.basePrice * step + 0.17 * n),
                                code, double(static_cast<long long>(kind.baseWeight * step * 1000.0 + 0.5)) / 1000.0,
                                workshop, order});
        }
    }
    return products;
}

// directory must already end in '/' or be empty, as it is joined to the file name directly. The
// query goes out of scope on return, before the caller opens the new table.
void createTable(const std::string &directory, const char *file, const char *fieldList)
{
    // Removes the table of an earlier run; a missing file is normal, so the result is not looked
    // at.
    std::remove((directory + file).c_str());
    engine::Query query;
    query.setBaseDirectory(directory);
    query.setCreateCodepage(engine::Codepage::Cp866);
    query.addSql(std::string("CREATE TABLE \"") + file + "\" (" + fieldList + ")");
    query.execSql();
}

// Takes its own copy of the name, because it may add the slash.
void writeDemo(std::string directory)
{
    if (!directory.empty() && directory.back() != '/')
        directory += '/';
    const std::vector<DemoProduct> products = demoProducts();
    // Balance cards and receipts know a product by its first 50 characters, so two products alike
    // that far could not be told apart there. The check comes before any file is removed, so a bad
    // list leaves the existing tables as they were.
    std::set<std::string> seen;
    for (const DemoProduct &p : products)
        if (!seen.insert(cardForm(p.designation)).second)
            throw engine::Error("Обозначение повторяется в первых 50 знаках: " + p.designation);

    createTable(directory, data::kCatalogFile, tools::kCatalogFieldList);
    // One table object serves both files in turn; it is closed before it is given the second name.
    engine::Table table;
    table.setTableName(directory + data::kCatalogFile);
    table.open();
    for (const DemoProduct &p : products) {
        // A record is begun with insert(), filled by field name and stored with post(). The names
        // must be those in the field list the table was created with.
        table.insert();
        table.setField("NCHTO", p.designation);
        table.setField("OCN", p.price);
        table.setField("CHTO", p.code);
        table.setField("VES", p.weight);
        table.setField("EI", std::string("01"));
        table.setField("CI", p.workshop);
        table.setField("KZK", p.order);
        table.post();
    }
    table.close();

    createTable(directory, data::kHandOverFile, tools::kHandOverFieldList);
    table.setTableName(directory + data::kHandOverFile);
    table.open();
    // Every fifth product is handed over, from the workshop that makes it.
    std::size_t deliveries = 0;
    // Takes indices 2, 7, 12 and so on; 200 products would give 40 deliveries. Workshop and
    // designation are copied unchanged from the catalogue's data, so the two tables can be matched
    // on them.
    for (std::size_t i = 2; i < products.size(); i += 5, ++deliveries) {
        table.insert();
        table.setField("CI", products[i].workshop);
        table.setField("NCHTO", products[i].designation);
        // 7 and 24 share no factor, so the quantities run through all of 1 to 24 before repeating:
        // 1, 8, 15, 22, 5 and so on.
        table.setField("KOL", double(1 + (deliveries * 7) % 24));
        table.post();
    }
    table.close();
    // Printed after both tables are closed, so an exception thrown while writing or closing them
    // leaves no success message.
    std::printf("%zu изделий в %s, %zu сдач в %s\n", products.size(), data::kCatalogFile,
                deliveries, data::kHandOverFile);
}

}  // namespace

int main(int argc, char **argv)
{
    try {
        // Exactly one argument is accepted. The usage error takes the same way out as a failed
        // write: a message on stderr and exit code 1.
        if (argc != 2)
            throw engine::Error("Запуск: make_demo КАТАЛОГ");
        writeDemo(argv[1]);
        return 0;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
