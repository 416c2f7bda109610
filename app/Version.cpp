/*
 * Holds the program version text; including the header gives the constant external linkage.
 */
#include "app/Version.h"

const char* const SOFTWARE_VERSION = "4.5.1-alpha";
