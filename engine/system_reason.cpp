/*
 * Maps an errno value to a fixed Russian phrase through one switch, with a numbered fallback for
 * the rest. The number comes in as an argument and errno itself is not read here, so a caller can
 * save it before other calls overwrite it.
 */
#include "engine/system_reason.h"

#include <cerrno>

namespace engine {

std::string systemReason(int error)
{
    // Every number an open, a read, a write, a lock, a mapping or a create of a table file
    // can give; the system's own texts are in English whatever the user's language.
    switch (error) {
    case ENOENT: return "нет такого файла или каталога";
    case ENOTDIR: return "часть пути не является каталогом";
    case EISDIR: return "это каталог";
    case EACCES:
    case EPERM: return "нет прав доступа";
    case EROFS: return "диск доступен только для чтения";
    case ETXTBSY: return "файл занят: его выполняет система";
    case EEXIST: return "файл уже существует";
    case ENOSPC: return "нет места на диске";
    case EDQUOT: return "исчерпана дисковая квота";
    case EFBIG: return "файл превысил допустимый размер";
    case EOVERFLOW: return "файл слишком велик для чтения";
    case EIO: return "ошибка ввода-вывода";
    // The limit of the process and that of the whole system share one phrase.
    case EMFILE:
    case ENFILE: return "открыто слишком много файлов";
    case ENAMETOOLONG: return "слишком длинное имя файла";
    case ELOOP: return "слишком много уровней символических ссылок в пути";
    case ENXIO:
    case ENODEV: return "нет такого устройства";
    case ENOMEM: return "недостаточно памяти";
    // On Linux EWOULDBLOCK is the same number, so a case of its own would be a duplicate label and
    // not compile.
    case EAGAIN: return "ресурс временно недоступен";
    case EINTR: return "операция прервана сигналом";
    case EBADF: return "файл не открыт";
    case EINVAL: return "недопустимый аргумент";
    case ENOLCK: return "нет свободных блокировок";
    case EDEADLK: return "блокировка привела бы к взаимной блокировке";
    case ESTALE: return "файл на сетевом диске больше не доступен";
    case EBUSY: return "устройство или ресурс занят";
    case ESPIPE: return "в файле нельзя перемещаться";
    case EFAULT: return "неверный адрес";
    case ENOTSUP: return "операция не поддерживается";
    default:
        // Keeps the number so that the cause can still be looked up; 0 also ends here.
        return "системная ошибка №" + std::to_string(error);
    }
}

}  // namespace engine
