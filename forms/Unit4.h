#pragma once
#include "toolkit/form_base.h"

class QLabel;
namespace toolkit {
class Button;
class Image;
}  // namespace toolkit

// The About window: the program's name over a strip of warehouse pictures and an "ОК" button.
// It holds no data; it is shown modally from the main menu's "О программе...".
class TForm4 : public toolkit::FormBase {
    Q_OBJECT
public:
    explicit TForm4(QWidget *parent = nullptr);

    toolkit::Image *Image3 = nullptr;  // top strip
    QLabel *Label1 = nullptr;          // "Склад", over Image3
    toolkit::Image *Image1 = nullptr;  // the warehouse
    toolkit::Image *Image2 = nullptr;  // bottom strip
    toolkit::Button *Button1 = nullptr;  // "ОК", over Image2

    void Button1Click();  // closes the window, which ends its modal showing
};

extern TForm4 *Form4;
