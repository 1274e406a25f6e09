/*
 * Cuts the key's text and locates by it where stored bytes gave no answer.
 */
#include "data/row_save.h"

#include "data/data_store.h"

namespace data {

QString RowKey::cutToField(const engine::Table &table) const
{
    return fieldText(m_text, table, m_field);
}

bool RowKey::locateText(engine::Table &table) const
{
    // Through heldText(), so the cut is made once and kept.
    return table.locate(m_field, heldText(table).toStdString(), engine::LocateMode::WholeValue);
}

}  // namespace data
