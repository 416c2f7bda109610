/*
 * Hands the command line to runMain and returns its exit code.
 */
#include "app/EntryPoint.h"

int main(int argc, char** argv)
{
    return Pipeline::runMain(argc, argv);
}
