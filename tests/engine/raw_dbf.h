#pragma once
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

// Hand-made dBase files for the engine tests: the bytes exactly as another program could
// write them, so that damage can be put in on purpose.
namespace rawdbf {

struct Field {
    std::string name;
    char type;
    int width;
    int decimals = 0;
};

inline std::string header(const std::vector<Field> &fields, std::uint32_t count,
                          std::uint8_t languageByte = 0x65, std::uint8_t version = 0x03)
{
    std::size_t recordLength = 1;
    for (const Field &f : fields)
        recordLength += std::size_t(f.width);
    const std::size_t headerLength = 32 + 32 * fields.size() + 1;
    std::string h(headerLength, '\0');
    h[0] = char(version);
    h[1] = char(126);
    h[2] = 1;
    h[3] = 30;
    for (int i = 0; i < 4; ++i)
        h[4 + i] = char((count >> (8 * i)) & 0xFF);
    h[8] = char(headerLength & 0xFF);
    h[9] = char(headerLength >> 8);
    h[10] = char(recordLength & 0xFF);
    h[11] = char(recordLength >> 8);
    h[29] = char(languageByte);
    std::size_t pos = 32;
    for (const Field &f : fields) {
        h.replace(pos, f.name.size(), f.name);
        h[pos + 11] = f.type;
        h[pos + 16] = char(f.width & 0xFF);
        h[pos + 17] = char(f.decimals);
        pos += 32;
    }
    h[pos] = '\r';
    return h;
}

// A record from field texts already in the table's bytes, each padded to its width.
inline std::string record(const std::vector<Field> &fields, const std::vector<std::string> &texts,
                          bool deleted = false)
{
    std::string r(1, deleted ? '*' : ' ');
    for (std::size_t i = 0; i < fields.size(); ++i) {
        std::string t = i < texts.size() ? texts[i] : std::string();
        t.resize(std::size_t(fields[i].width), ' ');
        r += t;
    }
    return r;
}

inline std::string table(const std::vector<Field> &fields,
                         const std::vector<std::vector<std::string>> &records,
                         std::uint8_t languageByte = 0x65, std::uint8_t version = 0x03)
{
    std::string bytes = header(fields, std::uint32_t(records.size()), languageByte, version);
    for (const auto &r : records)
        bytes += record(fields, r);
    return bytes + '\x1A';
}

inline void write(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

inline std::string read(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// CP866 and CP1251 bytes of a few words, written out so the tests do not depend on the engine's
// own tables.
inline const std::string kBoltCp866 = "\x81\xAE\xAB\xE2";        // Болт
inline const std::string kBoltCp1251 = "\xC1\xEE\xEB\xF2";       // Болт
inline const std::string kYolkaCp866 = "\xF0\xAB\xAA\xA0";       // Ёлка
inline const std::string kYolkaCp1251 = "\xA8\xEB\xEA\xE0";      // Ёлка

}  // namespace rawdbf
