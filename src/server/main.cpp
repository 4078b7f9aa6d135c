/*
 * Starts the program by handing control to server::Run.
 */
#include "server/startup.hpp"

int main() {
  server::Run();
}
