#pragma once
#include <string>

namespace engine {

// A Russian phrase for a system error number, for the engine's messages ("нет места на
// диске"): every number the engine's file operations can meet has its own; any other gives
// "системная ошибка №<number>", never the system's English text.
std::string systemReason(int error);

}  // namespace engine
