#pragma once

class QApplication;

// Makes the application object the test program creates before its tests run. A test file may put one in place
// from a static initialiser (before main runs), e.g. in a child process that tests the program's own application
// object; the default (null) makes a plain QApplication.
using TestApplicationMaker = QApplication *(*)(int &argc, char **argv);
extern TestApplicationMaker g_testApplicationMaker;
