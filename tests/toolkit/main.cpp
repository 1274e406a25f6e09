#include <QApplication>
#include <QLocale>
#include <gtest/gtest.h>

#include "toolkit/application.h"
#include "toolkit/locale_service.h"

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The locale fallback test runs this binary again under a given system locale, unpinned.
    if (qEnvironmentVariableIsSet("LOCALE_TEST_SYSTEM_LOCALE"))
        toolkit::locale::installRussianFallback();
    else
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    toolkit::Application app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
