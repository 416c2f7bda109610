#pragma once

// The program version: the root parser's version text and the batch log's
// "Software Version: " line.
extern const char* const SOFTWARE_VERSION;
