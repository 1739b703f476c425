// A fresh window set for each test, as the program builds it at start, with
// the main window shown as the message loop would show it.
#pragma once

#include "Application.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Unit4.h"
#include "Unit5.h"
#include "Unit6.h"
#include "WindowSet.h"

#include <QStringList>
#include <QTest>
#include <gtest/gtest.h>

class WindowSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        PrepareProgram();
        TApplication::instance().errorReporter = [this](const QString& text) { reports << text; };
        CreateWindowSet();
        TApplication::instance().ShowMainForm();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form1));
    }
    void TearDown() override {
        DestroyWindowSet();
        TApplication::instance().errorReporter = nullptr;
    }

    QStringList reports;
};
