// A test fixture that sets the press engine up as the driver does and tears it down afterwards,
// and the calls that open the input layer on a file for tests below PressControl.
#pragma once

#include "press/decode/control.h"
#include "press/decode/engine_state.h"
#include "press/decode/input.h"
#include "tests/native/press/decode/press_test_support.h"

#include <gtest/gtest.h>

class PressEngineTest : public ::testing::Test {
  protected:
    void SetUp() override { PressControl(press_test::SetupRequest()); }
    void TearDown() override {
        PressInputClose();
        PressControl(press_test::TeardownRequest());
    }

    // Opens the input layer on handle as a run would, with the setup's buffer.
    static void OpenInput(FileHandle handle, int32_t packedSize, bool checkBlocks,
                          bool checkFatal = true, PressTextCallback callback = nullptr) {
        PressEngine.bitBudget = packedSize;
        if (callback != nullptr) PressEngine.messageCallback = PressEngine.errorCallback = callback;
        PressInputOpen(handle, PressEngine.inputBuffer, PressEngine.inputBufferSize, packedSize,
                       packedSize, callback, callback, nullptr, checkBlocks ? 1 : 0,
                       checkFatal ? 1 : 0, nullptr);
    }
};
