#pragma once
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>

class QMessageBox;

namespace testsupport {

// Answers every message box the program shows, as a storekeeper does: the box is shown for
// real and runs its own modal loop; inside that loop the watcher takes the active modal widget,
// records its text, runs `inside` (if set) while the box is still open, and closes the box by
// a real key event (Enter on the box's focused button) or a click on its button. A box that
// such an answer does not close is a failure of the test, and is closed so the test goes on.
class MessageBoxWatcher : public QObject {
public:
    enum class Answer { Enter, Click };

    explicit MessageBoxWatcher(QStringList &texts);
    ~MessageBoxWatcher() override;

    void setAnswer(Answer answer) { m_answer = answer; }
    // Runs inside the box's loop, before the answer; the box is open and modal.
    std::function<void(QMessageBox &box)> inside;
    int answered() const { return m_answered; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void answerWhenItsLoopRuns(QPointer<QMessageBox> box, int levelAtShow);
    void answer(QMessageBox &box);

    QStringList &m_texts;
    Answer m_answer = Answer::Enter;
    int m_answered = 0;
};

}  // namespace testsupport
