// dbfsql DIR 'STATEMENT' [NAME=VALUE ...]
// Runs one statement of the engine's SQL with DIR as the base directory and the given texts
// bound to the parameters; prints every result record as one line of JSON, fields in result
// order (see kUsage for how each type is written). An error goes to stderr with exit status 1;
// a memo file that is missing or damaged is said once on stderr, its fields printed as null.
// A large result is formatted on several threads (the engine only reads meanwhile) and written
// in its order.
#include <sched.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/ascii.h"
#include "engine/codepage.h"
#include "engine/error.h"
#include "tools/tool_main.h"
#include "engine/field_codec.h"
#include "engine/query.h"

namespace {

constexpr const char *kUsage =
    "Запуск: dbfsql КАТАЛОГ 'ЗАПРОС' [ИМЯ=ЗНАЧЕНИЕ ...]\n"
    "Выполняет запрос к таблицам dBase каталога; каждая запись результата выводится строкой JSON,\n"
    "поля в порядке результата:\n"
    "  C, V, M (мемо-текст)          строка;\n"
    "  N, F, I, +, B (double), O, Y  число;\n"
    "  D                             строка ГГГГ-ММ-ДД;\n"
    "  T, @                          строка ГГГГ-ММ-ДДTчч:мм:сс[.ммм];\n"
    "  L                             true или false;\n"
    "  G, P, W, B (двоичное мемо), Q, _NullFlags  двоичные данные строкой base64;\n"
    "  пустое поле и null            null.\n"
    "Если файла мемо-полей нет или он повреждён, это говорится один раз в stderr,\n"
    "а мемо-поля выводятся как null.\n";

void appendBase64(std::string &out, std::string_view bytes)
{
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    out += '"';
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = std::uint32_t(std::uint8_t(bytes[i])) << 16 |
                                std::uint32_t(std::uint8_t(bytes[i + 1])) << 8 | std::uint8_t(bytes[i + 2]);
        for (int s = 18; s >= 0; s -= 6)
            out += kDigits[(v >> s) & 0x3F];
    }
    if (const std::size_t rest = bytes.size() - i; rest > 0) {
        std::uint32_t v = std::uint32_t(std::uint8_t(bytes[i])) << 16;
        if (rest == 2)
            v |= std::uint32_t(std::uint8_t(bytes[i + 1])) << 8;
        out += kDigits[(v >> 18) & 0x3F];
        out += kDigits[(v >> 12) & 0x3F];
        out += rest == 2 ? kDigits[(v >> 6) & 0x3F] : '=';
        out += '=';
    }
    out += '"';
}

void appendJsonText(std::string &out, std::string_view text)
{
    out += '"';
    for (char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                static const char kHex[] = "0123456789abcdef";
                out += "\\u00";
                out += kHex[(c >> 4) & 0xF];
                out += kHex[c & 0xF];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

// Whether any byte of the text is below 0x20, a quote or a backslash: sixteen, then eight
// at a time.
bool needsEscape(const char *begin, const char *end)
{
    constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
    auto hasZero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
    const char *p = begin;
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\');
    const __m128i control = _mm_set1_epi8(0x1F), zero = _mm_setzero_si128();
    for (; end - p >= 16; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        // A byte up to 0x1F is one that 0x1F subtracted from, saturating, leaves zero.
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                         _mm_cmpeq_epi8(_mm_subs_epu8(v, control), zero));
        if (_mm_movemask_epi8(hit) != 0)
            return true;
        // Fewer than sixteen left after these: the last sixteen next, over some looked at.
        if (end - p > 16 && end - p < 32)
            p = end - 32;
    }
#endif
    for (; p + 8 <= end; p += 8) {
        std::uint64_t v;
        std::memcpy(&v, p, 8);
        if (hasZero(v ^ (kOnes * '"')) | hasZero(v ^ (kOnes * '\\')) | ((v - kOnes * 0x20) & ~v & kHighs))
            return true;
    }
    for (; p < end; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == '"' || c == '\\')
            return true;
    }
    return false;
}

