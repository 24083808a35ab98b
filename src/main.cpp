#include "app/start.h"

int main() {
  return pendra::run();
}
