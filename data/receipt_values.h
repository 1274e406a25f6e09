#pragma once
#include <QString>
#include <memory>

#include "data/listed_column.h"
#include "data/packed_texts.h"
#include "engine/query.h"
#include "engine/table.h"

namespace data {

// The rows of the receipt value window: each receipt's workshop and designation as listed,
// and its value, the accepted quantity times the catalogue's price of its designation (empty
// where either is missing). A receipt's designation is the delivered one as the receipt's
// field holds it, so one not in the catalogue by itself is valued by the first longer
// catalogue designation that the field cuts to it. The values' texts are kept as a listing's
// are (PackedTexts).
struct ReceiptValues {
    int rows = 0;
    std::shared_ptr<const ListedColumn> workshops, designations;
    std::shared_ptr<const PackedTexts> values;
};

// Values the receipts of the query's open result (its fields CI, NCHTO and NKOL) by the open
// catalogue table, whose file `catalogueReference` names for a statement (a quoted literal).
// Both files are held while they are read (writers that lock them wait) and checked after:
// every value is of the receipts and the prices as they stood together. Where both tables
// share a codepage the designations are looked up by their stored bytes through the
// catalogue's index (and its held look-up for the cut ones), the rows in chunks on several
// threads; else by their texts, the query run again for the catalogue's longer designations
// where a receipt needs them. The query is closed at the end. Throws engine::Error: a file
// that cannot be read, a writer holding it too long, another program's write meanwhile, too
// little memory; nothing is given then.
ReceiptValues readReceiptValues(engine::Query &receipts, engine::Table &catalogue,
                                const QString &catalogueReference);

}  // namespace data
