#include <QApplication>
#include <QCursor>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <stdexcept>
#include <vector>

#include "engine/error.h"
#include "tests/toolkit/toolkit_fixture.h"
#include "toolkit/handler_guard.h"
#include "toolkit/message.h"

namespace {

class MessageTest : public ToolkitTest {};

// A window whose handler fails, wired as the program's windows wire theirs.
class FailingWindow : public toolkit::FormBase {
public:
    QPushButton *button = nullptr;
    int runs = 0;
    FailingWindow()
    {
        button = new QPushButton(QStringLiteral("Сохранить"), client());
        button->setGeometry(10, 10, 100, 30);
        toolkit::connectHandler(button, &QPushButton::clicked, this, &FailingWindow::fail);
    }
    void fail()
    {
        ++runs;
        throw engine::Error("Не удаётся открыть таблицу OSGP.DBF");
    }
};

// An event handler that throws outside any guard: the application's last net reports it.
class ThrowingWidget : public QWidget {
public:
    using QWidget::QWidget;
protected:
    void mousePressEvent(QMouseEvent *) override { throw std::runtime_error("Сбой в окне"); }
};

// A window whose handler works a while, asks the user something, and may fail; it records
// the cursor the program shows at each step.
class BusyWindow : public toolkit::FormBase {
public:
    QPushButton *button = nullptr;
    bool fails = false;
    std::vector<int> shapes;  // while working, after the box, -1 for none
    BusyWindow()
    {
        button = new QPushButton(QStringLiteral("Принято"), client());
        button->setGeometry(10, 10, 100, 30);
        toolkit::connectHandler(button, &QPushButton::clicked, this, &BusyWindow::work);
    }
    static int shape()
    {
        const QCursor *cursor = QGuiApplication::overrideCursor();
        return cursor ? int(cursor->shape()) : -1;
    }
    void work()
    {
        shapes.push_back(shape());
        toolkit::showMessage(QStringLiteral("Данные сохранены на диск."));
        shapes.push_back(shape());
        if (fails)
            throw engine::Error("Не удаётся открыть таблицу Prin.dbf");
    }
};

// While a handler runs the program shows the wait cursor; a message box it opens shows the
// normal one, and after the handler (an error included) the cursor is as before.
TEST_F(MessageTest, WaitCursorWhileAHandlerRunsNotOverItsMessages)
{
    BusyWindow busy;
    busy.showModeless();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&busy));
    std::vector<int> inBoxes;
    // The normal cursor: the arrow put over the wait cursor, or none put at all.
    const int normal = int(Qt::ArrowCursor);
    boxes->inside = [&](QMessageBox &) {
        inBoxes.push_back(BusyWindow::shape() == -1 ? normal : BusyWindow::shape());
    };
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails);
        busy.fails = fails;
        busy.shapes.clear();
        inBoxes.clear();
        QTest::mouseClick(busy.button, Qt::LeftButton);
        EXPECT_EQ(busy.shapes, (std::vector<int>{Qt::WaitCursor, Qt::WaitCursor}));
        // The handler's message and, when it failed, the error's: the normal cursor.
        EXPECT_EQ(inBoxes, std::vector<int>(fails ? 2 : 1, normal));
        EXPECT_EQ(BusyWindow::shape(), -1);
    }
}

// The hook stays for the tools that drive the windows without a person (the script tests'
// window driver, the benchmarks), which record each message and must never wait in a box.
TEST_F(MessageTest, HookTakesTheMessageInsteadOfABox)
{
    QStringList hooked;
    toolkit::setMessageHook([&](const QString &text) { hooked << text; });
    toolkit::showMessage(QStringLiteral("Данные сохранены на диск."));
    toolkit::setMessageHook({});
    EXPECT_EQ(hooked, QStringList{QStringLiteral("Данные сохранены на диск.")});
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(boxes->answered(), 0);
}

TEST_F(MessageTest, ErrorsOfHandlersAreReportedAndTheProgramGoesOn)
{
    FailingWindow failing;
    failing.showModeless();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&failing));
    QTest::mouseClick(failing.button, Qt::LeftButton);
    QTest::mouseClick(failing.button, Qt::LeftButton);
    EXPECT_EQ(failing.runs, 2);
    EXPECT_EQ(messages, QStringList(2, QStringLiteral("Не удаётся открыть таблицу OSGP.DBF")));

    messages.clear();
    toolkit::guarded(nullptr, [] { throw 42; });
    EXPECT_EQ(messages, QStringList{QStringLiteral("Непредвиденная ошибка")});

    messages.clear();
    auto *throwing = new ThrowingWidget(window->client());
    throwing->setGeometry(0, 0, 50, 50);
    showWindow();
    QTest::mouseClick(throwing, Qt::LeftButton);
    EXPECT_EQ(messages, QStringList{QStringLiteral("Сбой в окне")});
}

TEST_F(MessageTest, BoxHasNoIconAndOneButtonAndIsAnsweredByEnterOrAClick)
{
    showWindow();
    QString title;
    QMessageBox::Icon icon = QMessageBox::Critical;
    qsizetype buttons = 0;
    bool modal = false;
    QPoint offCentre(-1, -1);
    boxes->inside = [&](QMessageBox &box) {
        title = box.windowTitle();
        icon = box.icon();
        buttons = box.buttons().size();
        // Modal, of no window (a window's own dialogs are hidden with it), centred over the
        // window it is shown for.
        modal = QApplication::activeModalWidget() == &box && box.parentWidget() == nullptr;
        offCentre = box.frameGeometry().center() - window->frameGeometry().center();
    };
    for (const auto answer : {testsupport::MessageBoxWatcher::Answer::Enter,
                              testsupport::MessageBoxWatcher::Answer::Click}) {
        boxes->setAnswer(answer);
        toolkit::showMessage(QStringLiteral("Вы не ввели количество!"));
        EXPECT_EQ(title, QApplication::applicationName());
        EXPECT_EQ(icon, QMessageBox::NoIcon);
        EXPECT_EQ(buttons, 1);
        EXPECT_TRUE(modal);
        EXPECT_LE(offCentre.manhattanLength(), 2) << offCentre.x() << ", " << offCentre.y();
        // The window the box was shown over is active again once the loop has run.
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->isActiveWindow(); }, 1000));
    }
    EXPECT_EQ(messages, QStringList(2, QStringLiteral("Вы не ввели количество!")));
    EXPECT_EQ(boxes->answered(), 2);

    // The program names its boxes in its users' words once it has said so.
    toolkit::setMessageTitle(QStringLiteral("Склад готовой продукции"));
    toolkit::showMessage(QStringLiteral("Данные сохранены на диск."));
    toolkit::setMessageTitle(QString());
    EXPECT_EQ(title, QStringLiteral("Склад готовой продукции"));
}

}  // namespace
