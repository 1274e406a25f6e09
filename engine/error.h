#pragma once
#include <stdexcept>
#include <string>

namespace engine {

// The one error type of the engine and the data store. Its message is a Russian sentence a
// storekeeper can read; it names the file, field or text at fault.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string &message) : std::runtime_error(message) {}
};

// The error of a read that another program's write overlapped.
inline Error changedWhileRead(const std::string &path)
{
    return Error("Таблицу " + path + " изменила другая программа, пока её читали. Повторите команду.");
}

}  // namespace engine
