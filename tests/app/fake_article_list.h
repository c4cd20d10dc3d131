// Stand-in of the article list for the tests of the main window's event-card route: the
// controls the route makes a picker of ("Kilépés" button1, a hidden "Mégse" button3 and
// the search box betuk), and nothing else.
#pragma once

#include <QLineEdit>
#include <QPushButton>

#include "platform/ui/forms.h"

namespace app_test {

class FakeArticleList : public platform::TForm {
 public:
  FakeArticleList() {
    setObjectName("Tfforaktar");
    button1 = new QPushButton("Kilépés", this);
    button1->setObjectName("button1");
    button3 = new QPushButton("Mégse", this);
    button3->setObjectName("button3");
    button3->hide();
    betuk = new QLineEdit(this);
    betuk->setObjectName("betuk");
  }
  QPushButton* button1;
  QPushButton* button3;
  QLineEdit* betuk;
};

}  // namespace app_test
