#pragma once
#include <map>
#include <memory>
#include <string>

#include "engine/codepage.h"
#include "engine/file_cache.h"
#include "engine/result_set.h"
#include "engine/sql_parser.h"
#include "engine/value.h"

namespace engine {

// A table's path: a full path as it is, a bare name in the base directory.
std::string resolveTablePath(const std::string &baseDirectory, const std::string &file);

// Runs a select over the records of the file (opened through `files`) in record order. Parameters by upper-case name.
// Throws Error: missing or damaged table, unknown field, unbound parameter, a value that
// cannot be compared with its field.
std::unique_ptr<ResultSet> runSelect(const SelectStatement &select, FileCache &files,
                                     const std::string &baseDirectory,
                                     const std::map<std::string, Value> &params);
// The same over the file of the statement's table, opened already through `files` (which
// opens it afresh when it changed on disk since).
std::unique_ptr<ResultSet> runSelect(const SelectStatement &select, std::shared_ptr<DbfFile> file,
                                     FileCache &files, const std::map<std::string, Value> &params);
// Creates an empty table. Throws Error when the file exists or cannot be written.
void runCreate(const CreateStatement &create, const std::string &baseDirectory, Codepage codepage);

}  // namespace engine
