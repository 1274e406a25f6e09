#include <QCoreApplication>
#include <QLocale>
#include <gtest/gtest.h>

#include "toolkit/locale_service.h"

int main(int argc, char **argv)
{
    // The fallback test runs this binary again under a given system locale, unpinned.
    if (qEnvironmentVariableIsSet("DATA_TESTS_SYSTEM_LOCALE"))
        toolkit::locale::installRussianFallback();
    else
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
