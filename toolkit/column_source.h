#pragma once
#include <QString>
#include <QtGlobal>

namespace toolkit {

// The texts of a grid column, made when a cell is asked for (painted, read, saved) instead of
// kept as a string per row: a listing of a million rows holds what it needs to make them.
// text(row) is called for 0 <= row < size() only and gives the same text on every call.
class ColumnSource {
public:
    virtual ~ColumnSource() = default;
    virtual qsizetype size() const = 0;
    virtual QString text(qsizetype row) const = 0;
};

// One text on every row (the unit of measure, the empty cells of a fresh listing).
class ConstantColumn final : public ColumnSource {
public:
    ConstantColumn(qsizetype size, QString text) : m_size(size), m_text(std::move(text)) {}
    qsizetype size() const override { return m_size; }
    QString text(qsizetype) const override { return m_text; }

private:
    qsizetype m_size;
    QString m_text;
};

}  // namespace toolkit
