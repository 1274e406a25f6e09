#pragma once
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

#include "tests/window_support/message_box_watcher.h"
#include "toolkit/form_base.h"

// A test over one shown, active window of the toolkit; every message the toolkit shows is a
// real message box, recorded in `messages` and answered by Enter inside its own loop.
class ToolkitTest : public ::testing::Test {
protected:
    QStringList messages;
    std::unique_ptr<testsupport::MessageBoxWatcher> boxes;
    std::unique_ptr<toolkit::FormBase> window;

    void SetUp() override;
    void TearDown() override;
    // Shows `window` (client 400 x 300 unless set before) and waits until it is active.
    void showWindow();
};
