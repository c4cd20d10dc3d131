// The program: wires the main window's routes to the forms of the modules above app/main,
// then runs the start-up and the event loop (app/main/program.h).
#include "app/main/program.h"
#include "app/main/routes.h"

namespace {

// Each form module sets its routes here as its forms come into being; a route left unset
// shows "A programrész fejlesztés alatt.". For the article list, for instance:
//   routes.CreateArticleList = [] { return std::make_unique<app::Tfforaktar>(); };
//   routes.ArticleList = [] { app::fforaktar->ShowModal(); };
//   routes.ArticlePicker = []() -> QDialog* { return app::fforaktar; };
void WireRoutes(app::TMainRoutes& routes) { (void)routes; }

}  // namespace

int main(int argc, char** argv) {
  WireRoutes(app::MainRoutes());
  return app::RunProgram(argc, argv);
}
