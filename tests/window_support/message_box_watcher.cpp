#include "tests/window_support/message_box_watcher.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

namespace testsupport {

MessageBoxWatcher::MessageBoxWatcher(QStringList &texts) : m_texts(texts)
{
    QCoreApplication::instance()->installEventFilter(this);
}

MessageBoxWatcher::~MessageBoxWatcher()
{
    QCoreApplication::instance()->removeEventFilter(this);
}

bool MessageBoxWatcher::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show) {
        if (auto *box = qobject_cast<QMessageBox *>(watched); box && box->isWindow())
            answerWhenItsLoopRuns(box, QThread::currentThread()->loopLevel());
    }
    return QObject::eventFilter(watched, event);
}

// The box is shown before its loop starts; an answer given then would close it before the
// loop that the answer has to end is running. A zero timer fires inside the box's loop; the
// answer waits there, as a user does, until the box is the active window with the focus.
void MessageBoxWatcher::answerWhenItsLoopRuns(QPointer<QMessageBox> box, int levelAtShow)
{
    QTimer::singleShot(0, this, [this, box, levelAtShow] {
        if (!box || !box->isVisible())
            return;
        if (QThread::currentThread()->loopLevel() <= levelAtShow) {
            answerWhenItsLoopRuns(box, levelAtShow);
            return;
        }
        const bool active = QTest::qWaitFor(
            [&] { return !box || QApplication::activeWindow() == box.data(); }, 5000);
        if (!box)
            return;
        EXPECT_TRUE(active) << "the message box never became the active window";
        auto *modal = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        EXPECT_EQ(modal, box.data()) << "the message box is not the active modal widget";
        answer(modal ? *modal : *box);
    });
}

void MessageBoxWatcher::answer(QMessageBox &box)
{
    const QPointer<QMessageBox> guard(&box);
    m_texts << box.text();
    if (inside)
        inside(box);
    if (!guard || !box.isVisible())
        return;
    ++m_answered;
    if (m_answer == Answer::Click) {
        const QList<QAbstractButton *> buttons = box.buttons();
        EXPECT_EQ(buttons.size(), 1) << "a message box has one button";
        if (!buttons.isEmpty())
            QTest::mouseClick(buttons.first(), Qt::LeftButton);
    } else {
        // Enter goes where a keyboard sends it: the focused widget, inside the box.
        QWidget *focused = QApplication::focusWidget();
        EXPECT_TRUE(focused && focused->window() == &box) << "the focus is not in the box";
        QTest::keyClick(focused ? focused : &box, Qt::Key_Return);
    }
    if (guard && box.isVisible()) {
        ADD_FAILURE() << "the message box did not close: " << box.text().toStdString();
        box.done(0);
    }
}

}  // namespace testsupport
