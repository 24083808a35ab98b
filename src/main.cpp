/*
 * Hands control to run and returns its result as the exit status.
 */
#include "start.h"

int main() {
  return pendra::run();
}
