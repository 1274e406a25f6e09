#pragma once

class QMenu;

namespace toolkit {

// Shows the pictures of a menu's items at their own size beside the caption, each row as high
// as the menu's largest picture needs. (Qt's styles draw every item picture at the small icon
// size, 16 pixels.) Call it once the menu's items are added.
void showPicturesAtTheirSize(QMenu *menu);

}  // namespace toolkit