// A stored number whose text is already a JSON number ("-12.50", "0.5", "7") goes out as it
// is; anything else ("  .5", garbage) takes the checked road through the value.
bool isJsonNumber(std::string_view t)
{
    std::size_t i = 0;
    if (i < t.size() && t[i] == '-')
        ++i;
    const std::size_t digits = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9')
        ++i;
    if (i == digits || (t[digits] == '0' && i - digits > 1))
        return false;
    if (i < t.size() && t[i] == '.') {
        const std::size_t fraction = ++i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9')
            ++i;
        if (i == fraction)
            return false;
    }
    return i == t.size();
}

// Copies a few bytes without a call: two overlapping loads and stores cover any length
// from 4 to 16, reading none beyond the text.
void copyShort(char *dest, std::string_view text)
{
    const char *from = text.data();
    const std::size_t n = text.size();
    if (n >= 8 && n <= 16) {
        std::uint64_t head, tail;
        std::memcpy(&head, from, 8);
        std::memcpy(&tail, from + n - 8, 8);
        std::memcpy(dest, &head, 8);
        std::memcpy(dest + n - 8, &tail, 8);
    } else if (n >= 4 && n < 8) {
        std::uint32_t head, tail;
        std::memcpy(&head, from, 4);
        std::memcpy(&tail, from + n - 4, 4);
        std::memcpy(dest, &head, 4);
        std::memcpy(dest + n - 4, &tail, 4);
    } else if (n < 4) {
        for (std::size_t i = 0; i < n; ++i)
            dest[i] = from[i];
    } else {
        std::memcpy(dest, from, n);
    }
}

std::string_view trimmed(std::string_view raw)
{
    while (!raw.empty() && raw.front() == ' ')
        raw.remove_prefix(1);
    while (!raw.empty() && raw.back() == ' ')
        raw.remove_suffix(1);
    return raw;
}

void appendDigits(std::string &out, int value, int digits)
{
    char buffer[8];
    for (int i = digits - 1; i >= 0; --i) {
        buffer[i] = char('0' + value % 10);
        value /= 10;
    }
    out.append(buffer, std::size_t(digits));
}

void appendJsonValue(std::string &out, const engine::Value &value)
{
    if (const auto *text = std::get_if<std::string>(&value)) {
        appendJsonText(out, *text);
    } else if (const auto *number = std::get_if<double>(&value)) {
        char buffer[400];
        const auto result =
            std::fabs(*number) < 1e16
                ? std::to_chars(buffer, buffer + sizeof buffer, *number, std::chars_format::fixed)
                : std::to_chars(buffer, buffer + sizeof buffer, *number);
        out.append(buffer, result.ptr);
    } else if (const auto *date = std::get_if<engine::Date>(&value)) {
        out += '"';
        appendDigits(out, date->year, 4);
        out += '-';
        appendDigits(out, date->month, 2);
        out += '-';
        appendDigits(out, date->day, 2);
        out += '"';
    } else if (const auto *flag = std::get_if<bool>(&value)) {
        out += *flag ? "true" : "false";
    } else if (const auto *moment = std::get_if<engine::DateTime>(&value)) {
        appendJsonText(out, engine::formatDateTime(*moment));
    } else if (const auto *bytes = std::get_if<engine::Bytes>(&value)) {
        appendBase64(out, bytes->bytes);
    } else {
        out += "null";
    }
}

bool isSelect(std::string_view statement)
{
    const std::size_t start = statement.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos || statement.size() - start < 6)
        return false;
    return engine::asciiUpper(statement.substr(start, 6)) == "SELECT";
}

void writeOut(const char *data, std::size_t size)
{
    if (size > 0 && std::fwrite(data, 1, size, stdout) != size)
        throw engine::Error("Не удаётся вывести результат.");
}

// Turns result rows into JSON lines. Reads the query only (it is not changed meanwhile), so
// several threads may format different rows at once.
class RowFormatter {
public:
    explicit RowFormatter(const engine::Query &query)
        : m_query(query), m_fields(query.fields()), m_codepage(query.codepage())
    {
        m_rowRoom = 4;
        for (const auto &f : m_fields) {
            m_numeric.push_back(engine::isNumberText(f.type));
            m_textual.push_back(engine::isText(f.type));
            // A field name is stored in the table's codepage, like its texts.
            std::string key;
            appendJsonText(key, engine::decodeText(f.name, m_codepage));
            m_keys.push_back(key + ':');
            m_paddedKeys.emplace_back();
            std::memcpy(m_paddedKeys.back().data(), m_keys.back().data(),
                        std::min(kKeyRoom, m_keys.back().size()));
            // Text escaped as \u00XX takes six bytes for each of up to three per stored byte.
            m_rowRoom += m_keys.back().size() + 18 * std::size_t(f.width) + 64;
        }
    }

