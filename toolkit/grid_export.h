#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

class QAbstractItemView;
class QPrinter;

namespace toolkit {

// What a read-only grid shows, as a plain table: the shown columns in screen order, their
// headings and widths on screen, and the texts of the shown rows.
struct GridTable {
    QStringList headings;  // empty when the grid shows no heading row and none was given
    std::vector<int> widths;
    std::vector<QStringList> rows;
};

// Which rows gridTable() takes.
enum class GridRows { All, Selection };

// The grid's shown columns (hidden ones left out) in their screen order. The headings are the
// grid's heading row, or `headings` where the grid shows none. With GridRows::Selection, the
// rows and columns of the selection's bounding range only (the current cell where nothing is
// selected), cells inside that range but outside the selection empty.
GridTable gridTable(const QAbstractItemView &view, GridRows rows, const QStringList &headings = {});

// The table as the clipboard carries it to a spreadsheet: cells separated by tabs, rows ended
// by a line feed; tabs and line breaks inside a cell become blanks, so each cell stays one cell.
QString tabSeparatedText(const GridTable &table, bool withHeadings);

// The table as a CSV file that a Russian spreadsheet opens as it is: UTF-8 with a byte order
// mark, ';' between cells, CR LF after each row; a cell holding ';', ',', '"', a line break or
// blanks at its ends is quoted, with '"' doubled inside. The headings form the first row.
QByteArray spreadsheetCsv(const GridTable &table);

// Prints the table on `printer` (already set up: page size, orientation, output) as a paged
// table: on each page the title, today's date and the page's number, then the heading row and
// as many rows as fit. Columns share the page's width in proportion to their widths on screen;
// a text wider than its column wraps. Throws engine::Error when printing cannot start (for
// instance the output file cannot be written).
void printTable(const GridTable &table, const QString &title, QPrinter &printer);

// The printer's first settings for a grid, before the print dialog shows them: A4, margins of
// about a centimetre, landscape where the grid's shown columns are wider than a portrait page
// at their size on screen.
void setUpPrinter(QPrinter &printer, const QAbstractItemView &view);

// Gives a read-only grid its commands: a context menu (right button, the Menu key, Shift+F10)
// with "Копировать" (Ctrl+C), "Выделить всё" (Ctrl+A), "Сохранить для таблицы…",
// "Печать…" (Ctrl+P) and "Предварительный просмотр…". `title` heads each printed page and names
// the saved file; `headings` stand for the grid's heading row where it shows none. The
// commands run under the general error reporting of the grid's window. The grid owns what this
// installs.
void installGridExport(QAbstractItemView *view, const QString &title,
                       const QStringList &headings = {});

}  // namespace toolkit
