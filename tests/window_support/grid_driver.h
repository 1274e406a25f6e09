#pragma once
#include <QPoint>
#include <QString>
#include <QStringList>

class QWidget;
namespace toolkit {
class StringGrid;
}

namespace testsupport {

// Drives a window's string grid and its editors as a user does: by the mouse over a cell and
// by keys to whatever has the focus.

// The centre of cell (col, row) in the grid's viewport, the cell scrolled into view first;
// row counts the heading row as the grid does.
QPoint cellCentre(toolkit::StringGrid &grid, int col, int row);
// A left click on the cell's centre; the loop runs after it.
void clickCell(toolkit::StringGrid &grid, int col, int row);
// The texts of a row's cells, one a column.
QStringList rowTexts(const toolkit::StringGrid &grid, int row);

// Text typed key by key into a widget, any letter (QTest's key clicks know Latin keys only).
void typeText(QWidget *widget, const QString &text);
// Keys typed one by one into whatever has the focus, as a user types them (Cyrillic letters
// too). The loop runs between keystrokes: a window is active again after a message box.
// A test fails when nothing has the focus.
void typeKeys(const QString &keys);

}  // namespace testsupport
