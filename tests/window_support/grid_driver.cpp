/*
 * Drives a grid in tests by synthetic input: clicks go to the viewport at a point worked out from
 * the model, keys go to a widget, and texts are read back through the grid.
 */
#include "tests/window_support/grid_driver.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include "toolkit/string_grid.h"

namespace testsupport {

QPoint cellCentre(toolkit::StringGrid &grid, int col, int row)
{
    // Model rows start below the headings: with one fixed row, grid row 1 is model row 0.
    const QModelIndex index = grid.model()->index(row - grid.fixedRows(), col);
    grid.scrollTo(index);
    return grid.visualRect(index).center();
}

void clickCell(toolkit::StringGrid &grid, int col, int row)
{
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cellCentre(grid, col, row));
    QCoreApplication::processEvents();
}

QStringList rowTexts(const toolkit::StringGrid &grid, int row)
{
    QStringList texts;
    for (int c = 0; c < grid.colCount(); ++c)
        texts << grid.cell(c, row);
    return texts;
}

void typeText(QWidget *widget, const QString &text)
{
    for (const QChar ch : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
}

void typeKeys(const QString &keys)
{
    for (const QChar key : keys) {
        QCoreApplication::processEvents();
        QWidget *target = QApplication::focusWidget();
        // Ends only this function: the remaining keys are dropped and the caller goes on.
        ASSERT_NE(target, nullptr);
        if (key.unicode() < 0x80) {
            QTest::keyClicks(target, QString(key));
        } else {
            // The key code comes from the capital, the text keeps its case: U+0444 is sent as key
            // 0x0424.
            QTest::sendKeyEvent(QTest::Click, target, Qt::Key(key.toUpper().unicode()),
                                QString(key), Qt::NoModifier);
        }
    }
}

}  // namespace testsupport
