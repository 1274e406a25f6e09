#include "engine/dbf_header.h"

#include <algorithm>
#include <ctime>

#include "engine/ascii.h"
#include "engine/error.h"

namespace engine {
namespace {

std::uint32_t readLe32(std::string_view b, std::size_t at)
{
    return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(b[at + 2])) << 16 | std::uint32_t(std::uint8_t(b[at + 3])) << 24;
}

std::size_t readLe16(std::string_view b, std::size_t at)
{
    return std::size_t(std::uint8_t(b[at])) | std::size_t(std::uint8_t(b[at + 1])) << 8;
}

[[noreturn]] void refuse(const std::string &path, const std::string &why)
{
    throw Error("Файл " + path + " не является исправной таблицей dBase: " + why + ".");
}

bool knownVersion(std::uint8_t v)
{
    // dBase III/IV/5 and FoxPro/Clipper variants (with or without memo) end in 3; FoxBase is 2;
    // Visual FoxPro is 0x30..0x32.
    return (v & 0x07) == 0x03 || v == 0x02 || v == 0x30 || v == 0x31 || v == 0x32;
}

FieldType typeOf(char letter)
{
    switch (letter) {
    case 'C': return FieldType::Character;
    case 'N': return FieldType::Numeric;
    case 'F': return FieldType::Float;
    case 'D': return FieldType::Date;
    case 'L': return FieldType::Logical;
    default: return FieldType::Other;
    }
}

}  // namespace

std::size_t DbfHeader::completeRecords(std::uint64_t fileSize) const
{
    if (fileSize <= headerLength || recordLength == 0)
        return 0;
    const std::uint64_t present = (fileSize - headerLength) / recordLength;
    return std::size_t(std::min<std::uint64_t>(present, recordCount));
}

bool DbfHeader::sameLayout(const DbfHeader &other) const
{
    if (headerLength != other.headerLength || recordLength != other.recordLength ||
        fields.size() != other.fields.size())
        return false;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const FieldInfo &a = fields[i], &b = other.fields[i];
        if (a.name != b.name || a.typeLetter != b.typeLetter || a.width != b.width ||
            a.decimals != b.decimals)
            return false;
    }
    return true;
}

std::size_t headerLengthFromPrefix(std::string_view prefix)
{
    return prefix.size() < kHeaderPrefix ? kHeaderPrefix : readLe16(prefix, 8);
}

DbfHeader parseHeader(std::string_view bytes, std::uint64_t fileSize, const std::string &path)
{
    if (fileSize == 0)
        refuse(path, "файл пуст");
    if (fileSize < kHeaderPrefix || bytes.size() < kHeaderPrefix)
        refuse(path, "заголовок обрезан");
    DbfHeader h;
    h.version = std::uint8_t(bytes[0]);
    if (!knownVersion(h.version))
        refuse(path, "неизвестный формат файла");
    h.recordCount = readLe32(bytes, 4);
    h.headerLength = readLe16(bytes, 8);
    h.recordLength = readLe16(bytes, 10);
    h.languageByte = std::uint8_t(bytes[29]);
    if (h.headerLength < kHeaderPrefix + 1)
        refuse(path, "длина заголовка слишком мала");
    if (h.headerLength > fileSize || h.headerLength > bytes.size())
        refuse(path, "заголовок длиннее файла");
    std::size_t pos = kHeaderPrefix;
    std::size_t offset = 1;
    while (true) {
        if (pos >= h.headerLength)
            refuse(path, "нет признака конца описаний полей");
        if (bytes[pos] == '\r')
            break;
        if (pos + 32 > h.headerLength)
            refuse(path, "описание поля обрезано");
        if (h.fields.size() == kMaxFields)
            refuse(path, "слишком много полей");
        std::string_view d = bytes.substr(pos, 32);
        FieldInfo f;
        const std::size_t nameEnd = std::min<std::size_t>(d.find('\0'), 11);
        f.name = std::string(d.substr(0, nameEnd));
        while (!f.name.empty() && f.name.back() == ' ')
            f.name.pop_back();
        if (f.name.empty())
            refuse(path, "у поля №" + std::to_string(h.fields.size() + 1) + " нет имени");
        f.name = asciiUpper(f.name);
        f.typeLetter = d[11];
        f.type = typeOf(f.typeLetter);
        f.width = std::uint8_t(d[16]);
        f.decimals = std::uint8_t(d[17]);
        if (isText(f.type)) {
            // Clipper and FoxPro keep the high byte of a wide text field's width in the decimals byte.
            if (f.type == FieldType::Character)
                f.width += f.decimals * 256;
            f.decimals = 0;
        }
        if (f.width == 0)
            refuse(path, "поле " + f.name + " нулевой ширины");
        if ((f.type == FieldType::Numeric || f.type == FieldType::Float) && f.decimals >= f.width)
            refuse(path, "у поля " + f.name + " дробная часть не меньше ширины");
        if (f.type == FieldType::Date && f.width != 8)
            refuse(path, "поле даты " + f.name + " не шириной 8");
        h.offsets.push_back(offset);
        offset += std::size_t(f.width);
        h.fields.push_back(std::move(f));
        pos += 32;
    }
    if (h.fields.empty())
        refuse(path, "нет ни одного поля");
    // The records begin right after the terminator; Visual FoxPro keeps a 263-byte link to
    // its database there first, and some writers pad the header with zero bytes. Any other
    // header length would read every record shifted.
    const std::size_t afterTerminator = pos + 1;
    const bool visualFoxPro = h.version == 0x30 || h.version == 0x31 || h.version == 0x32;
    if (h.headerLength != afterTerminator &&
        !(visualFoxPro && h.headerLength == afterTerminator + 263)) {
        const std::string_view gap = bytes.substr(afterTerminator, h.headerLength - afterTerminator);
        if (gap.find_first_not_of('\0') != std::string_view::npos)
            refuse(path, "длина заголовка " + std::to_string(h.headerLength) +
                             " не сходится с концом описаний полей (байт " +
                             std::to_string(afterTerminator) + ")");
    }
    if (offset != h.recordLength)
        refuse(path, "длина записи " + std::to_string(h.recordLength) +
                         " не равна сумме ширин полей " + std::to_string(offset));
    return h;
}

void stampDate(char *dateBytes)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    dateBytes[0] = char(local.tm_year);  // years since 1900
    dateBytes[1] = char(local.tm_mon + 1);
    dateBytes[2] = char(local.tm_mday);
}

std::string buildHeader(const std::vector<FieldInfo> &fields, Codepage codepage)
{
    std::size_t recordLength = 1;
    for (const FieldInfo &f : fields)
        recordLength += std::size_t(f.width);
    const std::size_t headerLength = kHeaderPrefix + 32 * fields.size() + 1;
    std::string h(headerLength, '\0');
    h[0] = 0x03;
    stampDate(&h[1]);
    h[8] = char(headerLength & 0xFF);
    h[9] = char(headerLength >> 8);
    h[10] = char(recordLength & 0xFF);
    h[11] = char(recordLength >> 8);
    h[29] = char(languageByte(codepage));
    std::size_t pos = kHeaderPrefix;
    for (const FieldInfo &f : fields) {
        std::copy(f.name.begin(), f.name.end(), h.begin() + long(pos));
        h[pos + 11] = f.typeLetter;
        h[pos + 16] = char(f.width & 0xFF);
        h[pos + 17] = char(f.decimals);
        pos += 32;
    }
    h[pos] = '\r';
    return h;
}

}  // namespace engine
