/*
 * Hands the process over to runTests, whose result becomes the exit code.
 */
#include "tests/realx/realx_fixture.h"

int main(int argc, char **argv) { return realx::runTests(argc, argv); }
