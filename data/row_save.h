#pragma once
#include <QString>
#include <optional>
#include <string_view>
#include <utility>

#include "engine/table.h"

namespace data {

// The key a save finds a row's record by: the record whose text field `field` holds the row's
// text as that field would hold it (fieldText(): cut to the field's width), the first in record
// order (a WholeValue locate). Where the current record of another open table holds the text
// already, its stored bytes find the record without decoding and encoding them, wherever they
// tell the same (engine::Table::locateHeld).
class RowKey {
public:
    RowKey(std::string_view field, QString text) : m_field(field), m_text(std::move(text)) {}
    RowKey(std::string_view field, QString text, const engine::Table &from,
           std::string_view fromField)
        : m_field(field), m_text(std::move(text)), m_from(&from), m_fromField(fromField)
    {
    }

    // The text as the field of `table`, the table the row goes to, holds it; cut once.
    const QString &heldText(const engine::Table &table) const
    {
        if (!m_held)
            m_held = cutToField(table);
        return *m_held;
    }
    // Makes the row's record current; whether there is one.
    bool locate(engine::Table &table) const
    {
        if (m_from != nullptr)
            if (const std::optional<bool> found = table.locateHeld(m_field, *m_from, m_fromField))
                return *found;
        return locateText(table);
    }

private:
    QString cutToField(const engine::Table &table) const;
    bool locateText(engine::Table &table) const;

    std::string_view m_field;
    QString m_text;
    const engine::Table *m_from = nullptr;
    std::string_view m_fromField;
    mutable std::optional<QString> m_held;
};

enum class RowSave {
    Written,        // edited in place or added, and posted
    AlreadyStored,  // the record holds the row already: nothing written
};

// Saves one row into the open table, once per key: locates the row's record; when there is
// one, `alreadyStored()` looks at it (the current record) and says whether it holds the row
// already, in which case nothing is written and the batch is flushed, so that every row posted
// before this one is in the file while the caller says so; otherwise the record is edited in
// place, or, with none, a new one inserted, `write()` sets its fields and it is posted.
// Throws engine::Error from the locate, the two steps or the post; nothing of the row is
// written then, and no edit or insert is left begun.
template <class AlreadyStored, class Write>
RowSave saveRowOnce(engine::Table &table, engine::Table::Batch &batch, const RowKey &key,
                    AlreadyStored &&alreadyStored, Write &&write)
{
    if (key.locate(table)) {
        if (alreadyStored()) {
            batch.flush();
            return RowSave::AlreadyStored;
        }
        table.edit();
    } else {
        table.insert();
    }
    try {
        write();
        table.post();
    } catch (...) {
        table.cancel();
        throw;
    }
    return RowSave::Written;
}

}  // namespace data
