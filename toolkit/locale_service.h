#pragma once
#include <QDate>
#include <QString>
#include <optional>
#include <string>
#include <string_view>

namespace toolkit {

// The user's locale conventions, through QLocale(). Under the C or POSIX locale the program
// uses Russian conventions (installRussianFallback() at start).
namespace locale {

void installRussianFallback();  // QLocale::setDefault(ru_RU) when the system locale is C
QDate today();
QChar dateSeparator();           // first non-letter of the short date format
QString shortDateFormat();       // QLocale().dateFormat(QLocale::ShortFormat)
QString formatShortDate(const QDate &date);           // the locale's short date
QString formatShortDateTwoDigitYear(const QDate &date);  // the same order, "yy" year
// Reads a date in the locale's short date order; a two-digit year falls within fifty years of
// today. Blanks, a missing part or an invalid day give nullopt.
std::optional<QDate> parseDate(const QString &text);
QChar decimalSeparator();
QString formatNumber(double value);  // shortest general form, no group separator
// The text formatNumber() gives for the number a numeric field stores as these characters
// ("-12.50", trimmed), made from the characters themselves; nullopt where that could differ
// (zero, exponent forms, more than fifteen significant digits, a locale's own digits, or
// characters that are not such a number), and the caller then formats the value.
std::optional<QString> formatStoredNumber(std::string_view digits);
// The same for many numbers under one look at the locale: append() adds the UTF-8 text and
// gives true, or adds nothing and gives false where formatStoredNumber() gives nullopt.
class StoredNumberTexts {
public:
    StoredNumberTexts();
    bool append(std::string_view digits, std::string &utf8) const;

private:
    std::string m_point, m_minus;
    bool m_plainDigits = true;
};
std::optional<double> parseLocaleNumber(const QString &text);  // the locale's separator (or '.')
std::optional<long long> parseInteger(const QString &text);  // surrounding blanks allowed
QString upper(const QString &text);  // Cyrillic and Latin

}  // namespace locale
}  // namespace toolkit
