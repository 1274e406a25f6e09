/*
 * Checks how dates and numbers are turned into text and back under the default QLocale. Most tests
 * expect the Russian default, which is a process-wide setting, and a scope guard switches it for
 * the tests that need another one. Most are tables of inputs with expected results, where an empty
 * optional stands for refused input. The last part covers the choice of locale at program start:
 * the parent test launches its own executable again for each system locale and hands the expected
 * values to the child through the environment.
 */
#include <QCoreApplication>
#include <QLocale>
#include <QProcess>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "toolkit/locale_service.h"

namespace lc = toolkit::locale;

namespace {

// Runs a test under another locale and puts the pinned Russian one back afterwards.
class OtherLocale {
public:
    explicit OtherLocale(const QLocale &locale) { QLocale::setDefault(locale); }
    // Sets the fixed Russian locale and not the one in force before, so a guard nested in another
    // one's scope would end the outer one's effect as well.
    ~OtherLocale() { QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia)); }
};

TEST(LocaleService, RussianDateFormats)
{
    EXPECT_EQ(lc::dateSeparator(), QLatin1Char('.'));
    EXPECT_EQ(lc::formatShortDate(QDate(2026, 12, 22)), QStringLiteral("22.12.2026"));
    EXPECT_EQ(lc::formatShortDateTwoDigitYear(QDate(2026, 12, 22)), QStringLiteral("22.12.26"));
    EXPECT_EQ(lc::formatShortDateTwoDigitYear(QDate(2010, 1, 3)), QStringLiteral("03.01.10"));
    EXPECT_EQ(lc::today(), QDate::currentDate());
}