    // Rows [first, last) from the start of out, which keeps its size (grown as needed, so
    // that a buffer used again is not cleared again); returns the length of the rows. On an
    // error, written holds the length of the rows before the one at fault and it is thrown.
    std::size_t format(std::size_t first, std::size_t last, std::string &out, std::size_t &written) const
    {
        std::size_t pos = 0;
        written = 0;
        if (out.size() < 2 * m_rowRoom)
            out.resize(2 * m_rowRoom);
        std::string scratch;
        auto put = [&](std::string_view text) {
            std::memcpy(out.data() + pos, text.data(), text.size());
            pos += text.size();
        };
        for (std::size_t r = first; r < last; ++r) {
            if (pos + m_rowRoom > out.size())
                out.resize(std::max(2 * out.size(), pos + m_rowRoom));
            formatRow(r, out, pos, scratch, put);
            written = pos;
        }
        return pos;
    }

private:
    template <typename Put>
    void formatRow(std::size_t r, std::string &out, std::size_t &pos, std::string &scratch, Put &put) const
    {
        out[pos++] = '{';
        for (std::size_t c = 0; c < m_fields.size(); ++c) {
            if (c > 0)
                out[pos++] = ',';
            if (m_keys[c].size() <= kKeyRoom) {
                // A fixed-size copy: no call for a few bytes (the row's room covers the rest).
                std::memcpy(out.data() + pos, m_paddedKeys[c].data(), kKeyRoom);
                pos += m_keys[c].size();
            } else {
                put(m_keys[c]);
            }
            if (m_textual[c]) {
                out[pos++] = '"';
                // Characters that JSON escapes are ASCII, the same byte in every codepage, so
                // the stored bytes tell whether the text needs escaping.
                const std::string_view raw = engine::trimPadding(m_query.fieldBytesAt(r, c));
                char *start = out.data() + pos;
                char *end = engine::decodeInto(raw, m_codepage, start);
                if (needsEscape(raw.data(), raw.data() + raw.size())) {
                    scratch.clear();
                    appendJsonText(scratch, std::string_view(start, std::size_t(end - start)));
                    put(std::string_view(scratch).substr(1, scratch.size() - 2));
                } else {
                    pos += std::size_t(end - start);
                }
                out[pos++] = '"';
            } else if (const std::string_view number =
                           m_numeric[c] ? trimmed(m_query.fieldBytesAt(r, c)) : std::string_view();
                       m_numeric[c] && isJsonNumber(number)) {
                copyShort(out.data() + pos, number);
                pos += number.size();
            } else {
                appendValue(r, c, scratch);
                put(scratch);
            }
        }
        out[pos++] = '}';
        out[pos++] = '\n';
    }

    // The checked road through the value, out of the row loop (it would crowd the fast paths).
    [[gnu::noinline]] void appendValue(std::size_t r, std::size_t c, std::string &scratch) const
    {
        scratch.clear();
        appendJsonValue(scratch, m_query.valueAt(r, c));
    }

    const engine::Query &m_query;
    const std::vector<engine::FieldInfo> &m_fields;
    engine::Codepage m_codepage;
    static constexpr std::size_t kKeyRoom = 32;
    std::vector<std::string> m_keys;
    std::vector<std::array<char, kKeyRoom>> m_paddedKeys;  // each key, then zeros
    std::vector<unsigned char> m_textual, m_numeric;  // flags by field
    std::size_t m_rowRoom = 0;
};

constexpr std::size_t kChunkRows = 8192;

