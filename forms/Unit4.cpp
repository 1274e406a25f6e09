#include "forms/Unit4.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPalette>
#include <QString>
#include <algorithm>

#include "toolkit/controls.h"
#include "toolkit/handler_guard.h"

TForm4 *Form4 = nullptr;

TForm4::TForm4(QWidget *parent) : FormBase(parent)
{
    setWindowTitle(QStringLiteral("О программе"));
    setClientSize(313, 281);
    setBackground(QApplication::palette().color(QPalette::Button));
    setPlacement(toolkit::Placement::DesignPosition, QPoint(460, 340));
    toolkit::setFont(client(), {toolkit::Face::SansSerif, 11});

    // The pictures come first, so that the label and the button created after them lie on top.
    Image3 = new toolkit::Image(client());
    toolkit::place(Image3, 0, 0, 313, 33);
    Image3->setPicture(QStringLiteral(":/assets/about_top.jpg"));

    Label1 = toolkit::addLabel(client(), QStringLiteral("Склад"), {136, 0, 56, 29},
                               {toolkit::Face::ArialNarrow, 24});
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The label sizes itself to its text: 56 wide in the design face, a pixel or two more in a
    // stand-in whose letters are wider, so that the last letter is never cut.
    const QRect ink = QFontMetrics(Label1->font()).tightBoundingRect(Label1->text());
    Label1->resize(std::max(56, ink.right() + 1), 29);
    QPalette labelPalette = Label1->palette();
    labelPalette.setColor(QPalette::Window, QApplication::palette().color(QPalette::Base));
    Label1->setPalette(labelPalette);
    Label1->setAutoFillBackground(true);

    Image1 = new toolkit::Image(client());
    toolkit::place(Image1, 8, 40, 305, 185);
    Image1->setPicture(QStringLiteral(":/assets/about_main.jpg"));

    Image2 = new toolkit::Image(client());
    toolkit::place(Image2, 0, 224, 313, 57);
    Image2->setPicture(QStringLiteral(":/assets/about_bottom.jpg"));

    Button1 = new toolkit::Button(QStringLiteral("ОК"), client());
    toolkit::place(Button1, 128, 240, 81, 33);
    toolkit::setFont(Button1, {toolkit::Face::ArialNarrow, 13});
    setTabOrder({Button1});

    toolkit::connectHandler(Button1, &QPushButton::clicked, this, &TForm4::Button1Click);
}

void TForm4::Button1Click()
{
    close();
}
