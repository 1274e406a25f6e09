#pragma once
// The layouts of the two tables the program only reads, the catalogue and the hand-over list,
// as the field lists of CREATE TABLE: the demo tables and the generated large tables are made
// from these. (The balance cards and the receipts, which the program writes, have theirs in
// data/data_store.h.)

namespace tools {

// KACZCH.DBF: designation, price, product code, weight, unit, workshop, order.
inline constexpr const char *kCatalogFieldList =
    "NCHTO CHARACTER(60), OCN DECIMAL(12,2), CHTO CHARACTER(18), VES DECIMAL(10,3), "
    "EI CHARACTER(2), CI CHARACTER(2), KZK CHARACTER(6)";

// ARA.DBF: workshop, designation, quantity handed over.
inline constexpr const char *kHandOverFieldList =
    "CI CHARACTER(2), NCHTO CHARACTER(60), KOL DECIMAL(10)";

// The year of every date gen_tables writes (balance cards and receipts): a balance dated in
// another year is never one a generated card already holds.
inline constexpr int kGeneratedYear = 2026;

}  // namespace tools
