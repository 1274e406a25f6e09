#include "data/row_save.h"

#include "data/data_store.h"

namespace data {

const QString &RowKey::heldText(const engine::Table &table) const
{
    if (!m_held)
        m_held = fieldText(m_text, table, m_field);
    return *m_held;
}

bool RowKey::locate(engine::Table &table) const
{
    if (m_from != nullptr)
        if (const std::optional<bool> found = table.locateHeld(m_field, *m_from, m_fromField))
            return *found;
    return table.locate(m_field, heldText(table).toUtf8().toStdString(),
                        engine::LocateMode::WholeValue);
}

}  // namespace data
