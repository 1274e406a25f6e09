#pragma once
#include <string>

namespace engine {

// Table files are named without regard to letter case where the program's tables come from:
// a catalogue may arrive as "kaczch.dbf" where the program asks for "KACZCH.DBF".

// The file a table path leads to: the path itself when a file is there, else the one file of
// its directory whose name differs from it only in the letter case of Latin letters, else the
// path unchanged (opening it then reports the missing table). Throws Error naming both files
// when two or more such files stand there and none has the exact name.
std::string findTableFile(const std::string &path);

// Whether a table file is there, in any letter case. Throws like findTableFile.
bool tableFileExists(const std::string &path);

// The file beside a table that names its codepage: the table's path with its extension (if
// any) replaced by `extension` (".cpg"; other programs write ".CPG" and ".Cpg" too).
std::string codepageFilePath(const std::string &tablePath, const char *extension = ".cpg");

}  // namespace engine