TEST(LocaleService, OtherLocalesKeepTheirOrderAndSeparator)
{
    // The guard needs a name: an unnamed temporary would restore Russian at the end of this very
    // line.
    const OtherLocale american(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(lc::dateSeparator(), QLatin1Char('/'));
    EXPECT_EQ(lc::formatShortDateTwoDigitYear(QDate(2026, 12, 22)), QStringLiteral("12/22/26"));
    EXPECT_EQ(lc::parseDate(QStringLiteral("12/22/2026")), QDate(2026, 12, 22));
    EXPECT_EQ(lc::parseDate(QStringLiteral("22.12.2026")), std::nullopt);
    EXPECT_EQ(lc::parseDate(QStringLiteral("22/12/2026")), std::nullopt);  // month 22
    EXPECT_EQ(lc::decimalSeparator(), QLatin1Char('.'));
    // No group separators are written, although American usage would put commas into a number of
    // this size.
    EXPECT_EQ(lc::formatNumber(1234567.5), QStringLiteral("1234567.5"));
    EXPECT_EQ(lc::parseLocaleNumber(QStringLiteral("76.5")), 76.5);
}

TEST(LocaleService, ParsesDatesInTheLocalesOrder)
{
    struct Case { const char *text; std::optional<QDate> date; };
    // Day and month may have one or two digits and the year two or four; blanks around the whole
    // text are ignored. The date must also exist: 29.02 passes for 2024 but not for 2026.
    const Case cases[] = {
        {"22.12.2026", QDate(2026, 12, 22)},
        {"01.02.1999", QDate(1999, 2, 1)},
        {"1.2.2010", QDate(2010, 2, 1)},
        {" 30.01.2010 ", QDate(2010, 1, 30)},
        {"29.02.2024", QDate(2024, 2, 29)},
        {"31.02.2026", std::nullopt},
        {"29.02.2026", std::nullopt},
        {"00.01.2026", std::nullopt},
        {"12.13.26", std::nullopt},
        {"", std::nullopt},
        {"  .  .  ", std::nullopt},
        {"  .  .    ", std::nullopt},
        {"22.12.", std::nullopt},
        {"22.12", std::nullopt},
        {".12.26", std::nullopt},
        {"22.12.2026.1", std::nullopt},
        {"22.12.202", std::nullopt},   // a year of three digits
        {"22.12.20261", std::nullopt},
        {"2a.12.26", std::nullopt},
        {"22/12/26", std::nullopt},    // not the locale's separator
        {"-1.12.26", std::nullopt},
        {"123.1.26", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(lc::parseDate(QString::fromUtf8(c.text)), c.date);
    }
}

TEST(LocaleService, TwoDigitYearsFallWithinFiftyYearsOfToday)
{
    // Taken from the current date because the window moves with it, so the table holds offsets and
    // not years.
    const int year = QDate::currentDate().year();
    struct Case { int offset; int expectedOffset; };
    // The window is (year - 50, year + 50]: the digits of year - 50 mean year + 50.
    const Case cases[] = {{0, 0}, {1, 1}, {-1, -1}, {49, 49}, {-49, -49}, {50, 50}, {-50, 50},
                          {51, -49}, {-51, 49}};
    for (const Case &c : cases) {
        // Padding matters for years such as 2105, where the remainder 5 has to be written as "05".
        const QString digits = QString::number((year + c.offset) % 100).rightJustified(2, QLatin1Char('0'));
        const QString text = QStringLiteral("15.06.") + digits;
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(lc::parseDate(text), QDate(year + c.expectedOffset, 6, 15));
    }
    // The fixed dates hold only while their years lie in the window: in 2060 the lower end is 2010
    // itself, which is excluded, and the digits 10 mean 2110.
    if (year >= 2000 && year < 2060) {
        EXPECT_EQ(lc::parseDate(QStringLiteral("30.01.10")), QDate(2010, 1, 30));
        EXPECT_EQ(lc::parseDate(QStringLiteral("22.12.26")), QDate(2026, 12, 22));
    }
}

TEST(LocaleService, FormatsNumbersInTheirShortestForm)
{
    struct Case { double value; const char *text; };
    // No trailing zeros, no grouping and no exponent, even with twelve digits before the decimal
    // mark.
    const Case cases[] = {
        {1000000, "1000000"}, {76.5, "76,5"},          {25.0, "25"},     {0.3, "0,3"},
        {-12.75, "-12,75"},   {1234567.89, "1234567,89"}, {0, "0"},      {123456789012.34, "123456789012,34"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(lc::formatNumber(c.value).toStdString(), c.text);
    }
}

// The text made from a field's stored characters is the rule's text of the value they hold,
// wherever it is given; where it is not, the caller falls back to the rule.
void expectStoredTextIsTheRules(const std::string &digits)
{
    SCOPED_TRACE(digits);
    std::string plain = digits;
    if (!plain.empty() && plain.front() == '+')
        plain.erase(0, 1);
    const double value = std::strtod(plain.c_str(), nullptr);
    // A missing text passes without comparison, so strings that are no numbers at all, such as
    // "--1", can stand among the edges. The checks at the end of the next test pin down cases
    // where a text must be given and where it must not.
    if (const auto text = lc::formatStoredNumber(digits)) {
        EXPECT_EQ(text->toStdString(), lc::formatNumber(value).toStdString());
    }
}

TEST(LocaleService, StoredNumberTextsAreTheRulesTexts)
{
    // Among the edges are numbers with 15 and 16 digits, since a double is sure to keep only 15
    // decimal digits.
    const char *const edges[] = {
        "0", "0.00", "-0.00", "+0", "1", "1.", ".5", "-.5", "+3", "-12.50", "12.345", "007.10",
        "0.0001", "0.00010", "0.00001", "-0.0001", "123456789012345", "1234567890123456",
        "99999999999999.9", "999999999999999.0", "100000000000000", "1000000000000000",
        "0.123456789012345", "0.1234567890123456", "123456789.123456", "5e3", "1.2.3", "--1",
        "", ".", "-", "12a", "999999999.99", "0.3", "76.5", "-123.45",
    };
    for (const char *edge : edges)
        expectStoredTextIsTheRules(edge);
    // Every price of an N(12,2) field from 0.00 to 20.00 and a spread of large ones, signed.
    char buffer[32];
    for (int cents = 0; cents <= 2000; ++cents) {
        // Integer arithmetic builds the digits exactly: 1234 becomes "12.34" and 5 becomes "0.05".
        // The signed call turns 0 into "-0.00".
        std::snprintf(buffer, sizeof buffer, "%d.%02d", cents / 100, cents % 100);
        expectStoredTextIsTheRules(buffer);
        expectStoredTextIsTheRules(std::string("-") + buffer);
    }
    // The steps run 1, 10, 73, 514, 3601 and so on, written as "0.01", "0.10", "0.73", "5.14" and
    // "36.01". The limit keeps at most ten digits before the point.
    for (long long n = 1; n < 1000000000000LL; n = n * 7 + 3) {
        std::snprintf(buffer, sizeof buffer, "%lld.%02lld", n / 100, n % 100);
        expectStoredTextIsTheRules(buffer);
    }
    // These locales differ from Russian in the decimal mark, the minus sign or the digits
    // themselves, so a text put together with fixed characters would not match.
    for (const QLocale &other : {QLocale(QLocale::English, QLocale::UnitedStates),
                                 QLocale(QLocale::Swedish, QLocale::Sweden),
                                 QLocale(QLocale::Arabic, QLocale::Egypt)}) {
        // The guard ends with each turn of the loop, so the checks after it run under Russian
        // again.
        OtherLocale scope(other);
        for (const char *edge : {"-12.50", "0.5", "1234567.89", "-0.0001"})
            expectStoredTextIsTheRules(edge);
    }
    // A missing text turns into an empty string here and fails the comparison, which the helper
    // above would let pass.
    EXPECT_EQ(lc::formatStoredNumber("-12.50").value_or(QString()).toStdString(), "-12,5");
    // Zero with decimals and numbers with an exponent give no text, which leaves them to the
    // caller's fallback.
    EXPECT_FALSE(lc::formatStoredNumber("0.00"));
    EXPECT_FALSE(lc::formatStoredNumber("1e5"));
}

TEST(LocaleService, ParsesNumbersWithEitherDecimalMark)
{
    struct Case { const char *text; std::optional<double> value; };
    // A comma or a point counts as the decimal mark, but grouping is refused, be it a blank, a
    // no-break space or a comma next to a point. A number followed by other text is refused as a
    // whole and not read up to that point.
    const Case cases[] = {
        {"76,5", 76.5},   {"76.5", 76.5}, {" 12 ", 12.0},  {"-3,25", -3.25}, {"0", 0.0},
        {"1000000", 1e6}, {",5", 0.5},    {"", std::nullopt}, {"   ", std::nullopt},
        {"1 000", std::nullopt},          {"1\u00a0000", std::nullopt},  {"12,5,1", std::nullopt},
        {"1,000.5", std::nullopt},        {"abc", std::nullopt},  {"5шт", std::nullopt},
        {"-", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(lc::parseLocaleNumber(QString::fromUtf8(c.text)), c.value);
    }
}

TEST(LocaleService, ParsesWholeNumbersOnly)
{
    struct Case { const char *text; std::optional<long long> value; };
    // "0042" is read as decimal 42 and not as octal. "5,0" is refused although its value is whole,
    // and the twenty-digit number because it does not fit into a long long.
    const Case cases[] = {
        {"7", 7},          {" 7 ", 7},        {"-5", -5},             {"0042", 42},
        {"", std::nullopt}, {"5,0", std::nullopt}, {"5.0", std::nullopt}, {"1 2", std::nullopt},
        {"x1", std::nullopt}, {"99999999999999999999", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(lc::parseInteger(QString::fromUtf8(c.text)), c.value);
    }
}

TEST(LocaleService, UpperCasesCyrillicAndLatin)
{
    // The letter ё lies outside the а to я run in Unicode, so shifting letters by one fixed
    // distance would get it wrong.
    EXPECT_EQ(lc::upper(QStringLiteral("корпус ёлка abc 12")), QStringLiteral("КОРПУС ЁЛКА ABC 12"));
}

}  // namespace

namespace {

// Run only as a child of RussianFallback, under the system locale that test gives it.
TEST(RussianFallbackChild, DISABLED_FollowsTheSystemLocaleOrRussian)
{
    // The expected values come from the environment, so one test body serves all the parent's
    // cases; without those variables it would compare with empty strings.
    EXPECT_EQ(QLocale().name().toStdString(), qgetenv("LOCALE_TEST_EXPECTED_LOCALE").toStdString());
    EXPECT_EQ(lc::formatShortDate(QDate(2026, 12, 22)).toStdString(),
              qgetenv("LOCALE_TEST_EXPECTED_DATE").toStdString());
}

TEST(RussianFallback, TakesOverFromTheCLocaleOnly)
{
    struct Case { const char *system; const char *locale; const char *date; };
    // C and POSIX turn into Russian, while a real locale stays as it is. The short date follows
    // each locale's own pattern, with a four-digit year in Russian and two digits in the American
    // and German rows.
    const Case cases[] = {
        {"C", "ru_RU", "22.12.2026"},
        {"POSIX", "ru_RU", "22.12.2026"},
        {"ru_RU.UTF-8", "ru_RU", "22.12.2026"},
        {"en_US.UTF-8", "en_US", "12/22/26"},
        {"de_DE.UTF-8", "de_DE", "22.12.26"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.system);
        // Starts from the parent's environment, so the child keeps settings such as library paths,
        // and only the locale variables are put on top.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // LC_ALL overrides LANG and the other LC_ variables, so the machine's own settings cannot
        // influence a case.
        environment.insert(QStringLiteral("LC_ALL"), QString::fromLatin1(c.system));
        environment.insert(QStringLiteral("LOCALE_TEST_SYSTEM_LOCALE"), QStringLiteral("1"));
        environment.insert(QStringLiteral("LOCALE_TEST_EXPECTED_LOCALE"), QString::fromLatin1(c.locale));
        environment.insert(QStringLiteral("LOCALE_TEST_EXPECTED_DATE"), QString::fromLatin1(c.date));
        QProcess child;
        child.setProcessEnvironment(environment);
        // The system locale is taken from the environment of a process, so each case gets a fresh
        // one. The DISABLED_ prefix keeps the child test out of ordinary runs, and the first flag
        // lifts that here.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_also_run_disabled_tests"),
                     QStringLiteral("--gtest_filter=RussianFallbackChild.*")});
        ASSERT_TRUE(child.waitForFinished(30000));
        const std::string output = child.readAllStandardOutput().toStdString();
        // Tells a crash apart from a normal end, since the exit code means something only after a
        // normal exit.
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0) << output;
        // A filter that matches nothing also ends with 0: the child must have run its one test.
        const std::string passed =
            "[       OK ] RussianFallbackChild.DISABLED_FollowsTheSystemLocaleOrRussian";
        EXPECT_NE(output.find(passed), std::string::npos) << output;
        EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
    }
}

}  // namespace
