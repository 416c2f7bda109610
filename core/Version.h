#pragma once

// The program version: the root parser's version text and the batch log's
// "Software Version: " line. Its value comes from the project version in
// CMakeLists.txt (the build generates the defining source).
extern const char* const SOFTWARE_VERSION;
