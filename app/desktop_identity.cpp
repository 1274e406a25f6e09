/*
 * Gives the program its names, its message title and its multi-size window icon in one call.
 */
#include "app/desktop_identity.h"

#include <QGuiApplication>
#include <QIcon>
#include <QString>

#include "toolkit/message.h"

void applyDesktopIdentity()
{
    // No display name: Qt would append it to every window's caption.
    QCoreApplication::setApplicationName(QString::fromLatin1(kApplicationName));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopFileName));
    toolkit::setMessageTitle(QString::fromUtf8(kProgramTitle));
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        // The second arg() fills %2, so size 16 names :/icon/ru.skladgp.Warehouse-16.png; the name
        // must match the resource's.
        icon.addFile(QStringLiteral(":/icon/%1-%2.png").arg(QString::fromLatin1(kDesktopFileName)).arg(size),
                     QSize(size, size));
    }
    QGuiApplication::setWindowIcon(icon);
}
