/*
 * Hands the program's arguments to runKestrovaineSuite and ends with the status it returns.
 */
#include "startup.h"

int main(int argc, char* argv[])
{
    return runKestrovaineSuite(argc, argv);
}
