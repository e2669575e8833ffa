#include "app.hpp"
#include "console.hpp"

int main(int argc, char** argv) {
  kestrova::console::prepare();
  return kestrova::app::run(kestrova::console::arguments(argc, argv));
}
