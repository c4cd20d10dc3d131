// kv-make-delivered DIR [WORKDIR]: creates the delivered tables of the program in DIR and
// its backup script and sounds in WORKDIR (default DIR). Existing files are never replaced.
#include <exception>
#include <iostream>
#include <string>

#include "app/data/delivered_set.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: kv-make-delivered DIR [WORKDIR]\n";
    return 2;
  }
  const std::string dir = argv[1];
  const std::string work = argc > 2 ? argv[2] : dir;
  try {
    app::DeliveredSetResult result = app::CreateDeliveredSet(dir, work);
    for (const auto& f : result.created) std::cout << "created " << f << "\n";
    for (const auto& f : result.kept) std::cout << "kept    " << f << "\n";
  } catch (const std::exception& e) {
    std::cerr << "kv-make-delivered: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
