#pragma once
#include <string>

namespace engine {

// A Russian phrase for a system error number, for the engine's messages ("нет места на
// диске"); numbers it does not know give the system's own text.
std::string systemReason(int error);

}  // namespace engine
