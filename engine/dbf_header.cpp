#include "engine/dbf_header.h"

#include <algorithm>
#include <ctime>
#include <optional>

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

bool visualFoxPro(std::uint8_t v) { return v == 0x30 || v == 0x31 || v == 0x32; }
bool dBase7(std::uint8_t v) { return v == 0x04 || v == 0x8C; }

bool knownVersion(std::uint8_t v)
{
    // dBase III/IV/5 and FoxPro/Clipper variants (with or without memo) end in 3; FoxBase is 2;
    // FoxPro 2 with memo is 0xF5; Visual FoxPro is 0x30..0x32; dBase 7 is 0x04 and 0x8C.
    return (v & 0x07) == 0x03 || v == 0x02 || v == 0xF5 || visualFoxPro(v) || dBase7(v);
}

// The type of a field letter in a file of this version, or nullopt for a letter no version
// defines. B is a double in Visual FoxPro and a binary memo elsewhere.
std::optional<FieldType> typeOf(char letter, std::uint8_t version)
{
    switch (letter) {
    case 'C': return FieldType::Character;
    case 'N': return FieldType::Numeric;
    case 'F': return FieldType::Float;
    case 'D': return FieldType::Date;
    case 'L': return FieldType::Logical;
    case 'M': return FieldType::Memo;
    case 'G': case 'P': case 'W': return FieldType::BinaryMemo;
    case 'B': return visualFoxPro(version) ? FieldType::Double : FieldType::BinaryMemo;
    case 'I': case '+': return FieldType::Integer;
    case 'O': return FieldType::Double;
    case 'Y': return FieldType::Currency;
    case 'T': case '@': return FieldType::DateTime;
    case 'V': return FieldType::VarChar;
    case 'Q': return FieldType::VarBinary;
    case '0': return FieldType::NullFlags;
    default: return std::nullopt;
    }
}

// The width a type must have, or 0 when the header chooses it.
int fixedWidth(FieldType type)
{
    switch (type) {
    case FieldType::Date: return 8;
    case FieldType::Integer: return 4;
    case FieldType::Double:
    case FieldType::Currency:
    case FieldType::DateTime: return 8;
    default: return 0;
    }
}

// Visual FoxPro gives each V or Q field a bit of _NullFlags for its length, then each nullable
// field (flag 0x02 of its descriptor) one for null, in field order from the lowest bit.
// python3-dbf instead gives every field the bit of its position, and makes _NullFlags that
// many bits wide: a width that holds a bit per field but more than the bits Visual FoxPro
// would give says which.
void assignNullBits(DbfHeader &h)
{
    if (h.nullFlagsField < 0 || h.nullableFlags.size() != h.fields.size())
        return;
    const int room = 8 * h.fields[std::size_t(h.nullFlagsField)].width;
    int needed = 0;
    for (std::size_t i = 0; i < h.fields.size(); ++i) {
        const FieldInfo &f = h.fields[i];
        if (f.type != FieldType::NullFlags)
            needed += int(f.type == FieldType::VarChar || f.type == FieldType::VarBinary) +
                      int((h.nullableFlags[i] & 0x02) != 0);
    }
    const int userFields = int(h.fields.size()) - 1;
    const bool bitPerField = room / 8 == (userFields + 7) / 8 && room / 8 > (needed + 7) / 8;
    int bit = 0;
    for (std::size_t i = 0; i < h.fields.size(); ++i) {
        FieldInfo &f = h.fields[i];
        if (f.type == FieldType::NullFlags)
            continue;
        if (bitPerField) {
            if (h.nullableFlags[i] & 0x02)
                f.nullBit = int(i) < room ? int(i) : -1;
            continue;
        }
        if (f.type == FieldType::VarChar || f.type == FieldType::VarBinary)
            f.lengthBit = bit < room ? bit++ : -1;
        if (h.nullableFlags[i] & 0x02)
            f.nullBit = bit < room ? bit++ : -1;
    }
}

// A field name in a message: its bytes are in the table's codepage, not yet known here; the
// message stays valid UTF-8 whatever they are.
std::string shownName(const std::string &name) { return decodeText(name, Codepage::Utf8); }

