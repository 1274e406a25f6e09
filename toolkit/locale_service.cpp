#include "toolkit/locale_service.h"

#include <QLocale>
#include <QStringList>

#include <cmath>

namespace toolkit::locale {

namespace {

// What the program takes from the locale, made once per default locale: a QLocale per value
// (and a detached copy for the number options) costs more than the formatting itself.
struct Conventions {
    QLocale source;
    QLocale numbers;  // without group separators
    QString shortDateFormat;
    QString decimalPoint;
    QString negativeSign;
    bool plainDigits = true;  // the locale writes numbers with '0'..'9'
};

const Conventions &conventions()
{
    static Conventions cached;
    static bool made = false;
    const QLocale now;
    if (!made || now != cached.source) {
        cached.source = now;
        cached.numbers = now;
        cached.numbers.setNumberOptions(QLocale::OmitGroupSeparator);
        cached.shortDateFormat = now.dateFormat(QLocale::ShortFormat);
        cached.decimalPoint = now.decimalPoint();
        cached.negativeSign = now.negativeSign();
        cached.plainDigits = now.zeroDigit() == QStringLiteral("0");
        made = true;
    }
    return cached;
}

enum class DatePart { Day, Month, Year };

// The order of day, month and year in the locale's short date format ("dd.MM.yyyy" gives
// day, month, year; "M/d/yy" gives month, day, year). A format that names fewer than three
// parts falls back to the Russian order.
QList<DatePart> datePartOrder()
{
    QList<DatePart> order;
    const QString format = shortDateFormat();
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (i > 0 && format.at(i - 1) == c)
            continue;
        DatePart part;
        if (c == QLatin1Char('d'))
            part = DatePart::Day;
        else if (c == QLatin1Char('M'))
            part = DatePart::Month;
        else if (c == QLatin1Char('y'))
            part = DatePart::Year;
        else
            continue;
        // "dddd" (day name) is not a day-of-month place; skip repeats of a part already seen.
        if (!order.contains(part))
            order.append(part);
    }
    if (order.size() != 3)
        order = {DatePart::Day, DatePart::Month, DatePart::Year};
    return order;
}

// A run of one to `maxDigits` ASCII digits, else nullopt.
std::optional<int> digitsValue(const QString &text, int maxDigits)
{
    if (text.isEmpty() || text.size() > maxDigits)
        return std::nullopt;
    int value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

// A two-digit year lands in the century that puts it within fifty years of today.
int expandTwoDigitYear(int twoDigits)
{
    const int thisYear = today().year();
    int year = thisYear - thisYear % 100 + twoDigits;
    if (year > thisYear + 50)
        year -= 100;
    else if (year <= thisYear - 50)
        year += 100;
    return year;
}

}  // namespace

void installRussianFallback()
{
    const QLocale::Language language = QLocale::system().language();
    if (language == QLocale::C || language == QLocale::AnyLanguage)
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
}

QDate today() { return QDate::currentDate(); }

QString shortDateFormat() { return conventions().shortDateFormat; }

QChar dateSeparator()
{
    for (const QChar c : shortDateFormat()) {
        if (!c.isLetter() && c != QLatin1Char('\''))
            return c;
    }
    return QLatin1Char('.');
}

QString formatShortDate(const QDate &date)
{
    return conventions().source.toString(date, conventions().shortDateFormat);
}

QString formatShortDateTwoDigitYear(const QDate &date)
{
    const QString separator(dateSeparator());
    QStringList parts;
    for (const DatePart part : datePartOrder()) {
        switch (part) {
        case DatePart::Day: parts << QStringLiteral("dd"); break;
        case DatePart::Month: parts << QStringLiteral("MM"); break;
        case DatePart::Year: parts << QStringLiteral("yy"); break;
        }
    }
    return conventions().source.toString(date, parts.join(separator));
}

std::optional<QDate> parseDate(const QString &text)
{
    const QStringList pieces = text.trimmed().split(dateSeparator());
    if (pieces.size() != 3)
        return std::nullopt;
    const QList<DatePart> order = datePartOrder();
    int day = 0, month = 0, year = 0;
    for (int i = 0; i < 3; ++i) {
        const QString piece = pieces.at(i).trimmed();
        switch (order.at(i)) {
        case DatePart::Day: {
            const auto value = digitsValue(piece, 2);
            if (!value)
                return std::nullopt;
            day = *value;
            break;
        }
        case DatePart::Month: {
            const auto value = digitsValue(piece, 2);
            if (!value)
                return std::nullopt;
            month = *value;
            break;
        }
        case DatePart::Year: {
            if (piece.size() != 2 && piece.size() != 4)
                return std::nullopt;
            const auto value = digitsValue(piece, 4);
            if (!value)
                return std::nullopt;
            year = piece.size() == 2 ? expandTwoDigitYear(*value) : *value;
            break;
        }
        }
    }
    const QDate date(year, month, day);
    if (!date.isValid() || year < 1)
        return std::nullopt;
    return date;
}

QChar decimalSeparator()
{
    const QString &point = conventions().decimalPoint;
    return point.isEmpty() ? QLatin1Char('.') : point.at(0);
}

QString formatNumber(double value) { return conventions().numbers.toString(value, 'g', 15); }

StoredNumberTexts::StoredNumberTexts()
{
    const Conventions &c = conventions();
    m_point = c.decimalPoint.toStdString();
    m_minus = c.negativeSign.toStdString();
    m_plainDigits = c.plainDigits;
}

bool StoredNumberTexts::append(std::string_view digits, std::string &utf8) const
{
    // [+|-] digits [. digits], the form a numeric field stores; anything else goes the long way.
    if (!m_plainDigits)
        return false;
    std::size_t at = 0;
    bool negative = false;
    if (at < digits.size() && (digits[at] == '+' || digits[at] == '-'))
        negative = digits[at++] == '-';
    const std::size_t wholeStart = at;
    while (at < digits.size() && digits[at] >= '0' && digits[at] <= '9')
        ++at;
    std::string_view whole = digits.substr(wholeStart, at - wholeStart);
    std::string_view fraction;
    if (at < digits.size() && digits[at] == '.') {
        const std::size_t fractionStart = ++at;
        while (at < digits.size() && digits[at] >= '0' && digits[at] <= '9')
            ++at;
        fraction = digits.substr(fractionStart, at - fractionStart);
    }
    if (at != digits.size() || (whole.empty() && fraction.empty()))
        return false;
    while (!whole.empty() && whole.front() == '0')
        whole.remove_prefix(1);
    while (!fraction.empty() && fraction.back() == '0')
        fraction.remove_suffix(1);
    // Zero (and its sign), exponent forms and more digits than fifteen places hold: the rule.
    if (whole.empty() && fraction.empty())
        return false;
    std::size_t significant = whole.size() + fraction.size();
    if (whole.empty()) {
        const std::size_t leadingZeros = fraction.find_first_not_of('0');
        if (leadingZeros >= 4)  // below 0.0001 the general form writes an exponent
            return false;
        significant -= leadingZeros;
    }
    if (significant > 15 || whole.size() > 15)
        return false;
    if (negative)
        utf8 += m_minus;
    if (whole.empty())
        utf8 += '0';
    else
        utf8 += whole;
    if (!fraction.empty()) {
        utf8 += m_point;
        utf8 += fraction;
    }
    return true;
}

std::optional<QString> formatStoredNumber(std::string_view digits)
{
    std::string utf8;
    if (!StoredNumberTexts().append(digits, utf8))
        return std::nullopt;
    return QString::fromStdString(utf8);
}

std::optional<double> parseLocaleNumber(const QString &text)
{
    // One to fifteen plain digits, the usual quantity, read as every locale reads them (and
    // exactly, in a double) without the steps below: a save reads one or two a row.
    if (!text.isEmpty() && text.size() <= 15) {
        double value = 0;
        bool digits = true;
        for (const QChar c : text) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
                digits = false;
                break;
            }
            value = value * 10 + (c.unicode() - u'0');
        }
        if (digits)
            return value;
    }
    QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // Only digits, one sign in front, one decimal mark and an exponent are a number here;
    // group separators of any locale are refused rather than guessed at.
    const QChar separator = decimalSeparator();
    if (separator != QLatin1Char('.'))
        trimmed.replace(separator, QLatin1Char('.'));
    for (const QChar c : trimmed) {
        const bool allowed = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.')
            || c == QLatin1Char('-') || c == QLatin1Char('+') || c == QLatin1Char('e')
            || c == QLatin1Char('E');
        if (!allowed)
            return std::nullopt;
    }
    bool ok = false;
    const double value = QLocale::c().toDouble(trimmed, &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<long long> parseInteger(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    for (qsizetype i = 0; i < trimmed.size(); ++i) {
        const QChar c = trimmed.at(i);
        const bool sign = i == 0 && (c == QLatin1Char('-') || c == QLatin1Char('+'));
        if (!sign && (c < QLatin1Char('0') || c > QLatin1Char('9')))
            return std::nullopt;
    }
    bool ok = false;
    const long long value = trimmed.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

QString upper(const QString &text) { return text.toUpper(); }

}  // namespace toolkit::locale