// Formats chunks of rows on several threads and writes them in order. The output is the same
// as one thread's, up to and including where an error stops it.
void writeInParallel(const RowFormatter &formatter, std::size_t rows, unsigned workers)
{
    const std::size_t chunks = (rows + kChunkRows - 1) / kChunkRows;
    const std::size_t window = 4 * workers;  // chunks formatted ahead of the writer at most
    struct Chunk {
        std::string text;
        std::size_t length = 0;
        std::exception_ptr error;
        bool ready = false;
    };
    std::vector<Chunk> done(chunks);
    std::vector<std::string> spare;
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t next = 0, written = 0;
    bool stop = false;
    auto work = [&] {
        while (true) {
            std::size_t chunk;
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] { return stop || next >= chunks || next < written + window; });
                if (stop || next >= chunks)
                    return;
                chunk = next++;
            }
            std::string text;
            std::size_t length = 0;
            std::exception_ptr error;
            {
                // A buffer the writer is done with, rather than new memory for every chunk.
                const std::lock_guard<std::mutex> lock(mutex);
                if (!spare.empty()) {
                    text = std::move(spare.back());
                    spare.pop_back();
                }
            }
            try {
                const std::size_t first = chunk * kChunkRows;
                formatter.format(first, std::min(rows, first + kChunkRows), text, length);
            } catch (...) {
                error = std::current_exception();
            }
            {
                const std::lock_guard<std::mutex> lock(mutex);
                done[chunk].text = std::move(text);
                done[chunk].length = length;
                done[chunk].error = error;
                done[chunk].ready = true;
            }
            changed.notify_all();
        }
    };
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < workers; ++i)
        threads.emplace_back(work);
    std::exception_ptr failure;
    try {
        for (std::size_t chunk = 0; chunk < chunks; ++chunk) {
            Chunk ready;
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] { return done[chunk].ready; });
                ready = std::move(done[chunk]);
            }
            writeOut(ready.text.data(), ready.length);
            if (ready.error)
                std::rethrow_exception(ready.error);
            {
                const std::lock_guard<std::mutex> lock(mutex);
                written = chunk + 1;
                spare.push_back(std::move(ready.text));
            }
            changed.notify_all();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    {
        const std::lock_guard<std::mutex> lock(mutex);
        stop = true;
    }
    changed.notify_all();
    for (std::thread &t : threads)
        t.join();
    if (failure)
        std::rethrow_exception(failure);
}

// The processors this process may run on (taskset, a container's share), not all the machine
// has: more formatting threads than that only take turns and wait for each other.
unsigned usableProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return unsigned(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

int run(int argc, char **argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc < 3)
        throw engine::Error(kUsage);
    engine::Query query;
    query.setBaseDirectory(argv[1]);
    query.addSql(argv[2]);
    for (int i = 3; i < argc; ++i) {
        const char *eq = std::strchr(argv[i], '=');
        if (!eq || eq == argv[i])
            throw engine::Error(std::string("Параметр задают как ИМЯ=ЗНАЧЕНИЕ, а не «") + argv[i] + "».");
        query.setParam(std::string(argv[i], std::size_t(eq - argv[i])), std::string(eq + 1));
    }
    if (!isSelect(argv[2])) {
        query.execSql();
        return 0;
    }
    query.open();
    if (const std::string &problem = query.memoProblem(); !problem.empty())
        std::fprintf(stderr, "%s\n", problem.c_str());
    const RowFormatter formatter(query);
    const std::size_t rows = query.recordCount();
    // Threads for the processors this process may use. What goes out before an error stays
    // as it was when the machine's count decided: a result large enough for several threads
    // gives the rows before the one at fault, a smaller one only the chunks before it.
    const bool large = rows >= 4 * kChunkRows;
    const bool rowsBeforeFault = large && std::thread::hardware_concurrency() > 1;
    const unsigned workers = std::min(8u, usableProcessors());
    if (workers == 1 || !large) {
        std::string out;
        for (std::size_t r = 0; r < rows; r += kChunkRows) {
            std::size_t length = 0;
            try {
                formatter.format(r, std::min(rows, r + kChunkRows), out, length);
            } catch (...) {
                if (rowsBeforeFault)
                    writeOut(out.data(), length);
                throw;
            }
            writeOut(out.data(), length);
        }
    } else {
        writeInParallel(formatter, rows, workers);
    }
    if (std::fflush(stdout) != 0)
        throw engine::Error("Не удаётся вывести результат.");
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    return tools::runReportingErrors([&] { return run(argc, argv); });
}