std::string letterShown(char letter)
{
    const auto c = static_cast<unsigned char>(letter);
    if (c > 0x20 && c < 0x7F)
        return std::string("«") + letter + "»";
    static const char kHex[] = "0123456789ABCDEF";
    return std::string("0x") + kHex[c >> 4] + kHex[c & 0xF];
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
    // dBase 7 names its language driver in 32 bytes (and 4 reserved) before fields of 48 bytes.
    const bool level7 = dBase7(h.version);
    const std::size_t first = level7 ? kHeaderPrefix + 36 : kHeaderPrefix;
    const std::size_t size = level7 ? 48 : 32;
    if (h.headerLength < first + 1)
        refuse(path, "длина заголовка слишком мала");
    if (h.headerLength > fileSize || h.headerLength > bytes.size())
        refuse(path, "заголовок длиннее файла");
    std::size_t pos = first;
    std::size_t offset = 1;
    bool terminated = true;
    while (true) {
        if (pos < h.headerLength && bytes[pos] == '\r')
            break;
        if (pos + size > h.headerLength) {
            // Without the terminator, a header length that holds whole descriptors (and perhaps
            // a wrong terminator byte) still says where the fields end, as other readers take it.
            if (pos == h.headerLength || pos + 1 == h.headerLength) {
                terminated = false;
                break;
            }
            refuse(path, "нет признака конца описаний полей (0x0D), а длина заголовка " +
                             std::to_string(h.headerLength) + " не вмещает целого числа описаний");
        }
        if (h.fields.size() == kMaxFields)
            refuse(path, "слишком много полей");
        std::string_view d = bytes.substr(pos, size);
        FieldInfo f;
        const std::size_t nameRoom = level7 ? 32 : 11;
        const std::size_t nameEnd = std::min<std::size_t>(d.find('\0'), nameRoom);
        f.name = std::string(d.substr(0, nameEnd));
        while (!f.name.empty() && f.name.back() == ' ')
            f.name.pop_back();
        if (f.name.empty())
            refuse(path, "у поля №" + std::to_string(h.fields.size() + 1) + " нет имени");
        f.name = asciiUpper(f.name);
        f.typeLetter = d[level7 ? 32 : 11];
        const auto type = typeOf(f.typeLetter, h.version);
        if (!type)
            refuse(path, "у поля " + shownName(f.name) + " неизвестный тип " + letterShown(f.typeLetter));
        f.type = *type;
        f.width = std::uint8_t(d[level7 ? 33 : 16]);
        f.decimals = std::uint8_t(d[level7 ? 34 : 17]);
        f.bigEndian = level7 && (f.type == FieldType::Integer || f.type == FieldType::Double ||
                                 f.type == FieldType::DateTime);
        if (!isNumberText(f.type)) {
            // Clipper and FoxPro keep the high byte of a wide text field's width in the decimals byte.
            if (f.type == FieldType::Character)
                f.width += f.decimals * 256;
            if (f.type == FieldType::Currency)
                f.decimals = 4;
            else if (f.type != FieldType::Double)
                f.decimals = 0;
        }
        if (f.width == 0)
            refuse(path, "поле " + shownName(f.name) + " нулевой ширины");
        if (isNumberText(f.type) && f.decimals >= f.width)
            refuse(path, "у поля " + shownName(f.name) + " дробная часть не меньше ширины");
        if (const int fixed = fixedWidth(f.type); fixed != 0 && f.width != fixed)
            refuse(path, "поле " + shownName(f.name) + " типа " + letterShown(f.typeLetter) + " шириной " +
                             std::to_string(f.width) + " вместо " + std::to_string(fixed));
        if (isMemo(f.type) && f.width != 10 && f.width != 4)
            refuse(path, "поле " + shownName(f.name) + " типа " + letterShown(f.typeLetter) + " шириной " +
                             std::to_string(f.width) + " вместо 10 или 4");
        if (f.type == FieldType::NullFlags && h.nullFlagsField < 0)
            h.nullFlagsField = int(h.fields.size());
        if (visualFoxPro(h.version))
            h.nullableFlags.push_back(std::uint8_t(d[18]));
        if (isMemo(f.type))
            h.hasMemo = true;
        h.offsets.push_back(offset);
        offset += std::size_t(f.width);
        h.fields.push_back(std::move(f));
        pos += size;
    }
    if (h.fields.empty())
        refuse(path, "нет ни одного поля");
    assignNullBits(h);
    // The records begin right after the terminator; Visual FoxPro keeps a 263-byte link to
    // its database there first, dBase 7 its field properties, and some writers pad the header
    // with blanks or zero bytes. Any other header length would read every record shifted.
    const std::size_t afterTerminator = terminated ? pos + 1 : h.headerLength;
    if (h.headerLength != afterTerminator && !level7 &&
        !(visualFoxPro(h.version) && h.headerLength == afterTerminator + 263)) {
        const std::string_view gap = bytes.substr(afterTerminator, h.headerLength - afterTerminator);
        const std::string mismatch = "длина заголовка " + std::to_string(h.headerLength) +
                                     " не сходится с концом описаний полей (байт " +
                                     std::to_string(afterTerminator) + ")";
        if (gap.find_first_not_of(std::string_view("\0 ", 2)) != std::string_view::npos)
            refuse(path, mismatch);
        // Blanks and zeros there may be padding, or the first bytes of the first record (a flag
        // and blank fields): when the counted records fit from the terminator on, up to the end
        // mark or the end of the file, they are there and the header length is wrong.
        if (h.recordCount > 0 && bytes.size() >= fileSize) {
            const std::uint64_t end = afterTerminator + std::uint64_t(h.recordCount) * h.recordLength;
            const bool fits = end == fileSize || (end < fileSize && bytes[std::size_t(end)] == '\x1A');
            if (fits)
                refuse(path, mismatch + ": записи начинаются сразу за концом описаний");
        }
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
