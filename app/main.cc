// orvane: the containing app.
#include <iostream>

#include "app/cli.h"

int main(int argc, char** argv) {
  return orvane::app::run(argc, argv, std::cout, std::cerr, orvane::Preferences::standard());
}
