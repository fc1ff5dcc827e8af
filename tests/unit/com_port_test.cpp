#include "port/com_port.h"

#include <gtest/gtest.h>

TEST(ComPortTest, Placeholder) { CComPort port; EXPECT_EQ(port.m_hPort, sys::kInvalidHandle); }
