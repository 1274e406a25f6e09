#include "tests/toolkit/toolkit_fixture.h"

#include <QApplication>
#include <QTest>

#include "toolkit/message.h"

void ToolkitTest::SetUp()
{
    boxes = std::make_unique<testsupport::MessageBoxWatcher>(messages);
    window = std::make_unique<toolkit::FormBase>();
    window->setClientSize(400, 300);
}

void ToolkitTest::TearDown()
{
    window.reset();
    // A test that ended the application's loop may leave a quit request behind when no loop
    // ran to take it; taken later, it would end the next test's modal loops at once.
    QCoreApplication::removePostedEvents(QCoreApplication::instance(), QEvent::Quit);
    QCoreApplication::processEvents();
    toolkit::setModalHook({});
    boxes.reset();
    toolkit::setMessageHook({});
}

void ToolkitTest::showWindow()
{
    window->showModeless();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
}
