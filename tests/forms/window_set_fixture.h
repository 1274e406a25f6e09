#pragma once
#include <QList>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

#include "app/window_set.h"
#include "tests/support/tables.h"
#include "tests/window_support/message_box_watcher.h"

namespace toolkit { class FormBase; }

// A window test over the whole window set: its tables live in `dir`, which becomes the data
// directory; every message the program shows is a real message box with its own modal loop,
// recorded in `messages` and answered by Enter (`boxes` says how it is answered).
class WindowSetTest : public ::testing::Test {
protected:
    testsupport::TempDir dir;                // the data directory
    QStringList messages;                    // every message shown (errors included), in order
    std::unique_ptr<testsupport::MessageBoxWatcher> boxes;
    QList<toolkit::FormBase *> modalShown;   // every window shown modally under whenModal, in order

    void SetUp() override;                   // the box watcher recording into `messages`
    void TearDown() override;                // destroys the window set, removes the hooks
    // Data directory = dir, createWindowSet(), shows Form1 and waits until it is active.
    void startProgram();
    // Runs `action`; when a window is shown modally, runs `inside` in it, then closes it (unless
    // `inside` closed it). A window shown modally while `inside` runs is closed at once, unless
    // `inside` itself calls whenModal around the action that shows it (nested modal windows).
    // A window shown modally outside any whenModal is closed at once (and listed in modalShown).
    void whenModal(const std::function<void(toolkit::FormBase &)> &inside,
                   const std::function<void()> &action);

private:
    std::function<void(toolkit::FormBase &)> m_modalHook;  // the innermost whenModal's hook
};
