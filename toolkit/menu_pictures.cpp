#include "toolkit/menu_pictures.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>
#include <algorithm>

namespace toolkit {

namespace {

int extent(const QIcon &icon)
{
    int largest = 0;
    for (const QSize picture : icon.availableSizes())
        largest = std::max({largest, picture.width(), picture.height()});
    return largest;
}

// The style's small icon size: for an item, the extent of its own picture (a picture is drawn
// at the size asked for or smaller, never larger, so it shows at its own size); for the menu
// as a whole (the width of the picture column), that of its largest picture.
class MenuPictureStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption *option,
                    const QWidget *widget) const override
    {
        const int size = QProxyStyle::pixelMetric(metric, option, widget);
        if (metric != PM_SmallIconSize)
            return size;
        int own = 0;
        if (const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option)) {
            own = extent(item->icon);
        } else if (const auto *menu = qobject_cast<const QMenu *>(widget)) {
            for (const QAction *action : menu->actions())
                own = std::max(own, extent(action->icon()));
        }
        return own > 0 ? own : size;
    }
};

}  // namespace

void showPicturesAtTheirSize(QMenu *menu)
{
    auto *style = new MenuPictureStyle;
    style->setParent(menu);
    menu->setStyle(style);
}

}  // namespace toolkit
