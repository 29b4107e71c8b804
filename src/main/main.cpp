/*
 * Hands over to run_application, which returns only after a self-check or a failed start; a
 * finished event loop exits the process there.
 */
#include "main/startup.hpp"

int main(int argc, char** argv) { return vantorel::run_application(argc, argv); }
