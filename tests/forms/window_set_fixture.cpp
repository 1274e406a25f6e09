#include "tests/forms/window_set_fixture.h"

#include <QApplication>
#include <QTest>

#include "app/window_set.h"
#include "data/data_store.h"
#include "forms/Unit1.h"
#include "toolkit/form_base.h"
#include "toolkit/message.h"

void WindowSetTest::SetUp()
{
    boxes = std::make_unique<testsupport::MessageBoxWatcher>(messages);
    // One hook for the whole test; whenModal only changes what it runs. A window shown
    // modally outside whenModal is closed at once, so a test never hangs in a modal loop.
    toolkit::setModalHook([this](toolkit::FormBase &window) {
        const auto hook = m_modalHook;  // a copy: a nested whenModal replaces m_modalHook
        if (hook) {
            hook(window);
        } else {
            modalShown << &window;
            window.close();
        }
    });
}

void WindowSetTest::TearDown()
{
    // A test that ran the application's loop to its end may leave Qt's own quit request
    // (posted when the last window closed) in the queue; handled later, it would end every
    // modal loop of the next test at once.
    QCoreApplication::removePostedEvents(QCoreApplication::instance(), QEvent::Quit);
    m_modalHook = {};
    toolkit::setModalHook({});
    destroyWindowSet();
    QCoreApplication::processEvents();
    boxes.reset();
    toolkit::setMessageHook({});
    data::setDataDirectoryOverride(QString());
}

void WindowSetTest::startProgram()
{
    data::setDataDirectoryOverride(QString::fromStdString(dir.path()));
    createWindowSet();
    ASSERT_NE(Form1, nullptr);
    Form1->showModeless();
    Form1->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form1));
}

void WindowSetTest::whenModal(const std::function<void(toolkit::FormBase &)> &inside,
                              const std::function<void()> &action)
{
    bool running = false;
    const auto enclosing = m_modalHook;
    m_modalHook = [&](toolkit::FormBase &window) {
        modalShown << &window;
        if (running) {  // shown by `inside` without a nested whenModal
            window.close();
            return;
        }
        running = true;
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        inside(window);
        running = false;
        if (window.isVisible())
            window.close();
    };
    action();
    // The hook of an enclosing whenModal, if any, serves again.
    m_modalHook = enclosing;
}
