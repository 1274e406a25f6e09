#include "engine/system_reason.h"

#include <cerrno>
#include <cstring>

namespace engine {

std::string systemReason(int error)
{
    switch (error) {
    case ENOENT: return "нет такого файла или каталога";
    case ENOTDIR: return "часть пути не является каталогом";
    case EACCES:
    case EPERM: return "нет прав доступа";
    case EROFS: return "диск доступен только для чтения";
    case ENOSPC: return "нет места на диске";
    case EDQUOT: return "исчерпана дисковая квота";
    case EFBIG: return "файл превысил допустимый размер";
    case EIO: return "ошибка ввода-вывода";
    case EMFILE:
    case ENFILE: return "открыто слишком много файлов";
    case ENAMETOOLONG: return "слишком длинное имя файла";
    default: return std::strerror(error);
    }
}

}  // namespace engine
