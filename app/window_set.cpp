/*
 * Creates and deletes the program's windows as one set. Each window is reached through a global
 * pointer but owned by the matching member of windowSet, and the two are always set and cleared
 * together. Creation needs the application object to exist already.
 */
#include "app/window_set.h"

#include <QCoreApplication>
#include <memory>
#include <stdexcept>

#include "forms/Unit1.h"
#include "forms/Unit2.h"
#include "forms/Unit3.h"
#include "forms/Unit4.h"
#include "forms/Unit5.h"
#include "forms/Unit6.h"
#include "toolkit/application.h"

namespace {

// The set owns the windows; Form1 ... Form6 only point at them.
struct WindowSet {
    std::unique_ptr<TForm1> form1;
    std::unique_ptr<TForm2> form2;
    std::unique_ptr<TForm3> form3;
    std::unique_ptr<TForm4> form4;
    std::unique_ptr<TForm5> form5;
    std::unique_ptr<TForm6> form6;
};
// Static, so windows still in it at exit would be deleted after main()'s application object;
// destroyWindowSet() must run before that.
WindowSet windowSet;

template <typename Form>
void create(toolkit::Application &application, Form *&global, std::unique_ptr<Form> &owner)
{
    application.createForm(global);
    owner.reset(global);
}

template <typename Form>
void destroy(Form *&global, std::unique_ptr<Form> &owner)
{
    // Nulled first, so code run by the window's destructor finds null, not a half-destroyed
    // window.
    global = nullptr;
    owner.reset();
}

}  // namespace

void createWindowSet()
{
    // Null both without an application object and with one of another class.
    auto *application = qobject_cast<toolkit::Application *>(QCoreApplication::instance());
    if (!application)
        throw std::logic_error("createWindowSet needs a toolkit::Application");
    create(*application, Form1, windowSet.form1);
    create(*application, Form2, windowSet.form2);
    create(*application, Form3, windowSet.form3);
    create(*application, Form4, windowSet.form4);
    create(*application, Form5, windowSet.form5);
    create(*application, Form6, windowSet.form6);
}

void destroyWindowSet()
{
    destroy(Form6, windowSet.form6);
    destroy(Form5, windowSet.form5);
    destroy(Form4, windowSet.form4);
    destroy(Form3, windowSet.form3);
    destroy(Form2, windowSet.form2);
    destroy(Form1, windowSet.form1);
    CatalogRef.clear();
    toolkit::Application::forgetForms();
}
