#include "app/window_set.h"
#include "toolkit/application.h"
#include "toolkit/locale_service.h"

int main(int argc, char **argv)
{
    toolkit::Application app(argc, argv);
    toolkit::locale::installRussianFallback();
    createWindowSet();
    const int result = app.run();
    destroyWindowSet();
    return result;
}
