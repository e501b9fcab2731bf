#pragma once

#include "invoice/integrationfactory.h"

#include <QApplication>
#include <QTest>

#include <vector>

// Runs TestCase in an application given the command line of a start with
// --test; Qt Test reads its own options from the command line as given.
template <typename TestCase> int execStartedWithTest(int argc, char **argv) {
    std::vector<char *> arguments(argv, argv + argc);
    char test[] = "--test";
    arguments.push_back(test);
    int count = argc + 1;
    QApplication app(count, arguments.data());
    installIntegrationFactory();
    TestCase testCase;
    return QTest::qExec(&testCase, argc, argv);
}
