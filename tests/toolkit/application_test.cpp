#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include "tests/toolkit/toolkit_fixture.h"
#include "toolkit/application.h"
#include "toolkit/message.h"

namespace {

// Shows a message from inside the delivery of a key release, as the grids' key filters do.
class MessageOnKeyRelease : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyRelease)
            toolkit::showMessage(QStringLiteral("Вы не можете принимать больше сдаваемого кол-ва"));
        return QObject::eventFilter(watched, event);
    }
};

class CountKeyReleases : public QObject {
public:
    using QObject::QObject;
    int releases = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyRelease)
            ++releases;
        return QObject::eventFilter(watched, event);
    }
};

class DeferredDeletionTest : public ToolkitTest {};

// A box shown from a key filter runs its own loop while the key event is still being delivered
// to the field. Inside that loop the field is given up (as a grid gives up its editor), and the
// loop runs on. The field lives until the key's delivery has returned, so that Qt can finish
// walking its filters, and is deleted in the loop's next pass.
TEST_F(DeferredDeletionTest, NothingIsDeletedWhileTheEventThatShowedABoxIsBeingDelivered)
{
    auto *field = new QLineEdit(window->client());
    field->setGeometry(10, 10, 100, 21);
    const QPointer<QLineEdit> alive(field);
    auto *counter = new CountKeyReleases(window.get());
    field->installEventFilter(counter);  // walked after the filter that shows the box
    field->installEventFilter(new MessageOnKeyRelease(window.get()));
    showWindow();
    field->setFocus();

    bool aliveInTheBox = false;
    boxes->inside = [&](QMessageBox &) {
        QTimer::singleShot(0, field, &QObject::deleteLater);
        QTest::qWait(50);
        aliveInTheBox = !alive.isNull();
    };
    QTest::keyRelease(field, Qt::Key_7);
    EXPECT_EQ(messages.size(), 1);
    EXPECT_TRUE(aliveInTheBox);
    EXPECT_FALSE(alive.isNull());
    EXPECT_EQ(counter->releases, 1);  // the key went on to the field's other filter
    auto *application = qobject_cast<toolkit::Application *>(QCoreApplication::instance());
    ASSERT_NE(application, nullptr);
    EXPECT_EQ(application->heldDeletions(), 0u);  // asked for again when the delivery returned

    // One pass of a loop, as the program's loop takes it.
    QEventLoop loop;
    QTimer::singleShot(0, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_TRUE(alive.isNull());
}

// Outside any delivery a deferred deletion runs in the loop's next pass, as Qt does it.
TEST_F(DeferredDeletionTest, DeletionOutsideADeliveryIsNotHeld)
{
    const QPointer<QObject> object(new QObject);
    object->deleteLater();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(object.isNull());
}

}  // namespace
