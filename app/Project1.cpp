/*
 * Runs the program: the windows live only between createWindowSet() and destroyWindowSet(), inside
 * the application object's life.
 */
#include "app/desktop_identity.h"
#include "app/window_set.h"
#include "toolkit/application.h"

int main(int argc, char **argv)
{
    toolkit::Application app(argc, argv);
    applyDesktopIdentity();
    createWindowSet();
    const int result = app.run();
    destroyWindowSet();
    return result;
}
